/*
 * Derives report, snapshot and PNG paths from the last file read by string slicing alone, touching
 * no files. withExtension and fileNamePart are the pieces that the three path builders compose;
 * lastFilePathOr alone has a side effect, writing its fallback into the caller's string.
 */
#include "export_paths.h"

namespace quernavil {

namespace {

constexpr std::string_view bitmapExtension = ".bmp";

// Each search starts just past the previous hit, and inserted text is never searched again:
// "kssss" gives "bmpss".
std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    std::size_t start = 0;
    for (std::size_t hit = text.find(from); hit != std::string_view::npos;
         hit = text.find(from, start)) {
        result.append(text.substr(start, hit - start));
        result.append(to);
        start = hit + from.size();
    }
    result.append(text.substr(start));
    return result;
}

}  // namespace

std::string_view fileNamePart(std::string_view path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

const std::string& lastFilePathOr(std::string& lastFilePath, std::string_view fallback) {
    if (lastFilePath.empty()) lastFilePath = fallback;
    return lastFilePath;
}

std::string withExtension(std::string_view path, std::string_view extension) {
    const std::size_t nameStart = path.size() - fileNamePart(path).size();
    const std::size_t dot = path.rfind('.');
    // Only a dot inside the file name, after its first character, starts an extension.
    const bool hasExtension = dot != std::string_view::npos && dot > nameStart;
    std::string result(hasExtension ? path.substr(0, dot) : path);
    result.append(extension);
    return result;
}

std::string reportPath(std::string_view lastFilePath) {
    return withExtension(lastFilePath, ".tlm");
}

std::string snapshotPath(std::string_view imagePath, std::string_view lastFilePath) {
    std::string name = replaceAll(fileNamePart(lastFilePath), "kss", "bmp");
    // A name with no "kss", such as "log.txt", becomes "log.bmp".
    if (!name.ends_with(bitmapExtension)) name = withExtension(name, bitmapExtension);
    return std::string(imagePath) + name;
}

std::string convertedImagePath(std::string_view snapshotPath) {
    return withExtension(snapshotPath, ".png");
}

}  // namespace quernavil
