// Whole-file reading that refuses what is not a file.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "atomic_file.h"

namespace quernavil {

// Opens a file for reading in binary mode, or gives nothing with the reason. Devices,
// pipes and sockets are refused: /dev/zero never ends and a pipe may never deliver,
// so reading either would hold the import (and the window) forever.
std::FILE* openRegularFile(const std::string& path, std::string& reason);

// The whole content of the file, or nothing with the system's reason. With
// `identity`, also the file's identity as it was read: nothing there when the file
// changed while it was being read.
std::optional<std::string> readWholeFile(const std::string& path, std::string& reason,
                                         std::optional<FileIdentity>* identity = nullptr);

}  // namespace quernavil
