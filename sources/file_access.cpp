#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace quernavil {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string systemReason(int error) {
    return std::strerror(error);
}

bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::FILE* openRegularFile(const std::string& path, std::string& reason) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer before the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        reason = systemReason(errno);
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        reason = systemReason(errno);
        ::close(fd);
        return nullptr;
    }
    // A directory opens and fails at its first read, which the readers report.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        reason = "Not a regular file";
        ::close(fd);
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        reason = systemReason(errno);
        ::close(fd);
    }
    return file;
}

std::optional<std::string> readWholeFile(const std::string& path, std::string& reason) {
    std::unique_ptr<std::FILE, FileCloser> file(openRegularFile(path, reason));
    if (!file) return std::nullopt;
    std::string content;
    char chunk[64 * 1024];
    try {
        for (;;) {
            const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
            content.append(chunk, n);
            if (n < sizeof chunk) break;
        }
    } catch (const std::bad_alloc&) {
        reason = "the file is too large to be read into memory";
        return std::nullopt;
    }
    if (std::ferror(file.get())) {
        reason = systemReason(errno);
        return std::nullopt;
    }
    return content;
}

bool replaceFileContent(const std::string& path, std::string_view content, std::string& reason) {
    // A symbolic link stays a link: the file it points to is the one replaced.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        reason = systemReason(errno);
        return false;
    }
    const std::string target = resolved.get();
    struct stat original {};
    if (::stat(target.c_str(), &original) != 0) {
        reason = systemReason(errno);
        return false;
    }
    // Same directory, so the rename stays within one file system and is atomic.
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        reason = systemReason(errno);
        return false;
    }
    const bool written =
        writeAll(fd, content) && ::fchmod(fd, original.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    const int closeError = errno;
    if (!written || !closed) {
        reason = systemReason(!written ? writeError : closeError);
        ::unlink(temporary.c_str());
        return false;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        reason = systemReason(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace quernavil
