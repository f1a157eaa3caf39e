/*
 * Stands in for the window during an import run without one. Log lines go to an optional
 * LogWriter, status, busy and file-choice calls do nothing, and the value boxes are plain strings
 * filled from the store. selectField fills them with record 1 only when boxes are kept, and it
 * remembers which series had rows so that a repeat changes nothing.
 */
#include "headless_import.h"

#include <cstdio>

#include "record_texts.h"
#include "telemetry_decoder.h"

namespace quernavil {

HeadlessImport::HeadlessImport(const TelemetryStore& store, LogWriter* log, bool keepValueBoxes)
    : store_(store), log_(log), keepValueBoxes_(keepValueBoxes) {}

void HeadlessImport::appendLogLine(std::string_view line) {
    if (log_ != nullptr) log_->writeLine(line);
}

void HeadlessImport::resetFields() {
    boxes_.fill(std::string());
    recordOneShownFor_.reset();
}

void HeadlessImport::selectField(int field) {
    if (!keepValueBoxes_ || field < 0 || field >= fieldCount) return;
    if (store_.rowCount(FieldCatalogue::descriptor(field).recordType) == 0) return;
    const std::uint32_t withRows = seriesWithRows();
    // The mask is the set of series that have rows. If it equals the one stored when record 1 was
    // last shown, the boxes already hold that record.
    if (recordOneShownFor_ == withRows) return;
    showRecordTexts(store_, 1, boxes_);
    recordOneShownFor_ = withRows;
}

void HeadlessImport::showRecord(int n) {
    showRecordTexts(store_, n, boxes_);
    // The boxes now hold record n, so the next selectField must show record 1 again.
    recordOneShownFor_.reset();
}

std::uint32_t HeadlessImport::seriesWithRows() const {
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        // Record type i sets bit i, so rows in types 0 and 2 give 5.
        if (store_.rowCount(static_cast<RecordType>(i)) > 0) mask |= 1u << i;
    }
    return mask;
}

ImportOutcome importForCommand(const std::vector<std::string>& paths, AppState& state,
                               HeadlessImport& seam, FrameObserver* frames) {
    TelemetryDecoder decoder(state.store, seam);
    return importFiles(paths, state, decoder, seam, false, frames);
}

bool reportImportProblems(const ImportOutcome& outcome) {
    for (const std::string& error : outcome.readErrors) {
        std::fprintf(stderr, "quernavil: cannot read %s\n", error.c_str());
    }
    if (!outcome.completed) {
        std::fprintf(stderr, "quernavil: cannot open %s: %s\n", outcome.failedPath.c_str(),
                     outcome.reason.c_str());
    }
    return outcome.completed && outcome.readErrors.empty();
}

}  // namespace quernavil
