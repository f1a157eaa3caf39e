/*
 * Fills the TelemetryView role for a command without a window and owns the Session that reports to
 * it. Log lines go to an optional LogWriter, and the value boxes are strings filled from the
 * session's store unless they are Dropped. Message-box text goes to standard error, and a repeat
 * of the latest text is dropped.
 */
#include "headless_view.h"

#include <cstdio>
#include <utility>

#include "record_texts.h"

namespace quernavil {

HeadlessView::HeadlessView(LogWriter* log, ValueBoxes boxes, std::string liveLogDirectory,
                           int rowLimit)
    : log_(log), valueBoxes_(boxes), session_(*this, std::move(liveLogDirectory), rowLimit) {}

void HeadlessView::appendLogLine(std::string_view line) {
    if (log_ != nullptr) log_->writeLine(line);
}

void HeadlessView::resetFields() {
    boxes_.fill(std::string());
    recordOneShownFor_.reset();
}

void HeadlessView::selectField(int field) {
    if (valueBoxes_ == ValueBoxes::Dropped || field < 0 || field >= fieldCount) return;
    if (session_.store().rowCount(FieldCatalogue::descriptor(field).recordType) == 0) return;
    const std::uint32_t withRows = seriesWithRows();
    // Nothing was written to the store since record 1 was shown for this same set of series, so
    // the boxes already hold it.
    if (recordOneShownFor_ == withRows) return;
    showRecordTexts(session_.store(), 1, boxes_);
    recordOneShownFor_ = withRows;
}

void HeadlessView::showRecord(int n) {
    if (valueBoxes_ == ValueBoxes::Dropped) return;
    showRecordTexts(session_.store(), n, boxes_);
    recordOneShownFor_.reset();
}

void HeadlessView::showMessageBox(std::string_view text) {
    // Only a repeat of the latest text is dropped: A, A, B, A prints A, B, A.
    if (text == lastMessage_) return;
    lastMessage_ = text;
    // The view is not NUL-ended, so its length is passed with %.*s.
    std::fprintf(stderr, "quernavil: live log: %.*s\n", static_cast<int>(text.size()), text.data());
}

std::uint32_t HeadlessView::seriesWithRows() const {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        if (session_.store().rowCount(static_cast<RecordType>(i)) > 0) mask |= 1u << i;
    }
    return mask;
}

ImportOutcome importForCommand(const std::vector<std::string>& paths, HeadlessView& view) {
    return view.session().importFiles(paths, LineEnds::AsTheyAre);
}

bool reportImportProblems(const ImportOutcome& outcome) {
    for (const FileError& error : outcome.readErrors) {
        std::fprintf(stderr, "quernavil: cannot read %s\n", error.text().c_str());
    }
    if (outcome.stoppedAt) {
        std::fprintf(stderr, "quernavil: cannot open %s: %s\n", outcome.stoppedAt->path.c_str(),
                     outcome.stoppedAt->message().c_str());
    }
    return outcome.completed() && outcome.readErrors.empty();
}

}  // namespace quernavil
