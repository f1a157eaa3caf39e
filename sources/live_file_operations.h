// The few file calls the live log makes, behind virtual functions so that tests
// can make any of them fail (running as root, permissions alone cannot).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace quernavil {

class LiveFileOperations {
  public:
    virtual ~LiveFileOperations() = default;

    // Each returns what the POSIX call returns on success, and -errno on failure.

    // Opens (creating it when missing) for appending.
    virtual int openForAppend(const char* path);
    // An exclusive advisory lock, waiting only a moment for another holder.
    virtual int lockExclusive(int fd);
    virtual off_t endOffset(int fd);
    virtual ssize_t write(int fd, const char* data, std::size_t size);
    virtual int truncate(int fd, off_t size);
    virtual int close(int fd);
};

}  // namespace quernavil
