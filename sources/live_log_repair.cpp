/*
 * Finds where the last whole record of a live log ends and cuts off anything after it. A record is
 * a 30-byte timestamp frame directly followed by a data frame, each bounded by FENDs.
 * repairLiveLogTail locks the file and reads at most two maximum-length records from its end. It
 * asks wholeRecordsEnd for the cut point, then truncates and syncs only when that point falls
 * short of the file's end.
 */
#include "live_log_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kiss.h"
#include "live_file_operations.h"

namespace quernavil {

namespace {

constexpr std::size_t timestampFrameBytes = 30;

// True when `content` up to `end` finishes with a timestamp frame followed by a
// data frame, each between its own FENDs.
bool endsWithWholeRecord(std::string_view content, std::size_t end) {
    // A data frame needs at least three bytes: its opening FEND, a command byte and the closing
    // FEND.
    if (end < timestampFrameBytes + 3 || content[end - 1] != FEND) return false;
    const std::size_t open = content.rfind(FEND, end - 2);
    if (open == std::string_view::npos || open + 2 >= end) return false;
    // A last frame that is itself a timestamp means its data frame never arrived.
    if (content[open + 1] == timestampCommand) return false;
    if (open < timestampFrameBytes) return false;
    // The stamp must end exactly at the data frame's opening FEND and hold no FEND inside.
    const std::string_view stamp = content.substr(open - timestampFrameBytes, timestampFrameBytes);
    return stamp.front() == FEND && stamp[1] == timestampCommand && stamp.back() == FEND &&
           stamp.substr(1, timestampFrameBytes - 2).find(FEND) == std::string_view::npos;
}

}  // namespace

std::optional<std::size_t> wholeRecordsEnd(std::string_view tail, bool wholeFile) {
    // A half record is shorter than a whole one, so only the last bytes can hold it.
    const std::size_t lowest = tail.size() > maxLiveRecordBytes ? tail.size() - maxLiveRecordBytes : 0;
    // Scanning down from the end, the first FEND that closes a whole record gives the cut point,
    // so trailing torn bytes fall after it.
    for (std::size_t end = tail.size(); end > lowest; --end) {
        if (tail[end - 1] == FEND && endsWithWholeRecord(tail, end)) return end;
    }
    // A file that holds nothing but the start of its first record.
    const bool recordStart =
        !tail.empty() && tail.front() == FEND && (tail.size() == 1 || tail[1] == timestampCommand);
    // A fresh file holding only the start of its first record is cut to nothing only when the
    // whole file was read, since a partial tail may sit behind earlier records.
    if (wholeFile && recordStart && tail.size() < maxLiveRecordBytes) return 0;
    return std::nullopt;
}

LiveLogRepair repairLiveLogTail(const std::string& path) {
    LiveLogRepair result;
    const auto fail = [&](int error) { result.error = FileError{path, error}; };
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        fail(errno);
        return result;
    }
    struct stat info {};
    LiveFileOperations files;
    if (::fstat(fd, &info) != 0) {
        fail(errno);
    } else if (!S_ISREG(info.st_mode)) {
        fail(FileError::notRegularFile);
    } else if (const int locked = files.lockExclusive(fd); locked != 0) {
        fail(locked);
    } else if (::fstat(fd, &info) != 0) {  // the size under the lock
        fail(errno);
    } else {
        const off_t size = info.st_size;
        // Twice the record limit covers a torn record plus the whole one before it. For example, 2
        // × 212 = 424, so a 1000-byte file is read from offset 576.
        const off_t start = size > off_t{2 * maxLiveRecordBytes} ? size - 2 * maxLiveRecordBytes : 0;
        std::string tail(static_cast<std::size_t>(size - start), '\0');
        const ssize_t n = ::pread(fd, tail.data(), tail.size(), start);
        // A short read without an errno is reported as EIO.
        if (n != static_cast<ssize_t>(tail.size())) {
            fail(n < 0 ? errno : EIO);
        } else if (const auto end = wholeRecordsEnd(tail, start == 0);
                   end && *end < tail.size()) {
            const off_t keep = start + static_cast<off_t>(*end);
            // The truncation is synced so that a later power cut cannot bring the torn bytes back.
            if (::ftruncate(fd, keep) != 0 || ::fdatasync(fd) != 0) {
                fail(errno);
            } else {
                result.bytesCut = static_cast<std::uint64_t>(size - keep);
            }
        }
    }
    ::close(fd);
    return result;
}

}  // namespace quernavil
