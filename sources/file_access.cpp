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

std::optional<std::string> readWholeFile(const std::string& path, std::string& reason,
                                         std::optional<FileIdentity>* identity) {
    std::unique_ptr<std::FILE, FileCloser> file(openRegularFile(path, reason));
    if (!file) return std::nullopt;
    struct stat before {};
    const bool known = ::fstat(::fileno(file.get()), &before) == 0;
    std::string content;
    char chunk[64 * 1024];
    try {
        // Room for the whole file at once: growing step by step would need up to
        // twice its size while the content moves.
        if (known && S_ISREG(before.st_mode)) content.reserve(static_cast<std::size_t>(before.st_size));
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
    if (identity != nullptr) {
        struct stat after {};
        const bool unchanged = known && ::fstat(::fileno(file.get()), &after) == 0 &&
                               FileIdentity::of(before) == FileIdentity::of(after) &&
                               static_cast<off_t>(content.size()) == after.st_size;
        *identity = unchanged ? std::optional(FileIdentity::of(before)) : std::nullopt;
    }
    return content;
}

}  // namespace quernavil
