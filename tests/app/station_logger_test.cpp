// The station logger in-process, against loopback servers the test controls,
// with waits before reconnecting of milliseconds instead of seconds.
#include "station_logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTest>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "conversions.h"
#include "frame_ledger.h"
#include "frame_tsv.h"
#include "import_fixtures.h"
#include "live_fixtures.h"
#include "loopback_kiss_server.h"
#include "reconnect_backoff.h"

namespace quernavil {
namespace {

using namespace std::chrono_literals;
using test::liveFrame;
using test::LoopbackKissServer;
using test::TempDir;

// A stream in memory, read back as text.
class CapturedStream {
  public:
    CapturedStream() : file_(open_memstream(&data_, &size_)) {}
    ~CapturedStream() {
        std::fclose(file_);
        std::free(data_);
    }
    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(data_, size_);
    }

  private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// The output-log line of liveFrame(i).
std::string lineOf(int i) {
    return dateTimeText(unixToDateTime(1600000000 + i)) + " | EM;MN;" +
           std::to_string(1600000000 + i) + ";4100;5200;120;3;4;25;3300\n";
}

struct StationLoggerTest : testing::Test {
    void start(std::vector<int> ports, std::function<void(StationOptions&)> adjust = {}) {
        StationOptions options;
        for (const int port : ports) {
            const std::string text = "127.0.0.1:" + std::to_string(port);
            options.servers.push_back({"127.0.0.1", port, text});
        }
        options.logDirectory = test::directoryOf(dir);
        options.reconnect = true;
        options.backoff = {10ms, 50ms, 60s};
        if (adjust) adjust(options);
        logger = std::make_unique<StationLogger>(options, out.file(), err.file());
        QObject::connect(logger.get(), &StationLogger::finished, [this] { finished = true; });
        logger->logForTests().setClock([] { return test::liveTime; });
        logger->start();
    }
    bool waitForRows(std::int32_t rows) {
        return QTest::qWaitFor([&] { return logger->store().rowCount(RecordType::EM_MN) >= rows; },
                               20000);
    }
    bool waitForError(std::string_view text) {
        return QTest::qWaitFor([&] { return err.text().find(text) != std::string::npos; }, 20000);
    }
    std::string logContent() { return TempDir::read(logger->log().pathFor(test::liveTime)); }
    bool waitForFinish() {
        return QTest::qWaitFor([&] { return finished; }, 20000);
    }
    std::string records(int first, int last) {
        std::string all;
        for (int i = first; i <= last; ++i) all += test::textTimestampFrame() + liveFrame(i);
        return all;
    }

    TempDir dir;
    CapturedStream out;
    CapturedStream err;
    std::unique_ptr<StationLogger> logger;
    bool finished = false;
};

TEST_F(StationLoggerTest, ARefusedServerIsTriedAgainUntilItAccepts) {
    const int port = LoopbackKissServer::refusedPort();
    start({port});
    ASSERT_TRUE(waitForError("connection to 127.0.0.1:" + std::to_string(port) +
                             " failed: Connection refused; retrying in 0.01 s"));
    ASSERT_TRUE(waitForError("retrying in 0.02 s"));  // doubled
    LoopbackKissServer server(port);
    ASSERT_TRUE(server.listening());
    ASSERT_TRUE(server.waitForClient(20000));
    ASSERT_TRUE(server.send(liveFrame(1)));
    ASSERT_TRUE(waitForRows(1));
    EXPECT_NE(err.text().find(" UTC quernavil: connected to 127.0.0.1:" + std::to_string(port)),
              std::string::npos);
    EXPECT_EQ(out.text(), lineOf(1));
    EXPECT_EQ(logContent(), records(1, 1));
}

TEST_F(StationLoggerTest, AFrameCutByAResetIsDroppedAndNeverJoinsTheNextConnection) {
    LoopbackKissServer server;
    start({server.port()});
    ASSERT_TRUE(server.waitForClient());
    const std::string cut = liveFrame(2);
    ASSERT_TRUE(server.send(liveFrame(1) + cut.substr(0, 30)));
    ASSERT_TRUE(waitForRows(1));
    server.resetClient();
    ASSERT_TRUE(waitForError("lost: reset by the server; retrying in 0.01 s"));
    // The rest of the cut frame opens the next connection.
    ASSERT_TRUE(server.waitForClient());
    ASSERT_TRUE(server.send(cut.substr(30) + liveFrame(3)));
    ASSERT_TRUE(waitForRows(2));
    QTest::qWait(50);
    EXPECT_EQ(logger->store().rowCount(RecordType::EM_MN), 2);
    EXPECT_EQ(out.text(), lineOf(1) + lineOf(3));
    EXPECT_EQ(logContent(), records(1, 1) + records(3, 3));
}

TEST_F(StationLoggerTest, EveryFrameSentWhileConnectedIsLoggedOnceAcrossTenReconnections) {
    LoopbackKissServer server;
    constexpr int connections = 10;
    constexpr int perConnection = 1000;
    start({server.port()});
    for (int c = 0; c < connections; ++c) {
        ASSERT_TRUE(server.waitForClient(20000)) << c;
        std::string burst;
        for (int i = 0; i < perConnection; ++i) burst += liveFrame(c * perConnection + i);
        ASSERT_TRUE(server.send(burst));
        server.closeClient();
        ASSERT_TRUE(waitForRows((c + 1) * perConnection)) << c;
    }
    EXPECT_EQ(logger->store().decodedCount(), connections * perConnection);
    EXPECT_EQ(logContent(), records(0, connections * perConnection - 1));
}

TEST_F(StationLoggerTest, TwoServersShareOneLogAndTheSourceColumnSaysWhichSentWhat) {
    LoopbackKissServer first;
    LoopbackKissServer second;
    start({first.port(), second.port()}, [](StationOptions& o) {
        o.sourceColumn = true;
        o.statusEvery = 0.05;
    });
    ASSERT_TRUE(first.waitForClient());
    ASSERT_TRUE(second.waitForClient());
    ASSERT_TRUE(first.send(liveFrame(1)));
    ASSERT_TRUE(waitForRows(1));
    ASSERT_TRUE(second.send(liveFrame(1) + liveFrame(2)));  // the same frame heard twice
    ASSERT_TRUE(waitForRows(3));

    const std::string a = "127.0.0.1:" + std::to_string(first.port());
    const std::string b = "127.0.0.1:" + std::to_string(second.port());
    EXPECT_EQ(out.text(), a + "\t" + lineOf(1) + b + "\t" + lineOf(1) + b + "\t" + lineOf(2));
    EXPECT_EQ(logContent(), records(1, 1) + records(1, 2));
    ASSERT_TRUE(waitForError("status: " + a +
                             " connected, 1 received, 1 logged, 0 too long, "
                             "0 cut (0 bytes dropped), newest frame 0 s ago; " +
                             b + " connected, 2 received, 2 logged"));

    logger->stop(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
    EXPECT_EQ(logger->exitStatus(), 0);
    EXPECT_FALSE(logger->log().syncPending());
}

TEST_F(StationLoggerTest, WithoutReconnectingTheRunEndsWhenEveryServerHasClosed) {
    LoopbackKissServer first;
    LoopbackKissServer second;
    start({first.port(), second.port()}, [](StationOptions& o) { o.reconnect = false; });
    ASSERT_TRUE(first.waitForClient());
    ASSERT_TRUE(second.waitForClient());
    ASSERT_TRUE(first.send(liveFrame(1)));
    first.closeClient();
    ASSERT_TRUE(waitForRows(1));
    QTest::qWait(50);
    EXPECT_FALSE(finished);
    second.closeClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }));
    EXPECT_EQ(logger->exitStatus(), 0);
    EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace quernavil

namespace quernavil {
namespace {

// A stop asked for (SIGTERM) and a status due in the middle of a long arrival
// are seen between its frames: the run ends after the frame in hand.
TEST_F(StationLoggerTest, AStopOrAStatusDueInALongArrivalIsSeenBetweenItsFrames) {
    LoopbackKissServer server;
    start({server.port()}, [](StationOptions& o) {
        o.reconnect = false;
        o.statusEvery = 0.5;
    });
    bool slept = false;
    logger->setStopRequest([&] {
        const std::int32_t rows = logger->store().rowCount(RecordType::EM_MN);
        if (rows == 50 && !slept) {
            // Past the status time while the arrival is in hand.
            std::this_thread::sleep_for(600ms);
            slept = true;
        }
        return rows >= 100;
    });
    ASSERT_TRUE(server.waitForClient());
    std::string burst;
    for (int i = 0; i < 5000; ++i) burst += liveFrame(i);
    ASSERT_TRUE(server.send(burst));
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(logger->exitStatus(), 0) << err.text();
    EXPECT_EQ(logger->store().rowCount(RecordType::EM_MN), 100);
    EXPECT_EQ(logContent(), records(0, 99));
    EXPECT_NE(err.text().find(" connected, 50 received, 50 logged,"), std::string::npos)
        << err.text();
}

// Too-long frames and a frame cut by the server's close are counted in the
// status line and the closing summary, and the cut is told when it happens.
TEST_F(StationLoggerTest, TooLongAndCutFramesAreCountedAndTold) {
    LoopbackKissServer server;
    start({server.port()}, [](StationOptions& o) {
        o.reconnect = false;
        o.statusEvery = 0.05;
    });
    ASSERT_TRUE(server.waitForClient());
    const std::string huge = test::dataFrame(std::string(100'002 - test::ax25HeaderSize - 1, '7'));
    const std::string cut = liveFrame(3).substr(0, 40);
    ASSERT_TRUE(server.send(liveFrame(1) + huge + liveFrame(2) + cut));
    ASSERT_TRUE(waitForRows(2));
    const std::string name = "127.0.0.1:" + std::to_string(server.port());
    ASSERT_TRUE(waitForError(name + " connected, 2 received, 2 logged, 1 too long, 0 cut"));
    server.closeClient();
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(logger->exitStatus(), 1);
    const std::string text = err.text();
    EXPECT_NE(text.find("quernavil: connection to " + name +
                        " ended in the middle of a frame: 40 bytes dropped\n"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with("quernavil: " + name +
                               ": 1 too long, passed over; 1 cut off by the end of a connection "
                               "(40 bytes dropped)\n"))
        << text;
    EXPECT_EQ(logContent(), records(1, 2));
}

TEST_F(StationLoggerTest, ARunThatNeverConnectedEndsWithOne) {
    const int port = LoopbackKissServer::refusedPort();
    start({port}, [](StationOptions& o) { o.seconds = 0.2; });
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(logger->exitStatus(), 1);
    EXPECT_TRUE(err.text().ends_with(
        "quernavil: nothing received: never connected to 127.0.0.1:" + std::to_string(port) + "\n"))
        << err.text();
}

// The log's folder removed during a run is made again: no frame is lost, and
// the outage and its end are told.
TEST_F(StationLoggerTest, ALogFolderRemovedDuringTheRunIsMadeAgain) {
    LoopbackKissServer server;
    start({server.port()});
    ASSERT_TRUE(server.waitForClient());
    ASSERT_TRUE(server.send(liveFrame(1)));
    ASSERT_TRUE(waitForRows(1));
    std::filesystem::remove_all(test::directoryOf(dir));
    ASSERT_TRUE(server.send(liveFrame(2) + liveFrame(3)));
    ASSERT_TRUE(waitForRows(3));
    EXPECT_EQ(logContent(), records(2, 3));
    EXPECT_EQ(err.text().substr(err.text().find("quernavil: live")),
              "quernavil: live log: File Not Found\n"
              "quernavil: live log writable again; 0 frames could not be logged\n");
    logger->stop(0);
    ASSERT_TRUE(waitForFinish());
    EXPECT_EQ(logger->exitStatus(), 0);
}

// The frames file fails (a full disk: here a limit on file sizes) and recovers;
// the daily log never stops, each line is whole or not there, and the lines not
// written are counted and make the exit status 1.
TEST_F(StationLoggerTest, AFramesFileThatFailsNeverStopsTheLog) {
    std::signal(SIGXFSZ, SIG_IGN);
    const std::string tsv = dir.path("tsv/frames.tsv");
    std::filesystem::create_directories(dir.path("tsv"));
    const std::string earlier = std::string(liveFrameTsvHeader) + std::string(3000, 'x') + "\n";
    dir.write("tsv/frames.tsv", earlier);
    LoopbackKissServer server;
    start({server.port()}, [&](StationOptions& o) {
        o.framesTsvPath = tsv;
        o.reconnect = false;
    });
    ASSERT_TRUE(server.waitForClient());

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = earlier.size() + 20;  // a line does not fit, but part of it would
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    ASSERT_TRUE(server.send(liveFrame(1) + liveFrame(2)));
    ASSERT_TRUE(waitForRows(2));
    ASSERT_TRUE(server.send(liveFrame(3)));
    ASSERT_TRUE(waitForRows(3));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(TempDir::read(tsv), earlier);  // no half line
    ASSERT_TRUE(server.send(liveFrame(4)));
    ASSERT_TRUE(waitForRows(4));
    logger->stop(0);
    ASSERT_TRUE(waitForFinish());

    EXPECT_EQ(logContent(), records(1, 4));
    EXPECT_EQ(logger->exitStatus(), 1);
    EXPECT_EQ(err.text(), "quernavil: cannot write " + tsv +
                              ": File too large; the frames are still logged\n"
                              "quernavil: " +
                              tsv +
                              " writable again; 3 lines could not be written\n"
                              "quernavil: 3 lines could not be written to " +
                              tsv + "\n");
    const std::string lines = TempDir::read(tsv).substr(earlier.size());
    EXPECT_TRUE(lines.starts_with("4\t127.0.0.1:")) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
}

// A FIFO whose reader goes away costs the lines sent meanwhile, never a frame;
// a new reader gets the header and the lines from then on.
TEST_F(StationLoggerTest, AFramesFifoWhoseReaderGoesAwayCostsLinesNotFrames) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string fifo = dir.path("frames.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const auto openReader = [&] { return ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); };
    const auto readAll = [](int fd) {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, n);
        return text;
    };
    int reader = openReader();
    ASSERT_GE(reader, 0);
    LoopbackKissServer server;
    start({server.port()}, [&](StationOptions& o) {
        o.framesTsvPath = fifo;
        o.reconnect = false;
    });
    ASSERT_TRUE(server.waitForClient());
    ASSERT_TRUE(server.send(liveFrame(1)));
    ASSERT_TRUE(waitForRows(1));
    std::string first = readAll(reader);
    EXPECT_TRUE(first.starts_with(std::string(liveFrameTsvHeader) + "1\t")) << first;
    ::close(reader);

    ASSERT_TRUE(server.send(liveFrame(2) + liveFrame(3)));
    ASSERT_TRUE(waitForRows(3));
    reader = openReader();
    ASSERT_TRUE(server.send(liveFrame(4)));
    ASSERT_TRUE(waitForRows(4));
    const std::string second = readAll(reader);
    ::close(reader);
    EXPECT_TRUE(second.starts_with(std::string(liveFrameTsvHeader) + "4\t")) << second;
    logger->stop(0);
    ASSERT_TRUE(waitForFinish());

    EXPECT_EQ(logContent(), records(1, 4));
    EXPECT_EQ(logger->exitStatus(), 1);
    EXPECT_EQ(err.text(), "quernavil: cannot write " + fifo +
                              ": Broken pipe; the frames are still logged\n"
                              "quernavil: " +
                              fifo +
                              " writable again; 2 lines could not be written\n"
                              "quernavil: 2 lines could not be written to " +
                              fifo + "\n");
}

// A frames file whose last line a crash cut off: a line of ours is cut back to
// the last whole one, a file of someone else's is only ended, and the next row
// starts on a line of its own either way.
TEST(FramesFile, AHalfLastLineIsCutOrEndedBeforeTheNextRow) {
    const std::string ours = std::string(liveFrameTsvHeader) + "1\ta\n";
    // A file begun before the shared column gets the header of the lines that
    // follow, once.
    const std::string old = std::string(frameTsvHeader) + "1\t2\t3\t4\t5\t6\t7\t8\n";
    const std::string migrated = old + std::string(liveFrameTsvHeader);
    const struct {
        std::string before, after;
        std::uint64_t cut;
        bool ended;
    } cases[] = {
        {ours + "2\tb\t12", ours, 6, false},
        {ours, ours, 0, false},
        {"notes", "notes\n", 0, true},
        {"", std::string(liveFrameTsvHeader), 0, false},
        {old + "2\tb", migrated, 3, false},
        {migrated, migrated, 0, false},
        {migrated + "9\tz\n", migrated + "9\tz\n", 0, false},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.write("f.tsv", c.before);
        FramesFile file;
        ASSERT_EQ(file.open(path), std::nullopt);
        EXPECT_EQ(file.halfLineCut(), c.cut) << c.before;
        EXPECT_EQ(file.lineEnded(), c.ended) << c.before;
        file.writeLine("9\tz\n");
        file.close();
        EXPECT_EQ(TempDir::read(path), c.after + "9\tz\n") << c.before;
    }
}

// A shared frame's line waits for its share state and is written again at each
// change; frames not logged go at once; the columns kept for later lines are
// bounded, and a frame beyond the bound keeps its first line only.
TEST(SharedFrameLines, EachStateChangeWritesTheLineAgainWithinTheBound) {
    std::vector<std::string> lines;
    const auto frame = [](std::uint64_t n, FrameResult result) {
        LedgerFrame f;
        f.n = n;
        f.source = "s";
        f.result = result;
        return f;
    };
    // The frames command's line, its line end replaced by the tab before `shared`.
    const auto columns = [&](std::uint64_t n, FrameResult result) {
        std::string line;
        appendFrameTsv(line, frame(n, result));
        line.back() = '\t';
        return line;
    };
    const auto state = [](ShareState::Kind kind, int status = 0, int attempts = 0) {
        ShareState s;
        s.kind = kind;
        s.status = status;
        s.attempts = attempts;
        return s;
    };
    const std::size_t one =
        columns(1, FrameResult::Stored).size() - 1;  // kept without the last tab
    SharedFrameLines shared([&](std::string_view line) { lines.emplace_back(line); }, true, one);
    shared.frame(frame(1, FrameResult::Stored));
    EXPECT_TRUE(lines.empty());  // waits for the share queue
    shared.stateChanged(1, state(ShareState::Kind::Queued));
    shared.logged();
    shared.frame(frame(2, FrameResult::TooLong));  // never logged: at once, not shared
    shared.frame(frame(3, FrameResult::Stored));
    shared.stateChanged(3, state(ShareState::Kind::Queued));
    shared.logged();  // beyond the bound: not kept
    shared.frame(frame(4, FrameResult::Stored));
    shared.logged();  // not queued (an empty frame, a failing journal)
    shared.stateChanged(1, state(ShareState::Kind::Retrying, 503, 1));
    shared.stateChanged(1, state(ShareState::Kind::Sent, 200));
    shared.stateChanged(3, state(ShareState::Kind::Sent, 201));
    shared.stateChanged(1, state(ShareState::Kind::Sent, 200));  // answered for good already
    EXPECT_EQ(lines, (std::vector<std::string>{
                         columns(1, FrameResult::Stored) + "queued\n",
                         columns(2, FrameResult::TooLong) + "\n",
                         columns(3, FrameResult::Stored) + "queued\n",
                         columns(4, FrameResult::Stored) + "\n",
                         columns(1, FrameResult::Stored) + "retrying 1\n",
                         columns(1, FrameResult::Stored) + "sent 200\n",
                     }));
    EXPECT_EQ(shared.keptFrames(), 0u);
}

TEST(ReconnectBackoffTest, DoublesToThirtySecondsAndStartsAgainAfterAMinuteConnected) {
    using std::chrono::milliseconds;
    using namespace std::chrono_literals;
    ReconnectBackoff backoff;
    std::vector<long long> waits;
    for (int i = 0; i < 7; ++i) waits.push_back(backoff.next(0ms).count());
    EXPECT_EQ(waits, (std::vector<long long>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
    EXPECT_EQ(backoff.next(59s), 30s);  // a short connection changes nothing
    EXPECT_EQ(backoff.next(60s), 1s);
    EXPECT_EQ(backoff.next(0ms), 2s);
}

}  // namespace
}  // namespace quernavil
