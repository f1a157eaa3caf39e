// The headless live logger: one connection per KISS server, one session (store,
// decoder, daily live log), every frame logged, synced and printed. With
// reconnecting on, it outlives its servers: a station leaves it running for months.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frames_file.h"
#include "kiss_tcp_client.h"
#include "live_frame_handler.h"
#include "live_log.h"
#include "log_writer.h"
#include "reconnect_backoff.h"
#include "session.h"
#include "shared_frame_lines.h"
#include "sids_request.h"

namespace quernavil {

struct LiveServer {
    std::string host;
    int port = 0;
    std::string text;  // "HOST:PORT" as given, the frame's source
};

struct StationOptions {
    std::vector<LiveServer> servers;
    std::string logDirectory;
    std::optional<long long> frames;  // stop after this many handled frames, in all
    std::optional<double> seconds;    // stop after this long
    std::optional<double> statusEvery;
    bool reconnect = false;
    bool sourceColumn = false;  // each printed line starts with its server and a tab
    // A frame whose telemetry text reached the decoder before, from any server,
    // is not decoded again (it is still logged).
    bool mergeDuplicates = false;
    // When given, each frame's line of the frames ledger is appended there.
    std::string framesTsvPath;
    BackoffPolicy backoff;
    // Limit alarms: the limits file, and the operator's program and its
    // arguments (none: the alarms are only told on standard error).
    std::string limitsPath;
    std::vector<std::string> onAlarm;
    // When given, every logged frame is also queued for this SIDS server.
    std::optional<ShareSettings> share;
    // When given, every logged frame is also added to this mission archive (an
    // empty path: the program's own, which the front-end names before the run).
    std::optional<std::string> archivePath;
    std::string callSign;  // the receiving station's, for the archive; empty when unknown
};

class StationView;
class LiveShare;
class ArchiveFeeder;

class StationLogger : public QObject, private SessionObserver {
    Q_OBJECT

  public:
    // Prints the output log on `out` and what happens on `err`.
    StationLogger(StationOptions options, std::FILE* out, std::FILE* err);
    ~StationLogger() override;

    // Asked between frames, so that a stop asked for in the middle of a long
    // arrival (SIGTERM) ends the run after the frame in hand.
    void setStopRequest(std::function<bool()> stopRequested) {
        stopRequested_ = std::move(stopRequested);
    }

    // Repairs the day's log and connects to every server.
    void start();
    // Ends the run after the frame in hand: closes, syncs the log, tells
    // finished(). `status` is raised to 1 when frames could not be logged.
    void stop(int status);

    const LiveLog& log() const { return session_->liveLog(); }
    // For tests and benchmarks that pin the live log's clock or syncing.
    LiveLog& logForTests() { return session_->liveLogForTests(); }
    const TelemetryStore& store() const { return session_->store(); }
    Session& session() { return *session_; }
    int exitStatus() const { return status_; }

  signals:
    void finished(int status);

  private:
    enum class Link { Connecting, Connected, Waiting, Ended };
    struct Connection {
        LiveServer server;
        KissTcpClient client;
        ReconnectBackoff backoff;
        QTimer retry;
        Link link = Link::Connecting;
        bool everConnected = false;
        std::chrono::steady_clock::time_point connectedAt;
    };

    void repairTodaysLog();
    // Opens the share queue and has each logged frame queued; false after saying why not.
    bool startSharing();
    void connectTo(Connection& connection);
    void onConnected(Connection& connection);
    void onBytes(Connection& connection, const QByteArray& bytes);
    void onStreamEnded(Connection& connection);
    void printStatus();
    // Prints the status when it is due, between the frames of a long arrival too.
    void printStatusWhenDue();
    // The frames file would be a daily live log: a reason to refuse it, or nothing.
    std::optional<std::string> framesFileIsALiveLog();
    // Opens the frames file and tells the ledger to write each frame's line to it.
    bool openFramesFile();
    // Tells the frames file's failure (once) and its recovery.
    void tellFramesFile(const FramesFile::Change& change);
    // Ends the frames file; false, after saying so, when a line could not be written.
    bool closeFramesFile();
    // Hands each frame the ledger tells of to the frames file and the archive.
    void followLedger();
    // A shared frame's state changed: the frames file has its line again.
    void shareStateChanged(std::uint64_t n, const ShareState& state) override;
    // Commits what the archive still waits for; false, after saying so, when
    // frames could not be archived.
    bool finishArchive();
    // On standard error: what was passed over or cut off, per server.
    void printSummary();
    void scheduleSync();
    // The server's frames so far, as the session's handler of it counts them.
    const LiveFrameCounts& counts(const Connection& connection) const;
    long long handledFrames() const;
    // A state change, stamped with the UTC time.
    void tell(const std::string& text);

    StationOptions options_;
    std::FILE* err_;
    LogWriter output_;
    std::unique_ptr<FramesFile> framesFile_;
    std::unique_ptr<SharedFrameLines> frameLines_;  // the frames file's lines
    std::unique_ptr<StationView> view_;
    std::unique_ptr<Session> session_;  // one for all servers: one store, one daily log
    std::vector<std::unique_ptr<Connection>> connections_;
    QTimer syncTimer_;
    QTimer statusTimer_;
    QTimer deadline_;
    std::chrono::steady_clock::time_point end_;
    std::chrono::milliseconds statusInterval_{0};
    std::chrono::steady_clock::time_point nextStatus_;
    std::function<bool()> stopRequested_;
    int status_ = 0;
    bool connecting_ = false;  // the servers were tried
    bool stopping_ = false;
    std::unique_ptr<LiveShare> share_;
    std::unique_ptr<ArchiveFeeder> archive_;
};

}  // namespace quernavil
