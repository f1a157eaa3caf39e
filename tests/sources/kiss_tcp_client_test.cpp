/*
 * Tests the TCP client against a loopback KISS server, with every received chunk handed to a
 * session whose live handler decodes frames into the store and writes them to a pinned log in a
 * temporary directory. Delivery is asynchronous, so each test sends from the server and then waits
 * with Qt's event-processing waits until a decoded count or a client state is reached. The refusal
 * test uses a bare client without a session and only follows its state.
 */
#include "kiss_tcp_client.h"

#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>

#include "live_connection_state.h"
#include "live_fixtures.h"
#include "loopback_kiss_server.h"
#include "session.h"

namespace quernavil {
namespace {

using namespace std::chrono;
using test::kissFrame;
using test::LoopbackKissServer;
using test::TempDir;

const auto sampleTime = test::liveTime;

// The client, wired to a frame handler with a test window and a log in a
// temporary directory, as the window and the headless command wire it.
struct KissTcpClientTest : testing::Test {
    KissTcpClientTest() {
        // Chunks go in as the socket delivers them, so the session's live handler must join frames
        // split across chunks; streamEnded calls endOfStream, which drops any half-received frame.
        QObject::connect(&client, &KissTcpClient::bytesReceived, [this](const QByteArray& bytes) {
            session.receive(
                std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        });
        QObject::connect(&client, &KissTcpClient::streamEnded, [this] { session.endOfStream(); });
    }

    // Both sides can lag: the server may not have accepted yet, and the client reaches
    // StateConnected only after its own events run.
    bool connectToLoopback() {
        client.setEndpoint("127.0.0.1", server.port());
        client.connectToServer();
        return server.waitForClient() &&
               QTest::qWaitFor([this] { return client.state() == StateConnected; }, 5000);
    }
    // Uses >= so a count passed between two polls still ends the wait.
    bool waitForDecoded(std::int32_t count) {
        return QTest::qWaitFor([&] { return state.store.decodedCount() >= count; }, 5000);
    }
    std::string logContent() const { return TempDir::read(log.pathFor(sampleTime)); }

    TempDir dir;
    test::RecordingView window;
    // Members are built in declaration order, so session must come after window and dir, and state
    // and log, which refer into session, after it.
    Session session{window, test::directoryOf(dir)};
    AppState& state = session.stateForTests();
    LiveLog& log = test::pinLiveLog(session);
    LoopbackKissServer server;
    KissTcpClient client;
};

TEST_F(KissTcpClientTest, FramesArriveHoweverTheServerCutsThem) {
    ASSERT_TRUE(server.listening());
    EXPECT_EQ(client.state(), StateClosed);
    ASSERT_TRUE(connectToLoopback());

    const std::string one = test::liveFrame(1);
    const std::string two = test::liveFrame(2);
    const std::string three = test::liveFrame(3);
    const std::string stamp = test::textTimestampFrame();

    ASSERT_TRUE(server.send(one));
    ASSERT_TRUE(waitForDecoded(1));
    ASSERT_TRUE(server.send(two + three));  // two frames in one write
    ASSERT_TRUE(waitForDecoded(3));
    // Only the first 25 bytes of a frame: the wait below shows the handler holding them, while the
    // count stays at 3 until the rest arrives.
    ASSERT_TRUE(server.send(one.substr(0, 25)));  // one frame in two writes
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.liveHandler().bufferedBytes() > 0; }, 5000));
    EXPECT_EQ(state.store.decodedCount(), 3);
    ASSERT_TRUE(server.send(one.substr(25) + stamp + two));  // and a timestamp frame first
    ASSERT_TRUE(waitForDecoded(5));

    EXPECT_EQ(state.store.rowCount(RecordType::EM_MN), 5);
    EXPECT_EQ(session.liveHandler().counts().timestamps, 1);
    const std::string ours = test::textTimestampFrame("2020-09-12 14:03:27.123 UTC");
    // Each of the five data frames is logged after a timestamp frame of the session's own pinned
    // time; the server's timestamp frame is counted but not logged.
    EXPECT_EQ(logContent(), ours + one + ours + two + ours + three + ours + one + ours + two);
    EXPECT_EQ(window.counter, "#1 / 5");
}

TEST_F(KissTcpClientTest, GarbageAndAnEndlessFrameKeepMemoryBounded) {
    ASSERT_TRUE(connectToLoopback());
    ASSERT_TRUE(server.send("garbage before any FEND"));
    ASSERT_TRUE(server.send(std::string(1, test::fend)));
    // Eight writes of 256 KiB with no closing FEND, 2 MiB in all; after each the handler's buffer
    // must stay within its bound.
    const std::string endless(256 * 1024, 'x');
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(server.send(endless));
        ASSERT_LE(session.liveHandler().bufferedBytes(), LiveFrameHandler::maxBufferedBytes);
    }
    // The stream recovers at the next FEND.
    const std::string frame = test::liveFrame(1);
    ASSERT_TRUE(server.send(frame));
    ASSERT_TRUE(waitForDecoded(1));
    EXPECT_EQ(state.store.rowCount(RecordType::EM_MN), 1);
    EXPECT_LE(session.liveHandler().bufferedBytes(), LiveFrameHandler::maxBufferedBytes);
}

TEST_F(KissTcpClientTest, ServerCloseShowsPeerClosingUntilClosedHere) {
    ASSERT_TRUE(connectToLoopback());
    const std::string frame = test::liveFrame(1);
    // A whole frame followed by 30 bytes of the next, so the close leaves a partial frame behind.
    ASSERT_TRUE(server.send(frame + frame.substr(0, 30)));  // the second frame cut off
    server.closeClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == StatePeerClosing; }, 5000));
    EXPECT_EQ(state.store.decodedCount(), 1);  // the bytes sent before the close came through
    EXPECT_EQ(session.liveHandler().bufferedBytes(),
              0u);  // the cut-off frame is gone with the connection
    // Waiting 50 ms gives a reconnect a chance to show; the state must stay PeerClosing.
    QTest::qWait(50);
    EXPECT_EQ(client.state(), StatePeerClosing);  // no reconnecting by itself

    client.close();
    EXPECT_EQ(client.state(), StateClosed);

    // Checking again starts a new attempt.
    client.connectToServer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == StateConnected; }, 5000));
    client.close();
    EXPECT_EQ(client.state(), StateClosed);
}

TEST(KissTcpClientRefusalTest, AttemptsThatCannotSucceedShowError) {
    const int refused = LoopbackKissServer::refusedPort();
    const struct {
        std::string host;
        std::optional<int> port;
        bool atOnce;
    } cases[] = {
        {"", 8001, true},                   // no server configured
        {"127.0.0.1", std::nullopt, true},  // no port configured
        {"127.0.0.1", 0, true},
        {"127.0.0.1", 65536, true},
        {"127.0.0.1", refused, false},  // nothing listens there
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + ":" + (c.port ? std::to_string(*c.port) : "none"));
        KissTcpClient client;
        client.setEndpoint(c.host, c.port);
        client.connectToServer();
        // Empty host, missing port and ports 0 or 65536 fail inside connectToServer itself; the
        // refused port fails only once the attempt is answered, so every case then waits for
        // StateError.
        if (c.atOnce) {
            EXPECT_EQ(client.state(), StateError);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == StateError; }, 5000));
        client.close();
        EXPECT_EQ(client.state(), StateClosed);
    }
}

}  // namespace
}  // namespace quernavil
