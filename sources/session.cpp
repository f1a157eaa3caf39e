#include "session.h"

#include <algorithm>
#include <utility>

#include "field_catalogue.h"

namespace quernavil {

Session::Session(TelemetryView& view, std::string liveLogDirectory, int rowLimit)
    : front_(view), state_(rowLimit), liveLog_(std::move(liveLogDirectory)), liveHandler_(*this) {}

FrameLedger& Session::keepFrameLedger(bool mergeDuplicates, FrameLedger::Retention retention) {
    if (!frames_) frames_ = std::make_unique<FrameLedger>(false, retention);
    frames_->setMergeDuplicates(mergeDuplicates);
    return *frames_;
}

void Session::addObserver(SessionObserver* observer) {
    if (observer != nullptr &&
        std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

void Session::removeObserver(SessionObserver* observer) {
    if (telling_ > 0) {
        // The list is being walked: the slot is emptied now and dropped after.
        std::replace(observers_.begin(), observers_.end(), observer,
                     static_cast<SessionObserver*>(nullptr));
        return;
    }
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

template <typename Hook>
void Session::tellObservers(Hook hook) {
    // Told after every decoded line, so the list is walked in place, not copied.
    // One that subscribes meanwhile is told from the next report on; one that
    // leaves is told nothing more.
    ++telling_;
    const std::size_t count = observers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (observers_[i] != nullptr) hook(*observers_[i]);
    }
    if (--telling_ == 0) {
        observers_.erase(std::remove(observers_.begin(), observers_.end(), nullptr),
                         observers_.end());
    }
}

void Session::noticeNewRows() {
    if (observers_.empty()) return;
    std::int64_t rows = 0;
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        rows += state_.store.rowCount(static_cast<RecordType>(i));
    }
    if (rows == rowsTold_) return;
    rowsTold_ = rows;
    tellObservers([](SessionObserver& observer) { observer.rowsAppended(); });
}

void Session::selectField(int field) {
    relay_.selectField(field);
}

void Session::beginImport() {
    tellObservers([](SessionObserver& observer) { observer.importStarted(); });
    relay_.resetFields();
    state_.store.resetDecodedCount();
}

ImportOutcome Session::finishImport(ImportOutcome outcome) {
    noticeNewRows();
    tellObservers([&outcome](SessionObserver& observer) { observer.importFinished(outcome); });
    return outcome;
}

ImportOutcome Session::importChosen(std::optional<std::vector<std::string>> chosen,
                                    ImportKind kind) {
    if (!chosen) {
        ImportOutcome outcome;
        outcome.cancelled = true;
        return finishImport(std::move(outcome));
    }
    return finishImport(importInOrder(*this, sortedForImport(std::move(*chosen)), kind, true));
}

ImportOutcome Session::importFiles(std::vector<std::string> paths, bool rewriteLineEnds) {
    beginImport();
    return finishImport(importInOrder(*this, sortedForImport(std::move(paths)), ImportKind::ByName,
                                      rewriteLineEnds));
}

void Session::receive(std::string_view bytes) {
    liveHandler_.receive(bytes);
    noticeNewRows();
}

void Session::endOfStream() {
    liveHandler_.endOfStream();
}

void Session::setLiveState(int state) {
    if (state == liveState_) return;
    liveState_ = state;
    tellObservers([state](SessionObserver& observer) { observer.liveStateChanged(state); });
}

// --- Relay -------------------------------------------------------------------

void Session::Relay::appendLogLine(std::string_view line) {
    session_.front_.appendLogLine(line);
}

void Session::Relay::selectField(int field) {
    const bool known = field >= 0 && field < fieldCount;
    if (known) session_.state_.selectedField = field;
    session_.front_.selectField(field);
    if (!known) return;
    session_.noticeNewRows();
    session_.tellObservers([field](SessionObserver& observer) { observer.fieldSelected(field); });
}

void Session::Relay::resetFields() {
    session_.front_.resetFields();
}

void Session::Relay::showRecord(int record) {
    session_.front_.showRecord(record);
}

void Session::Relay::setAddressLabel(std::string_view label) {
    session_.front_.setAddressLabel(label);
}

void Session::Relay::setStatusLine(std::string_view text) {
    session_.front_.setStatusLine(text);
}

void Session::Relay::setRecordCounter(std::string_view text) {
    session_.front_.setRecordCounter(text);
}

void Session::Relay::processEvents() {
    // Observers see the new rows before the events that may repaint them run.
    session_.noticeNewRows();
    session_.front_.processEvents();
}

void Session::Relay::setBusy(bool busy) {
    session_.front_.setBusy(busy);
}

int Session::Relay::scrollValue() const {
    return session_.front_.scrollValue();
}

void Session::Relay::setScrollMaximum(int maximum) {
    session_.front_.setScrollMaximum(maximum);
}

void Session::Relay::showMessageBox(std::string_view text) {
    session_.front_.showMessageBox(text);
}

bool Session::Relay::messageBoxOpen() const {
    return session_.front_.messageBoxOpen();
}

void Session::Relay::liveLogWritableAgain(std::int64_t unlogged) {
    session_.front_.liveLogWritableAgain(unlogged);
}

}  // namespace quernavil
