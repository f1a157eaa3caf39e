// Why a file operation failed: the path it was meant for and the system's error.
#pragma once

#include <cstring>
#include <string>

namespace quernavil {

struct FileError {
    std::string path;
    int error = 0;  // an errno value

    // The system's reason, for the user ("No space left on device").
    std::string message() const { return error != 0 ? std::strerror(error) : "unknown error"; }
};

}  // namespace quernavil
