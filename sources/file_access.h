// Whole-file reading and a replacement of a file's content that never leaves
// the file half written.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace quernavil {

// Opens a file for reading in binary mode, or gives nothing with the reason. Devices,
// pipes and sockets are refused: /dev/zero never ends and a pipe may never deliver,
// so reading either would hold the import (and the window) forever.
std::FILE* openRegularFile(const std::string& path, std::string& reason);

// The whole content of the file, or nothing with the system's reason.
std::optional<std::string> readWholeFile(const std::string& path, std::string& reason);

// Writes `content` to a new file beside `path` and renames it over `path`, with the
// original's permission bits. On any failure the original is untouched, the
// temporary file is removed and the reason is given.
bool replaceFileContent(const std::string& path, std::string_view content, std::string& reason);

}  // namespace quernavil
