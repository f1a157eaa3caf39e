// A live log whose writer died in the middle of a record (a power cut, a crash
// between the two halves of a record written by an older logger) ends in half a
// record, which would put the next record out of step for every reader. At
// start the logger cuts such a tail off, and changes nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "file_error.h"

namespace quernavil {

// The longest record the logger writes: a 30-byte timestamp frame and a frame of
// at most 90 payload bytes, every one of them escaped, between two FENDs.
inline constexpr std::size_t maxLiveRecordBytes = 30 + 2 + 2 * 90;

// Where the last whole record of a log ends, given the log's last bytes (`tail`,
// the whole file when `wholeFile`): an offset into `tail`, or nothing when the
// tail does not look like the end of a live log and must be left alone.
std::optional<std::size_t> wholeRecordsEnd(std::string_view tail, bool wholeFile);

struct LiveLogRepair {
    std::uint64_t bytesCut = 0;
    std::optional<FileError> error;  // ENOENT when there is no log yet
};

// Cuts a half record off the end of the log at `path`, under the log's lock,
// and puts the cut on stable storage.
LiveLogRepair repairLiveLogTail(const std::string& path);

}  // namespace quernavil
