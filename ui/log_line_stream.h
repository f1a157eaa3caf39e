// A C stream whose lines go to a function: what a part of the program writes
// to standard error in the commands (the share sender's outage messages) goes
// to the window's log instead.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quernavil {

class LogLineStream {
  public:
    // `line` hears each line without its line end; a last line without one
    // when the stream closes.
    explicit LogLineStream(std::function<void(std::string_view line)> line);
    ~LogLineStream();
    LogLineStream(const LogLineStream&) = delete;
    LogLineStream& operator=(const LogLineStream&) = delete;

    std::FILE* file() const { return file_; }

  private:
    static long write(void* cookie, const char* data, std::size_t size);

    std::function<void(std::string_view)> line_;
    std::string partial_;
    std::FILE* file_ = nullptr;
};

}  // namespace quernavil
