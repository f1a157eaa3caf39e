// The window's side of a file import for the commands without a window: the
// output log goes to a LogWriter, the value boxes are plain texts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "decoder_output.h"
#include "field_catalogue.h"
#include "file_import.h"
#include "import_window.h"
#include "log_writer.h"

namespace quernavil {

class HeadlessImport : public ImportWindow, public DecoderOutput {
  public:
    // `log` may be null (nothing printed). The boxes are kept only when asked
    // for, since filling them after every decoded line costs time.
    HeadlessImport(const TelemetryStore& store, LogWriter* log, bool keepValueBoxes);

    // Both the import and the decoder write the output log, in one order.
    void appendLogLine(std::string_view line) override;

    void resetFields() override;
    void setStatusLine(std::string_view) override {}
    void setRecordCounter(std::string_view) override {}
    void processEvents() override {}
    void setBusy(bool) override {}
    std::optional<std::vector<std::string>> chooseFiles(const std::vector<FileFilter>&) override {
        return std::nullopt;
    }

    void setAddressLabel(std::string_view) override {}
    // A chart drawing of the field ends by showing record 1 when its series has rows.
    void selectField(int field) override;

    void showRecord(int n);
    const std::array<std::string, fieldCount>& valueTexts() const { return boxes_; }

  private:
    std::uint32_t seriesWithRows() const;

    const TelemetryStore& store_;
    LogWriter* log_;
    bool keepValueBoxes_;
    std::array<std::string, fieldCount> boxes_;
    // Which series had rows when record 1 was last shown with nothing written
    // since; showing it again then changes nothing, as first rows never change.
    std::optional<std::uint32_t> recordOneShownFor_;
};

// Imports the files as the window does for files named on its command line, but
// never rewrites them. `frames`, when given, learns of every frame read.
ImportOutcome importForCommand(const std::vector<std::string>& paths, AppState& state,
                               HeadlessImport& seam, FrameObserver* frames = nullptr);

// Tells on standard error why the import stopped and which files it read only in
// part; true when every file was read whole.
bool reportImportProblems(const ImportOutcome& outcome);

}  // namespace quernavil
