// The few file calls the live log makes, behind virtual functions so that tests
// can make any of them fail (running as root, permissions alone cannot).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>

#include "file_error.h"

namespace quernavil {

// What a file call gives: its value when it worked, otherwise the error.
template <class T>
struct FileCall {
    T value{};
    int error = 0;  // an errno value or a FileError refusal; 0 when it worked
};

class LiveFileOperations {
  public:
    virtual ~LiveFileOperations() = default;

    // Each gives the errno it failed with, 0 when it worked.

    // Opens (creating it when missing) for appending, without ever waiting: a
    // pipe at the path would otherwise hold the program until a reader came.
    // Anything but a regular file is refused with FileError::notRegularFile.
    virtual FileCall<int> openForAppend(const char* path);
    // An exclusive advisory lock, waiting at most lockWait for another holder.
    virtual int lockExclusive(int fd);
    virtual FileCall<off_t> endOffset(int fd);
    // The bytes written, which may be fewer than `size`.
    virtual FileCall<std::size_t> write(int fd, const char* data, std::size_t size);
    virtual int truncate(int fd, off_t size);
    virtual int close(int fd);
    // Puts the file's data (or the directory's entries) on stable storage.
    virtual int syncData(int fd);

    // Another logger holds the lock for one write; a busy machine may keep it
    // from finishing that write for a while, but never for seconds.
    static constexpr std::chrono::milliseconds lockWait{3000};
};

}  // namespace quernavil
