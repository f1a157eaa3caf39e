// The few file calls the live log makes, behind virtual functions so that tests
// can make any of them fail (running as root, permissions alone cannot).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>

namespace quernavil {

// What openForAppend gives (negated) for a path that is not a regular file: a
// pipe, a device or a socket never takes a log record.
inline constexpr int notRegularFile = 0x10000;

class LiveFileOperations {
  public:
    virtual ~LiveFileOperations() = default;

    // Each returns what the POSIX call returns on success, and -errno on failure.

    // Opens (creating it when missing) for appending, without ever waiting: a
    // pipe at the path would otherwise hold the program until a reader came.
    // Anything but a regular file is refused with -notRegularFile.
    virtual int openForAppend(const char* path);
    // An exclusive advisory lock, waiting at most lockWait for another holder.
    virtual int lockExclusive(int fd);
    virtual off_t endOffset(int fd);
    virtual ssize_t write(int fd, const char* data, std::size_t size);
    virtual int truncate(int fd, off_t size);
    virtual int close(int fd);
    // Puts the file's data (or the directory's entries) on stable storage.
    virtual int syncData(int fd);

    // Another logger holds the lock for one write; a busy machine may keep it
    // from finishing that write for a while, but never for seconds.
    static constexpr std::chrono::milliseconds lockWait{3000};
};

}  // namespace quernavil
