// The program's state that outlives single events: the store, the remembered
// field and file, and the settings. One object, owned by the window (or by a
// headless command) and passed by reference.
#pragma once

#include <optional>
#include <string>

#include "telemetry_store.h"

namespace quernavil {

struct AppConfig {
    std::string imagePath;    // prefix of snapshot file names
    std::string archivePath;  // the mission archive the window reads; empty for the default
    std::string remoteHost;   // live server; empty when not configured
    std::optional<int> remotePort;
    std::string serverText;  // the endpoint text's parts, as read
    std::string portText;
    bool snapshotButtonVisible = true;
    // A frame whose telemetry text reached the decoder before is not decoded again.
    bool mergeDuplicates = false;
    // The station: its call sign, kept with the live frames the window archives
    // and sent as the SIDS "source"; where it stands and the satellite's
    // catalogue number, as read (checked where they are used).
    std::string callsign;
    std::string noradId;
    std::string latitude;
    std::string longitude;
    // The SIDS server live frames are shared with; empty: nothing is shared.
    std::string shareUrl;
};

struct AppState {
    // The window's row limit unless a command without a window asks for every row.
    explicit AppState(int rowLimit = TelemetrySeries::maxRows) : store(rowLimit) {}

    TelemetryStore store;
    int selectedField = 0;
    std::string lastFilePath;
    AppConfig config;
};

}  // namespace quernavil
