/*
 * Session routes both file imports and live data through one object. Imports go to importInOrder
 * with a SourceContext of the decoder, the relay and either the frame ledger or the frame stream;
 * live bytes go to the LiveFrameHandler for their source. The Relay forwards every view report to
 * the front-end and, on events and field changes, tells observers through noticeNewRows what grew.
 * For sharing, each logged frame is handed to shareQueue_, and its journal number is paired with
 * the ledger's newest frame number in sharedFrames_; answers to it then go to shareStates_ and the
 * observers.
 */
#include "session.h"

#include <algorithm>
#include <utility>

#include "field_catalogue.h"

namespace quernavil {

// The unnamed handler is created first, so handlers_[current_] with current_ at 0 is valid before
// any source is named; it gets its logged hook later, from setOnFrameLogged or shareFramesWith.
Session::Session(TelemetryView& view, std::string liveLogDirectory, int rowLimit)
    : front_(view), state_(rowLimit), liveLog_(std::move(liveLogDirectory)) {
    handlers_.push_back(std::make_unique<LiveFrameHandler>());
}

// Only the first call creates the ledger and clears the share bookkeeping, whose frame numbers
// belonged to the stream; every call drops the stream so that one of the two at most exists, and
// updates merging.
FrameLedger& Session::keepFrameLedger(Merging merging) {
    if (!frames_) {
        frames_ = std::make_unique<FrameLedger>();
        sharedFrames_.clear();
        shareStates_.clear();
    }
    stream_.reset();
    frames_->setMergeDuplicates(merging == Merging::On);
    return *frames_;
}

// The mirror of keepFrameLedger: the ledger is dropped, and with it the meaning of any ledger
// frame numbers in the share bookkeeping.
FrameStream& Session::streamFrames(Merging merging) {
    if (!stream_) {
        stream_ = std::make_unique<FrameStream>();
        sharedFrames_.clear();
        shareStates_.clear();
    }
    frames_.reset();
    stream_->setMergeDuplicates(merging == Merging::On);
    return *stream_;
}

void Session::addObserver(SessionObserver* observer) {
    if (observer != nullptr &&
        std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) {
        observers_.push_back(observer);
    }
}

// Outside a walk every copy is erased; addObserver keeps at most one per observer.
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
    // The size is taken once, so an observer appended by a hook is not reached in this walk; only
    // the outermost telling compacts, because erasing inside a nested one would shift slots under
    // the outer loop's index.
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
    // With no observers rowsTold_ is not updated, so a first observer is told at the next notice
    // of every row already there: 300 rows against a stored 0 gives rowsAppended.
    if (observers_.empty()) return;
    const std::int64_t rows = state_.store.totalRows();
    if (rows != rowsTold_) {
        rowsTold_ = rows;
        tellObservers([](SessionObserver& observer) { observer.rowsAppended(); });
    }
    // The ledger's count wins, then the stream's; with neither the count stays 0 and framesAdded
    // is never told.
    const std::size_t frames = frames_ ? frames_->size() : stream_ ? stream_->size() : 0;
    if (frames != framesTold_) {
        framesTold_ = frames;
        tellObservers([](SessionObserver& observer) { observer.framesAdded(); });
    }
}

void Session::selectField(int field) {
    relay_.selectField(field);
}

void Session::beginImport() {
    // importChosen does not call this; its caller runs it before the dialog opens, while
    // importFiles calls it itself.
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
    // A cancelled dialog still passes through finishImport, so observers get importFinished with
    // cancelled set.
    if (!chosen) {
        ImportOutcome outcome;
        outcome.cancelled = true;
        return finishImport(std::move(outcome));
    }
    return finishImport(importInOrder(sourceContext(), sortedForImport(std::move(*chosen)), kind,
                                      LineEnds::Rewritten, state_.lastFilePath));
}

ImportOutcome Session::importFiles(std::vector<std::string> paths, LineEnds lineEnds) {
    beginImport();
    return finishImport(importInOrder(sourceContext(), sortedForImport(std::move(paths)),
                                      ImportKind::ByName, lineEnds, state_.lastFilePath));
}

LiveFrameHandler& Session::handlerFor(std::string_view source) {
    // A few servers at most, and mostly the one named last.
    if (handlers_[current_]->source() != source) {
        const auto named = std::find_if(handlers_.begin(), handlers_.end(),
                                        [source](const auto& h) { return h->source() == source; });
        if (named == handlers_.end()) {
            handlers_.push_back(std::make_unique<LiveFrameHandler>(std::string(source)));
            handlers_.back()->setOnLogged(loggedHook());
            current_ = handlers_.size() - 1;
        } else {
            current_ = static_cast<std::size_t>(named - handlers_.begin());
        }
    }
    return *handlers_[current_];
}

const LiveFrameHandler* Session::liveHandler(std::string_view source) const {
    for (const auto& handler : handlers_) {
        if (handler->source() == source) return handler.get();
    }
    return nullptr;
}

void Session::setOnFrameLogged(std::function<void(std::string_view, std::int64_t)> hook) {
    onFrameLogged_ = std::move(hook);
    for (const auto& handler : handlers_) handler->setOnLogged(loggedHook());
}

void Session::shareFramesWith(ShareQueue queue) {
    shareQueue_ = std::move(queue);
    for (const auto& handler : handlers_) handler->setOnLogged(loggedHook());
}

std::function<void(std::string_view, std::int64_t)> Session::loggedHook() {
    // An empty function lets the handlers skip the call; the lambda captures this, and every
    // handler is owned by the session.
    if (!onFrameLogged_ && !shareQueue_) return {};
    return [this](std::string_view ax25, std::int64_t arrived) { frameLogged(ax25, arrived); };
}

void Session::frameLogged(std::string_view ax25, std::int64_t arrived) {
    if (shareQueue_) {
        const std::optional<std::uint64_t> seq = shareQueue_(ax25, arrived);
        // The frame just logged is the ledger's newest: the live handler adds it
        // there before it logs it.
        const std::uint64_t n = frames_ ? frames_->size() : stream_ ? stream_->size() : 0;
        if (seq && n > 0) {
            // Queued is not stored per frame: sharedFrames_ holds it.
            sharedFrames_.push_back({*seq, n});
            // A state left under the same number is removed, so shareState reports Queued for it.
            if (!shareStates_.empty()) shareStates_.erase(n);
            ShareState queued;
            queued.kind = ShareState::Kind::Queued;
            tellObservers(
                [n, &queued](SessionObserver& observer) { observer.shareStateChanged(n, queued); });
        }
    }
    if (onFrameLogged_) onFrameLogged_(ax25, arrived);
}

void Session::shareAnswered(std::uint64_t seq, const ShareState& state) {
    // The binary search relies on sharedFrames_ being appended with rising journal numbers; a
    // non-final state keeps the entry, so the frame stays queued.
    const auto shared =
        std::lower_bound(sharedFrames_.begin(), sharedFrames_.end(), seq,
                         [](const SharedFrame& frame, std::uint64_t s) { return frame.seq < s; });
    if (shared == sharedFrames_.end() || shared->seq != seq) return;
    const std::uint64_t n = shared->n;
    if (state.final()) sharedFrames_.erase(shared);  // the oldest, as a rule: at the front
    setShareState(n, state);
}

void Session::setShareState(std::uint64_t n, const ShareState& state) {
    // Only the ledger keeps states by number; a stream's reader learns them from the observers
    // alone.
    if (frames_) shareStates_[n] = state;
    tellObservers([n, &state](SessionObserver& observer) { observer.shareStateChanged(n, state); });
}

ShareState Session::shareState(std::uint64_t n) const {
    if (const auto state = shareStates_.find(n); state != shareStates_.end()) return state->second;
    // This search relies on frame numbers also rising in sharedFrames_; a stream never reports
    // Queued here, its frames being forgotten.
    const auto queued =
        std::lower_bound(sharedFrames_.begin(), sharedFrames_.end(), n,
                         [](const SharedFrame& frame, std::uint64_t m) { return frame.n < m; });
    ShareState state;
    if (frames_ && queued != sharedFrames_.end() && queued->n == n) {
        state.kind = ShareState::Kind::Queued;
    }
    return state;
}

void Session::receive(std::string_view source, std::string_view bytes) {
    // The context is built at each arrival, so the handler sees the selected field and record
    // position as they stand now.
    const LiveContext context{sourceContext(), liveLog_, state_.store, state_.selectedField,
                              shownRecord_};
    handlerFor(source).receive(bytes, context);
    noticeNewRows();
}

void Session::endOfStream(std::string_view source) {
    handlerFor(source).endOfStream();
}

// --- Relay -------------------------------------------------------------------

void Session::Relay::appendLogLine(std::string_view line) {
    session_.front_.appendLogLine(line);
}

void Session::Relay::selectField(int field) {
    // An unknown field, such as -1, still reaches the front-end but changes neither the stored
    // selection nor the observers.
    const bool known = field >= 0 && field < fieldCount;
    if (known) session_.state_.selectedField = field;
    session_.front_.selectField(field);
    if (!known) return;
    session_.noticeNewRows();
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

void Session::Relay::setScrollMaximum(int maximum) {
    // Lowering the maximum below the record view's position moves it down, as
    // on the window's scroll bar, which tells the session again where it stands.
    int& shown = session_.shownRecord_;
    // With the view at 40 and a maximum of 25 it moves to 25; a maximum of 0 gives 1, the lowest
    // record number.
    shown = std::max(1, std::min(shown, maximum));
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
