// What the two file imports need of the window. The window implements it with
// the real dialog and widgets; tests use a fake; the headless commands a plain one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quernavil {

struct FileFilter {
    std::string label;    // "KISS Files (*.kss)"
    std::string pattern;  // "*.kss"
};

class ImportWindow {
  public:
    virtual ~ImportWindow() = default;

    // Captions and units from the catalogue again, and the 47 value boxes emptied.
    virtual void resetFields() = 0;
    virtual void setStatusLine(std::string_view text) = 0;
    virtual void setRecordCounter(std::string_view text) = 0;
    virtual void appendLogLine(std::string_view line) = 0;  // ends in CR LF
    // Let pending window events run once (repaint, input, live frames).
    virtual void processEvents() = 0;
    virtual void setBusy(bool busy) = 0;
    // The chosen paths (any order), or nothing when the user cancelled.
    virtual std::optional<std::vector<std::string>> chooseFiles(
        const std::vector<FileFilter>& filters) = 0;
};

}  // namespace quernavil
