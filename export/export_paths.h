// How the report and the snapshot name their files after the last file an
// import read, and the defaults they store when nothing was read yet.
#pragma once

#include <string>
#include <string_view>

namespace quernavil {

// Stored in lastFilePath by the first report or snapshot before any import.
inline constexpr std::string_view defaultReportSource = "quernavil.tlm";
inline constexpr std::string_view defaultSnapshotSource = "brimsok.kss";

// The text after the last "/" or "\", or the whole path when it holds neither.
std::string_view fileNamePart(std::string_view path);

// lastFilePath itself, after storing `fallback` in it when it is empty. The
// stored default lasts: later reports and snapshots go on from it.
const std::string& lastFilePathOr(std::string& lastFilePath, std::string_view fallback);

// The path with the extension of its file-name part replaced by `extension`
// (".tlm"), or `extension` appended when the file name has none. Dots in
// directory names and a leading dot of a hidden file do not start an extension.
std::string withExtension(std::string_view path, std::string_view extension);

// The report beside the last file read: its extension becomes ".tlm".
std::string reportPath(std::string_view lastFilePath);

// The snapshot bitmap in the image directory: imagePath (a plain prefix, no
// separator added) and the file-name part of lastFilePath with every "kss"
// turned into "bmp", forced to end in ".bmp" so that it never replaces an
// imported export or a report.
std::string snapshotPath(std::string_view imagePath, std::string_view lastFilePath);

// The PNG made from a snapshot bitmap: the same name ending in ".png".
std::string convertedImagePath(std::string_view snapshotPath);

}  // namespace quernavil
