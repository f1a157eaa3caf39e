/*
 * Turns writes to a C stream into whole lines for a function. fopencookie sends each flushed
 * buffer to write, which appends it to partial_, hands on every complete line without its '\n',
 * and keeps the remainder until more bytes come or the destructor runs.
 */
#include "log_line_stream.h"

#include <stdio.h>

namespace quernavil {

LogLineStream::LogLineStream(std::function<void(std::string_view)> line) : line_(std::move(line)) {
    cookie_io_functions_t functions{};
    functions.write = [](void* cookie, const char* data, std::size_t size) -> ssize_t {
        return static_cast<ssize_t>(write(cookie, data, size));
    };
    file_ = fopencookie(this, "w", functions);
    // Each message reaches the log when its line ends.
    if (file_ != nullptr) setvbuf(file_, nullptr, _IOLBF, 1024);
}

LogLineStream::~LogLineStream() {
    // Closing flushes the stream's buffer through write first, so the remainder checked next
    // really is the last text.
    if (file_ != nullptr) std::fclose(file_);
    if (!partial_.empty()) line_(partial_);
}

long LogLineStream::write(void* cookie, const char* data, std::size_t size) {
    auto& self = *static_cast<LogLineStream*>(cookie);
    self.partial_.append(data, size);
    std::size_t start = 0;
    for (std::size_t end; (end = self.partial_.find('\n', start)) != std::string::npos;
         start = end + 1) {
        self.line_(std::string_view(self.partial_).substr(start, end - start));
    }
    self.partial_.erase(0, start);
    return static_cast<long>(size);
}

}  // namespace quernavil
