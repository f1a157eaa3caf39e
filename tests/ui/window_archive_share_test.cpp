// The main window's archive and sharing: File > "Add to Archive" stores what
// `archive import` stores, and live frames go to the archive and, once each,
// to a SIDS server, as conf.ini asks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <memory>

#include "command_process.h"
#include "live_connection_state.h"
#include "live_fixtures.h"
#include "loopback_kiss_server.h"
#include "main_window.h"
#include "sids_test_server.h"
#include "untrusted_certificate.h"
#include "window_controls.h"

namespace quernavil {
namespace {

using test::LoopbackKissServer;
using test::SidsTestServer;
using test::TempDir;

// Every row of every table, each as its columns quoted: two archives with the
// same rows give the same lists.
std::vector<std::string> archiveRows(const std::string& path) {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return {"cannot open " + path};
    }
    std::vector<std::string> tables;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", -1,
                       &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    for (const std::string& table : tables) {
        sqlite3_prepare_v2(db, ("SELECT * FROM \"" + table + "\"").c_str(), -1, &statement,
                           nullptr);
        std::vector<std::string> tableRows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            std::string row = table;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                row += '|';
                const auto* text = sqlite3_column_text(statement, c);
                row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
            }
            tableRows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        std::sort(tableRows.begin(), tableRows.end());
        rows.insert(rows.end(), tableRows.begin(), tableRows.end());
    }
    sqlite3_close(db);
    return rows;
}

// (source, call sign, position, received ms) of every reception, in arrival order.
std::vector<std::string> receptions(const std::string& path) {
    std::vector<std::string> rows;
    for (const std::string& row : archiveRows(path)) {
        if (row.rfind("receptions|", 0) == 0) rows.push_back(row);
    }
    return rows;
}

struct WindowArchiveShareTest : testing::Test {
    // conf.ini is read when the window is made.
    MainWindow& open(const std::string& conf) {
        dir.write("conf.ini", conf);
        window = std::make_unique<MainWindow>(QString::fromStdString(directory));
        return *window;
    }
    std::string log() const {
        test::refresh(*window).flushLog();
        return test::outputLog(*window)->toPlainText().toStdString();
    }
    std::string liveConf() const {
        return "TCP_SERVER=127.0.0.1\nTCP_PORT=" + std::to_string(kiss.port()) + "\n";
    }
    std::string stationConf(const std::string& url) const {
        return "SHARE_URL=" + url + "\nNORAD_ID=99999\nCALLSIGN=dl/qx7zb\n" +
               "LATITUDE=49.73145\nLONGITUDE=-8.95564\n";
    }
    bool connect() {
        test::tcpClientCheck(*window)->setChecked(true);
        return kiss.waitForClient() && QTest::qWaitFor([&] {
                   return test::live(*window).client().state() == StateConnected;
               });
    }
    bool waitForDecoded(std::int32_t count) {
        return QTest::qWaitFor(
            [&] { return window->session().stateForTests().store.decodedCount() >= count; });
    }

    TempDir dir;
    std::string directory = test::directoryOf(dir);
    LoopbackKissServer kiss;
    std::unique_ptr<MainWindow> window;
};

// The same files added by the window and imported by the command give the same
// rows: sources, positions, reception times, results, records and counts.
TEST_F(WindowArchiveShareTest, AddToArchiveStoresWhatArchiveImportStores) {
    const std::string kissFile = dir.write(
        "pass.kss", test::textTimestampFrame() + test::liveFrame(1) + test::liveFrame(2) +
                        test::textTimestampFrame("2020-09-12 14:05:00.000 UTC") +
                        test::liveFrame(1) +  // the same record again
                        test::dataFrame("ZZ;ZZ;1600000000;07") + test::kissFrame("noise"));
    const std::string csvFile = dir.write(
        "satnogs.csv", test::satnogsLine(test::ax25Frame("EM,MN,1600000005,1,2,3,4,5,6,7")) + "\n" +
                           test::satnogsLine(test::ax25Frame("EM,MN,1600000006,1")) + "\n");
    MainWindow& w = open("ARCHIVE=" + directory + "/window.sqlite\n");
    w.importPaths({QString::fromStdString(csvFile), QString::fromStdString(kissFile)});
    w.importPaths({QString::fromStdString(kissFile)});  // once in the list however often read
    ASSERT_EQ(w.filesRead().size(), 2u);

    test::control<QAction>(w, "MnuAddToArchive")->trigger();
    EXPECT_TRUE(w.addingToArchive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.addingToArchive(); }, 30000));
    const std::string summary = "Add to Archive: 7 frames read, 7 new receptions, 4 new records";
    EXPECT_NE(log().find(summary), std::string::npos) << log();
    EXPECT_EQ(test::statusLine(w)->text().toStdString().rfind(summary, 0), 0u);

    const test::ProcessResult import = test::quernavil(
        {"archive", "import", "--archive", directory + "/command.sqlite", kissFile, csvFile});
    ASSERT_EQ(import.exitCode, 0) << import.err;
    const std::vector<std::string> added = archiveRows(directory + "/window.sqlite");
    EXPECT_GT(added.size(), 7u);
    EXPECT_EQ(added, archiveRows(directory + "/command.sqlite"));

    // For a look by hand (under Xvfb, at scale 1 and 2): the File menu and the log.
    if (const QByteArray shots = qgetenv("QUERNAVIL_SHOTS_DIR"); !shots.isEmpty()) {
        const QString prefix = QString::fromUtf8(shots) + QStringLiteral("/i29-window-scale") +
                               QString::number(qRound(w.devicePixelRatioF()));
        w.show();
        test::tabs(w)->setCurrentIndex(2);
        test::refresh(w).flushLog();
        QTest::qWait(200);
        w.grab().save(prefix + QStringLiteral("-log.png"));
        auto* file = w.findChild<QMenu*>(QStringLiteral("MnuFile"));
        w.menuBar()->setActiveAction(file->menuAction());
        QTest::qWait(300);
        w.grab().save(prefix + QStringLiteral("-window-menu.png"));
        file->grab().save(prefix + QStringLiteral("-file-menu.png"));
        file->hide();
    }

    // Again: nothing new.
    test::control<QAction>(w, "MnuAddToArchive")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.addingToArchive(); }, 30000));
    EXPECT_NE(log().find("7 frames read, 0 new receptions, 0 new records"), std::string::npos);
}

TEST_F(WindowArchiveShareTest, AddToArchiveTellsWhatWentWrong) {
    MainWindow& w = open("ARCHIVE=" + directory + "/not-an-archive.txt\n");
    test::control<QAction>(w, "MnuAddToArchive")->trigger();
    EXPECT_NE(log().find("Add to Archive: no file has been read yet"), std::string::npos);

    dir.write("not-an-archive.txt", "a text file\n");
    w.importPaths({QString::fromStdString(dir.write("a.kss", test::liveFrame(1)))});
    test::control<QAction>(w, "MnuAddToArchive")->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.addingToArchive(); }, 30000));
    EXPECT_NE(
        log().find("Add to Archive: cannot open archive " + directory + "/not-an-archive.txt: "),
        std::string::npos)
        << log();
    EXPECT_EQ(TempDir::read(directory + "/not-an-archive.txt"), "a text file\n");
}

// Live frames reach the SIDS server once each, in order, with the station's
// settings, and the archive with the station's call sign.
TEST_F(WindowArchiveShareTest, LiveFramesAreSharedOnceAndArchived) {
    SidsTestServer sids;
    ASSERT_TRUE(sids.listen());
    MainWindow& w =
        open(liveConf() + stationConf(sids.url()) + "ARCHIVE=" + directory + "/live.sqlite\n");
    ASSERT_NE(w.liveShare(), nullptr) << log();
    ASSERT_TRUE(connect());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(kiss.send(test::liveFrame(i)));
    ASSERT_TRUE(waitForDecoded(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sids.requests.size() >= 3; }, 10000));
    QTest::qWait(300);
    ASSERT_EQ(sids.requests.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string body = sids.requests[i].body.toStdString();
        EXPECT_EQ(body.rfind("noradID=99999&source=DL%2FQX7ZB&timestamp=", 0), 0u) << body;
        const std::string ax25 = test::liveFrame(i).substr(2, test::liveFrame(i).size() - 3);
        EXPECT_NE(body.find("&frame=" + test::hexText(ax25) + "&"), std::string::npos) << body;
        EXPECT_NE(body.find("&longitude=8.95564W&latitude=49.73145N"), std::string::npos);
    }

    // Committed within a second or so, without being asked.
    ASSERT_NE(w.liveArchiveFeed(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.liveArchiveFeed()->committed() >= 3; }, 5000));
    const std::vector<std::string> rows = receptions(directory + "/live.sqlite");
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> all = archiveRows(directory + "/live.sqlite");
    const std::string source = "sources|1|127.0.0.1:" + std::to_string(kiss.port()) + "|DL/QX7ZB";
    EXPECT_NE(std::find(all.begin(), all.end(), source), all.end());
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& row) { return row.rfind("records|", 0) == 0; }),
              3);
}

// Sharing needs all four settings besides the URL; without one the window
// says which and shares nothing. A wrong value is named the same way.
TEST_F(WindowArchiveShareTest, AMissingOrWrongStationSettingIsToldAndNothingShared) {
    const struct {
        const char* drop;  // the line left out
        const char* add;
        const char* told;
    } cases[] = {
        {"NORAD_ID", "", "conf.ini lacks NORAD_ID, which sharing needs"},
        {"CALLSIGN", "", "conf.ini lacks CALLSIGN, which sharing needs"},
        {"LATITUDE", "", "conf.ini lacks LATITUDE, which sharing needs"},
        {"LONGITUDE", "", "conf.ini lacks LONGITUDE, which sharing needs"},
        {"LATITUDE", "LATITUDE=91\n", "LATITUDE takes degrees from -90 to 90"},
        {"NORAD_ID", "NORAD_ID=12a\n", "NORAD_ID takes the satellite's catalogue number"},
        {"SHARE_URL", "SHARE_URL=ftp://127.0.0.1/\n", "SHARE_URL is not an http:// or https://"},
    };
    for (const auto& c : cases) {
        std::string conf;
        for (const std::string& line :
             {std::string("SHARE_URL=http://127.0.0.1:9/sids"), std::string("NORAD_ID=99999"),
              std::string("CALLSIGN=X"), std::string("LATITUDE=1"), std::string("LONGITUDE=2")}) {
            if (line.rfind(c.drop, 0) != 0) conf += line + "\n";
        }
        MainWindow& w = open(conf + c.add);
        EXPECT_EQ(w.liveShare(), nullptr) << c.told;
        EXPECT_NE(log().find(std::string("quernavil: frames are not shared: ") + c.told),
                  std::string::npos)
            << log();
    }
    // Without a URL nothing is shared and nothing is said.
    MainWindow& w = open("NORAD_ID=99999\n");
    EXPECT_EQ(w.liveShare(), nullptr);
    EXPECT_EQ(log().find("shared"), std::string::npos);
}

// A server whose certificate the system does not trust is an error in the
// window's log; the frame stays queued.
TEST_F(WindowArchiveShareTest, AnUntrustedCertificateIsAnErrorInTheLog) {
    SidsTestServer sids(test::untrustedCertificatePem, test::untrustedKeyPem);
    ASSERT_TRUE(sids.listen());
    MainWindow& w = open(liveConf() + stationConf(sids.url()));
    ASSERT_NE(w.liveShare(), nullptr) << log();
    ASSERT_TRUE(connect());
    ASSERT_TRUE(kiss.send(test::liveFrame(0)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return log().find("certificate is not trusted") != std::string::npos; }, 15000))
        << log();
    EXPECT_TRUE(sids.requests.empty());
    EXPECT_EQ(w.liveShare()->journal().waiting(), 1u);
}

}  // namespace
}  // namespace quernavil
