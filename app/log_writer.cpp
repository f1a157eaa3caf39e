#include "log_writer.h"

#include <cerrno>

namespace quernavil {

namespace {

// Large enough that writing costs a few system calls per megabyte.
constexpr std::size_t bufferBytes = 1 << 20;

}  // namespace

LogWriter::LogWriter(std::FILE* stream, Flush flush) : stream_(stream), flush_(flush) {
    buffer_.reserve(bufferBytes + 512);
}

void LogWriter::writeLine(std::string_view line) {
    // The line end and any CR or LF of the telemetry text's own before it go;
    // one inside the text would split the line, so it shows as a blank.
    const std::size_t end = line.find_last_not_of("\r\n");
    line = line.substr(0, end == std::string_view::npos ? 0 : end + 1);
    const std::size_t start = buffer_.size();
    buffer_ += line;
    for (std::size_t i = buffer_.find_first_of("\r\n", start); i != std::string::npos;
         i = buffer_.find_first_of("\r\n", i + 1)) {
        buffer_[i] = ' ';
    }
    buffer_ += '\n';
    if (flush_ == Flush::EveryLine || buffer_.size() >= bufferBytes) flushBuffer();
}

void LogWriter::flushBuffer() {
    if (!buffer_.empty() && error_ == 0) {
        errno = 0;
        if (std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size()) {
            error_ = errno != 0 ? errno : EIO;
        }
    }
    buffer_.clear();
    if (flush_ == Flush::EveryLine && error_ == 0) {
        errno = 0;
        if (std::fflush(stream_) != 0) error_ = errno != 0 ? errno : EIO;
    }
}

std::optional<FileError> LogWriter::finish() {
    flushBuffer();
    if (error_ == 0) {
        errno = 0;
        if (std::fflush(stream_) != 0) error_ = errno != 0 ? errno : EIO;
    }
    if (error_ == 0) return std::nullopt;
    return FileError{"standard output", error_};
}

}  // namespace quernavil
