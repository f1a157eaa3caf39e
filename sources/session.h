// One running program's telemetry: the store and what the user chose (AppState),
// the decoder, the daily live log and the live frame handler. The window and each
// headless command own one session and control the telemetry only through it.
//
// Who hears what:
//  - the front-end's TelemetryView (given at construction) is told everything
//    that it shows, in the order the program does it;
//  - any number of SessionObservers (session.addObserver(&observer)) are told
//    afterwards that rows were appended, a field was selected, an import began or
//    ended, or the live connection changed state. Their hooks have empty bodies,
//    so an observer overrides only what it follows. Observers are not owned; one
//    that goes away first calls removeObserver.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "file_import.h"
#include "frame_ledger.h"
#include "live_frame_handler.h"
#include "live_log.h"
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
    virtual void fieldSelected(int /*field*/) {}
    virtual void importStarted() {}
    virtual void importFinished(const ImportOutcome& /*outcome*/) {}
    // The live connection's state number (0 closed, 4 host lookup, 6 connecting,
    // 7 connected, 8 closed by the peer, 9 error).
    virtual void liveStateChanged(int /*state*/) {}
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

    AppState& state() { return state_; }
    const AppState& state() const { return state_; }
    const TelemetryStore& store() const { return state_.store; }
    // For frame sources of their own (tests, benchmarks): reports through view().
    TelemetryDecoder& decoder() { return decoder_; }
    LiveLog& liveLog() { return liveLog_; }
    const LiveFrameHandler& liveHandler() const { return liveHandler_; }
    // The view the session's parts report through: the front-end's, with the
    // observers told of what changed.
    TelemetryView& view() { return relay_; }

    // The frames ledger: every frame the sources read and what became of it.
    // Kept only once asked for (the window, the frames command, merging), since a
    // plain decode needs none; nothing before that is in it. With merging on, a
    // frame whose telemetry text reached the decoder before is not decoded again.
    // `retention` counts only when the ledger is made, at the first call.
    FrameLedger& keepFrameLedger(bool mergeDuplicates, FrameLedger::Retention retention =
                                                           FrameLedger::Retention::EveryFrame);
    FrameLedger* frameLedger() { return frames_.get(); }
    // The live server the frames come from, as the ledger names it: HOST:PORT.
    void setLiveSource(std::string source) { liveHandler_.setSource(std::move(source)); }

    void addObserver(SessionObserver* observer);
    void removeObserver(SessionObserver* observer);

    // As a click on the field's selector.
    void selectField(int field);

    // The File menu commands in two steps around the file dialog: beginImport
    // resets captions, units, value boxes and decodedCount; importChosen then
    // imports the chosen files in case-insensitive order, all by `kind`, or
    // reports the import cancelled when nothing was chosen (see file_import.h).
    void beginImport();
    ImportOutcome importChosen(std::optional<std::vector<std::string>> chosen, ImportKind kind);
    // The same without the dialog, for files named on the command line, dropped on
    // the window or given to a headless command; names ending in ".csv" are SatNOGS
    // exports. `rewriteLineEnds` false never modifies an input file.
    ImportOutcome importFiles(std::vector<std::string> paths, bool rewriteLineEnds = true);

    // Live reception: one data arrival, cut wherever the network cut it; the end
    // of a connection (a frame still open is dropped); the connection's state.
    void receive(std::string_view bytes);
    void endOfStream();
    void setLiveState(int state);
    int liveState() const { return liveState_; }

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
        int scrollValue() const override;
        void setScrollMaximum(int maximum) override;
        void showMessageBox(std::string_view text) override;
        bool messageBoxOpen() const override;
        void liveLogWritableAgain(std::int64_t unlogged) override;

      private:
        Session& session_;
    };

    ImportOutcome finishImport(ImportOutcome outcome);
    // Tells the observers when the store holds more rows than they were last told of.
    void noticeNewRows();
    template <typename Hook>
    void tellObservers(Hook hook);

    TelemetryView& front_;
    AppState state_;
    Relay relay_{*this};
    TelemetryDecoder decoder_{state_.store, relay_};
    LiveLog liveLog_;
    LiveFrameHandler liveHandler_;
    std::unique_ptr<FrameLedger> frames_;
    std::vector<SessionObserver*> observers_;  // a slot emptied while they are told
    int telling_ = 0;                          // nested tellings under way
    std::int64_t rowsTold_ = 0;
    int liveState_ = 0;
};

}  // namespace quernavil
