/*
 * Runs the live logger. One KissTcpClient per server feeds its bytes, FEND by FEND, into a Session
 * whose view is StationView. That view prints each logged frame's output line on standard output
 * and tells the live log's troubles on standard error. Optional parts hang off the session's frame
 * ledger: the frames TSV file through SharedFrameLines, the archive through ArchiveFeeder and the
 * share queue through LiveShare. start opens them in an order the later ones rely on, then
 * connects every server and arms the timers; stop closes everything once, gathers the exit status
 * and emits finished from the event loop.
 */
#include "station_logger.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "archive_feeder.h"
#include "conversions.h"
#include "file_commands.h"
#include "frame_ledger.h"
#include "frame_tsv.h"
#include "kiss.h"
#include "live_connection_state.h"
#include "live_log_repair.h"
#include "live_share.h"
#include "telemetry_store.h"
#include "telemetry_view.h"

namespace quernavil {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The output log on standard output, one flushed line at a time, and the live
// log's message box on standard error. A frame's line is
// held until the frame is logged: a reader that goes away must not cost a frame.
class StationView : public TelemetryView {
  public:
    StationView(LogWriter& output, std::FILE* err) : output_(output), err_(err) {}

    // The server whose frames come next, put before each line when given.
    void setSource(std::string_view source) { source_ = source; }

    // The line is held rather than printed, replacing any line not yet printed; with source s and
    // line x it holds s, a tab, then x.
    void appendLogLine(std::string_view line) override {
        held_.assign(source_);
        if (!source_.empty()) held_ += '\t';
        held_ += line;
        holding_ = true;
    }
    // Prints the line held back; false once standard output refused a line.
    bool printHeldLine() {
        // failed() stays true after any refusal, so once a line is refused this returns false for
        // the rest of the run.
        if (holding_) output_.writeLine(held_);
        holding_ = false;
        return !output_.failed();
    }
    // Nothing to show without a window.
    void selectField(int) override {}
    void resetFields() override {}
    void showRecord(int) override {}

    // The box the window would show goes to standard error, once per outage of
    // the log: "open" until the log takes frames again.
    void showMessageBox(std::string_view text) override {
        // The outage flag makes messageBoxOpen true until liveLogWritableAgain clears it.
        outage_ = true;
        std::fprintf(err_, "quernavil: live log: %.*s\n", static_cast<int>(text.size()),
                     text.data());
    }
    bool messageBoxOpen() const override { return outage_; }
    void liveLogWritableAgain(std::int64_t unlogged) override {
        outage_ = false;
        std::fprintf(err_, "quernavil: %s\n", liveLogRecoveredText(unlogged).c_str());
    }

  private:
    LogWriter& output_;
    std::FILE* err_;
    std::string source_;
    std::string held_;
    bool holding_ = false;
    bool outage_ = false;
};

namespace {

// Zero counts for a server that has no live handler yet.
const LiveFrameCounts noFrames;

std::string secondsText(milliseconds wait) {
    char text[32];
    // 1000 ms prints "1 s" and 2500 ms prints "2.5 s".
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(wait.count()) / 1000);
    return text;
}

}  // namespace

StationLogger::StationLogger(StationOptions options, std::FILE* out, std::FILE* err)
    : options_(std::move(options)),
      err_(err),
      output_(out, LogWriter::Flush::EveryLine),
      view_(std::make_unique<StationView>(output_, err)),
      session_(std::make_unique<Session>(*view_, options_.logDirectory)) {
    for (const LiveServer& server : options_.servers) {
        auto connection = std::make_unique<Connection>();
        // Each Connection lives on the heap, so the reference the lambdas capture stays valid
        // while connections_ grows.
        Connection& c = *connection;
        c.server = server;
        c.backoff = ReconnectBackoff(options_.backoff);
        c.retry.setSingleShot(true);
        c.client.setEndpoint(server.host, server.port);
        // The retry timer fires once per start; onStreamEnded starts it with the backoff's wait.
        connect(&c.retry, &QTimer::timeout, this, [this, &c] { connectTo(c); });
        connect(&c.client, &KissTcpClient::connected, this, [this, &c] { onConnected(c); });
        connect(&c.client, &KissTcpClient::bytesReceived, this,
                [this, &c](const QByteArray& bytes) { onBytes(c, bytes); });
        connect(&c.client, &KissTcpClient::streamEnded, this, [this, &c] { onStreamEnded(c); });
        connections_.push_back(std::move(connection));
    }
    // One ledger for all servers, so that a record heard by two is decoded once.
    if (options_.mergeDuplicates || !options_.framesTsvPath.empty() || options_.archivePath) {
        session_->streamFrames(options_.mergeDuplicates ? Session::Merging::On
                                                        : Session::Merging::Off);
    }
    syncTimer_.setSingleShot(true);
    connect(&syncTimer_, &QTimer::timeout, this, [this] {
        // The live log is synced once per quiet spell, when the timer armed by scheduleSync runs
        // out.
        session_->syncLiveLog();
        // What a FIFO's reader could not take yet is tried again.
        if (framesFile_) tellFramesFile(framesFile_->flush());
    });
    connect(&statusTimer_, &QTimer::timeout, this, &StationLogger::printStatus);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        // A timer counts its milliseconds in an int, so a long run is waited for in steps.
        const auto left = std::chrono::ceil<milliseconds>(end_ - steady_clock::now());
        if (left <= milliseconds(0)) return stop(0);
        deadline_.start(std::min<milliseconds>(left, std::chrono::hours(24)));
    });
}

StationLogger::~StationLogger() {
    // The connections go first; nothing they tell may reach a half-destroyed logger.
    for (auto& c : connections_) c->client.disconnect(this);
    if (share_) session_->shareFramesWith({});
    closeFramesFile();
    // Both return at once when stop has already closed them.
    finishArchive();
}

void StationLogger::start() {
    // The frames file is opened before sharing starts, because startSharing hooks the frames file
    // only when framesFile_ exists. followLedger runs after both, so SharedFrameLines knows
    // whether sharing is on.
    if (!options_.framesTsvPath.empty()) {
        // Checked before anything is written: TSV lines in a KISS log would be
        // read back as frames.
        if (const auto why = framesFileIsALiveLog()) {
            std::fprintf(err_, "quernavil: cannot write %s: %s\n", options_.framesTsvPath.c_str(),
                         why->c_str());
            // Returning through stop(1) still emits finished, so the event loop ends with status
            // 1.
            return stop(1);
        }
        if (!openFramesFile()) return stop(1);
    }
    if (options_.share && !startSharing()) return stop(1);
    if (options_.archivePath) {
        archive_ = std::make_unique<ArchiveFeeder>(
            ArchiveFeeder::Options{.path = *options_.archivePath, .callSign = options_.callSign},
            [this](const std::string& text) { tell(text); });
    }
    if (framesFile_ || archive_) followLedger();
    // The daily log is repaired before any server is connected, so no frame is appended after half
    // a record.
    repairTodaysLog();
    if (options_.seconds) {
        // Seconds are rounded up: 1.5 gives 1500 ms and 0.0004 gives 1 ms. deadline_ starts at 0
        // so that its first timeout checks the end at once.
        end_ = steady_clock::now() +
               std::chrono::ceil<milliseconds>(std::chrono::duration<double>(*options_.seconds));
        deadline_.start(0);
    }
    if (options_.statusEvery) {
        statusInterval_ =
            std::chrono::ceil<milliseconds>(std::chrono::duration<double>(*options_.statusEvery));
        nextStatus_ = steady_clock::now() + statusInterval_;
        statusTimer_.start(statusInterval_);
    }
    // This marks that connections were tried, so stop's never-connected check applies only to runs
    // that got this far.
    connecting_ = true;
    for (auto& c : connections_) connectTo(*c);
}

bool StationLogger::startSharing() {
    std::string error;
    share_ = LiveShare::open(*options_.share, options_.logDirectory, err_, error);
    if (!share_) {
        std::fprintf(err_, "quernavil: cannot share: %s\n", error.c_str());
        return false;
    }
    // The daily log has each frame first, then the share queue; the frames
    // file has the frame's line once its share state is known.
    shareLiveFrames(*session_, *share_);
    if (framesFile_) {
        // Each logged frame releases the held frames-file line, now that the share queue has had
        // it.
        session_->setOnFrameLogged([this](std::string_view, std::int64_t) {
            if (frameLines_) frameLines_->logged();
        });
        // The logger registers as the session's observer only when a frames file is written.
        session_->addObserver(this);
    }
    return true;
}

void StationLogger::repairTodaysLog() {
    // The path is taken here for the message, since repairLiveLog reports only the bytes cut.
    const std::string path = log().currentPath();
    const LiveLogRepair repair = session_->repairLiveLog();
    if (repair.bytesCut > 0) {
        std::fprintf(err_, "quernavil: %s ended in half a record: cut %" PRIu64 " bytes\n",
                     path.c_str(), repair.bytesCut);
    }
    // A log that cannot be read or cut back is told by the first append to it.
}

void StationLogger::connectTo(Connection& c) {
    // A retry timer that fires after stop does not reconnect.
    if (stopping_) return;
    c.link = Link::Connecting;
    c.client.connectToServer();
}

void StationLogger::onConnected(Connection& c) {
    c.link = Link::Connected;
    c.everConnected = true;
    c.connectedAt = steady_clock::now();
    // A new connection is worth a line only when reconnecting.
    if (options_.reconnect) tell("connected to " + c.server.text);
}

void StationLogger::onBytes(Connection& c, const QByteArray& bytes) {
    if (stopping_) return;
    const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // The source column is set for each arrival, since arrivals from different servers interleave.
    view_->setSource(options_.sourceColumn ? c.server.text : std::string());
    const auto limitReached = [this] {
        return options_.frames && handledFrames() >= *options_.frames;
    };
    // Fed up to each FEND in turn, so that the run stops right after the last
    // frame asked for, each frame's line is printed once it is logged, and a
    // stop asked for or a status due in a long arrival is not kept waiting.
    std::size_t start = 0;
    // A 6-byte arrival with FEND at bytes 0 and 3 is fed as byte 0, then bytes 1 to 3, then bytes
    // 4 and 5.
    while (start < all.size() && !limitReached()) {
        const std::size_t fend = all.find(FEND, start);
        const std::size_t end = fend == std::string_view::npos ? all.size() : fend + 1;
        session_->receive(c.server.text, all.substr(start, end - start));
        // What the daily log has now goes on to the archive.
        if (archive_) archive_->handOver();
        start = end;
        // Standard output refused a line, so the run ends with status 1.
        if (!view_->printHeldLine()) return stop(1);
        if (stopRequested_ && stopRequested_()) return stop(0);
        printStatusWhenDue();
    }
    // When the frame limit ended the loop, the run stops with status 0; otherwise a sync of the
    // live log is scheduled.
    if (limitReached()) return stop(0);
    scheduleSync();
}

void StationLogger::onStreamEnded(Connection& c) {
    // Read before endOfStream so that the difference counts only the bytes this end dropped.
    const std::int64_t droppedBefore = counts(c).droppedBytes;
    session_->endOfStream(c.server.text);
    // The session ends the stream even during a stop; only the telling is skipped.
    if (stopping_) return;
    // A frame the end cut off is told after what ended the connection.
    const std::int64_t dropped = counts(c).droppedBytes - droppedBefore;
    const std::string cutText = "connection to " + c.server.text +
                                " ended in the middle of a frame: " + std::to_string(dropped) +
                                " bytes dropped";
    const bool wasConnected = c.link == Link::Connected;
    const std::string reason = c.client.errorText().toStdString();
    const int state = c.client.state();

    if (!options_.reconnect) {
        c.link = Link::Ended;
        // A reset, or an error after connecting, is a lost connection, and an error before
        // connecting is a failed attempt. A close by the server is neither and leaves the status
        // as it is.
        if (c.client.wasReset() || (state == StateError && wasConnected)) {
            std::fprintf(err_, "quernavil: connection to %s lost: %s\n", c.server.text.c_str(),
                         reason.c_str());
            status_ = 1;
        } else if (state == StateError) {
            std::fprintf(err_, "quernavil: connection to %s failed: %s\n", c.server.text.c_str(),
                         reason.c_str());
            status_ = 1;
        }
        if (dropped > 0) {
            std::fprintf(err_, "quernavil: %s\n", cutText.c_str());
            status_ = 1;
        }
        // The run stops only when every server has ended, with the worst status any of them set.
        const bool allEnded =
            std::all_of(connections_.begin(), connections_.end(),
                        [](const auto& other) { return other->link == Link::Ended; });
        if (allEnded) stop(status_);
        return;
    }

    // A failed attempt counts as zero, so the wait keeps doubling; with the default policy that
    // gives 1, 2, 4, 8, 16, 30, 30 s. A connection of a minute or more starts the wait at 1 s
    // again.
    const auto lasted =
        wasConnected ? std::chrono::duration_cast<milliseconds>(steady_clock::now() - c.connectedAt)
                     : milliseconds(0);
    const milliseconds wait = c.backoff.next(lasted);
    std::string what = "connection to " + c.server.text;
    if (c.client.wasReset()) {
        what += " lost: reset by the server";
    } else if (state != StateError) {
        what += " lost: closed by the server";
    } else {
        what += (wasConnected ? " lost: " : " failed: ") + reason;
    }
    tell(what + "; retrying in " + secondsText(wait));
    if (dropped > 0) tell(cutText);
    c.link = Link::Waiting;
    c.retry.start(wait);
}

void StationLogger::stop(int status) {
    // Later calls return at once, and the status only rises, so a 1 set earlier survives stop(0).
    if (stopping_) return;
    stopping_ = true;
    status_ = std::max(status_, status);
    deadline_.stop();
    statusTimer_.stop();
    syncTimer_.stop();
    for (auto& c : connections_) {
        c->retry.stop();
        c->client.close();
    }
    // What waits goes first on the next run. The share queue is synced on
    // another thread while the live log is synced here.
    if (share_) share_->beginStop();
    if (const auto syncError = session_->syncLiveLog()) {
        std::fprintf(err_, "quernavil: cannot sync the live log: %s\n",
                     syncError->message().c_str());
        status_ = 1;
    }
    if (share_) share_->finishStop();
    if (!closeFramesFile()) status_ = 1;
    if (!finishArchive()) status_ = 1;
    for (const auto& c : connections_) {
        // A server not reached in the whole run sent nothing: that is no success.
        if (connecting_ && !c->everConnected && c->link != Link::Ended) {
            std::fprintf(err_, "quernavil: nothing received: never connected to %s\n",
                         c->server.text.c_str());
            status_ = 1;
        }
    }
    // The summary goes to standard error before standard output is finished.
    printSummary();
    // finish flushes what is left and returns the first write error of the run.
    if (const auto writeError = output_.finish()) {
        std::fprintf(err_, "quernavil: cannot write %s: %s\n", writeError->path.c_str(),
                     writeError->message().c_str());
        status_ = 1;
    }
    if (log().unlogged() > 0) {
        std::fprintf(err_, "quernavil: %lld frames could not be logged\n",
                     static_cast<long long>(log().unlogged()));
        status_ = 1;
    }
    std::fflush(err_);
    // finished is emitted from the event loop, after stop and its caller return, so stop may be
    // called from within a client's signal.
    QTimer::singleShot(0, this, [this] { emit finished(status_); });
}

std::optional<std::string> StationLogger::framesFileIsALiveLog() {
    namespace fs = std::filesystem;
    const std::string& path = options_.framesTsvPath;
    // The day's log by any name (a link to it), as the file commands refuse an input.
    if (isInputFile(path, {log().currentPath()})) return "it is the daily live log";
    // Any day's log, by its name in the log's directory, also one not yet made.
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    // A path that cannot be resolved is not taken for a log here.
    if (error) return std::nullopt;
    const std::string name = resolved.filename().string();
    // Ten digits or dashes followed by the twelve characters "_brimsok.kss" make exactly 22.
    const bool dailyName = name.size() == 22 && name.ends_with("_brimsok.kss") &&
                           std::all_of(name.begin(), name.begin() + 10,
                                       [](char c) { return c == '-' || (c >= '0' && c <= '9'); });
    if (dailyName && fs::equivalent(resolved.parent_path(), log().directory(), error)) {
        return "it is a daily live log";
    }
    return std::nullopt;
}

bool StationLogger::openFramesFile() {
    const std::string& path = options_.framesTsvPath;
    framesFile_ = std::make_unique<FramesFile>();
    if (const auto error = framesFile_->open(path)) {
        std::fprintf(err_, "quernavil: cannot open %s: %s\n", path.c_str(), error->c_str());
        framesFile_.reset();
        return false;
    }
    // A cut half line or an added line end is told, but neither stops the run.
    if (framesFile_->halfLineCut() > 0) {
        std::fprintf(err_, "quernavil: %s ended in half a line: cut %" PRIu64 " bytes\n",
                     path.c_str(), framesFile_->halfLineCut());
    } else if (framesFile_->lineEnded()) {
        std::fprintf(err_, "quernavil: %s ended without a line end: ended its last line\n",
                     path.c_str());
    }
    // An error met on opening is told like a later write failure, and the file is still kept.
    if (framesFile_->error() != 0)
        tellFramesFile({FramesFile::Change::Failed, framesFile_->error()});
    return true;
}

void StationLogger::followLedger() {
    if (framesFile_) {
        frameLines_ = std::make_unique<SharedFrameLines>(
            [this](std::string_view line) {
                if (framesFile_) tellFramesFile(framesFile_->writeLine(line));
            },
            share_ != nullptr);
    }
    session_->streamFrames(options_.mergeDuplicates ? Session::Merging::On : Session::Merging::Off)
        .setOnFrame([this](const LedgerFrame& frame) {
            // The archive takes each frame before the frames file gets its line.
            if (archive_) archive_->take(frame);
            if (frameLines_) frameLines_->frame(frame);
        });
}

void StationLogger::shareStateChanged(std::uint64_t n, const ShareState& state) {
    if (frameLines_) frameLines_->stateChanged(n, state);
}

bool StationLogger::finishArchive() {
    if (!archive_) return true;
    // The path and reason are read before the feeder is destroyed. One frame left reads "1 frame
    // could not be added to archive", with the reason in brackets.
    const std::uint64_t unarchived = archive_->finish();
    const std::string path = archive_->path();
    const std::string why = archive_->finalError();
    archive_.reset();
    if (unarchived == 0) return true;
    std::fprintf(err_, "quernavil: %llu %s could not be added to archive %s%s%s\n",
                 static_cast<unsigned long long>(unarchived), unarchived == 1 ? "frame" : "frames",
                 path.c_str(), why.empty() ? "" : " (", why.empty() ? "" : (why + ")").c_str());
    return false;
}

void StationLogger::tellFramesFile(const FramesFile::Change& change) {
    const char* path = options_.framesTsvPath.c_str();
    if (change.kind == FramesFile::Change::Failed) {
        // EAGAIN, a write that would block, is shown as a reader that does not keep up.
        const std::string reason = change.error == EAGAIN ? "its reader does not keep up"
                                                          : FileError{"", change.error}.message();
        std::fprintf(err_, "quernavil: cannot write %s: %s; the frames are still logged\n", path,
                     reason.c_str());
    } else if (change.kind == FramesFile::Change::Recovered) {
        std::fprintf(err_, "quernavil: %s writable again; %lld %s could not be written\n", path,
                     static_cast<long long>(change.unwrittenInOutage),
                     change.unwrittenInOutage == 1 ? "line" : "lines");
    }
}

bool StationLogger::closeFramesFile() {
    if (!framesFile_) return true;
    // The line still waiting for its share state is written before the file closes.
    if (frameLines_) frameLines_->flush();
    framesFile_->close();
    // Read before reset; any unwritten line makes the close a failure.
    const std::int64_t unwritten = framesFile_->unwritten();
    framesFile_.reset();
    if (unwritten == 0) return true;
    std::fprintf(err_, "quernavil: %lld %s could not be written to %s\n",
                 static_cast<long long>(unwritten), unwritten == 1 ? "line" : "lines",
                 options_.framesTsvPath.c_str());
    return false;
}

void StationLogger::printSummary() {
    for (const auto& c : connections_) {
        const LiveFrameCounts& counts = this->counts(*c);
        // Servers with no frame too long or cut are not mentioned.
        if (counts.tooLong == 0 && counts.cut == 0) continue;
        std::fprintf(err_,
                     "quernavil: %s: %lld too long, passed over; %lld cut off by the end of a "
                     "connection (%lld bytes dropped)\n",
                     c->server.text.c_str(), static_cast<long long>(counts.tooLong),
                     static_cast<long long>(counts.cut),
                     static_cast<long long>(counts.droppedBytes));
    }
}

void StationLogger::scheduleSync() {
    // An armed timer is not restarted, so a steady stream of arrivals cannot postpone the sync.
    if (log().syncPending() && !syncTimer_.isActive()) syncTimer_.start(LiveLog::syncDelay);
}

const LiveFrameCounts& StationLogger::counts(const Connection& c) const {
    const LiveFrameHandler* handler = session_->liveHandler(c.server.text);
    return handler ? handler->counts() : noFrames;
}

long long StationLogger::handledFrames() const {
    long long total = 0;
    for (const auto& c : connections_) total += counts(*c).handled;
    return total;
}

void StationLogger::printStatusWhenDue() {
    // Restarting the timer makes the next timed status a full interval after this one.
    if (statusInterval_.count() == 0 || steady_clock::now() < nextStatus_) return;
    printStatus();
    statusTimer_.start(statusInterval_);
}

void StationLogger::printStatus() {
    nextStatus_ = steady_clock::now() + statusInterval_;
    std::string line = "status:";
    const auto now = steady_clock::now();
    for (const auto& c : connections_) {
        // Indexed by the Link value of each connection.
        static constexpr const char* links[] = {"connecting", "connected", "retrying", "ended"};
        const LiveFrameCounts& counts = this->counts(*c);
        line += ' ' + c->server.text + ' ' + links[static_cast<int>(c->link)] + ", ";
        line += std::to_string(counts.handled) + " received, ";
        line += std::to_string(counts.logged) + " logged, ";
        line += std::to_string(counts.tooLong) + " too long, ";
        line += std::to_string(counts.cut) + " cut (";
        line += std::to_string(counts.droppedBytes) + " bytes dropped), ";
        const LiveFrameHandler* handler = session_->liveHandler(c->server.text);
        // The age is in whole seconds, cut down, so 2.9 s shows as 2 s.
        if (const auto newest = handler ? handler->newestFrame() : std::nullopt) {
            const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - *newest);
            line += "newest frame " + std::to_string(age.count()) + " s ago;";
        } else {
            line += "no frame yet;";
        }
    }
    // The final semicolon goes: one server gives "status: s connected, ..., no frame yet".
    line.pop_back();
    tell(line);
}

void StationLogger::tell(const std::string& text) {
    // The first 19 characters of utcTimeText are kept, and standard error is flushed so that each
    // line is seen at once.
    const std::string time = utcTimeText(std::chrono::system_clock::now()).substr(0, 19);
    std::fprintf(err_, "%s UTC quernavil: %s\n", time.c_str(), text.c_str());
    std::fflush(err_);
}

}  // namespace quernavil
