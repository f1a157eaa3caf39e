#include "live_file_operations.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace quernavil {

int LiveFileOperations::openForAppend(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd < 0 ? -errno : fd;
}

int LiveFileOperations::lockExclusive(int fd) {
    // Another program appending to the same day's file holds the lock only for
    // one write; waiting for it without a limit could freeze the window.
    constexpr int attempts = 20;
    for (int i = 0;; ++i) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK || i + 1 == attempts) return -error;
        const timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

off_t LiveFileOperations::endOffset(int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    return end < 0 ? -errno : end;
}

ssize_t LiveFileOperations::write(int fd, const char* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -errno : n;
}

int LiveFileOperations::truncate(int fd, off_t size) {
    int result;
    do {
        result = ::ftruncate(fd, size);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? -errno : 0;
}

int LiveFileOperations::close(int fd) {
    // After EINTR the descriptor is gone on Linux; closing again could hit another file.
    return ::close(fd) < 0 && errno != EINTR ? -errno : 0;
}

}  // namespace quernavil
