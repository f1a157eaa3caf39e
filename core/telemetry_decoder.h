// Turns one telemetry text line into one row of the store, and tells the window
// about it: output-log line, address label, and field 1 selected.
#pragma once

#include <string>
#include <string_view>

#include "telemetry_view.h"
#include "telemetry_store.h"

namespace quernavil {

class TelemetryDecoder {
  public:
    TelemetryDecoder(TelemetryStore& store, TelemetryView& output)
        : store_(store), output_(output) {}

    // `text` is the telemetry line cut from `frame`, the AX.25 frame that carried it.
    // True when the call ran to its end (an unrecognised record type included),
    // false when it stopped early; every effect before the stop remains.
    bool decodeRecord(std::string_view text, std::string_view frame);

    // "SOURCE -> DEST": AX.25 bytes 7..12, " -> ", bytes 0..5, each byte halved.
    static std::string addressLabel(std::string_view frame);
    static void appendAddressLabel(std::string& label, std::string_view frame);

  private:
    TelemetryStore& store_;
    TelemetryView& output_;
    // Scratch for the log line and the label, reused to avoid allocations.
    std::string line_;
    std::string label_;
};

}  // namespace quernavil
