// The front-end of the commands without a window: the output log goes to a
// LogWriter, the value boxes are plain texts, and a message the window would
// show in a box goes to standard error. It owns the command's session.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_catalogue.h"
#include "file_import.h"
#include "log_writer.h"
#include "session.h"
#include "telemetry_view.h"

namespace quernavil {

class HeadlessView : public TelemetryView {
  public:
    // `log` may be null (nothing printed). The boxes are kept only when asked
    // for, since filling them after every decoded line costs time.
    // `liveLogDirectory` is where a live session appends its daily log;
    // `rowLimit` bounds each series as in the window unless a command needs every row.
    enum class ValueBoxes : bool { Dropped, Kept };
    HeadlessView(LogWriter* log, ValueBoxes boxes, std::string liveLogDirectory = ".",
                 int rowLimit = TelemetrySeries::maxRows);

    Session& session() { return session_; }
    const std::array<std::string, fieldCount>& valueTexts() const { return boxes_; }

    // Both the imports and the decoder write the output log, in one order.
    void appendLogLine(std::string_view line) override;
    // A chart drawing of the field ends by showing record 1 when its series has rows.
    void selectField(int field) override;
    void resetFields() override;
    void showRecord(int n) override;
    // The same problem again, frame after frame, is told once.
    void showMessageBox(std::string_view text) override;

  private:
    std::uint32_t seriesWithRows() const;

    LogWriter* log_;
    ValueBoxes valueBoxes_;
    std::array<std::string, fieldCount> boxes_;
    // Which series had rows when record 1 was last shown with nothing written
    // since; showing it again then changes nothing, as first rows never change.
    std::optional<std::uint32_t> recordOneShownFor_;
    std::string lastMessage_;
    Session session_;  // last: it reports to the members above
};

// Imports the files as the window does for files named on its command line, but
// never rewrites them.
ImportOutcome importForCommand(const std::vector<std::string>& paths, HeadlessView& view);

// Tells on standard error why the import stopped and which files it read only in
// part; true when every file was read whole.
bool reportImportProblems(const ImportOutcome& outcome);

}  // namespace quernavil
