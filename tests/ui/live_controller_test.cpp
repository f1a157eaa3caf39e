/*
 * Runs the window's live client end to end against a loopback KISS server. Each test points the
 * session's configured remote host and port at that server, checks the TCP client box, and sends
 * frames. It then waits on the event loop until the store's decoded count rises, or until the
 * connection label changes, and checks the chart, the value boxes, the status line, the lamp and
 * the day's .kss log. The live log's clock is pinned so the log keeps one file name, and `NoSpace`
 * makes every append fail to drive the single message box.
 */
#include "live_controller.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <filesystem>

#include "field_grid.h"
#include "live_connection_state.h"
#include "live_fixtures.h"
#include "loopback_kiss_server.h"
#include "main_window.h"
#include "window_controls.h"

namespace quernavil {
namespace {

using namespace std::chrono;
using test::LoopbackKissServer;
using test::TempDir;

// Every test sets the live log's clock to this time, which is why each expected log path names the
// same file.
const auto sampleTime = test::liveTime;

// Reads the state lamp's background-role colour from its palette; the tests compare it with green,
// yellow, red and grey.
QColor lampColour(const MainWindow& window) {
    return test::stateLamp(window)->palette().color(test::stateLamp(window)->backgroundRole());
}

// Members are built before this body runs, so `server.port()` is already valid here and the config
// points at it before any test checks the client box.
struct LiveControllerTest : testing::Test {
    LiveControllerTest() {
        window.session().stateForTests().config.remoteHost = "127.0.0.1";
        window.session().stateForTests().config.remotePort = server.port();
        window.session().liveLogForTests().setClock([] { return sampleTime; });
    }

    // True only once the server has accepted a client and the window's client reports
    // StateConnected; either wait timing out gives false.
    bool connect() {
        test::tcpClientCheck(window)->setChecked(true);
        return server.waitForClient() && QTest::qWaitFor([&] {
                   return test::live(window).client().state() == StateConnected;
               });
    }
    // Compares with `>=` because frames sent together can push the count past `count` in one step.
    bool waitForDecoded(std::int32_t count) {
        return QTest::qWaitFor(
            [&] { return window.session().stateForTests().store.decodedCount() >= count; });
    }
    // The live log's notice, a real message box over the window while it is open.
    QMessageBox* liveLogBox() const { return window.findChild<QMessageBox*>(); }

    // Declaration order matters: `directory` is derived from `dir` and the window is built on
    // `directory`.
    TempDir dir;
    std::string directory = test::directoryOf(dir);
    MainWindow window{QString::fromStdString(directory)};
    LoopbackKissServer server;
};

TEST_F(LiveControllerTest, ArrivalShowsFieldOneAndIsLogged) {
    // Choosing field 12 first shows that an arrival switches the selection back to field 1.
    test::selector(window, 12)->click();  // another field chosen before
    ASSERT_EQ(window.session().stateForTests().selectedField, 12);
    ASSERT_TRUE(connect());

    const std::string frame = test::liveFrame(0);
    ASSERT_TRUE(server.send(frame));
    ASSERT_TRUE(waitForDecoded(1));

    EXPECT_EQ(window.session().stateForTests().selectedField, 1);
    EXPECT_EQ(test::chart(window)->rowCount(), 1);
    EXPECT_EQ(test::scrollBar(window)->maximum(), 1);
    EXPECT_EQ(test::recordCounter(window)->text(), "#1/1");  // as the last chart drawing left it
    EXPECT_EQ(test::valueBox(window, 1)->text(), "5.2");
    const std::string path = directory + "/2020-09-12_brimsok.kss";
    EXPECT_EQ(TempDir::read(path), test::textTimestampFrame() + frame);
    // The byte count is the received frame's size alone, without the timestamp frame written
    // before it.
    EXPECT_EQ(test::statusLine(window)->text().toStdString(),
              std::to_string(frame.size()) + " bytes has been added to " + path);
}

// Half a record left by a power cut is cut off before the first frame is
// appended, as the headless logger does: the next reader stays in step.
TEST_F(LiveControllerTest, HalfARecordLeftByAPowerCutIsCutBeforeAppending) {
    const std::string path = directory + "/2020-09-12_brimsok.kss";
    const std::string record = test::textTimestampFrame() + test::liveFrame(1);
    // The file holds one whole record followed by that record's first 40 bytes, so the expected
    // file below shows the partial tail dropped.
    dir.write("2020-09-12_brimsok.kss", record + record.substr(0, 40));
    ASSERT_TRUE(connect());
    ASSERT_TRUE(server.send(test::liveFrame(2)));
    ASSERT_TRUE(waitForDecoded(1));
    EXPECT_EQ(TempDir::read(path), record + test::textTimestampFrame() + test::liveFrame(2));
}

TEST_F(LiveControllerTest, StateShowsOnTicksAndClosedAtOnceOnUnchecking) {
    // A 10 ms interval makes the ticks, and so the label updates, come quickly enough for the
    // waits below.
    test::timer(window)->setInterval(10);
    const QString before = test::connectionLabel(window)->text();
    test::tcpClientCheck(window)->setChecked(true);
    // Checking the box does not touch the label; only a timer tick shows the attempt.
    EXPECT_EQ(test::connectionLabel(window)->text(), before);  // the next tick shows the attempt
    EXPECT_TRUE(test::timer(window)->isActive());

    ASSERT_TRUE(
        QTest::qWaitFor([&] { return test::connectionLabel(window)->text() == "Connected"; }));
    EXPECT_EQ(lampColour(window), QColor(0, 255, 0));

    server.closeClient();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return test::connectionLabel(window)->text() == "Peer is closing the connection"; }));
    EXPECT_EQ(lampColour(window), QColor(255, 255, 0));

    // Unchecking sets the label and lamp at once and stops the timer, with no tick needed.
    test::tcpClientCheck(window)->setChecked(false);
    EXPECT_EQ(test::connectionLabel(window)->text(), "Closed");
    EXPECT_EQ(lampColour(window), QColor(192, 192, 192));
    EXPECT_FALSE(test::timer(window)->isActive());
}

TEST_F(LiveControllerTest, RefusedConnectionShowsErrorInRed) {
    window.session().stateForTests().config.remotePort = LoopbackKissServer::refusedPort();
    test::timer(window)->setInterval(10);
    test::tcpClientCheck(window)->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::connectionLabel(window)->text() == "Error"; }));
    EXPECT_EQ(lampColour(window), QColor(255, 0, 0));
}

// Every append fails for want of space.
class NoSpace : public LiveFileOperations {
    // Only opening for append is overridden; it returns -1 with ENOSPC.
    FileCall<int> openForAppend(const char*) override { return {-1, ENOSPC}; }
};

TEST_F(LiveControllerTest, OneMessageBoxWhileFramesGoOnArriving) {
    NoSpace files;
    window.session().liveLogForTests().setFileOperations(&files);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(server.send(test::liveFrame(0)));
    ASSERT_TRUE(waitForDecoded(1));
    QMessageBox* box = liveLogBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Disk Not Ready");
    EXPECT_TRUE(box->isVisible());

    ASSERT_TRUE(server.send(test::liveFrame(1) + test::liveFrame(2)));
    // Decoding goes on while the box is open: three EM_MN rows are stored, and the status line
    // reports 0 bytes appended.
    ASSERT_TRUE(waitForDecoded(3));  // decoded while the box waits for OK
    EXPECT_EQ(liveLogBox(), box);
    EXPECT_EQ(window.session().stateForTests().store.rowCount(RecordType::EM_MN), 3);
    EXPECT_EQ(test::statusLine(window)->text().toStdString(),
              "0 bytes has been added to " + directory + "/2020-09-12_brimsok.kss");

    box->button(QMessageBox::Ok)->click();
    // After OK the box is gone, so the next failed append below raises a fresh one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return liveLogBox() == nullptr; }));
    ASSERT_TRUE(server.send(test::liveFrame(3)));
    ASSERT_TRUE(waitForDecoded(4));
    ASSERT_NE(liveLogBox(), nullptr);
    liveLogBox()->close();
}

TEST_F(LiveControllerTest, TheEndOfAnOutageIsToldInTheStatusLineAndTheOneBox) {
    NoSpace files;
    window.session().liveLogForTests().setFileOperations(&files);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(server.send(test::liveFrame(0) + test::liveFrame(1)));
    ASSERT_TRUE(waitForDecoded(2));
    QMessageBox* box = liveLogBox();
    ASSERT_NE(box, nullptr);

    // With the default file operations back, the next append succeeds and the outage is reported
    // once.
    window.session().liveLogForTests().setFileOperations(nullptr);  // the disk has room again
    ASSERT_TRUE(server.send(test::liveFrame(2)));
    ASSERT_TRUE(waitForDecoded(3));
    // Frames 0 and 1 were the two that failed to append.
    const std::string told = "live log writable again; 2 frames could not be logged";
    EXPECT_EQ(test::statusLine(window)->text().toStdString(),
              std::to_string(test::liveFrame(2).size()) + " bytes has been added to " + directory +
                  "/2020-09-12_brimsok.kss; " + told);
    EXPECT_EQ(liveLogBox(), box);  // the same box, not a second one
    EXPECT_EQ(box->text().toStdString(), told);
    box->close();
}

// Installed, the live log goes to the user's data folder, which is made when the
// client starts rather than at every start-up of the window.
TEST(LiveControllerPerUser, LogsIntoAFolderMadeWhenTheClientStarts) {
    TempDir dir;
    const std::string root = test::directoryOf(dir);
    const std::string logDirectory = root + "/data/quernavil";
    MainWindow window(ProgramPaths{FilePlacement::PerUser,
                                   QString::fromStdString(root + "/conf.ini"),
                                   QString::fromStdString(logDirectory),
                                   QString::fromStdString(root + "/Pictures/quernavil/")});
    LoopbackKissServer server;
    window.session().stateForTests().config.remoteHost = "127.0.0.1";
    window.session().stateForTests().config.remotePort = server.port();
    window.session().liveLogForTests().setClock([] { return sampleTime; });
    // The folder must not exist yet: only starting the client creates it.
    EXPECT_FALSE(std::filesystem::exists(logDirectory));

    test::tcpClientCheck(window)->setChecked(true);
    ASSERT_TRUE(server.waitForClient());
    ASSERT_TRUE(server.send(test::liveFrame(0)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.session().stateForTests().store.decodedCount() == 1; }));
    EXPECT_EQ(TempDir::read(logDirectory + "/2020-09-12_brimsok.kss"),
              test::textTimestampFrame() + test::liveFrame(0));
}

}  // namespace
}  // namespace quernavil
