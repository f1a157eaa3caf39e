// A file whose content each fuzz input replaces, for the readers that take a path.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace quernavil::fuzz {

// An anonymous in-memory file (memfd), reachable by a path under /proc/self/fd.
class MemoryFile {
  public:
    MemoryFile() : fd_(memfd_create("quernavil-fuzz", 0)) {
        FUZZ_CHECK(fd_ >= 0);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void set(std::string_view content) {
        FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
        FUZZ_CHECK(::pwrite(fd_, content.data(), content.size(), 0) ==
                   static_cast<ssize_t>(content.size()));
    }
    const std::string& path() const { return path_; }

  private:
    int fd_;
    std::string path_;
};

}  // namespace quernavil::fuzz
