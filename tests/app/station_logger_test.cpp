// The station logger in-process, against loopback servers the test controls,
// with waits before reconnecting of milliseconds instead of seconds.
#include "station_logger.h"

#include <gtest/gtest.h>

#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "conversions.h"
#include "import_fixtures.h"
#include "live_fixtures.h"
#include "loopback_kiss_server.h"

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
        logger->log().setClock([] { return test::liveTime; });
        logger->start();
    }
    bool waitForRows(std::int32_t rows) {
        return QTest::qWaitFor(
            [&] { return logger->store().rowCount(RecordType::EM_MN) >= rows; }, 20000);
    }
    bool waitForError(std::string_view text) {
        return QTest::qWaitFor([&] { return err.text().find(text) != std::string::npos; }, 20000);
    }
    std::string logContent() { return TempDir::read(logger->log().pathFor(test::liveTime)); }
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
    ASSERT_TRUE(waitForError("status: " + a + " connected, 1 received, 1 logged, 0 bytes dropped, "
                             "newest frame 0 s ago; " + b + " connected, 2 received, 2 logged"));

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
