// The File menu commands as the window runs them, for the tests of the imports
// below the window: a recording view whose file dialog answers with preset paths.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_import.h"
#include "recording_view.h"
#include "session.h"

namespace quernavil::test {

class DialogView : public RecordingView {
  public:
    virtual std::optional<std::vector<std::string>> chooseFiles(
        const std::vector<FileFilter>& filters) {
        calls.push_back({Call::Choose, {}});
        lastFilters = filters;
        return answer;
    }

    std::optional<std::vector<std::string>> answer;  // nothing = cancel
    std::vector<FileFilter> lastFilters;
};

// Fields and count reset, the dialog asked, then the chosen files imported.
inline ImportOutcome openKissFiles(Session& session, DialogView& dialog) {
    session.beginImport();
    return session.importChosen(dialog.chooseFiles(kissFileFilters()), ImportKind::Kiss);
}
inline ImportOutcome openSatnogsFiles(Session& session, DialogView& dialog) {
    session.beginImport();
    return session.importChosen(dialog.chooseFiles(satnogsFileFilters()), ImportKind::Satnogs);
}

}  // namespace quernavil::test
