#include "frames_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "frame_ledger.h"
#include "frame_tsv.h"
#include "shared_frame_lines.h"

namespace quernavil {

namespace {

// The longest line the ledger writes: a frame's kept bytes in hexadecimal and
// the columns before them.
constexpr std::size_t longestLine = 2 * FrameLedger::keptBytes + 4096;
// The tabs of a line of the frames command, without the shared column.
constexpr std::size_t frameTsvTabs = 7;

std::int64_t linesIn(std::string_view text) {
    return static_cast<std::int64_t>(std::count(text.begin(), text.end(), '\n'));
}

}  // namespace

FramesFile::~FramesFile() {
    close();
}

std::optional<std::string> FramesFile::open(const std::string& path) {
    path_ = path;
    // Without O_NONBLOCK a FIFO with no reader would hold the logger in open() for good.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                 0644);
    if (fd_ < 0) {
        if (errno == ENXIO) return "it is a FIFO that nothing reads";
        return std::strerror(errno);
    }
    struct stat info {};
    if (::fstat(fd_, &info) != 0) {
        const int error = errno;
        close();
        return std::strerror(error);
    }
    fifo_ = S_ISFIFO(info.st_mode);
    if (!fifo_ && !S_ISREG(info.st_mode)) {
        close();
        return "not a regular file or FIFO";
    }
    if (!fifo_) repairHalfLine();
    // Appended to run after run under one header; each reader of a FIFO gets one.
    // A file begun before the `shared` column gets the header again, so that the
    // lines from here on are under the one that names their columns.
    struct stat now {};
    if (fifo_ || (::fstat(fd_, &now) == 0 && now.st_size == 0) ||
        (startsWith(frameTsvHeader) && lastLineTabs() == frameTsvTabs)) {
        writeLine(liveFrameTsvHeader);
    }
    return std::nullopt;
}

std::size_t FramesFile::lastLineTabs() const {
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (reader < 0) return 0;
    struct stat info {};
    std::string tail;
    if (::fstat(reader, &info) == 0 && info.st_size > 0) {
        const off_t start =
            info.st_size > off_t{longestLine} ? info.st_size - off_t{longestLine} : 0;
        tail.resize(static_cast<std::size_t>(info.st_size - start));
        if (::pread(reader, tail.data(), tail.size(), start) != static_cast<ssize_t>(tail.size())) {
            tail.clear();
        }
    }
    ::close(reader);
    if (tail.ends_with('\n')) tail.pop_back();
    const std::size_t lineStart = tail.rfind('\n');
    const std::string_view line =
        std::string_view(tail).substr(lineStart == std::string::npos ? 0 : lineStart + 1);
    return static_cast<std::size_t>(std::count(line.begin(), line.end(), '\t'));
}

bool FramesFile::startsWith(std::string_view header) const {
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (reader < 0) return false;
    std::string head(header.size(), '\0');
    const bool starts =
        ::pread(reader, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
        head == header;
    ::close(reader);
    return starts;
}

void FramesFile::repairHalfLine() {
    struct stat info {};
    if (::fstat(fd_, &info) != 0 || info.st_size == 0) return;
    const off_t size = info.st_size;
    // The descriptor writes only; the file is read through another.
    const int reader = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (reader < 0) return;
    char last = '\n';
    if (::pread(reader, &last, 1, size - 1) != 1 || last == '\n') {
        ::close(reader);
        return;
    }
    const bool ours = startsWith(liveFrameTsvHeader) || startsWith(frameTsvHeader);
    const off_t start = size > off_t{longestLine} ? size - off_t{longestLine} : 0;
    std::string tail(static_cast<std::size_t>(size - start), '\0');
    const bool read =
        ::pread(reader, tail.data(), tail.size(), start) == static_cast<ssize_t>(tail.size());
    ::close(reader);
    const std::size_t lineEnd = read ? tail.rfind('\n') : std::string::npos;
    if (ours && lineEnd != std::string::npos) {
        // Half a line of ours, torn by a crash: a reader would take it for a frame.
        const off_t keep = start + static_cast<off_t>(lineEnd) + 1;
        if (::ftruncate(fd_, keep) == 0) halfLineCut_ = static_cast<std::uint64_t>(size - keep);
        return;
    }
    // Not ours to cut: the line is ended, so the next row starts on its own.
    if (::write(fd_, "\n", 1) == 1) lineEnded_ = true;
}

FramesFile::Change FramesFile::writeLine(std::string_view line) {
    if (fifo_) {
        if (fd_ < 0 && !openFd()) return note(error_ != 0 ? error_ : ENXIO, 1);
        if (pending_.size() + line.size() > maxPendingBytes) return note(EAGAIN, 1);
        pending_.append(line);
        return flush();
    }
    if (fd_ < 0) return note(EBADF, 1);
    return note(writeRegular(line), 1);
}

FramesFile::Change FramesFile::flush() {
    if (!fifo_ || fd_ < 0 || pending_.empty()) return {};
    const int error = flushPending();
    if (error == 0) return note(0, 0);
    // The reader has gone: what it did not take is lost with it, and the next
    // reader starts afresh, with the header.
    const std::int64_t lost = linesIn(pending_);
    pending_.clear();
    ::close(fd_);
    fd_ = -1;
    return note(error, lost);
}

bool FramesFile::openFd() {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) return false;
    pending_.assign(liveFrameTsvHeader);
    return true;
}

int FramesFile::writeRegular(std::string_view line) {
    struct stat before {};
    if (::fstat(fd_, &before) != 0) return errno;
    std::size_t written = 0;
    int error = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd_, line.data() + written, line.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n == 0) {
            error = ENOSPC;
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    // Half a line would be glued to the next one: take it back.
    if (error != 0 && written > 0 && ::ftruncate(fd_, before.st_size) != 0) {
        // It stays until the next start cuts it off.
    }
    return error;
}

int FramesFile::flushPending() {
    std::size_t written = 0;
    int error = 0;
    while (written < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + written, pending_.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A full pipe keeps the rest for later; a reader that went away is an error.
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
            break;
        }
    }
    pending_.erase(0, written);
    return error;
}

FramesFile::Change FramesFile::note(int error, std::int64_t lines) {
    Change change;
    if (error != 0) {
        unwrittenTotal_ += lines;
        unwrittenInOutage_ += lines;
        if (error_ == 0) change = {Change::Failed, error, 0};
        error_ = error;
        return change;
    }
    if (error_ != 0) {
        change = {Change::Recovered, 0, unwrittenInOutage_};
        error_ = 0;
        unwrittenInOutage_ = 0;
    }
    return change;
}

void FramesFile::close() {
    if (fd_ < 0) return;
    if (fifo_ && !pending_.empty()) {
        // One last try, without waiting for a slow reader.
        flushPending();
        unwrittenTotal_ += linesIn(pending_);
        pending_.clear();
    }
    ::close(fd_);
    fd_ = -1;
}

}  // namespace quernavil
