// The two file imports (KISS capture files and SatNOGS CSV exports) and the
// headless form that imports a list of named files.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "import_window.h"
#include "telemetry_decoder.h"

namespace quernavil {

struct ImportOutcome {
    bool completed = true;
    std::string failedPath;  // the file the import stopped at
    std::string reason;      // why, for the user
};

struct KissReadResult {
    enum Status { Read, CannotOpen, ReadError } status = Read;
    std::string reason;       // e.g. strerror text when not Read
    std::size_t frames = 0;   // frames found, timestamp frames included
    std::size_t decoded = 0;  // frames handed to the decoder
    std::size_t bytes = 0;    // bytes read
};

// Streams one KISS file (fixed-size reads; memory stays small for any file size)
// through a KissDeframer into decoder.decodeRecord.
KissReadResult readKissFile(const std::string& path, TelemetryDecoder& decoder);

// The SatNOGS import of one file; see file_import.cpp for the line rules.
ImportOutcome importSatnogsFile(const std::string& path, TelemetryDecoder& decoder,
                                ImportWindow& window, bool rewriteLineEnds = true);

// Equal neighbours reduced to one, order kept.
std::vector<std::string> removeConsecutiveDuplicates(std::vector<std::string> lines);

// The frame bytes of a hexadecimal text: each pair of characters through
// hexToInteger, so a pair that is not hexadecimal gives 0 and an odd last digit
// stands alone.
std::string hexToFrame(std::string_view hex);

// The File menu commands: reset captions, units and value boxes, decodedCount := 0,
// ask for files and import each as specified, sorted case-insensitively.
void openKissFiles(AppState& state, TelemetryDecoder& decoder, ImportWindow& window);
void openSatnogsFiles(AppState& state, TelemetryDecoder& decoder, ImportWindow& window);

// The same without the dialog, for files named on the command line, dropped on the
// window, or given to the headless commands: one reset, all paths sorted
// case-insensitively, names ending in ".csv" (any case) through the SatNOGS import,
// all others through the KISS import; stops at the first file that cannot be opened
// (or read/rewritten) and says which and why. `rewriteLineEnds` false never modifies
// an input file (headless use).
ImportOutcome importFiles(std::vector<std::string> paths, AppState& state,
                          TelemetryDecoder& decoder, ImportWindow& window,
                          bool rewriteLineEnds = true);

// The paths in the order the imports read them: case-insensitive (ASCII) by the
// whole path, ties by the exact bytes.
std::vector<std::string> sortedForImport(std::vector<std::string> paths);

}  // namespace quernavil
