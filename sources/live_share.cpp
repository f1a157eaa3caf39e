/*
 * Ties a server's share journal to a sender so that live frames are queued there and sent in the
 * background. open() restores the journal for the server URL, reports what recovery cut or
 * skipped, gives the journal the station's request head and tail, builds the sender on the
 * journal, then wakes and prepares it. frameLogged() appends one frame to the journal and wakes
 * the sender. stop() or beginStop() then finishStop() halt the sender before the journal is
 * synced. shareLiveFrames() routes a session's frames into frameLogged() and sends each sender
 * answer back to the session as a share state.
 */
#include "live_share.h"

#include <QUrl>
#include <cinttypes>

#include "session.h"

namespace quernavil {

std::unique_ptr<LiveShare> LiveShare::open(const ShareSettings& settings,
                                           const std::string& directory, std::FILE* err,
                                           std::string& error, ShareClock* clock) {
    ShareJournal::Opened opened =
        ShareJournal::open(directory + "/" + ShareJournal::fileName(settings.url));
    // With no journal, the caller gets only the error text from the journal's open and no
    // LiveShare.
    if (!opened.journal) {
        error = opened.error;
        return nullptr;
    }
    // The zeros after the last entry are room made ahead by a run that was
    // killed: nothing torn.
    if (err != nullptr && opened.bytesCut > opened.zerosCut) {
        std::fprintf(err, "quernavil: %s ended in a torn entry: cut %" PRIu64 " bytes\n",
                     opened.journal->path().c_str(), opened.bytesCut - opened.zerosCut);
    }
    if (err != nullptr && opened.damagedLines > 0) {
        std::fprintf(err, "quernavil: %s: %" PRIu64 " damaged entries skipped\n",
                     opened.journal->path().c_str(), opened.damagedLines);
    }
    std::unique_ptr<LiveShare> share(new LiveShare);
    share->err_ = err;
    share->journal_ = std::move(opened.journal);
    const SidsRequestBuilder form(settings.station);
    // The journal takes these before the sender is built on it.
    share->journal_->setStation(form.stationHead(), form.stationTail());
    share->sender_ = std::make_unique<ShareSender>(
        *share->journal_, QUrl(QString::fromStdString(settings.url)), err, clock);
    // What an earlier run left goes first; with nothing to send, the network
    // is set up now rather than when the first frame comes.
    share->sender_->wake();
    share->sender_->prepare();
    return share;
}

LiveShare::~LiveShare() {
    stop();
}

bool LiveShare::frameLogged(std::int64_t receivedMilliseconds, std::string_view ax25,
                            std::uint64_t* seq) {
    // Returns true with `seq` untouched and the sender not woken.
    if (ax25.empty()) return true;
    // The frame's bytes and time: its form is made when it is sent.
    const std::optional<FileError> error = journal_->enqueueFrame(receivedMilliseconds, ax25, seq);
    if (error) {
        ++notQueued_;
        // failing_ lets only the first failure of an outage print, while notQueued_ counts every
        // failure since open and is never reset: three failures then a success print one failure
        // line, then "3 frames not queued".
        if (!failing_ && err_ != nullptr) {
            std::fprintf(err_, "quernavil: cannot queue a frame for sharing: %s\n",
                         error->text().c_str());
        }
        failing_ = true;
        return false;
    }
    if (failing_ && err_ != nullptr) {
        std::fprintf(err_, "quernavil: share queue writable again; %" PRIu64 " frames not queued\n",
                     notQueued_);
    }
    failing_ = false;
    // Woken only once the frame is in the journal.
    sender_->wake();
    return true;
}

void LiveShare::stop() {
    // The sender stops first, so it no longer works on the journal while the journal syncs.
    beginStop();
    finishStop();
}

void LiveShare::beginStop() {
    if (sender_) sender_->stop();
    if (journal_) journal_->startSync();
}

void LiveShare::finishStop() {
    if (!journal_) return;
    // Without `err` a sync failure is dropped silently.
    if (const auto error = journal_->finishSync(); error && err_ != nullptr) {
        std::fprintf(err_, "quernavil: cannot sync the share queue %s\n", error->text().c_str());
    }
}

}  // namespace quernavil

namespace quernavil {

// Only a rejection carries the first line and only a retry carries the attempt count; the status
// is copied for every kind.
ShareState shareStateOf(const ShareEvent& event) {
    ShareState state;
    state.status = event.status;
    switch (event.kind) {
        case ShareEvent::Kind::Sent:
            state.kind = ShareState::Kind::Sent;
            break;
        case ShareEvent::Kind::Rejected:
            state.kind = ShareState::Kind::Rejected;
            state.firstLine = event.firstLine;
            break;
        case ShareEvent::Kind::Retrying:
            state.kind = ShareState::Kind::Retrying;
            state.attempts = event.attempts;
            break;
    }
    return state;
}

void shareLiveFrames(Session& session, LiveShare& share) {
    session.shareFramesWith(
        [&share](std::string_view ax25, std::int64_t arrived) -> std::optional<std::uint64_t> {
            std::uint64_t seq = 0;
            // A frame the journal refused reaches the session as no number.
            if (ax25.empty() || !share.frameLogged(arrived, ax25, &seq)) return std::nullopt;
            return seq;
        });
    // The handler keeps a reference to the session, so the session must outlive the sender's use
    // of it.
    share.sender().setOnEvent([&session](const ShareEvent& event) {
        session.shareAnswered(event.seq, shareStateOf(event));
    });
}

}  // namespace quernavil
