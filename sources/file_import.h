// The two file imports (KISS log files and SatNOGS CSV exports) over a list of
// paths, as the File menu commands and the files named on the command line or
// dropped on the window run them through the session (session.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_error.h"
#include "source_context.h"

namespace quernavil {

// A file dialog's filter; the window turns these into Qt's form.
struct FileFilter {
    std::string label;    // "KISS Files (*.kss)"
    std::string pattern;  // "*.kss"
};

struct ImportOutcome {
    bool cancelled = false;  // the dialog was cancelled; nothing was read
    // The file the import stopped at, and why.
    std::optional<FileError> stoppedAt;
    // KISS files that failed part way; the import went on with the next file.
    std::vector<FileError> readErrors;

    bool completed() const { return !stoppedAt; }
};

// The dialog filters of the two commands.
std::vector<FileFilter> kissFileFilters();
std::vector<FileFilter> satnogsFileFilters();

// Which import reads a file: by the end of its name (".csv" in any case is a
// SatNOGS export), or the one the menu command stands for.
enum class ImportKind { ByName, Kiss, Satnogs };
// Whether an import may rewrite a SatNOGS export whose lines end in CR LF.
enum class LineEnds : bool { AsTheyAre, Rewritten };

// Imports `paths` in the order given, through the context's decoder, view and
// frames ledger; `lastFilePath` holds each file's path from the moment it is
// read. It stops at the first file that cannot be opened (or, for SatNOGS, read
// or rewritten); the outcome says which and why. Rows already stored are never
// removed. `LineEnds::AsTheyAre` never modifies an input file (headless use);
// the lines are read the same way either way.
ImportOutcome importInOrder(const SourceContext& context, const std::vector<std::string>& paths,
                            ImportKind kind, LineEnds lineEnds, std::string& lastFilePath);

// The paths in the order the imports read them, the same in the window and in the
// commands: by their absolute form, ASCII letters compared without case, ties
// broken by the exact bytes so the order never depends on the input order.
std::vector<std::string> sortedForImport(std::vector<std::string> paths);

// The path with the working directory before it when it is relative, "." and
// ".." steps taken out; no symbolic link is followed. Bytes stay bytes.
std::string absoluteImportPath(const std::string& path);

}  // namespace quernavil
