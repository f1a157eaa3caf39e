// Why a file operation failed: the path it was meant for and the system's error.
#pragma once

#include <cstring>
#include <string>

namespace quernavil {

struct FileError {
    // Refusals the system has no errno for; kept apart from errno's range.
    static constexpr int notRegularFile = 0x10000;     // a pipe, a device, a socket
    static constexpr int tooLargeForMemory = 0x10001;  // the content does not fit in memory
    static constexpr int tooLargeToRead = 0x10002;     // larger than the reader takes

    std::string path;
    int error = 0;  // an errno value, or one of the refusals above

    // The reason, for the user ("No space left on device").
    std::string message() const {
        switch (error) {
            case 0:
                return "unknown error";
            case notRegularFile:
                return "Not a regular file";
            case tooLargeForMemory:
                return "the file is too large to be read into memory";
            case tooLargeToRead:
                return "the file is larger than such a file can be";
            default:
                return std::strerror(error);
        }
    }
    // "path: reason".
    std::string text() const { return path + ": " + message(); }
};

}  // namespace quernavil
