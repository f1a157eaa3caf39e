#include "atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>

namespace quernavil {

namespace {

// --- Temporary files removed when a signal ends the program --------------------
//
// The handler may only use what is safe in a signal handler: it reads the
// registered names through atomic pointers and unlinks them. It is installed
// while any temporary file exists and puts the earlier handling back after.

constexpr std::array<int, 3> cleanupSignals = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t maxPending = 64;

std::array<std::atomic<const char*>, maxPending> pendingNames{};
std::array<struct sigaction, cleanupSignals.size()> earlierActions{};
std::mutex registryMutex;
int registered = 0;

void removePendingAndResignal(int signal) {
    for (auto& slot : pendingNames) {
        if (const char* name = slot.load()) ::unlink(name);
    }
    for (std::size_t i = 0; i < cleanupSignals.size(); ++i) {
        if (cleanupSignals[i] == signal) ::sigaction(signal, &earlierActions[i], nullptr);
    }
    ::raise(signal);
}

void installHandlers() {
    struct sigaction action {};
    action.sa_handler = &removePendingAndResignal;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < cleanupSignals.size(); ++i) {
        ::sigaction(cleanupSignals[i], nullptr, &earlierActions[i]);
        // An ignored signal ends nothing, so it must not remove anything either.
        if (earlierActions[i].sa_handler != SIG_IGN) ::sigaction(cleanupSignals[i], &action, nullptr);
    }
}

void restoreHandlers() {
    for (std::size_t i = 0; i < cleanupSignals.size(); ++i) {
        ::sigaction(cleanupSignals[i], &earlierActions[i], nullptr);
    }
}

// Copies the name so that the handler never reads a string that is being freed.
void registerPending(const std::string& name) {
    std::lock_guard lock(registryMutex);
    char* copy = ::strdup(name.c_str());
    for (auto& slot : pendingNames) {
        const char* empty = nullptr;
        if (slot.compare_exchange_strong(empty, copy)) {
            if (registered++ == 0) installHandlers();
            return;
        }
    }
    std::free(copy);  // more files at once than slots: this one is not cleaned up by a signal
}

void unregisterPending(const std::string& name) {
    std::lock_guard lock(registryMutex);
    for (auto& slot : pendingNames) {
        const char* held = slot.load();
        if (held != nullptr && name == held) {
            slot.store(nullptr);
            std::free(const_cast<char*>(held));
            if (--registered == 0) restoreHandlers();
            return;
        }
    }
}

// --- Helpers -------------------------------------------------------------------

mode_t newFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string resolvedTarget(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                               &std::free);
    // A dangling link is replaced by the file, as writing through it would create one.
    return resolved ? std::string(resolved.get()) : path;
}

// A further name for an existing file, so that it can be put back.
std::optional<std::string> linkBackup(const std::string& target) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = target + "." + std::to_string(random() % 1000000) + ".old";
        registerPending(name);
        if (::link(target.c_str(), name.c_str()) == 0) return name;
        const int error = errno;
        unregisterPending(name);
        if (error != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

void removeBackup(const std::string& name) {
    ::unlink(name.c_str());
    unregisterPending(name);
}

}  // namespace

FileIdentity FileIdentity::of(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

AtomicFile::AtomicFile(std::string path)
    : path_(std::move(path)), target_(resolvedTarget(path_)) {}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_),
      direct_(other.direct_),
      committed_(other.committed_) {
    other.fd_ = -1;
    other.temporary_.clear();
}

AtomicFile::~AtomicFile() {
    discard();
}

std::optional<FileError> AtomicFile::create(bool keepOwner) {
    struct stat original {};
    const bool exists = ::stat(target_.c_str(), &original) == 0;
    if (exists && S_ISDIR(original.st_mode)) return FileError{path_, EISDIR};
    // A device or a pipe is written into, never replaced; opening it must not wait.
    if (exists && !S_ISREG(original.st_mode)) return openSpecialFile();

    // Same directory, so that the rename stays within one file system and is
    // atomic. The name is registered before the file exists, so that a signal
    // never finds it unregistered.
    std::random_device random;
    for (int attempt = 0;; ++attempt) {
        std::string name = target_ + "." + std::to_string(random() % 1000000) + ".tmp";
        registerPending(name);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            temporary_ = std::move(name);
            fd_ = fd;
            break;
        }
        const int error = errno;
        unregisterPending(name);
        if (error != EEXIST || attempt == 100) return FileError{path_, error};
    }

    const mode_t mode = exists ? (original.st_mode & 07777) : newFileMode();
    if (::fchmod(fd_, mode) != 0) {
        const int error = errno;
        discard();
        return FileError{path_, error};
    }
    if (exists && ::fchown(fd_, original.st_uid, original.st_gid) != 0) {
        if (keepOwner) {
            discard();
            return FileError{path_, EPERM};
        }
        // Another user's file: its group may still be ours to keep.
        (void)::fchown(fd_, static_cast<uid_t>(-1), original.st_gid);
    }
    return std::nullopt;
}

std::optional<FileError> AtomicFile::openSpecialFile() {
    const int fd = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FileError{path_, errno == ENXIO ? EPIPE : errno};
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    fd_ = fd;
    direct_ = true;
    return std::nullopt;
}

std::optional<FileError> AtomicFile::write(std::string_view bytes) {
    if (fd_ < 0) return FileError{path_, EBADF};
    if (!writeAll(fd_, bytes)) {
        const int error = errno;
        discard();
        return FileError{path_, error};
    }
    return std::nullopt;
}

std::optional<FileError> AtomicFile::close() {
    if (fd_ < 0) return FileError{path_, EBADF};
    // A device or pipe may not sync; what matters is that the writes went through.
    const bool synced = direct_ || ::fsync(fd_) == 0;
    const int syncError = errno;
    const bool closed = ::close(fd_) == 0;
    const int closeError = errno;
    fd_ = -1;
    if (!synced || !closed) {
        discard();
        return FileError{path_, !synced ? syncError : closeError};
    }
    return std::nullopt;
}

std::optional<FileError> AtomicFile::commit() {
    if (fd_ >= 0) {
        if (auto error = close()) return error;
    }
    if (direct_) {
        committed_ = true;
        return std::nullopt;
    }
    if (temporary_.empty()) return FileError{path_, EBADF};
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        discard();
        return FileError{path_, error};
    }
    unregisterPending(temporary_);
    temporary_.clear();
    committed_ = true;
    return std::nullopt;
}

void AtomicFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        unregisterPending(temporary_);
        temporary_.clear();
    }
}

std::optional<FileError> writeFilesAtomically(const std::vector<FileContent>& files) {
    std::vector<AtomicFile> written;
    written.reserve(files.size());
    for (const FileContent& file : files) {
        AtomicFile& next = written.emplace_back(file.path);
        if (auto error = next.create()) return error;
        if (auto error = next.write(file.content)) return error;
        if (auto error = next.close()) return error;
    }
    // A further name for each file that is replaced, so that a rename failing
    // part way can put back the files renamed before it.
    struct Earlier {
        bool existed = false;
        std::optional<std::string> backup;
    };
    std::vector<Earlier> earlier(written.size());
    if (files.size() > 1) {
        for (std::size_t i = 0; i < written.size(); ++i) {
            struct stat info {};
            earlier[i].existed = ::stat(written[i].target().c_str(), &info) == 0;
            if (earlier[i].existed) earlier[i].backup = linkBackup(written[i].target());
        }
    }
    std::optional<FileError> failure;
    for (std::size_t i = 0; i < written.size() && !failure; ++i) {
        failure = written[i].commit();
        if (!failure) continue;
        for (std::size_t j = 0; j < i; ++j) {
            const std::string& target = written[j].target();
            if (earlier[j].backup) {
                if (::rename(earlier[j].backup->c_str(), target.c_str()) == 0) {
                    unregisterPending(*earlier[j].backup);
                    earlier[j].backup.reset();
                }
            } else if (!earlier[j].existed) {
                ::unlink(target.c_str());
            }
        }
    }
    for (const Earlier& file : earlier) {
        if (file.backup) removeBackup(*file.backup);
    }
    return failure;
}

std::optional<FileError> writeFileAtomically(const std::string& path, std::string_view content) {
    AtomicFile file(path);
    if (auto error = file.create()) return error;
    if (auto error = file.write(content)) return error;
    return file.commit();
}

}  // namespace quernavil
