// The frames window offscreen: its table over the ledger, the filters, the
// search, the detail pane, the summary per source, and how it follows imports.
#include "frames_window.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

#include "frame_tsv.h"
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
        session.importFiles({csv, kiss}, LineEnds::AsTheyAre);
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
    const FrameLedger& ledger = session.keepFrameLedger(Session::Merging::Off);
    FramesWindow window{session, QString::fromStdString(dir.path("quernavil.ini"))};
};

TEST_F(FramesFixture, TableFiltersAndSummaryFollowTheLedger) {
    EXPECT_EQ(table()->model()->rowCount(), 0);
    importSample();
    window.refresh();
    EXPECT_EQ(column(FrameLedgerModel::Result),
              (std::vector<std::string>{"too-long", "repeat", "stored", "stored", "too-short"}));
    EXPECT_EQ(column(FrameLedgerModel::Source),
              (std::vector<std::string>{"a.csv", "a.csv", "a.csv", "b.kss", "b.kss"}));
    // Each rejected frame says why.
    EXPECT_EQ(column(FrameLedgerModel::Detail),
              (std::vector<std::string>{"91 bytes: more than this source takes",
                                        "the same line as the one before it", "A1_MAG 1", "EM_MN 1",
                                        "40 bytes: too short to carry telemetry"}));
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
    session.importFiles({dir.path("b.kss")}, LineEnds::AsTheyAre);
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
        // The texts the table shows: a record type as the Detail column names
        // it, a result, a reason, a file name, a reception time.
        {"A1_MAG", {"3"}},
        {"too-short", {"5"}},
        {"more than this source", {"1"}},
        {"b.kss", {"4", "5"}},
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

// Every column sorts, both ways, ties in the ledger's order; a third click on
// the header returns to the ledger's order. The selection stays on its frame.
TEST_F(FramesFixture, SortsByEveryColumnAndKeepsTheSelection) {
    QAbstractItemModelTester tester(table()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    importSample();
    window.refresh();
    const struct {
        int column;
        Qt::SortOrder order;
        std::vector<std::string> rows;
    } cases[] = {
        {FrameLedgerModel::Number, Qt::DescendingOrder, {"5", "4", "3", "2", "1"}},
        {FrameLedgerModel::Source, Qt::DescendingOrder, {"4", "5", "1", "2", "3"}},
        {FrameLedgerModel::Position, Qt::AscendingOrder, {"3", "4", "2", "1", "5"}},
        {FrameLedgerModel::Length, Qt::AscendingOrder, {"5", "2", "3", "4", "1"}},
        {FrameLedgerModel::Result, Qt::AscendingOrder, {"2", "3", "4", "1", "5"}},
        {FrameLedgerModel::Result, Qt::DescendingOrder, {"5", "1", "3", "4", "2"}},
        // Rows by type, then the rejections by reason.
        {FrameLedgerModel::Detail, Qt::AscendingOrder, {"3", "4", "2", "1", "5"}},
        {FrameLedgerModel::Hex, Qt::AscendingOrder, {"5", "2", "3", "4", "1"}},
        {FrameLedgerModel::Received, Qt::AscendingOrder, {"4", "5", "1", "2", "3"}},
    };
    table()->selectRow(2);  // frame 3
    for (const auto& c : cases) {
        table()->horizontalHeader()->setSortIndicator(c.column, c.order);
        EXPECT_EQ(column(FrameLedgerModel::Number), c.rows) << c.column;
        const QModelIndexList selected = table()->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1);
        EXPECT_EQ(selected[0].data().toString(), "3");
    }
    table()->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    EXPECT_EQ(column(FrameLedgerModel::Number),
              (std::vector<std::string>{"1", "2", "3", "4", "5"}));

    // Sorted and filtered, new frames take their places.
    table()->horizontalHeader()->setSortIndicator(FrameLedgerModel::Result, Qt::AscendingOrder);
    control<QComboBox>("ResultFilter")->setCurrentText("Rejected");
    EXPECT_EQ(column(FrameLedgerModel::Number), (std::vector<std::string>{"2", "1", "5"}));
    session.importFiles({dir.path("a.csv"), dir.path("b.kss")}, LineEnds::AsTheyAre);
    window.refresh();
    EXPECT_EQ(column(FrameLedgerModel::Number),
              (std::vector<std::string>{"2", "7", "1", "6", "5", "10"}));
}

// The bytes compare as unsigned, a frame before any longer one it begins, and
// equal frames keep the ledger's order both ways: checked against a plain
// comparison over frames made to share long beginnings.
TEST(FrameLedgerModelTest, SortsByBytesAsAPlainComparisonWould) {
    FrameLedger ledger;
    std::uint32_t seed = 7;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    const char alphabet[] = {'\0', '\x01', 'a', '\xFF'};
    for (int i = 0; i < 3000; ++i) {
        std::string bytes(40, 'Q');  // a shared beginning, as the addresses are
        bytes.resize(next() % 60);
        for (std::size_t b = 30; b < bytes.size(); ++b) bytes[b] = alphabet[next() % 4];
        ledger.framePassedOver({"s", static_cast<std::uint64_t>(i), {}}, bytes,
                               PassedOver::TooShort);
    }
    FrameLedgerModel model(ledger);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        std::vector<std::size_t> expected(ledger.size());
        for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = i;
        std::stable_sort(expected.begin(), expected.end(), [&](std::size_t a, std::size_t b) {
            return order == Qt::AscendingOrder ? ledger.bytes(a) < ledger.bytes(b)
                                               : ledger.bytes(a) > ledger.bytes(b);
        });
        model.sort(FrameLedgerModel::Hex, order);
        std::vector<std::size_t> got;
        for (int row = 0; row < model.rowCount(); ++row) got.push_back(model.frameIndex(row));
        EXPECT_EQ(got, expected) << order;
    }
}

// Ctrl+C and the context menu copy the selected rows as the frames command
// writes them, in the table's order, with the reasons shown.
TEST_F(FramesFixture, CopiesSelectedRowsAsTheFramesCommandWritesThem) {
    importSample();
    window.refresh();
    window.show();
    table()->selectRow(4);
    table()->selectionModel()->select(table()->model()->index(2, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table()->setFocus();
    QApplication::clipboard()->clear();
    QTest::keyClick(table(), Qt::Key_C, Qt::ControlModifier);
    std::string expected(frameTsvHeader);
    appendFrameTsv(expected, ledger.frame(2));
    appendFrameTsv(expected, ledger.frame(4), "40 bytes: too short to carry telemetry");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), expected);
    EXPECT_NE(expected.find("\tstored\tA1_MAG 1\t"), std::string::npos);

    QStringList menu;
    for (const QAction* action : table()->actions()) menu << action->text();
    EXPECT_EQ(menu, QStringList({"Copy Rows", "Select All"}));
    EXPECT_EQ(table()->contextMenuPolicy(), Qt::ActionsContextMenu);
    QApplication::clipboard()->clear();
    table()->actions()[1]->trigger();
    table()->actions()[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().count('\n'), 6);  // the header and five rows
}

// With no frame, or none that passes, the table says so; the count says how many pass.
TEST_F(FramesFixture, SaysWhenNothingIsShownAndHowManyFramesPass) {
    window.show();
    auto* note = control<QLabel>("EmptyTableNote");
    auto* count = control<QLabel>("FrameCount");
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().startsWith("No frames read yet")) << note->text().toStdString();
    importSample();
    window.refresh();
    EXPECT_FALSE(note->isVisible());
    EXPECT_EQ(count->text(), "5 frames");
    control<QLineEdit>("FrameSearch")->setText("no such text");
    QTRY_VERIFY(note->isVisible());
    EXPECT_EQ(note->text(), "No frame matches the result, source and search chosen.");
    EXPECT_EQ(count->text(), "0 of 5 frames");
    control<QLineEdit>("FrameSearch")->clear();
    control<QComboBox>("ResultFilter")->setCurrentText("Rejected");
    QTRY_COMPARE(column(FrameLedgerModel::Number), (std::vector<std::string>{"1", "2", "5"}));
    EXPECT_EQ(count->text(), "3 of 5 frames");
    EXPECT_FALSE(note->isVisible());
}

// Scrolled to the end, the table shows new frames as they come; scrolled
// elsewhere, it stays where the user left it.
TEST_F(FramesFixture, FollowsTheEndOnlyWhileScrolledToIt) {
    std::string kiss;
    for (int i = 0; i < 200; ++i) kiss += dataFrame(emLine);
    const std::string path = dir.write("many.kss", kiss);
    session.importFiles({path}, LineEnds::AsTheyAre);
    window.show();
    window.refresh();
    QScrollBar* bar = table()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    table()->scrollToBottom();
    session.importFiles({path}, LineEnds::AsTheyAre);
    window.refresh();
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10);
    session.importFiles({path}, LineEnds::AsTheyAre);
    window.refresh();
    EXPECT_EQ(bar->value(), 10);
}

// Identical frames one after another name the first of them; call-sign bytes
// that no font shows are written as \xNN.
TEST_F(FramesFixture, RepeatedFramesAndUnprintableCallSignsAreShownPlainly) {
    std::string junk = test::ax25Frame(emLine);
    junk[7] = '\x02';  // halves to \x01
    junk[8] = '\xFE';  // halves to \x7F
    session.importFiles({dir.write("r.kss", dataFrame(emLine) + dataFrame(emLine) +
                                                dataFrame(emLine) + kissFrame(junk))},
                        LineEnds::AsTheyAre);
    window.refresh();
    EXPECT_EQ(column(FrameLedgerModel::Detail),
              (std::vector<std::string>{"EM_MN 1", "EM_MN 2; same bytes as n 1",
                                        "EM_MN 3; same bytes as n 1", "EM_MN 4"}));
    table()->selectRow(2);
    std::string detail = control<QPlainTextEdit>("FrameDetail")->toPlainText().toStdString();
    EXPECT_NE(detail.find("The same bytes as frame 1"), std::string::npos) << detail;
    table()->selectRow(3);
    detail = control<QPlainTextEdit>("FrameDetail")->toPlainText().toStdString();
    EXPECT_NE(detail.find("Call signs: \\x01\\x7F7ZB  -> CQ"), std::string::npos) << detail;
}

// The columns fit their texts, so all but the frame's bytes fit the window's first width.
TEST_F(FramesFixture, ColumnsFitTheirContentsWithinTheWindow) {
    importSample();
    window.refresh();
    window.show();
    const QHeaderView* header = table()->horizontalHeader();
    const int resultRight = header->sectionPosition(FrameLedgerModel::Result) +
                            header->sectionSize(FrameLedgerModel::Result);
    EXPECT_LE(resultRight, table()->viewport()->width());
    const QFontMetrics metrics(table()->font());
    for (const int c : {FrameLedgerModel::Received, FrameLedgerModel::Result}) {
        for (int row = 0; row < table()->model()->rowCount(); ++row) {
            EXPECT_LE(metrics.horizontalAdvance(table()->model()->index(row, c).data().toString()),
                      header->sectionSize(c));
        }
    }
    EXPECT_LT(header->sectionSize(FrameLedgerModel::Number), 100);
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
        FramesWindow again(session, settings);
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
    EXPECT_EQ(f.control<QMenu>("MnuView")->title(), "&View");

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
