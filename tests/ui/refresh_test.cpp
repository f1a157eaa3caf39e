// The staged refresh shows exactly what the literal one shows: the same imports
// run through an eager window and a staged one leave every widget in the same
// state at every event-processing point and at the end.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>

#include "log_view.h"
#include "trend_chart.h"
#include "window_fixture.h"
#include "window_refresh.h"

using namespace quernavil;
using namespace quernavil::test;

namespace {

QString numbers(const std::vector<double>& values) {
    QStringList out;
    for (double v : values) out << QString::number(v, 'g', 17);
    return out.join(',');
}

// Every widget the refresh writes, as text. A log that cannot be seen is read
// as it will show when its tab is opened.
QStringList snapshot(MainWindow& w) {
    if (!test::outputLog(w)->isVisible()) test::refresh(w).flushLog();
    QStringList s;
    for (int i = 0; i < fieldCount; ++i) {
        const QLineEdit* box = test::valueBox(w, i);
        s << QStringLiteral("field %1: %2 %3 [%4] %5 %6")
                 .arg(i)
                 .arg(test::selector(w, i)->text())
                 .arg(test::selector(w, i)->isChecked())
                 .arg(box->text())
                 .arg(WindowFixture::boxColour(box).name())
                 .arg(test::unitLabel(w, i)->text());
    }
    const QScrollBar* scroll = test::scrollBar(w);
    s << QStringLiteral("scroll %1..%2 at %3")
             .arg(scroll->minimum())
             .arg(scroll->maximum())
             .arg(scroll->value());
    s << "counter " + test::recordCounter(w)->text() << "status " + test::statusLine(w)->text()
      << "caption " + test::chartFrame(w)->title() << "address " + test::addressLabel(w)->text()
      << "selected " + QString::number(w.session().stateForTests().selectedField)
      << "bars " + QString::number(test::barsCheck(w)->isChecked())
      << "log " + test::outputLog(w)->toPlainText();
    const TrendChart& chart = *test::chart(w);
    QStringList labels;
    const auto axis = chart.axisLabels();
    for (auto it = axis.begin(); it != axis.end(); ++it) {
        labels << QString::number(it.key()) + "=" + it.value();
    }
    s << QStringLiteral("chart type %1 rows %2 legend %3 pen %4 auto %5 spacing %6")
             .arg(static_cast<int>(chart.type()))
             .arg(chart.rowCount())
             .arg(chart.legendText())
             .arg(chart.penWidth())
             .arg(chart.automaticSpacing())
             .arg(chart.tickSpacing())
      << "values " + numbers(chart.values()) << "times " + numbers(chart.times())
      << "labels " + labels.join(',');
    return s;
}

const char* const types[] = {"EM,MN",   "ER,MN",       "V1,RL",    "U2,RL",    "V1,MS",
                             "U2,MS",   "CU,L",        "CU,R_LOG", "A1,FLAGS", "A1,MAG",
                             "A1,GYRO", "A1,POSITION", "EM,MN",    "XX,YY"};

std::string mixedKissFile(int frames, long long start) {
    std::string file;
    for (int i = 0; i < frames; ++i) {
        const std::string text = recordText(types[i % std::size(types)], start + 20LL * i, i);
        file += textTimestampFrame() + dataFrame(text);
    }
    return file;
}

std::string mixedSatnogsFile(int lines, long long start) {
    std::string file;
    for (int i = lines - 1; i >= 0; --i) {
        const std::string text = recordText(types[(i * 5) % std::size(types)], start + 30LL * i, i);
        file += satnogsLine(ax25Frame(text, i % 2 ? "QX7ZB" : "QX7ZA")) + "\r\n";
    }
    return file;
}

// Runs the user's session on one window; returns what it showed at every
// event-processing point of the imports and after each step.
std::vector<QStringList> session(bool eager, const QStringList& firstImport,
                                 const QStringList& secondImport) {
    WindowFixture f;
    MainWindow& w = *f.window;
    test::refresh(w).setEager(eager);
    std::vector<QStringList> seen;
    w.setEventPointHook([&] { seen.push_back(snapshot(w)); });

    w.show();
    test::selector(w, 5)->click();
    seen.push_back(snapshot(w));
    w.importPaths(firstImport);
    seen.push_back(snapshot(w));
    test::barsCheck(w)->click();  // a line from now on
    test::selector(w, 40)->click();
    test::scrollBar(w)->setValue(7);
    test::tabs(w)->setCurrentIndex(2);  // the log in view
    seen.push_back(snapshot(w));
    w.importPaths(secondImport);
    seen.push_back(snapshot(w));
    return seen;
}

}  // namespace

TEST(WindowRefreshTest, StagedRefreshShowsWhatTheEagerOneShowsAtEveryPoint) {
    TempDir files;
    const QString a =
        QString::fromStdString(files.write("a.kss", mixedKissFile(140, midnight - 600)));
    const QString b =
        QString::fromStdString(files.write("b.kss", mixedKissFile(30, midnight + 9000)));
    const QString c =
        QString::fromStdString(files.write("c.csv", mixedSatnogsFile(250, midnight + 20000)));
    const QString d =
        QString::fromStdString(files.write("d.kss", mixedKissFile(90, midnight + 40000)));

    const auto eager = session(true, {b, a, c}, {d});
    const auto staged = session(false, {b, a, c}, {d});

    // Before each of the three KISS files, at lines 200, 100 and 0 of the SatNOGS
    // file, and after each of the session's four steps.
    ASSERT_EQ(eager.size(), 10u);
    ASSERT_EQ(staged.size(), eager.size());
    for (std::size_t point = 0; point < eager.size(); ++point) {
        ASSERT_EQ(staged[point].size(), eager[point].size());
        for (qsizetype line = 0; line < eager[point].size(); ++line) {
            EXPECT_EQ(staged[point][line].toStdString(), eager[point][line].toStdString())
                << "at point " << point;
        }
    }
    // The session reached the states it meant to compare.
    EXPECT_TRUE(eager[2].contains("status " + b));
    EXPECT_TRUE(eager[4].contains("status " + c));
    EXPECT_TRUE(eager.back().join('\n').contains("legend Solar Voltage pen 3"));
}

TEST(WindowRefreshTest, NothingStagedOutlivesABatch) {
    WindowFixture f;
    f.window->show();
    test::tabs(*f.window)->setCurrentIndex(2);
    {
        auto batch = f.window->refreshBatch();
        f.decodeMany("EM,MN", 3);
        EXPECT_EQ(test::chart(*f.window)->rowCount(), 0);  // still staged
        EXPECT_EQ(test::outputLog(*f.window)->toPlainText(), "");
    }
    EXPECT_EQ(test::chart(*f.window)->rowCount(), 3);
    EXPECT_EQ(test::outputLog(*f.window)->lineCount(), 4);  // three lines and the empty last one
    // Outside a batch every request is drawn at once.
    f.decode(recordText("EM,MN", midnight));
    EXPECT_EQ(test::chart(*f.window)->rowCount(), 4);
    EXPECT_EQ(test::outputLog(*f.window)->lineCount(), 5);
}

TEST(WindowRefreshTest, HiddenLogFillsWhenItsTabOpens) {
    WindowFixture f;
    f.window->show();
    f.decodeMany("EM,MN", 3);
    f.decode(recordText("EM,MN", midnight));
    EXPECT_EQ(test::outputLog(*f.window)->toPlainText(), "");  // on the first tab: waits
    test::tabs(*f.window)->setCurrentIndex(2);
    const QStringList lines = test::outputLog(*f.window)->toPlainText().split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0],
              "12.09.2020 01:00:00 | EM;MN;1599872400;1001;2001;3001;4001;5001;6001;7001");
    EXPECT_EQ(lines[3], "12.09.2020 | EM;MN;1599868800;1000;2000;3000;4000;5000;6000;7000");
    EXPECT_EQ(lines[4], "");
}

// The log keeps its newest lines only; lines that wait while it is hidden are cut
// the same way, so both paths show the same text, however the waiting lines fall
// into blocks. Texts may hold their own CR and LF.
TEST(WindowRefreshTest, LogKeepsItsNewestLinesOnBothPaths) {
    TelemetryStore store;
    auto showAfter = [&store](bool eager, std::size_t blockBytes) {
        TrendChart chart;
        LogView log;
        WindowRefresh refresh(chart, log, store, 5, blockBytes);
        refresh.setEager(eager);
        for (int i = 1; i <= 23; ++i) {
            std::string line = "line " + std::to_string(i);
            if (i % 7 == 0) line += "\rcarriage";
            if (i % 5 == 0) line += "\nfeed";
            refresh.appendLog(line + "\r\n");
        }
        refresh.flushLog();
        return log.toPlainText();
    };
    // Five lines and the empty one after them.
    const QString newest = QStringLiteral("feed\nline 21\ncarriage\nline 22\nline 23\n");
    EXPECT_EQ(showAfter(true, WindowRefresh::defaultPendingBlockBytes), newest);
    for (const std::size_t blockBytes : {WindowRefresh::defaultPendingBlockBytes, std::size_t{1},
                                         std::size_t{6}, std::size_t{9}}) {
        EXPECT_EQ(showAfter(false, blockBytes), newest) << blockBytes << "-byte blocks";
    }
}

// A new import's lines come into view while the user is at the log's end; a
// user who scrolled up keeps reading where they were.
TEST(WindowRefreshTest, LogFollowsItsEndUnlessTheUserScrolledUp) {
    WindowFixture f;
    f.window->show();
    test::tabs(*f.window)->setCurrentIndex(2);
    QScrollBar* scroll = test::outputLog(*f.window)->verticalScrollBar();
    f.decodeMany("EM,MN", 200);
    ASSERT_GT(scroll->maximum(), 0);
    EXPECT_EQ(scroll->value(), scroll->maximum());
    f.decodeMany("EM,MN", 200, midnight + 86400);  // a second import
    EXPECT_EQ(scroll->value(), scroll->maximum());

    scroll->setValue(10);
    f.decodeMany("EM,MN", 50, midnight + 2 * 86400);
    EXPECT_EQ(scroll->value(), 10);
    EXPECT_LT(scroll->value(), scroll->maximum());

    // Lines that waited behind another tab follow the same rule when it opens.
    scroll->setValue(scroll->maximum());
    test::tabs(*f.window)->setCurrentIndex(0);
    f.decodeMany("EM,MN", 50, midnight + 3 * 86400);
    test::tabs(*f.window)->setCurrentIndex(2);
    EXPECT_EQ(scroll->value(), scroll->maximum());
}

// Megabyte lines would fill memory and freeze the text box: each line shows its
// first bytes and a mark that says how many were left out, on both paths.
TEST(WindowRefreshTest, LongLinesAreShownCutWithAMark) {
    TelemetryStore store;
    const std::string huge(1 << 20, 'x');
    for (bool eager : {true, false}) {
        TrendChart chart;
        LogView log;
        WindowRefresh refresh(chart, log, store);
        refresh.setEager(eager);
        refresh.appendLog("short\r\n");
        refresh.appendLog("head|" + huge + "\r\nnext " + huge.substr(0, 10) + "\r\n");
        refresh.appendLog("tail\r\n");
        refresh.flushLog();
        const QStringList lines = log.toPlainText().split('\n');
        ASSERT_EQ(lines.size(), 5);
        EXPECT_EQ(lines[0], "short");
        const std::size_t kept = WindowRefresh::maxLogLineBytes;
        EXPECT_EQ(lines[1], "head|" + QString(static_cast<int>(kept) - 5, 'x') + " [... " +
                                QString::number((1 << 20) + 5 - kept) + " more bytes]");
        EXPECT_EQ(lines[2], "next xxxxxxxxxx");
        EXPECT_EQ(lines[3], "tail");
        EXPECT_LT(log.byteCount(), 1000u);
    }
}
