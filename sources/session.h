// One running program's telemetry: the store and what the user chose (AppState),
// the decoder, the daily live log, one live frame handler per server and the
// frames ledger. The window and each headless command own one session and control
// the telemetry only through it; its parts get what they need of it
// (SourceContext, LiveContext), never the session.
//
// Who hears what:
//  - the front-end's TelemetryView (given at construction) is told everything
//    that it shows, in the order the program does it; it is never asked: what
//    the session needs to know of it (where the record view stands) it is told;
//  - any number of SessionObservers (session.addObserver(&observer)) are told
//    afterwards that rows were appended or frames added to the ledger, and that
//    an import ended. Their hooks have empty bodies, so an observer overrides
//    only what it follows. Observers are not owned; one that goes away first
//    calls removeObserver.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app_state.h"
#include "file_import.h"
#include "frame_ledger.h"
#include "frame_stream.h"
#include "live_frame_handler.h"
#include "live_log.h"
#include "share_state.h"
#include "telemetry_decoder.h"
#include "telemetry_view.h"

namespace quernavil {

class SessionObserver {
  public:
    virtual ~SessionObserver() = default;
    // Rows were added to the store since the observers were last told. Told
    // before the window lets events run and after every decoded line, so an
    // observer that redraws should coalesce (a timer, a queued update).
    virtual void rowsAppended() {}
    // Frames were added to the frames ledger since the observers were last
    // told; told at the same moments as rowsAppended, after it.
    virtual void framesAdded() {}
    // An import ended, also one whose dialog was cancelled.
    virtual void importFinished(const ImportOutcome& /*outcome*/) {}
    // The share state of the ledger's frame `n` changed (it was queued, sent,
    // rejected or is being tried again); told as it happens.
    virtual void shareStateChanged(std::uint64_t /*n*/, const ShareState& /*state*/) {}
};

class Session {
  public:
    // `view` (not owned) is the front-end; `liveLogDirectory` holds the daily
    // live log, without a trailing separator. Each series keeps at most
    // `rowLimit` rows: the window's record numbers stop at 32,767.
    explicit Session(TelemetryView& view, std::string liveLogDirectory = ".",
                     int rowLimit = TelemetrySeries::maxRows);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // What the user chose and the store, to read.
    const AppState& state() const { return state_; }
    const TelemetryStore& store() const { return state_.store; }
    const AppConfig& config() const { return state_.config; }
    int selectedField() const { return state_.selectedField; }
    // The file the newest import read last; empty before the first.
    const std::string& lastFilePath() const { return state_.lastFilePath; }
    // A report or snapshot taken before any import names its files after a
    // default path, which then stays the last one.
    void setLastFilePath(std::string path) { state_.lastFilePath = std::move(path); }
    // The settings as read at start-up or changed by the connection dialog.
    void setConfig(AppConfig config) { state_.config = std::move(config); }
    // Empties every series (their rows were handed on, to an archive).
    void dropRows() { state_.store.dropRows(); }

    // The daily live log, to read; its two repairs as the front-end asks for them.
    const LiveLog& liveLog() const { return liveLog_; }
    LiveLogRepair repairLiveLog() { return liveLog_.repairTail(); }
    std::optional<FileError> syncLiveLog() { return liveLog_.sync(); }

    // Seams for tests and benchmarks that set up a state, feed a decoder or pin
    // the live log's clock; the front-ends use the methods above.
    AppState& stateForTests() { return state_; }
    TelemetryDecoder& decoderForTests() { return decoder_; }
    LiveLog& liveLogForTests() { return liveLog_; }

    // The view the session's parts report through: the front-end's, with the
    // observers told of what changed.
    TelemetryView& view() { return relay_; }

    // The frames ledger: every frame the sources read and what became of it.
    // Kept only once asked for (the window, the frames command, merging), since a
    // plain decode needs none; nothing before that is in it. With merging on, a
    // frame whose telemetry text reached the decoder before is not decoded again.
    enum class Merging : bool { Off, On };
    FrameLedger& keepFrameLedger(Merging merging);
    FrameLedger* frameLedger() { return frames_.get(); }
    const FrameLedger* frameLedger() const { return frames_.get(); }
    // Instead of the ledger, for a program that runs for months or reads without
    // end: each frame is told once its result is known and forgotten then.
    FrameStream& streamFrames(Merging merging);

    void addObserver(SessionObserver* observer);
    void removeObserver(SessionObserver* observer);

    // As a click on the field's selector.
    void selectField(int field);
    // The record view now stands at `position` (the user scrolled, or the window
    // followed the newest record): the live record counter shows it.
    void recordViewMoved(int position) { shownRecord_ = position; }

    // The File menu commands in two steps around the file dialog: beginImport
    // resets captions, units, value boxes and decodedCount; importChosen then
    // imports the chosen files in case-insensitive order, all by `kind`, or
    // reports the import cancelled when nothing was chosen (see file_import.h).
    void beginImport();
    ImportOutcome importChosen(std::optional<std::vector<std::string>> chosen, ImportKind kind);
    // The same without the dialog, for files named on the command line, dropped on
    // the window or given to a headless command; names ending in ".csv" are SatNOGS
    // exports. `LineEnds::AsTheyAre` never modifies an input file.
    ImportOutcome importFiles(std::vector<std::string> paths,
                              LineEnds lineEnds = LineEnds::Rewritten);

    // Live reception, one handler per server, named as the frames ledger names
    // it (HOST:PORT): one data arrival from `source`, cut wherever the network cut
    // it; the end of its connection, or a new one beginning (a frame still open is
    // dropped, the ledger numbers the frames from 1 again). The window, the live
    // logger and the live command all feed frames this way.
    void receive(std::string_view source, std::string_view bytes);
    void endOfStream(std::string_view source);
    // The same for a source without a name (a pipe, a test).
    void receive(std::string_view bytes) { receive({}, bytes); }
    void endOfStream() { endOfStream({}); }
    // The handler of the source named last, what the window's one connection
    // shows; that of `source`, or nothing when no frame or end came from it.
    const LiveFrameHandler& liveHandler() const { return *handlers_[current_]; }
    const LiveFrameHandler* liveHandler(std::string_view source) const;
    // Told of each live frame once the daily log has had it (taken or refused):
    // its AX.25 bytes and its arrival time in Unix milliseconds, from any
    // server. Sharing queues it here.
    void setOnFrameLogged(std::function<void(std::string_view ax25, std::int64_t arrived)> hook);

    // Sharing live frames: `queue` is handed each live frame once the daily log
    // has had it (before the hook above) and gives back the frame's number in
    // the share journal, or nothing when it did not queue it. A queued frame of
    // the ledger (or stream) is then "queued" and follows the answers told to
    // shareAnswered; the observers hear each change. Empty: nothing is shared.
    using ShareQueue =
        std::function<std::optional<std::uint64_t>(std::string_view ax25, std::int64_t arrived)>;
    void shareFramesWith(ShareQueue queue);
    // The share journal's frame `seq` was answered or is being tried again. An
    // answer for a frame this session did not queue (one left by an earlier
    // run) changes nothing.
    void shareAnswered(std::uint64_t seq, const ShareState& state);
    // The share state of the ledger's frame `n`: None when it was not shared.
    // A stream forgets its frames, and their states with them: its reader
    // follows shareStateChanged.
    ShareState shareState(std::uint64_t n) const;

  private:
    // Forwards every report to the front-end's view and tells the observers.
    class Relay : public TelemetryView {
      public:
        explicit Relay(Session& session) : session_(session) {}
        void appendLogLine(std::string_view line) override;
        void selectField(int field) override;
        void resetFields() override;
        void showRecord(int record) override;
        void setAddressLabel(std::string_view label) override;
        void setStatusLine(std::string_view text) override;
        void setRecordCounter(std::string_view text) override;
        void processEvents() override;
        void setBusy(bool busy) override;
        void setScrollMaximum(int maximum) override;
        void showMessageBox(std::string_view text) override;
        bool messageBoxOpen() const override;
        void liveLogWritableAgain(std::int64_t unlogged) override;

      private:
        Session& session_;
    };

    ImportOutcome finishImport(ImportOutcome outcome);
    SourceContext sourceContext() {
        return {decoder_, relay_,
                frames_ ? static_cast<FrameObserver*>(frames_.get()) : stream_.get()};
    }
    LiveFrameHandler& handlerFor(std::string_view source);
    // The hook each live frame handler calls once the daily log has had a frame.
    std::function<void(std::string_view, std::int64_t)> loggedHook();
    void frameLogged(std::string_view ax25, std::int64_t arrived);
    void setShareState(std::uint64_t n, const ShareState& state);
    // Tells the observers when the store holds more rows, or the ledger more
    // frames, than they were last told of.
    void noticeNewRows();
    template <typename Hook>
    void tellObservers(Hook hook);

    TelemetryView& front_;
    AppState state_;
    Relay relay_{*this};
    TelemetryDecoder decoder_{state_.store, relay_};
    LiveLog liveLog_;
    // In the order first named; the one without a name is always there.
    std::vector<std::unique_ptr<LiveFrameHandler>> handlers_;
    std::size_t current_ = 0;
    std::function<void(std::string_view, std::int64_t)> onFrameLogged_;
    ShareQueue shareQueue_;
    // The ledger's frame of each journal number not answered for good yet, in
    // the order queued (numbers and frames rising): a frame is queued with an
    // append here, and the answers come for the oldest.
    struct SharedFrame {
        std::uint64_t seq, n;
    };
    std::deque<SharedFrame> sharedFrames_;
    // With the ledger: the state of each shared frame once answered, by its
    // number; a frame in sharedFrames_ without one is queued.
    std::unordered_map<std::uint64_t, ShareState> shareStates_;
    int shownRecord_ = 1;  // where the front-end's record view stands
    std::unique_ptr<FrameLedger> frames_;
    std::unique_ptr<FrameStream> stream_;      // only without frames_
    std::vector<SessionObserver*> observers_;  // a slot emptied while they are told
    int telling_ = 0;                          // nested tellings under way
    std::int64_t rowsTold_ = 0;
    std::size_t framesTold_ = 0;
};

}  // namespace quernavil
