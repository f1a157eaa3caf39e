#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace quernavil {

namespace {

OpenedFile refused(const std::string& path, int error, int fd) {
    ::close(fd);
    return {nullptr, FileError{path, error}};
}

}  // namespace

OpenedFile openRegularFile(const std::string& path) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer before the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {nullptr, FileError{path, errno}};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refused(path, errno, fd);
    // A directory opens and fails at its first read, which the readers report.
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        return refused(path, FileError::notRegularFile, fd);
    }
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) return refused(path, errno, fd);
    return {FilePointer(file), std::nullopt};
}

WholeFile readWholeFile(const std::string& path, std::size_t maxBytes) {
    OpenedFile opened = openRegularFile(path);
    if (!opened.file) return {std::nullopt, std::move(opened.error), std::nullopt};
    const FilePointer file = std::move(opened.file);
    struct stat before {};
    const bool known = ::fstat(::fileno(file.get()), &before) == 0;
    const auto tooLarge = [&] {
        return WholeFile{std::nullopt, FileError{path, FileError::tooLargeToRead}, std::nullopt};
    };
    if (known && S_ISREG(before.st_mode) &&
        static_cast<std::uintmax_t>(before.st_size) > maxBytes) {
        return tooLarge();
    }
    std::string content;
    char chunk[64 * 1024];
    try {
        // Room for the whole file at once: growing step by step would need up to
        // twice its size while the content moves.
        if (known && S_ISREG(before.st_mode)) content.reserve(static_cast<std::size_t>(before.st_size));
        for (;;) {
            const std::size_t n = std::fread(chunk, 1, sizeof chunk, file.get());
            // A file that grows while it is read is stopped at the bound all the same.
            if (n > maxBytes - content.size()) return tooLarge();
            content.append(chunk, n);
            if (n < sizeof chunk) break;
        }
    } catch (const std::bad_alloc&) {
        return {std::nullopt, FileError{path, FileError::tooLargeForMemory}, std::nullopt};
    }
    if (std::ferror(file.get())) return {std::nullopt, FileError{path, errno}, std::nullopt};
    struct stat after {};
    const bool unchanged = known && ::fstat(::fileno(file.get()), &after) == 0 &&
                           FileIdentity::of(before) == FileIdentity::of(after) &&
                           static_cast<off_t>(content.size()) == after.st_size;
    const auto identity = unchanged ? std::optional(FileIdentity::of(before)) : std::nullopt;
    return {std::move(content), std::nullopt, identity};
}

}  // namespace quernavil
