#include "file_import.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "file_access.h"
#include "kiss_file_reader.h"
#include "satnogs_import.h"

namespace quernavil {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int compareIgnoringCase(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto x = static_cast<unsigned char>(lowerAscii(a[i]));
        const auto y = static_cast<unsigned char>(lowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    const int order = compareIgnoringCase(a, b);
    return order < 0 || (order == 0 && a < b);
}

bool isCsvName(const std::string& path) {
    constexpr std::string_view csv = ".csv";
    if (path.size() < csv.size()) return false;
    for (std::size_t i = 0; i < csv.size(); ++i) {
        if (lowerAscii(path[path.size() - csv.size() + i]) != csv[i]) return false;
    }
    return true;
}

// Marks the import as stopped at `path`; read errors of earlier files stay listed.
bool stopAt(ImportOutcome& outcome, FileError error) {
    outcome.stoppedAt = std::move(error);
    return false;
}

// One KISS file: the window gets a chance to repaint the new path before the read.
bool importKissFile(const std::string& path, TelemetryDecoder& decoder, TelemetryView& window,
                    FrameObserver* frames, ImportOutcome& outcome) {
    window.processEvents();
    const KissReadResult read = readKissFile(path, decoder, frames);
    if (read.openError) return stopAt(outcome, *read.openError);
    if (read.readError) outcome.readErrors.push_back(*read.readError);
    return true;
}

// One SatNOGS file: read once, stored again with CR LF line ends when it has
// only LF ones and that changes nothing else, then imported from the text read,
// in which a bare LF ends a line as well.
bool importSatnogsPath(const std::string& path, TelemetryDecoder& decoder, TelemetryView& window,
                       bool rewriteLineEnds, FrameObserver* frames, ImportOutcome& outcome) {
    const WholeFile file = readWholeFile(path);
    if (!file.content) return stopAt(outcome, *file.error);
    if (rewriteLineEnds && needsCrLfRewrite(*file.content)) {
        const LineEndRewrite rewrite = storeWithCrLfLineEnds(path, *file.content, file.identity);
        // The user chose the file, not the temporary one beside it that failed.
        if (rewrite.status == LineEndRewrite::Failed) {
            return stopAt(outcome, FileError{path, rewrite.error.error});
        }
    }
    importSatnogsText(*file.content, decoder, window, frames, path);
    return true;
}

}  // namespace

std::vector<FileFilter> kissFileFilters() {
    return {{"KISS Files (*.kss)", "*.kss"}, {"All Files (*.*)", "*.*"}};
}

std::vector<FileFilter> satnogsFileFilters() {
    return {{"Log Files (*.csv)", "*.csv"}, {"All Files (*.*)", "*.*"}};
}

ImportOutcome importInOrder(const SourceContext& context, const std::vector<std::string>& paths,
                            ImportKind kind, LineEnds lineEnds, std::string& lastFilePath) {
    ImportOutcome outcome;
    TelemetryView& window = context.view;
    for (const std::string& path : paths) {
        lastFilePath = path;
        window.setStatusLine(path);
        const bool satnogs =
            kind == ImportKind::Satnogs || (kind == ImportKind::ByName && isCsvName(path));
        const bool goOn =
            satnogs ? importSatnogsPath(path, context.decoder, window,
                                        lineEnds == LineEnds::Rewritten, context.frames, outcome)
                    : importKissFile(path, context.decoder, window, context.frames, outcome);
        if (!goOn) break;
    }
    return outcome;
}

std::vector<std::string> sortedForImport(std::vector<std::string> paths) {
    // "./b.kss" and "a.kss" are compared as the window sees them, as full paths.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(paths.size());
    for (std::string& path : paths) keyed.emplace_back(absoluteImportPath(path), std::move(path));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return lessIgnoringCase(a.first, b.first);
        return a.second < b.second;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i) paths[i] = std::move(keyed[i].second);
    return paths;
}

std::string absoluteImportPath(const std::string& path) {
    std::error_code ignored;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ignored);
    std::string normal = absolute.lexically_normal().string();
    // A path that names a directory keeps no trailing separator, as a file's never has one.
    while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

}  // namespace quernavil
