// What the main window offers beyond its specified behaviour, each an opt-in:
// following the newest record while live, the first run's example day, the
// Connection dialog that edits conf.ini, the reason a connection failed, and
// where the added windows open.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <filesystem>

#include "live_connection_state.h"
#include "live_controller.h"
#include "live_fixtures.h"
#include "loopback_kiss_server.h"
#include "window_fixture.h"
#include "window_look.h"

namespace quernavil {
namespace {

using test::WindowFixture;

// EM_MN records whose solar voltage (field 1) and main voltage (field 2) count up.
std::string emFrame(int i) {
    return test::kissFrame(test::ax25Frame("EM,MN," + std::to_string(1600000000 + i) + ",4100," +
                                           std::to_string(5000 + i) + ",120,3,4,25,3300"));
}

struct FollowTest : testing::Test {
    FollowTest() {
        QStandardPaths::setTestModeEnabled(true);
        f.window->session().stateForTests().config.remoteHost = "127.0.0.1";
        f.window->session().stateForTests().config.remotePort = server.port();
        f.window->session().liveLogForTests().setClock([] { return test::liveTime; });
    }
    bool connectAndSend(int frames) {
        test::tcpClientCheck(*f.window)->setChecked(true);
        if (!server.waitForClient()) return false;
        for (int i = 0; i < frames; ++i) {
            if (!server.send(emFrame(i))) return false;
            const std::int32_t want = i + 1;
            if (!QTest::qWaitFor(
                    [&] { return f.window->session().store().decodedCount() >= want; })) {
                return false;
            }
        }
        return true;
    }
    WindowFixture f;
    test::LoopbackKissServer server;
};

// Off by default: the window shows field 1 and record 1 after each frame, as ever.
TEST_F(FollowTest, OffTheWindowShowsFieldOneAndRecordOne) {
    EXPECT_FALSE(f.window->followNewestRecord());
    test::selector(*f.window, 2)->click();
    ASSERT_TRUE(connectAndSend(3));
    EXPECT_EQ(f.window->session().stateForTests().selectedField, 1);
    EXPECT_EQ(test::scrollBar(*f.window)->value(), 1);
    EXPECT_EQ(test::valueBox(*f.window, 1)->text(), "5");  // record 1's solar voltage
}

// On, the newest record shows after each frame and the user's field stays chosen.
TEST_F(FollowTest, OnTheNewestRecordShowsAndTheChosenFieldStays) {
    auto* follow = f.control<QAction>("MnuFollowNewest");
    ASSERT_TRUE(follow->isCheckable());
    EXPECT_EQ(follow->text(), "Follow Newest Record");
    follow->trigger();
    ASSERT_TRUE(f.window->followNewestRecord());
    test::selector(*f.window, 2)->click();
    ASSERT_TRUE(connectAndSend(3));
    EXPECT_EQ(f.window->session().stateForTests().selectedField, 2);
    EXPECT_TRUE(test::selector(*f.window, 2)->isChecked());
    EXPECT_FALSE(test::selector(*f.window, 1)->isChecked());
    EXPECT_EQ(test::scrollBar(*f.window)->value(), 3);
    EXPECT_EQ(test::scrollBar(*f.window)->maximum(), 3);
    EXPECT_EQ(test::valueBox(*f.window, 1)->text(), "5.002");  // record 3's
    EXPECT_EQ(test::recordCounter(*f.window)->text(), "#3 / 3");

    // Remembered in the program's own settings, never in conf.ini.
    EXPECT_TRUE(QSettings(QString::fromStdString(f.dir.path("quernavil.ini")), QSettings::IniFormat)
                    .value("view/followNewestRecord")
                    .toBool());
    EXPECT_FALSE(std::filesystem::exists(f.dir.path("conf.ini")));
    WindowFixture next;
    next.window->setUiSettings(UiSettings(QString::fromStdString(f.dir.path("quernavil.ini"))));
    EXPECT_TRUE(next.window->followNewestRecord());
}

// Without conf.ini the lamp turns red as specified, and its tooltip and the
// Connection dialog say why.
TEST(WindowOptionsTest, ATcpClientWithoutServerSaysWhyItFailed) {
    WindowFixture f;
    test::tcpClientCheck(*f.window)->setChecked(true);
    const QString tip = test::stateLamp(*f.window)->toolTip();
    EXPECT_TRUE(tip.startsWith("TCP client state: No server to connect to: ")) << tip.toStdString();
    EXPECT_TRUE(tip.contains("conf.ini sets no TCP_SERVER and TCP_PORT")) << tip.toStdString();
    QTRY_COMPARE(test::connectionLabel(*f.window)->text(), QString("Error"));

    f.control<QAction>("MnuConnection")->trigger();
    auto* dialog = f.window->findChild<QDialog*>("ConnectionDialog");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->findChild<QLabel*>("ConnectionLastFailure")
                    ->text()
                    .contains("sets no TCP_SERVER and TCP_PORT"));
    dialog->close();
}

// The dialog writes only the two values; every other byte of the file stays.
TEST(WindowOptionsTest, ConnectionDialogKeepsEveryOtherByteOfConfIni) {
    const std::string before =
        "# the station's settings\r\nIMAGE_PATH=/tmp/Pics/\r\ntcp_server = old.example \r\n"
        "# TCP_PORT=1\r\nSCREENSHOT=NO\r\n\r\n";
    WindowFixture f(before);
    const std::filesystem::path conf = f.dir.path("conf.ini");
    std::filesystem::permissions(conf, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
    f.control<QAction>("MnuConnection")->trigger();
    auto* dialog = f.window->findChild<QDialog*>("ConnectionDialog");
    ASSERT_TRUE(dialog);
    auto* server = dialog->findChild<QLineEdit*>("ConnectionServer");
    auto* port = dialog->findChild<QLineEdit*>("ConnectionPort");
    auto* save = dialog->findChild<QPushButton*>("ConnectionSave");
    auto* problem = dialog->findChild<QLabel*>("ConnectionProblem");
    EXPECT_EQ(server->text(), "OLD.EXAMPLE");
    EXPECT_EQ(port->text(), "");

    // Refused values leave the file alone and say why.
    for (const auto& [host, number] :
         {std::pair("", "8001"), std::pair("kiss\nSCREENSHOT=YES", "8001"),
          std::pair("kiss.example", "70000")}) {
        server->setText(QString::fromLatin1(host));
        port->setText(QString::fromLatin1(number));
        save->click();
        EXPECT_FALSE(problem->isHidden()) << host << " " << number;
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(test::TempDir::read(conf.string()), before);
    }

    server->setText("kiss.example");
    port->setText("8001");
    save->click();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(test::TempDir::read(conf.string()),
              "# the station's settings\r\nIMAGE_PATH=/tmp/Pics/\r\ntcp_server = kiss.example \r\n"
              "# TCP_PORT=1\r\nSCREENSHOT=NO\r\n\r\nTCP_PORT=8001\r\n");
    EXPECT_EQ(std::filesystem::status(conf).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read);
    const AppConfig& config = f.window->session().stateForTests().config;
    EXPECT_EQ(config.remoteHost, "KISS.EXAMPLE");
    EXPECT_EQ(config.remotePort, 8001);
    EXPECT_EQ(config.imagePath, "/tmp/Pics/");
    // No temporary file is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(f.dir.path(""))) {
        ++files;
    }
    EXPECT_EQ(files, 1);  // conf.ini alone
}

// The new endpoint is the one the next check of "TCP client" connects to.
TEST(WindowOptionsTest, TheSavedServerIsTheOneTheClientConnectsTo) {
    QStandardPaths::setTestModeEnabled(true);
    WindowFixture f;
    test::LoopbackKissServer server;
    f.control<QAction>("MnuConnection")->trigger();
    auto* dialog = f.window->findChild<QDialog*>("ConnectionDialog");
    ASSERT_TRUE(dialog);
    dialog->findChild<QLineEdit*>("ConnectionServer")->setText("127.0.0.1");
    dialog->findChild<QLineEdit*>("ConnectionPort")->setText(QString::number(server.port()));
    dialog->findChild<QPushButton*>("ConnectionSave")->click();
    test::tcpClientCheck(*f.window)->setChecked(true);
    EXPECT_TRUE(server.waitForClient());
    QTRY_COMPARE(test::live(*f.window).client().state(), int(StateConnected));
    EXPECT_EQ(test::stateLamp(*f.window)->toolTip(), "TCP client state");
    test::tcpClientCheck(*f.window)->setChecked(false);
}

TEST(WindowOptionsTest, OpenExampleImportsTheExampleDay) {
    WindowFixture f;
    const QString example = exampleDayFile(QCoreApplication::applicationDirPath());
    ASSERT_FALSE(example.isEmpty());
    auto* action = f.control<QAction>("MnuOpenExample");
    EXPECT_EQ(action->text(), "Open Example");
    action->trigger();
    EXPECT_GT(f.window->session().store().decodedCount(), 100);
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(f.window->session().stateForTests().lastFilePath,
              QFile::encodeName(example).toStdString());
}

// Installed, beside a portable copy, or in a build tree's sources.
TEST(WindowOptionsTest, TheExampleDayIsLookedForWhereEachKindOfCopyKeepsIt) {
    test::TempDir dir;
    const std::string installed = dir.path("usr/share/doc/quernavil/examples");
    std::filesystem::create_directories(installed);
    std::filesystem::create_directories(dir.path("usr/bin"));
    const QStringList candidates =
        exampleDayCandidates(QString::fromStdString(dir.path("usr/bin")));
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates[0].toStdString(), installed + "/2020-09-12_brimsok.kss");
    EXPECT_EQ(candidates[1].toStdString(), dir.path("usr/bin/examples/2020-09-12_brimsok.kss"));
    dir.write("usr/share/doc/quernavil/examples/2020-09-12_brimsok.kss", "x");
    EXPECT_EQ(exampleDayFile(QString::fromStdString(dir.path("usr/bin"))), candidates[0]);
}

TEST(WindowOptionsTest, AddedWindowsOpenBesideTheMainWindowWhenTheScreenHasRoom) {
    const QRect screen(0, 0, 1920, 1200);
    const QSize frame(2, 30);
    const struct {
        QRect main;
        QSize wanted;
        QPoint position;
        QSize size;
    } cases[] = {
        // Room on the right.
        {{100, 100, 740, 830}, {1000, 700}, {848, 100}, {1000, 700}},
        // Only on the left.
        {{1100, 50, 740, 830}, {1000, 700}, {90, 50}, {1000, 700}},
        // Centred: narrowed to the roomier side.
        {{590, 185, 740, 830}, {1200, 800}, {1338, 185}, {580, 800}},
        // No usable room: as narrow as is of use, against the edge of the roomier side.
        {{400, 0, 1200, 830}, {1000, 700}, {0, 0}, {560, 700}},
        {{300, 0, 1200, 830}, {1000, 700}, {1358, 0}, {560, 700}},
        // Low on the screen: moved up so it stays on it.
        {{100, 900, 740, 300}, {1000, 700}, {848, 470}, {1000, 700}},
    };
    for (const auto& c : cases) {
        const WindowPlacement place = placementBeside(c.main, c.wanted, frame, 560, screen);
        EXPECT_EQ(place.position, c.position) << c.main.x();
        EXPECT_EQ(place.size, c.size) << c.main.x();
        const QRect outer(place.position, place.size + frame);
        EXPECT_TRUE(screen.contains(outer)) << c.main.x();
    }
}

}  // namespace
}  // namespace quernavil
