#include "log_writer.h"

#include <cerrno>
#include <cstring>

namespace quernavil {

namespace {

// Large enough that writing costs a few system calls per megabyte.
constexpr std::size_t bufferBytes = 1 << 20;

}  // namespace

LogWriter::LogWriter(std::FILE* stream, bool flushEveryLine)
    : stream_(stream), flushEveryLine_(flushEveryLine) {
    buffer_.reserve(bufferBytes + 512);
}

void LogWriter::writeLine(std::string_view line) {
    if (line.ends_with("\r\n")) {
        line.remove_suffix(2);
    } else if (line.ends_with('\n')) {
        line.remove_suffix(1);
    }
    buffer_ += line;
    buffer_ += '\n';
    if (flushEveryLine_ || buffer_.size() >= bufferBytes) flushBuffer();
}

void LogWriter::flushBuffer() {
    if (!buffer_.empty() && error_ == 0) {
        errno = 0;
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size()) {
            error_ = errno != 0 ? errno : EIO;
        }
    }
    buffer_.clear();
    if (flushEveryLine_ && error_ == 0) {
        errno = 0;
        if (std::fflush(stream_) != 0) error_ = errno != 0 ? errno : EIO;
    }
}

bool LogWriter::finish(std::string& reason) {
    flushBuffer();
    if (error_ == 0) {
        errno = 0;
        if (std::fflush(stream_) != 0) error_ = errno != 0 ? errno : EIO;
    }
    if (error_ != 0) reason = std::strerror(error_);
    return error_ == 0;
}

}  // namespace quernavil
