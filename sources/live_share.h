// Sharing the frames of a live run: the share journal of the server, its
// sender and the station's request form together, so that the live logger
// queues each frame with one call once the frame is in the daily log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "share_journal.h"
#include "share_sender.h"
#include "share_state.h"
#include "sids_request.h"

namespace quernavil {

class Session;

class LiveShare {
  public:
    // Opens (or makes) the server's journal in `directory` and starts sending
    // what waits in it. Nothing, with `error` set, when the journal cannot be
    // used. What happens goes to `err`.
    static std::unique_ptr<LiveShare> open(const ShareSettings& settings,
                                           const std::string& directory, std::FILE* err,
                                           std::string& error, ShareClock* clock = nullptr);
    ~LiveShare();

    // Queues a frame received at `receivedMilliseconds` (Unix time, UTC) and
    // wakes the sender. An empty frame is not shared. False when the journal
    // did not take it (told on `err` once until it takes frames again). `seq`,
    // when given, gets the frame's number in the journal; it is left as it was
    // when nothing was queued.
    bool frameLogged(std::int64_t receivedMilliseconds, std::string_view ax25,
                     std::uint64_t* seq = nullptr);
    // Abandons the request in flight (that frame goes again next time) and
    // puts the journal on stable storage.
    void stop();
    // stop() in two halves: the journal is synced on another thread between
    // them, beside what the caller syncs of its own.
    void beginStop();
    void finishStop();

    ShareJournal& journal() { return *journal_; }
    ShareSender& sender() { return *sender_; }
    std::uint64_t notQueued() const { return notQueued_; }

  private:
    LiveShare() = default;

    std::unique_ptr<ShareJournal> journal_;
    std::unique_ptr<ShareSender> sender_;
    std::FILE* err_ = nullptr;
    std::uint64_t notQueued_ = 0;
    bool failing_ = false;
};

// The share state that an answer of the sender gives its frame.
ShareState shareStateOf(const ShareEvent& event);

// Has `session` queue each live frame in `share` once the daily log has had it,
// and tells the session the sender's answers: the ledger's share states follow
// them. `session.shareFramesWith({})` undoes it; call it before `share` goes.
void shareLiveFrames(Session& session, LiveShare& share);

}  // namespace quernavil
