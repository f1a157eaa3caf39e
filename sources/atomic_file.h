// Files written so that each is either its old content or its new one, never a
// mix: the new content goes to a temporary file beside the target, which is
// renamed over it once complete. A failure, or SIGINT, SIGTERM or SIGHUP while
// the temporary file exists, removes it.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_error.h"

namespace quernavil {

// What tells whether a file is still the one that was read: replaced, appended to
// or written since, it shows another identity.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    static FileIdentity of(const struct stat& info);
    bool operator==(const FileIdentity& other) const;
};

class AtomicFile {
  public:
    // Nothing is written before create(). A symbolic link stays a link: the file
    // it points to is the one replaced.
    explicit AtomicFile(std::string path);
    ~AtomicFile();  // removes the temporary file unless it was committed
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&&) = delete;

    // Makes the temporary file with the mode, owner and group of the file it
    // replaces (a new file gets the umask's mode). A device or pipe is opened to
    // be written into instead; a pipe without a reader is EPIPE. With `keepOwner` a file whose
    // owner and group cannot be kept is an error (EPERM); otherwise they are kept
    // where the system allows.
    std::optional<FileError> create(bool keepOwner = false);
    std::optional<FileError> write(std::string_view bytes);
    // On disk and closed, ready to be committed.
    std::optional<FileError> close();
    // Renames the temporary file over the target.
    std::optional<FileError> commit();
    // Removes the temporary file; the target stays as it was.
    void discard();

    // The file that is replaced (a symbolic link resolved).
    const std::string& target() const { return target_; }
    const std::string& temporary() const { return temporary_; }

  private:
    std::optional<FileError> openSpecialFile();

    std::string path_;
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool direct_ = false;  // a device or pipe, written into in place
    bool committed_ = false;
};

struct FileContent {
    std::string path;
    std::string content;
};

// Writes every file, or none: on any failure no target has changed and no
// temporary file remains. The error names the path that failed.
std::optional<FileError> writeFilesAtomically(const std::vector<FileContent>& files);
std::optional<FileError> writeFileAtomically(const std::string& path, std::string_view content);

}  // namespace quernavil
