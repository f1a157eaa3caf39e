// The Output tab's log view: the text it holds, and what the user selects and
// copies from the lines in view.
#include "log_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>

#include "window_look.h"

using namespace quernavil;

namespace {

// A shown view of the fixed font, of a size that holds some ten lines.
struct ShownLog {
    LogView view;
    ShownLog() {
        view.setFont(fixedFont());
        view.resize(400, 160);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // The point in the viewport at the middle of `column` of the `row`-th line in view.
    QPoint at(int row, int column) const {
        const QFontMetricsF metrics(view.font());
        const double top = view.verticalScrollBar()->value() == 0 ? 4 : 0;
        return QPoint(
            static_cast<int>(4 + (column + 0.5) * metrics.horizontalAdvance('x')),
            static_cast<int>(top + (row + 0.5) * std::ceil(metrics.ascent() + metrics.descent())));
    }
    void drag(QPoint from, QPoint to) {
        QWidget* viewport = view.viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, from);
        QTest::mouseMove(viewport, to);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
    }
};

}  // namespace

// CR LF, a lone CR and a lone LF each end a line, also when a text ends within
// a line and the next goes on with it; bytes above 127 show as Latin-1.
TEST(LogViewTest, HoldsTextAsATextBoxReadsItAndKeepsItsNewestLines) {
    LogView view;
    view.appendText("one\r\ntwo\rthree\nfo");
    view.appendText("ur \xe9\r\n\r\n");
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("one\ntwo\nthree\nfour \u00e9\n\n"));
    EXPECT_EQ(view.lineCount(), 6);

    view.setMaximumLineCount(3);
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("four \u00e9\n\n"));
    view.appendText("five\r\n");
    EXPECT_EQ(view.toPlainText(), "\nfive\n");
    EXPECT_EQ(view.byteCount(), 4u);
}

TEST(LogViewTest, DragSelectsAcrossLinesAndCopyPutsItOnTheClipboard) {
    ShownLog log;
    log.view.appendText("alpha beta\r\ngamma delta\r\nepsilon\r\n");
    log.drag(log.at(0, 6), log.at(2, 3));
    EXPECT_EQ(log.view.selectedText(), "beta\ngamma delta\neps");

    QTest::keyClick(&log.view, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "beta\ngamma delta\neps");

    // Shift extends the selection from where it began.
    QTest::mouseClick(log.view.viewport(), Qt::LeftButton, Qt::ShiftModifier, log.at(1, 5));
    EXPECT_EQ(log.view.selectedText(), "beta\ngamma");

    QTest::mouseDClick(log.view.viewport(), Qt::LeftButton, {}, log.at(1, 8));
    EXPECT_EQ(log.view.selectedText(), "delta");

    QTest::keyClick(&log.view, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(log.view.selectedText(), log.view.toPlainText());
}

// New lines keep coming while the user reads: the selection stays on its text
// and the view keeps its place; the lines the user selected may go as the oldest.
TEST(LogViewTest, SelectionStaysOnItsTextWhileLinesComeAndGo) {
    ShownLog log;
    log.view.setMaximumLineCount(50);
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "line " + std::to_string(i) + "\r\n";
    log.view.appendText(lines);
    QScrollBar* scroll = log.view.verticalScrollBar();
    scroll->setValue(20);
    log.drag(log.at(0, 0), log.at(1, 4));
    EXPECT_EQ(log.view.selectedText(), "line 20\nline");

    log.view.appendText("line 40\r\nline 41\r\n");
    EXPECT_EQ(scroll->value(), 20);
    EXPECT_EQ(log.view.selectedText(), "line 20\nline");

    std::string more;
    for (int i = 42; i < 70; ++i) more += "line " + std::to_string(i) + "\r\n";
    log.view.appendText(more);  // lines 0..20 go
    EXPECT_EQ(log.view.selectedText(), "line");
}

TEST(LogViewTest, TheUserTypesIntoTheLogAndNewLinesStillGoToTheEnd) {
    ShownLog log;
    log.view.appendText("EM,MN,1\r\nEM,MN,2\r\n");
    // A click after "EM,MN,1", then typing, a line break, Backspace and Delete.
    QTest::mouseClick(log.view.viewport(), Qt::LeftButton, {}, log.at(0, 7));
    QTest::keyClicks(&log.view, " ok");
    QTest::keyClick(&log.view, Qt::Key_Return);
    QTest::keyClicks(&log.view, "notx");
    QTest::keyClick(&log.view, Qt::Key_Backspace);
    QTest::keyClick(&log.view, Qt::Key_Left);
    QTest::keyClick(&log.view, Qt::Key_Delete);
    EXPECT_EQ(log.view.toPlainText(), "EM,MN,1 ok\nno\nEM,MN,2\n");

    // A selection is replaced by what is typed or pasted; a paste may hold lines.
    QTest::keyClick(&log.view, Qt::Key_Home, Qt::ShiftModifier);
    QApplication::clipboard()->setText("a\nb");
    QTest::keyClick(&log.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(log.view.toPlainText(), "EM,MN,1 ok\na\nb\nEM,MN,2\n");
    // Backspace at a line's start joins it to the line above.
    QTest::keyClick(&log.view, Qt::Key_Home);
    QTest::keyClick(&log.view, Qt::Key_Backspace);
    EXPECT_EQ(log.view.toPlainText(), "EM,MN,1 ok\nab\nEM,MN,2\n");

    log.view.appendText("EM,MN,3\r\n");
    EXPECT_EQ(log.view.toPlainText(), "EM,MN,1 ok\nab\nEM,MN,2\nEM,MN,3\n");
    EXPECT_EQ(log.view.byteCount(), std::string("EM,MN,1 okabEM,MN,2EM,MN,3").size());
}

// A pasted text breaks its lines as appended text does: CR LF, a lone CR and a
// lone LF once each, and a CR at its very end too.
TEST(LogViewTest, APasteBreaksItsLinesAsAppendedTextDoes) {
    ShownLog log;
    log.view.appendText("head tail\r\n");
    QTest::mouseClick(log.view.viewport(), Qt::LeftButton, {}, log.at(0, 4));
    QApplication::clipboard()->setText(QStringLiteral("1\r\n2\r3\n\r\n4\r"));
    QTest::keyClick(&log.view, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(log.view.toPlainText(), "head1\n2\n3\n\n4\n tail\n");
    EXPECT_EQ(log.view.byteCount(), std::string("head1234 tail").size());
}
