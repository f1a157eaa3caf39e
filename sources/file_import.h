// The two file-import commands (KISS log files and SatNOGS CSV exports) and the
// form without a dialog for files named on the command line or dropped on the window.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app_state.h"
#include "import_window.h"
#include "kiss_file_reader.h"
#include "satnogs_import.h"
#include "telemetry_decoder.h"

namespace quernavil {

struct ImportOutcome {
    bool completed = true;   // false when the import stopped at a file
    bool cancelled = false;  // the dialog was cancelled; nothing was read
    std::string failedPath;  // the file the import stopped at
    std::string reason;      // why, for the user
    // KISS files that failed part way; the import went on with the next file.
    std::vector<std::string> readErrors;  // "path: reason"
};

// The dialog filters of the two commands.
std::vector<FileFilter> kissFileFilters();
std::vector<FileFilter> satnogsFileFilters();

// The file-open step of both commands: the chosen paths in import order, or
// nothing when the user cancelled.
std::optional<std::vector<std::string>> selectImportFiles(ImportWindow& window,
                                                          const std::vector<FileFilter>& filters);

// The File menu commands: reset captions, units and value boxes and decodedCount,
// ask for files, then import each in case-insensitive order. They stop at the first
// file that cannot be opened (or, for SatNOGS, read or rewritten); the outcome says
// which and why. Rows already stored are never removed. `frames`, when given,
// learns of every frame read (the frames ledger).
ImportOutcome openKissFiles(AppState& state, TelemetryDecoder& decoder, ImportWindow& window,
                            FrameObserver* frames);
ImportOutcome openSatnogsFiles(AppState& state, TelemetryDecoder& decoder, ImportWindow& window,
                               FrameObserver* frames);
inline ImportOutcome openKissFiles(AppState& state, TelemetryDecoder& decoder,
                                   ImportWindow& window) {
    return openKissFiles(state, decoder, window, nullptr);
}
inline ImportOutcome openSatnogsFiles(AppState& state, TelemetryDecoder& decoder,
                                      ImportWindow& window) {
    return openSatnogsFiles(state, decoder, window, nullptr);
}

// The same without the dialog, for files named on the command line, dropped on the
// window, or given to the headless commands: one reset, all paths sorted
// case-insensitively, names ending in ".csv" (any case) through the SatNOGS import,
// all others through the KISS import. `rewriteLineEnds` false never modifies an
// input file (headless use); the lines are read the same way either way.
ImportOutcome importFiles(std::vector<std::string> paths, AppState& state,
                          TelemetryDecoder& decoder, ImportWindow& window,
                          bool rewriteLineEnds = true, FrameObserver* frames = nullptr);

// The paths in the order the imports read them: ASCII letters compared without
// case, ties broken by the exact bytes so the order never depends on the input order.
std::vector<std::string> sortedForImport(std::vector<std::string> paths);

}  // namespace quernavil
