// The frames window offscreen: its table over the ledger, the filters, the
// search, the detail pane, the summary per source, and how it follows imports.
#include "frames_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include "session.h"
#include "window_fixture.h"

namespace quernavil {
namespace {

using test::ax25Frame;
using test::dataFrame;
using test::kissFrame;

constexpr std::string_view emLine = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";

struct FramesFixture : ::testing::Test {
    FramesFixture() { QStandardPaths::setTestModeEnabled(true); }

    // a.csv: a repeat and a frame too long; b.kss: the EM_MN record, a short frame.
    void importSample() {
        const std::string line =
            test::satnogsLine(ax25Frame("A1,MAG,1600000090,-21342,1203,40121"));
        const std::string csv =
            dir.write("a.csv", line + "\r\n" + line + "\r\n" +
                                   test::satnogsLine(ax25Frame(std::string(60, 'L'))) + "\r\n");
        const std::string kiss =
            dir.write("b.kss", dataFrame(emLine) + kissFrame(std::string(40, 's')));
        session.importFiles({csv, kiss}, false);
    }

    std::vector<std::string> column(int column) const {
        std::vector<std::string> out;
        auto* model = table()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            out.push_back(model->index(row, column).data().toString().toStdString());
        }
        return out;
    }

    QTableView* table() const { return window.findChild<QTableView*>("FrameTable"); }
    template <typename T>
    T* control(const char* name) const {
        return window.findChild<T*>(QLatin1String(name));
    }

    test::TempDir dir;
    test::RecordingView view;
    Session session{view};
    const FrameLedger& ledger = session.keepFrameLedger(false);
    FramesWindow window{ledger, session.store(), QString::fromStdString(dir.path("quernavil.ini"))};
};

TEST_F(FramesFixture, TableFiltersAndSummaryFollowTheLedger) {
    EXPECT_EQ(table()->model()->rowCount(), 0);
    importSample();
    window.refresh();
    EXPECT_EQ(column(FrameLedgerModel::Result),
              (std::vector<std::string>{"too-long", "repeat", "stored", "stored", "too-short"}));
    EXPECT_EQ(column(FrameLedgerModel::Source),
              (std::vector<std::string>{"a.csv", "a.csv", "a.csv", "b.kss", "b.kss"}));
    EXPECT_EQ(column(FrameLedgerModel::Detail),
              (std::vector<std::string>{"", "", "A1_MAG 1", "EM_MN 1", ""}));
    EXPECT_EQ(control<QPlainTextEdit>("SourceSummary")->toPlainText().toStdString(),
              dir.path("a.csv") +
                  ": 3 frames read, 1 stored, 0 partial; rejected: 1 too-long, 1 repeat; "
                  "0 duplicates\n" +
                  dir.path("b.kss") +
                  ": 2 frames read, 1 stored, 0 partial; rejected: 1 too-short; 0 duplicates");

    auto* result = control<QComboBox>("ResultFilter");
    auto* source = control<QComboBox>("SourceFilter");
    result->setCurrentText("stored");
    EXPECT_EQ(column(FrameLedgerModel::Number), (std::vector<std::string>{"3", "4"}));
    source->setCurrentIndex(2);  // b.kss
    EXPECT_EQ(column(FrameLedgerModel::Number), (std::vector<std::string>{"4"}));
    result->setCurrentIndex(0);
    EXPECT_EQ(column(FrameLedgerModel::Number), (std::vector<std::string>{"4", "5"}));

    // New frames that pass the filter join it as they come.
    session.importFiles({dir.path("b.kss")}, false);
    window.refresh();
    EXPECT_EQ(column(FrameLedgerModel::Number), (std::vector<std::string>{"4", "5", "6", "7"}));
}

// Text in any case, or hexadecimal bytes with or without blanks.
TEST_F(FramesFixture, SearchFindsTextAndHexBytes) {
    importSample();
    window.refresh();
    auto* search = control<QLineEdit>("FrameSearch");
    const struct {
        const char* search;
        std::vector<std::string> rows;
    } cases[] = {
        {"a1,mag", {"2", "3"}},
        {"86A2 40", {"1", "2", "3", "4"}},  // "CQ " as AX.25 bytes: every frame with a header
        {"4c4C4C", {"1"}},                  // "LLL"
        {"", {"1", "2", "3", "4", "5"}},
        {"no such", {}},
    };
    for (const auto& c : cases) {
        search->setText(QString::fromLatin1(c.search));
        QTRY_COMPARE(column(FrameLedgerModel::Number), c.rows);
    }
}

TEST_F(FramesFixture, DetailPaneShowsHexDumpCallSignsItemsAndRow) {
    importSample();
    window.refresh();
    table()->selectRow(3);  // the EM_MN frame
    const std::string detail = control<QPlainTextEdit>("FrameDetail")->toPlainText().toStdString();
    EXPECT_NE(detail.find("Frame 4 from " + dir.path("b.kss") + ", position 1"), std::string::npos);
    EXPECT_NE(detail.find("Result: stored EM_MN 1"), std::string::npos);
    EXPECT_NE(detail.find("Call signs: QX7ZB  -> CQ    "), std::string::npos);
    EXPECT_NE(detail.find("  2: 1600000000\n"), std::string::npos);
    EXPECT_NE(detail.find("Row 1 of EM_MN:"), std::string::npos);
    EXPECT_NE(detail.find("4.1 V"), std::string::npos) << detail;
    EXPECT_NE(
        detail.find("0000  86 A2 40 40 40 40 60 A2  B0 6E B4 84 40 61 03 F0  ..@@@@`..n..@a.."),
        std::string::npos)
        << detail;
}

// Its size is kept in the program's settings file, not in conf.ini; the first
// size and a remembered one too large for the screen (a smaller screen, a larger
// scale factor since) are bounded by 90% of it.
TEST_F(FramesFixture, KeepsItsSizeInTheSettingsFileWithinTheScreen) {
    const QSize room = QGuiApplication::primaryScreen()->availableSize();
    ASSERT_LT(room.width(), 1000 / 0.9);  // the offscreen screen is smaller than the first size
    EXPECT_EQ(window.size(), QSize(1000, 700).boundedTo(room * 9 / 10));

    const QString settings = QString::fromStdString(dir.path("quernavil.ini"));
    const QSize fits = room - QSize(20, 20);
    const QSize tooLarge = room * 2;
    for (const QSize& remembered : {fits, tooLarge}) {
        window.resize(remembered);
        window.close();
        FramesWindow again(ledger, session.store(), settings);
        EXPECT_EQ(again.size(), remembered == fits ? fits : tooLarge.boundedTo(room * 9 / 10));
    }
}

TEST(FramesWindowInMainWindow, ViewFramesOpensOneWindowThatFollowsImports) {
    QStandardPaths::setTestModeEnabled(true);
    test::WindowFixture f("MERGE_DUPLICATES=yes\r\n");
    ASSERT_TRUE(f.window->session().frameLedger());
    EXPECT_TRUE(f.window->session().frameLedger()->mergeDuplicates());
    auto* action = f.control<QAction>("MnuViewFrames");
    ASSERT_TRUE(action);
    EXPECT_EQ(action->text(), "Frames...");
    EXPECT_EQ(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_L));
    EXPECT_EQ(f.control<QMenu>("MnuView")->title(), "View");

    action->trigger();
    FramesWindow* frames = test::framesWindow(*f.window);
    ASSERT_TRUE(frames);
    action->trigger();
    EXPECT_EQ(test::framesWindow(*f.window), frames);

    const std::string kiss = f.dir.write("x.kss", dataFrame(emLine) + dataFrame(emLine));
    f.window->importPaths({QString::fromStdString(kiss)});
    auto* table = frames->findChild<QTableView*>("FrameTable");
    QTRY_COMPARE(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(1, FrameLedgerModel::Detail).data().toString(), "of 1");
}

}  // namespace
}  // namespace quernavil
