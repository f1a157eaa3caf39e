// The analysis window's alarm list: its order, a selection zooms to the alarm,
// acknowledgements kept in the archive across a restart, and a live red alarm
// in the title and as a desktop notification on a private session bus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

#include "analysis_window.h"
#include "archive.h"
#include "archive_alarms.h"
#include "archive_pyramid.h"
#include "archive_writer.h"
#include "desktop_notifier.h"
#include "live_fixtures.h"
#include "recording_view.h"
#include "scripted_dialogs.h"
#include "session.h"
#include "window_controls.h"

namespace quernavil {
namespace {

using test::TempDir;

constexpr double t0 = 1600000000;  // 2020-09-13 12:26:40 UTC
const int voltage = fieldOf(RecordType::EM_MN, 1);
const int gyro = fieldOf(RecordType::A1_GYRO, 1);

void addRow(TelemetryStore& store, RecordType type, double time, double value) {
    const int row = *store.appendRow(type);
    store.setColumn(type, row, 0, time);
    store.setColumn(type, row, 1, value);
}

struct AlarmFixture {
    explicit AlarmFixture(const std::string& limits) {
        dir.write("limits.txt", limits);
        pinLiveLog();
    }
    void pinLiveLog() { test::pinLiveLog(session); }
    void open(const QString& archivePath = {}) {
        window = std::make_unique<AnalysisWindow>(
            session, QString::fromStdString(dir.path("windows.ini")), &dialogs);
        window->setClock([] { return t0 + 3600; });
        window->resize(1200, 800);
        window->show();
        if (!archivePath.isEmpty()) window->setArchivePath(archivePath);
        window->loadLimits(QString::fromStdString(dir.path("limits.txt")));
        QTRY_VERIFY(!window->alarmsPending());
    }
    QTreeWidget* list() const { return test::alarmList(*window); }
    // "field start end acknowledged" of each row, in the list's order.
    QStringList rows() const {
        QStringList out;
        for (int i = 0; i < list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list()->topLevelItem(i);
            out << QStringList{item->text(0), item->text(1).section(' ', 0, 0),
                               item->text(2).mid(11), item->text(7)}
                       .join('|');
        }
        return out;
    }
    void acknowledgeRow(int row, std::optional<QString> comment) {
        list()->setCurrentItem(list()->topLevelItem(row));
        dialogs.nextText = std::move(comment);
        QTest::mouseClick(test::acknowledgeButton(*window), Qt::LeftButton);
    }

    TempDir dir;
    test::RecordingView view;
    Session session{view, dir.path("")};
    TelemetryStore& store = session.stateForTests().store;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<AnalysisWindow> window;
};

TEST(AnalysisAlarms, OpenOnesFirstRedBeforeYellowThenNewestFirstAndASelectionZoomsToIt) {
    // Voltage: yellow above 5, red above 8; gyro: red above 8.
    AlarmFixture f("EM_MN.1 = -, -, 5, 8\nA1_GYRO.1 = -, -, -, 8\n");
    for (const auto& [time, value] : std::vector<std::pair<double, double>>{
             {0, 4},
             {10, 6},
             {20, 4},  // a yellow alarm, cleared
             {30, 9},
             {40, 9},
             {50, 4},     // a red one, cleared
             {60, 6}}) {  // a yellow one, open (newer than the gyro's)
        addRow(f.store, RecordType::EM_MN, t0 + time, value);
    }
    addRow(f.store, RecordType::A1_GYRO, t0 + 5, 9);  // red, open
    f.open();

    EXPECT_EQ(f.rows(),
              (QStringList{"red, open|A1_GYRO.1|12:26:45|", "yellow, open|EM_MN.1|12:27:40|",
                           "red|EM_MN.1|12:27:10|", "yellow|EM_MN.1|12:26:50|"}));

    // The cleared red alarm, 12:27:10 to 12:27:20: its field is shown and the
    // plot spans the run with a margin either side.
    f.list()->setCurrentItem(f.list()->topLevelItem(2));
    const QCPRange range = test::plot(*f.window)->timeRange();
    EXPECT_DOUBLE_EQ(range.lower, t0 + 30 - 60);
    EXPECT_DOUBLE_EQ(range.upper, t0 + 40 + 60);
    EXPECT_EQ(f.window->checkedFields(), std::vector<int>{voltage});

    // Without an archive the acknowledgement holds for the session; a
    // cancelled one changes nothing.
    f.acknowledgeRow(3, std::nullopt);
    f.acknowledgeRow(3, QStringLiteral("  battery test  "));
    ASSERT_EQ(f.dialogs.textsAsked.size(), 2u);
    EXPECT_TRUE(f.dialogs.textsAsked[0].contains(
        "yellow alarm of Main: Voltage from 2020-09-13 12:26:50 UTC"))
        << f.dialogs.textsAsked[0].toStdString();
    ASSERT_EQ(f.rows().size(), 4) << f.rows().join('\n').toStdString();
    ASSERT_EQ(f.rows().size(), 4) << f.rows().join(QLatin1Char(10)).toStdString();
    EXPECT_EQ(f.rows()[2].section('|', 3), "");
    EXPECT_EQ(f.rows()[3].section('|', 3), loginName() + ", 2020-09-13 13:26:40 UTC: battery test");
    EXPECT_TRUE(f.list()->topLevelItem(3)->font(0).italic());
    EXPECT_FALSE(f.list()->topLevelItem(2)->font(0).italic());
    // More rows: the list follows, and the acknowledgement stays with its alarm.
    addRow(f.store, RecordType::EM_MN, t0 + 70, 9);  // the open yellow alarm turns red
    f.window->refreshNow();
    ASSERT_EQ(f.rows().size(), 4) << f.rows().join('\n').toStdString();
    ASSERT_EQ(f.rows().size(), 4) << f.rows().join(QLatin1Char(10)).toStdString();
    EXPECT_EQ(f.rows()[0].section('|', 0, 2), "red, open|EM_MN.1|12:27:40");
    EXPECT_EQ(f.rows()[3].section('|', 3).section(':', -1), " battery test");
}

// An archive of gyro records: two runs beyond the red limit of 8.
std::string gyroArchive(const TempDir& dir) {
    const std::string path = dir.path("mission.sqlite");
    std::string error;
    auto archive = Archive::open(path, Archive::Access::Write, error);
    EXPECT_TRUE(archive) << error;
    ArchiveWriter writer(*archive);
    const double values[] = {5, 9, 9, 5, 5, 10, 5};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const std::string text = "A1,GYRO," + std::to_string(i);
        ArchiveReception reception;
        reception.source = "mission.kss";
        reception.position = i;
        reception.result = "stored";
        reception.frame = text;
        reception.length = text.size();
        reception.type = RecordType::A1_GYRO;
        reception.time = t0 + 10.0 * static_cast<double>(i);
        reception.values = {values[i], 0, 0};
        reception.valueCount = 3;
        reception.text = text;
        EXPECT_TRUE(writer.add(reception)) << writer.error();
    }
    EXPECT_TRUE(writer.commit()) << writer.error();
    return path;
}

TEST(AnalysisAlarms, AnAcknowledgementIsKeptInTheArchiveAndShownAfterAStart) {
    TempDir archiveDir;
    const QString path = QString::fromStdString(gyroArchive(archiveDir));
    {
        AlarmFixture f("A1_GYRO.1 = -, -, -, 8\n");
        f.open(path);
        ASSERT_EQ(f.window->source(), AnalysisWindow::Source::Archive);
        ASSERT_EQ(f.rows(), (QStringList{"red|A1_GYRO.1|12:27:30|", "red|A1_GYRO.1|12:26:50|"}));
        f.acknowledgeRow(1, QStringLiteral("gyro heater on"));
        std::string error;
        auto archive = Archive::open(path.toStdString(), Archive::Access::Read, error);
        ASSERT_TRUE(archive) << error;
        const auto kept = readAcknowledgements(*archive, error);
        ASSERT_TRUE(kept) << error;
        ASSERT_EQ(kept->size(), 1u);
        EXPECT_EQ(kept->front().field, gyro);
        EXPECT_EQ(kept->front().start, t0 + 10);
        EXPECT_EQ(kept->front().who, loginName().toStdString());
        EXPECT_EQ(kept->front().comment, "gyro heater on");
    }
    AlarmFixture again("A1_GYRO.1 = -, -, -, 8\n");
    again.open(path);
    EXPECT_EQ(again.rows(), (QStringList{"red|A1_GYRO.1|12:27:30|",
                                         "red|A1_GYRO.1|12:26:50|" + loginName() +
                                             ", 2020-09-13 13:26:40 UTC: gyro heater on"}));
    EXPECT_TRUE(again.list()->topLevelItem(1)->toolTip(3).contains("gyro heater on"));
}

// A session bus of the test's own, or nothing where no dbus-daemon is installed.
struct PrivateBus {
    PrivateBus() {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty()) return;
        daemon.start(program, {"--session", "--nofork", "--print-address=1"});
        if (!daemon.waitForStarted(5000)) return;
        for (int i = 0; i < 50 && !daemon.canReadLine(); ++i) daemon.waitForReadyRead(100);
        address = QString::fromLatin1(daemon.readLine()).trimmed();
    }
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    QProcess daemon;
    QString address;
};

// A notification server that writes down every Notify call's summary and body.
class FakeNotificationServer : public QDBusVirtualObject {
  public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Notify") || message.arguments().size() != 8)
            return false;
        calls << message.arguments()[3].toString() + " | " + message.arguments()[4].toString();
        connection.send(message.createReply(QVariant::fromValue(static_cast<uint>(calls.size()))));
        return true;
    }
    QStringList calls;
};

TEST(AnalysisAlarms, ALiveRedAlarmIsInTheTitleUntilAcknowledgedAndIsNotifiedOnce) {
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "no dbus-daemon here: the notification is not tested";
    // The window's notifier reaches the session bus at its first notification.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address.toLatin1());
    QDBusConnection server = QDBusConnection::connectToBus(bus.address, "fake-notifications");
    ASSERT_TRUE(server.isConnected());
    FakeNotificationServer fake;
    ASSERT_TRUE(server.registerVirtualObject("/org/freedesktop/Notifications", &fake));
    ASSERT_TRUE(server.registerService("org.freedesktop.Notifications"));

    AlarmFixture f("EM_MN.1 = -, -, -, 3.9\n");  // a frame's 4.1 V is beyond it
    // Records read from a file before are history: listed, never raised.
    addRow(f.store, RecordType::EM_MN, t0 - 100, 5);
    f.open();
    const QString title = QStringLiteral("Analysis - QUERNAVIL Telemetry Decoder");
    EXPECT_EQ(f.window->windowTitle().toStdString(), title.toStdString());

    f.session.receive(test::liveFrame(0));
    QTRY_COMPARE(f.window->windowTitle(), title + " - 1 red alarm");
    QTRY_COMPARE(fake.calls.size(), 1);
    EXPECT_EQ(fake.calls[0].toStdString(),
              "Red alarm: Main power management subsystem: Voltage | EM_MN.1 4.1 above the "
              "limit 3.9 at 2020-09-13 12:26:40 UTC");
    // The same run goes on: no second notification.
    f.session.receive(test::liveFrame(1));
    f.window->refreshNow();
    QTest::qWait(200);
    EXPECT_EQ(fake.calls.size(), 1);

    // The list shows the live alarm open at the top; acknowledged, the title is plain.
    ASSERT_EQ(f.rows().size(), 1);  // the older record joined the same run
    EXPECT_EQ(f.rows()[0], "red, open|EM_MN.1|12:25:00|");
    f.acknowledgeRow(0, QStringLiteral("seen"));
    EXPECT_EQ(f.window->windowTitle().toStdString(), title.toStdString());

    // Rows of an import after it raise nothing, however red.
    addRow(f.store, RecordType::EM_MN, t0 + 50, 1);
    addRow(f.store, RecordType::EM_MN, t0 + 60, 5);
    f.window->rowsAppended();
    QTest::qWait(200);
    EXPECT_EQ(f.window->windowTitle().toStdString(), title.toStdString());
    EXPECT_EQ(fake.calls.size(), 1);
}

TEST(DesktopNotifier, NeitherWaitsNorBreaksWithoutAServer) {
    PrivateBus bus;
    if (bus.address.isEmpty()) GTEST_SKIP() << "no dbus-daemon here";
    for (const QString& address : {bus.address, QStringLiteral("unix:path=/nonexistent/bus")}) {
        DesktopNotifier notifier(address);
        notifier.notify(QStringLiteral("summary"), QStringLiteral("body"));
        QTRY_COMPARE(notifier.failed(), 1);
        EXPECT_EQ(notifier.answered(), 0);
    }
}

}  // namespace
}  // namespace quernavil
