/*
 * Wraps the POSIX calls the live log makes. Calls that a signal can interrupt with EINTR are
 * retried, and each failure is turned into an errno value or a FileError refusal instead of an
 * exception. The log opens, locks, finds the end, writes, truncates on failure and closes in that
 * order, and syncs the data separately later.
 */
#include "live_file_operations.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace quernavil {

FileCall<int> LiveFileOperations::openForAppend(const char* path) {
    int fd;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    } while (fd < 0 && errno == EINTR);
    // A pipe without a reader refuses a non-blocking open with ENXIO.
    if (fd < 0) return {-1, errno == ENXIO ? FileError::notRegularFile : errno};
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISREG(info.st_mode) ? errno : FileError::notRegularFile;
        ::close(fd);
        return {-1, error};
    }
    return {fd, 0};
}

int LiveFileOperations::lockExclusive(int fd) {
    // Bounded by time, not by tries: a loaded machine can make each try slow.
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    // The pause doubles from 0.2 ms up to a 10 ms ceiling (0.2, 0.4, 0.8, 1.6, 3.2, 6.4, then 10
    // ms each) until lockWait has passed.
    long pauseNs = 200'000;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        const int error = errno;
        if (error == EINTR) continue;
        // Any error other than a held lock returns at once; a held lock returns EWOULDBLOCK only
        // after the deadline.
        if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline) return error;
        const timespec pause{0, pauseNs};
        ::nanosleep(&pause, nullptr);
        pauseNs = std::min(pauseNs * 2, 10'000'000L);
    }
}

FileCall<off_t> LiveFileOperations::endOffset(int fd) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    // The end offset is where the append begins, so the caller can truncate back to it after a
    // partial write.
    return end < 0 ? FileCall<off_t>{0, errno} : FileCall<off_t>{end, 0};
}

FileCall<std::size_t> LiveFileOperations::write(int fd, const char* data, std::size_t size) {
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return {0, errno};
    // A short count still counts as success; the caller loops for the remaining bytes.
    return {static_cast<std::size_t>(n), 0};
}

int LiveFileOperations::truncate(int fd, off_t size) {
    int result;
    do {
        result = ::ftruncate(fd, size);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? errno : 0;
}

int LiveFileOperations::close(int fd) {
    // After EINTR the descriptor is gone on Linux; closing again could hit another file.
    return ::close(fd) < 0 && errno != EINTR ? errno : 0;
}

int LiveFileOperations::syncData(int fd) {
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result < 0 && errno == EINTR);
    return result < 0 ? errno : 0;
}

}  // namespace quernavil
