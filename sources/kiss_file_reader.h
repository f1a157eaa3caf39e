// Reads a KISS log file frame by frame and hands every telemetry frame in it to
// the decoder, in file order, with memory that stays small for any file size.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "file_error.h"
#include "frame_observer.h"
#include "telemetry_decoder.h"

namespace quernavil {

struct KissReadResult {
    std::optional<FileError> openError;  // the file could not be opened; nothing was read
    std::optional<FileError> readError;  // reading failed part way
    std::size_t frames = 0;   // non-empty frames found, timestamp frames included
    std::size_t decoded = 0;  // frames handed to the decoder
    std::size_t bytes = 0;    // bytes read

    bool readWhole() const { return !openError && !readError; }
};

// A file that fails in the middle keeps what was decoded before the failure.
// The observer, when given, learns of every data frame: its byte offset after
// the opening FEND, the time of a timestamp frame before it, and its fate.
KissReadResult readKissFile(const std::string& path, TelemetryDecoder& decoder,
                            FrameObserver* observer = nullptr);

}  // namespace quernavil
