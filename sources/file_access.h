// Whole-file reading that refuses what is not a file.
#pragma once

#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "atomic_file.h"
#include "file_error.h"

namespace quernavil {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<std::FILE, FileCloser>;

struct OpenedFile {
    FilePointer file;                // nothing when it could not be opened
    std::optional<FileError> error;  // why, then
};

// Opens a file for reading in binary mode. Devices, pipes and sockets are refused:
// /dev/zero never ends and a pipe may never deliver, so reading either would hold
// the import (and the window) forever.
OpenedFile openRegularFile(const std::string& path);

struct WholeFile {
    std::optional<std::string> content;  // nothing when it could not be read
    std::optional<FileError> error;      // why, then
    // The file's identity as it was read: nothing when the file changed while it
    // was being read.
    std::optional<FileIdentity> identity;
};

// A file larger than `maxBytes` is refused (FileError::tooLargeToRead) with no
// more than that read, so that a small file's reader stays small whatever it is given.
WholeFile readWholeFile(const std::string& path,
                        std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

}  // namespace quernavil
