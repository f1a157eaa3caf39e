// Misbehaving KISS servers against the window's live mode: one that sends an
// endless stream without a FEND, one that resets the connection in the middle
// of a frame, and one that accepts and then says nothing. The window must keep
// its memory bounded, never show or log half a frame, keep what it already
// stored and logged, and stay usable.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QCheckBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <filesystem>

#include "fault_support.h"
#include "live_connection_state.h"
#include "live_controller.h"
#include "live_fixtures.h"
#include "loopback_kiss_server.h"
#include "main_window.h"
#include "window_controls.h"

namespace quernavil {
namespace {

using test::liveFrame;
using test::LoopbackKissServer;
using test::MiB;
using test::TempDir;

std::string timestamp() {
    return test::textTimestampFrame("2020-09-12 14:03:27.123 UTC");
}

struct ServerFaults : testing::Test {
    ServerFaults() {
        window.session().stateForTests().config.remoteHost = "127.0.0.1";
        window.session().liveLogForTests().setClock([] { return test::liveTime; });
    }

    // Checks "TCP client" against a server on `port` and waits until connected.
    bool connectTo(int port) {
        window.session().stateForTests().config.remotePort = port;
        test::tcpClientCheck(window)->setChecked(true);
        return QTest::qWaitFor(
            [&] { return test::live(window).client().state() == StateConnected; });
    }
    bool waitForDecoded(std::int32_t count) {
        return QTest::qWaitFor(
            [&] { return window.session().stateForTests().store.decodedCount() >= count; });
    }
    std::int32_t rows() {
        return window.session().stateForTests().store.rowCount(RecordType::EM_MN);
    }
    std::string logContent() {
        return TempDir::read(window.session().liveLogForTests().pathFor(test::liveTime));
    }

    TempDir dir;
    MainWindow window{QString::fromStdString(test::directoryOf(dir))};
};

TEST_F(ServerFaults, EndlessStreamWithoutFendKeepsMemoryBoundedAndTheNextFrameIsRead) {
    LoopbackKissServer server;
    ASSERT_TRUE(connectTo(server.port()));
    ASSERT_TRUE(server.waitForClient());
    ASSERT_TRUE(server.send(liveFrame(1)));
    ASSERT_TRUE(waitForDecoded(1));

    // 100 MB without a FEND, a megabyte per write.
    const std::string megabyte(MiB, 'A');
    const std::size_t megabytes = 100 / test::faultScale;
    const std::size_t memoryBefore = test::peakMemory();
    std::size_t mostBuffered = 0;
    for (std::size_t i = 0; i < megabytes; ++i) {
        ASSERT_TRUE(server.send(megabyte));
        QCoreApplication::processEvents();
        mostBuffered = std::max(mostBuffered, window.session().liveHandler().bufferedBytes());
    }
    ASSERT_TRUE(server.send(liveFrame(2)));
    ASSERT_TRUE(waitForDecoded(2));

    EXPECT_LE(mostBuffered, LiveFrameHandler::maxBufferedBytes);
    if (test::checkMemory) {
        EXPECT_LT(test::peakMemory() - memoryBefore, 32 * MiB);
    }
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(logContent(), timestamp() + liveFrame(1) + timestamp() + liveFrame(2));
    EXPECT_EQ(test::live(window).client().state(), StateConnected);
}

TEST_F(ServerFaults, ConnectionResetInTheMiddleOfAFrameDropsOnlyThatFrame) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const auto nextClient = [&]() -> QTcpSocket* {
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); })) return nullptr;
        return server.nextPendingConnection();
    };
    const auto sendAll = [](QTcpSocket* socket, const std::string& bytes) {
        socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
        return QTest::qWaitFor([&] { return socket->bytesToWrite() == 0; });
    };

    ASSERT_TRUE(connectTo(server.serverPort()));
    QTcpSocket* first = nextClient();
    ASSERT_NE(first, nullptr);
    const std::string cut = liveFrame(2);
    const std::string head = cut.substr(0, cut.size() / 2);
    ASSERT_TRUE(sendAll(first, liveFrame(1) + head));
    ASSERT_TRUE(waitForDecoded(1));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window.session().liveHandler().bufferedBytes() > 0; }));

    // A zero linger time makes the close a reset (RST) instead of an orderly end.
    const linger reset{1, 0};
    ASSERT_EQ(::setsockopt(static_cast<int>(first->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                           &reset, sizeof reset),
              0);
    first->abort();
    // A reset is an error, not an orderly close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::live(window).client().state() == StateError; }));
    EXPECT_EQ(test::live(window).client().errorText(), "connection reset by the server");
    EXPECT_EQ(test::live(window).updateConnectionState(), "Error");
    EXPECT_EQ(window.session().liveHandler().bufferedBytes(), 0u);  // the half frame is gone

    // Reconnected, the rest of the cut frame must not join anything; the next frame counts.
    test::tcpClientCheck(window)->setChecked(false);
    ASSERT_TRUE(connectTo(server.serverPort()));
    QTcpSocket* second = nextClient();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(sendAll(second, cut.substr(head.size()) + liveFrame(3)));
    ASSERT_TRUE(waitForDecoded(2));
    QTest::qWait(50);  // anything else that arrived would be handled by now

    EXPECT_EQ(window.session().stateForTests().store.decodedCount(), 2);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(window.session().stateForTests().store.rowAt(RecordType::EM_MN, 2)->values[0],
              1600000003);
    EXPECT_EQ(logContent(), timestamp() + liveFrame(1) + timestamp() + liveFrame(3));
}

TEST_F(ServerFaults, SilentServerLeavesTheWindowConnectedAndUsable) {
    LoopbackKissServer server;
    ASSERT_TRUE(connectTo(server.port()));
    ASSERT_TRUE(server.waitForClient());
    // A few timer ticks pass with nothing arriving.
    QTest::qWait(2500);
    EXPECT_EQ(test::live(window).client().state(), StateConnected);
    EXPECT_EQ(test::connectionLabel(window)->text(), "Connected");
    EXPECT_EQ(window.session().stateForTests().store.decodedCount(), 0);
    EXPECT_FALSE(
        std::filesystem::exists(window.session().liveLogForTests().pathFor(test::liveTime)));

    // The window still imports while the connection waits.
    const std::string path = dir.write("pass.kss", liveFrame(1));
    window.importPaths({QString::fromStdString(path)});
    EXPECT_EQ(rows(), 1);

    test::tcpClientCheck(window)->setChecked(false);
    EXPECT_EQ(test::live(window).client().state(), StateClosed);
    EXPECT_EQ(test::connectionLabel(window)->text(), "Closed");
}

}  // namespace
}  // namespace quernavil
