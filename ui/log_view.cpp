/*
 * Implements the log view over a deque of byte lines whose front may be dropped. appendText and
 * insertText split bytes at line breaks, and dropOldestLines trims to maxLines_ and raises
 * dropped_. Every Position counts lines from the first line ever held, so a line's index in lines_
 * is its number minus dropped_, while the vertical scroll value is an index into lines_. Painting
 * and hit-testing use one fixed line height and the font's advances. Edits go through
 * removeSelection, then afterEdit, which widens widest_, resets the scroll ranges and repaints.
 */
#include "log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "text_bytes.h"

namespace quernavil {

namespace {

// Room between the frame and the text, as a text box leaves it.
constexpr int margin = 4;

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    viewport()->setCursor(Qt::IBeamCursor);
    setFocusPolicy(Qt::StrongFocus);
    updateScrollBars();
}

void LogView::appendText(std::string_view bytes) {
    QScrollBar* scroll = verticalScrollBar();
    // Taken before the lines change: a bar at its maximum, say 90 of 90, means the user is at the
    // end, and the view is moved to the new maximum afterwards.
    const bool followEnd = scroll->value() >= scroll->maximum();
    // Each pass adds the bytes up to the next break to the last line, and a break opens a new
    // empty line. So "ab\r\ncd" finishes "ab" and leaves "cd" waiting for the next text, and a
    // break of length 0 marks the end of the bytes.
    for (std::size_t start = 0;;) {
        const LineBreak lineBreak = nextLineBreak(bytes, start);
        lines_.back().append(bytes.substr(start, lineBreak.at - start));
        bytes_ += lineBreak.at - start;
        // widest_ only grows; dropped or shortened lines leave the horizontal range as wide as it
        // was.
        widest_ = std::max(widest_, lines_.back().size());
        if (lineBreak.length == 0) break;
        lines_.emplace_back();
        start = lineBreak.end();
    }
    dropOldestLines();
    updateScrollBars();
    if (followEnd) scroll->setValue(scroll->maximum());
    viewport()->update();
}

void LogView::setMaximumLineCount(int lines) {
    // A negative count is taken as 0, which means no limit.
    maxLines_ = std::max(lines, 0);
    dropOldestLines();
    updateScrollBars();
}

void LogView::dropOldestLines() {
    // With a limit of at least 1 the unfinished last line always stays. For example, 5 lines with
    // a limit of 3 drop 2 lines, and dropped_ grows by 2.
    if (maxLines_ == 0 || lines_.size() <= static_cast<std::size_t>(maxLines_)) return;
    const std::size_t drop = lines_.size() - static_cast<std::size_t>(maxLines_);
    for (std::size_t i = 0; i < drop; ++i) bytes_ -= lines_[i].size();
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(drop));
    dropped_ += static_cast<long long>(drop);
    // A selection keeps what of it is still held.
    for (Position* p : {&anchor_, &cursor_}) {
        if (p->line < dropped_) *p = Position{dropped_, 0};
    }
}

QString LogView::toPlainText() const {
    QString text;
    // Room for every byte and a '\n' between lines, one more than the joined text needs.
    text.reserve(static_cast<qsizetype>(bytes_ + lines_.size()));
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (i > 0) text += QLatin1Char('\n');
        text += latin1(lines_[i]);
    }
    return text;
}

const std::string* LogView::lineAt(long long line) const {
    const long long index = line - dropped_;
    // Null for a line number outside the lines held, whether dropped or not yet written.
    if (index < 0 || index >= static_cast<long long>(lines_.size())) return nullptr;
    return &lines_[static_cast<std::size_t>(index)];
}

QString LogView::selectedText() const {
    // The defaulted ordering compares line first, then column, so from is the earlier end
    // whichever way the user dragged.
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    QString text;
    for (long long line = from.line; line <= to.line; ++line) {
        const std::string* bytes = lineAt(line);
        if (bytes == nullptr) break;
        const auto begin = static_cast<std::size_t>(line == from.line ? from.column : 0);
        const std::size_t end =
            line == to.line ? static_cast<std::size_t>(to.column) : bytes->size();
        if (line > from.line) text += QLatin1Char('\n');
        if (begin < end) {
            // The column is kept within the line, so a column beyond the line's end yields nothing
            // rather than reading past it.
            text += latin1(
                std::string_view(*bytes).substr(std::min(begin, bytes->size()), end - begin));
        }
    }
    return text;
}

// No range check: the position must lie in a line that is still held.
std::string& LogView::lineOf(Position position) {
    return lines_[static_cast<std::size_t>(position.line - dropped_)];
}

// Joins the text before the selection's start to the text after its end and erases the lines
// between. For example, "abc"/"def" selected from column 1 to column 2 of the next line leaves
// "af". The caller runs afterEdit.
void LogView::removeSelection() {
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    if (from == to) return;
    const auto first = static_cast<std::size_t>(from.line - dropped_);
    const auto last = static_cast<std::size_t>(to.line - dropped_);
    for (std::size_t i = first; i <= last; ++i) bytes_ -= lines_[i].size();
    std::string joined = lines_[first].substr(0, static_cast<std::size_t>(from.column)) +
                         lines_[last].substr(static_cast<std::size_t>(to.column));
    bytes_ += joined.size();
    lines_[first] = std::move(joined);
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(first + 1),
                 lines_.begin() + static_cast<std::ptrdiff_t>(last + 1));
    anchor_ = cursor_ = from;
}

// The tail after the cursor is cut off, the new text is appended piece by piece, and the tail goes
// back after it. "X\nY" typed at column 2 of "abcd" gives "abX" and "Ycd", with the cursor at
// column 1 of the new line.
void LogView::insertText(const QString& text) {
    removeSelection();
    const QByteArray latin1Bytes = text.toLatin1();
    const std::string_view bytes(latin1Bytes.constData(),
                                 static_cast<std::size_t>(latin1Bytes.size()));
    std::string& line = lineOf(cursor_);
    std::string tail = line.substr(static_cast<std::size_t>(cursor_.column));
    line.erase(static_cast<std::size_t>(cursor_.column));
    bytes_ -= tail.size();
    // CR LF, CR or LF each break the line, as in appended text.
    auto index = static_cast<std::size_t>(cursor_.line - dropped_);
    for (std::size_t start = 0;;) {
        const LineBreak lineBreak = nextLineBreak(bytes, start);
        lines_[index].append(bytes.substr(start, lineBreak.at - start));
        bytes_ += lineBreak.at - start;
        if (lineBreak.length == 0) break;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(++index), std::string());
        start = lineBreak.end();
    }
    // The cursor is placed before the tail is re-joined, so it stands right after the inserted
    // text.
    cursor_ =
        Position{dropped_ + static_cast<long long>(index), static_cast<int>(lines_[index].size())};
    lines_[index] += tail;
    bytes_ += tail.size();
    anchor_ = cursor_;
    afterEdit();
}

// Backspace or Delete without a selection: one character, or the line break.
void LogView::eraseCharacter(bool before) {
    std::string& line = lineOf(cursor_);
    const long long firstLine = dropped_;
    const long long lastLine = dropped_ + lineCount() - 1;
    // Backspace at the very start and Delete at the very end have nothing to erase.
    if (before && cursor_.column == 0 && cursor_.line == firstLine) return;
    if (!before && cursor_.column == static_cast<int>(line.size()) && cursor_.line == lastLine) {
        return;
    }
    // The character or line break becomes a one-place selection, removed by removeSelection.
    // Backspace moves the cursor back and Delete moves the anchor on, so a step across a line end
    // joins the two lines.
    anchor_ = cursor_;
    if (before) {
        cursor_ = cursor_.column > 0
                      ? Position{cursor_.line, cursor_.column - 1}
                      : Position{cursor_.line - 1,
                                 static_cast<int>(lineOf({cursor_.line - 1, 0}).size())};
    } else {
        anchor_ = cursor_.column < static_cast<int>(line.size())
                      ? Position{cursor_.line, cursor_.column + 1}
                      : Position{cursor_.line + 1, 0};
    }
    removeSelection();
    afterEdit();
}

// Left at column 0 goes to the end of the previous line, and Right at the end goes to the start of
// the next. Up and Down stay within the held lines and keep the column where the target line is
// long enough: from column 8, Up onto a line of 5 characters gives column 5.
void LogView::moveCursor(int key, bool select) {
    const int length = static_cast<int>(lineOf(cursor_).size());
    const long long firstLine = dropped_;
    const long long lastLine = dropped_ + lineCount() - 1;
    Position to = cursor_;
    if (key == Qt::Key_Left) {
        to = to.column > 0 ? Position{to.line, to.column - 1}
             : to.line > firstLine
                 ? Position{to.line - 1, static_cast<int>(lineOf({to.line - 1, 0}).size())}
                 : to;
    } else if (key == Qt::Key_Right) {
        to = to.column < length   ? Position{to.line, to.column + 1}
             : to.line < lastLine ? Position{to.line + 1, 0}
                                  : to;
    } else if (key == Qt::Key_Up || key == Qt::Key_Down) {
        const long long line =
            std::clamp(to.line + (key == Qt::Key_Up ? -1 : 1), firstLine, lastLine);
        to = Position{line, std::min(to.column, static_cast<int>(lineOf({line, 0}).size()))};
    } else if (key == Qt::Key_Home) {
        to.column = 0;
    } else if (key == Qt::Key_End) {
        to.column = length;
    }
    cursor_ = to;
    // Without Shift the anchor follows the cursor, so no selection remains.
    if (!select) anchor_ = cursor_;
    offerSelection();
    viewport()->update();
}

void LogView::afterEdit() {
    // Scans every held line, so its cost grows with the line count.
    for (const std::string& line : lines_) widest_ = std::max(widest_, line.size());
    updateScrollBars();
    viewport()->update();
}

void LogView::selectAll() {
    anchor_ = Position{dropped_, 0};
    cursor_ = Position{dropped_ + lineCount() - 1, static_cast<int>(lines_.back().size())};
    offerSelection();
    viewport()->update();
}

void LogView::copy() const {
    if (hasSelection()) QApplication::clipboard()->setText(selectedText());
}

// Only where the clipboard has a selection mode, as X11's primary selection is.
void LogView::offerSelection() const {
    QClipboard* clipboard = QApplication::clipboard();
    if (hasSelection() && clipboard->supportsSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

int LogView::lineHeight() const {
    // As a text box lays out one line of this font: ascent and descent unrounded.
    const QFontMetricsF metrics(font());
    // Rounded up and at least 1, so the divisions by the line height never divide by zero. An
    // ascent of 11.6 and a descent of 3.1 give 15.
    return std::max(1, static_cast<int>(std::ceil(metrics.ascent() + metrics.descent())));
}

int LogView::topOfFirstLine() const {
    // The margin stands above the first line only; scrolled, the text starts at the top.
    return verticalScrollBar()->value() == 0 ? margin : 0;
}

int LogView::visibleLines() const {
    // Whole lines between the two margins, at least 1. A viewport 300 high with 15-pixel lines
    // holds (300 - 8) / 15 = 19.
    return std::max(1, (viewport()->height() - 2 * margin) / lineHeight());
}

double LogView::textWidth(const std::string& line, int columns) const {
    return QFontMetricsF(font()).horizontalAdvance(
        latin1(std::string_view(line).substr(0, static_cast<std::size_t>(columns))));
}

void LogView::updateScrollBars() {
    const int visible = visibleLines();
    QScrollBar* vertical = verticalScrollBar();
    // The vertical range counts lines, with the value being the first line shown: 100 lines with
    // 19 visible give 0 to 81.
    vertical->setRange(0, std::max(0, lineCount() - visible));
    vertical->setPageStep(visible);
    vertical->setSingleStep(1);
    // A fixed-pitch font: the longest line is the widest.
    const QFontMetricsF metrics(font());
    const int width = static_cast<int>(
        metrics.horizontalAdvance(QString(static_cast<qsizetype>(widest_), QLatin1Char('x'))));
    QScrollBar* horizontal = horizontalScrollBar();
    // The horizontal range counts pixels: the widest line plus both margins, less what the
    // viewport shows.
    horizontal->setRange(0, std::max(0, width + 2 * margin - viewport()->width()));
    horizontal->setPageStep(viewport()->width());
    horizontal->setSingleStep(std::max(1, static_cast<int>(metrics.averageCharWidth()) * 2));
}

void LogView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    const QPalette& colours = palette();
    const int height = lineHeight();
    const int ascent = QFontMetrics(font()).ascent();
    const int left = margin - horizontalScrollBar()->value();
    const Position from = std::min(anchor_, cursor_);
    const Position to = std::max(anchor_, cursor_);
    // The scroll value indexes lines_ directly; dropped_ is added only to compare with positions.
    const auto first = static_cast<std::size_t>(verticalScrollBar()->value());
    const int firstTop = topOfFirstLine();
    for (std::size_t index = first; index < lines_.size(); ++index) {
        const int top = firstTop + static_cast<int>(index - first) * height;
        // Drawing stops at the first line that starts below the viewport.
        if (top >= viewport()->height()) break;
        const std::string& line = lines_[index];
        painter.setPen(colours.color(QPalette::Text));
        painter.drawText(left, top + ascent, latin1(line));
        const long long number = dropped_ + static_cast<long long>(index);
        // The cursor is a one-pixel bar, drawn only while the view has focus.
        if (number == cursor_.line && hasFocus()) {
            const double x = left + textWidth(line, cursor_.column);
            painter.fillRect(QRectF(x, top, 1, height), colours.brush(QPalette::Text));
        }
        // The selected part is filled with the highlight brush and its text drawn again on top of
        // it in the highlighted text colour.
        if (anchor_ == cursor_ || number < from.line || number > to.line) continue;
        const int begin = number == from.line ? from.column : 0;
        const int end = number == to.line ? to.column : static_cast<int>(line.size());
        const double x = left + textWidth(line, begin);
        // A selected line break shows as a narrow mark after the text.
        const double width = textWidth(line, end) - textWidth(line, begin) +
                             (number < to.line ? QFontMetricsF(font()).averageCharWidth() / 2 : 0);
        painter.fillRect(QRectF(x, top, width, height), colours.brush(QPalette::Highlight));
        painter.setPen(colours.color(QPalette::HighlightedText));
        const std::size_t shown = static_cast<std::size_t>(std::max(begin, 0));
        if (shown < line.size()) {
            painter.drawText(QPointF(x, top + ascent),
                             latin1(std::string_view(line).substr(
                                 shown, static_cast<std::size_t>(end - begin))));
        }
    }
}

void LogView::resizeEvent(QResizeEvent* event) {
    QScrollBar* scroll = verticalScrollBar();
    // Resizing changes how many lines fit and so the maximum; a view that was at the end stays at
    // the end.
    const bool followEnd = scroll->value() >= scroll->maximum();
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    if (followEnd) scroll->setValue(scroll->maximum());
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font changes the line height and the widths, so the ranges and the picture are both
    // redone.
    if (event->type() == QEvent::FontChange) {
        updateScrollBars();
        viewport()->update();
    }
}

LogView::Position LogView::positionAt(const QPoint& point) const {
    // A point above the first line counts as row 0. The row is clamped to the last line, which
    // always exists because lines_ always keeps at least one line.
    const int row = std::max(0, (point.y() - topOfFirstLine()) / lineHeight());
    const auto index =
        std::min(static_cast<std::size_t>(verticalScrollBar()->value() + row), lines_.size() - 1);
    const std::string& line = lines_[index];
    const int x = point.x() - margin + horizontalScrollBar()->value();
    // The column whose left edge is nearest; widths grow with the column.
    int low = 0;
    int high = static_cast<int>(line.size());
    // Finds the largest column whose boundary, halfway between the left edges of the columns
    // before and at it, lies at or left of x. With 8-pixel characters and x at 13, column 2's
    // boundary of 12 qualifies and column 3's boundary of 20 does not, giving column 2.
    while (low < high) {
        const int middle = (low + high + 1) / 2;
        const double edge = (textWidth(line, middle - 1) + textWidth(line, middle)) / 2;
        if (edge <= x) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    return Position{dropped_ + static_cast<long long>(index), low};
}

void LogView::selectWordAt(Position position) {
    const std::string* line = lineAt(position.line);
    if (line == nullptr) return;
    // A word is a run of characters other than blank and '|'. In "ab|cd", a double click at column
    // 3 selects "cd", and at column 2 it selects "ab".
    const auto isWord = [line](int column) {
        return column >= 0 && column < static_cast<int>(line->size()) &&
               (*line)[static_cast<std::size_t>(column)] != ' ' &&
               (*line)[static_cast<std::size_t>(column)] != '|';
    };
    int begin = position.column;
    int end = position.column;
    while (isWord(begin - 1)) --begin;
    while (isWord(end)) ++end;
    anchor_ = Position{position.line, begin};
    cursor_ = Position{position.line, end};
}

void LogView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    cursor_ = positionAt(event->position().toPoint());
    // With Shift the anchor stays, so the click extends the current selection.
    if (!(event->modifiers() & Qt::ShiftModifier)) anchor_ = cursor_;
    selecting_ = true;
    viewport()->update();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    // Only a left-button press starts a drag.
    if (!selecting_) return;
    const QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls the text along.
    if (point.y() < 0) verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    if (point.y() >= viewport()->height()) {
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    }
    cursor_ = positionAt(point);
    viewport()->update();
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && selecting_) {
        selecting_ = false;
        // The finished drag is offered to the primary selection once, on release.
        offerSelection();
    }
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    selectWordAt(positionAt(event->position().toPoint()));
    offerSelection();
    viewport()->update();
}

void LogView::keyPressEvent(QKeyEvent* event) {
    // Standard sequences are matched before the printable-text branch, so Ctrl+C copies instead of
    // inserting a character. Moving to the start or end of the document only scrolls and leaves
    // the cursor where it was.
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::MoveToStartOfDocument)) {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
    } else if (event->matches(QKeySequence::MoveToEndOfDocument)) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else if (event->matches(QKeySequence::Paste)) {
        insertText(QApplication::clipboard()->text());
    } else if (event->matches(QKeySequence::Cut)) {
        // Cut copies first, then removes the selection, which does nothing when there is none.
        copy();
        removeSelection();
        afterEdit();
    } else if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) {
        if (hasSelection()) {
            removeSelection();
            afterEdit();
        } else {
            eraseCharacter(event->key() == Qt::Key_Backspace);
        }
    } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The "\n" is split by insertText like any other break, opening a new line.
        insertText(QStringLiteral("\n"));
    } else if (const int key = event->key(); key == Qt::Key_Left || key == Qt::Key_Right ||
                                             key == Qt::Key_Up || key == Qt::Key_Down ||
                                             key == Qt::Key_Home || key == Qt::Key_End) {
        moveCursor(key, event->modifiers() & Qt::ShiftModifier);
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        insertText(event->text());
    } else {
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void LogView::contextMenuEvent(QContextMenuEvent* event) {
    // The menu is built on each request, so its enabled states reflect the current selection,
    // clipboard and content. Select All is off when no bytes are held, even if there are several
    // empty lines.
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("&Copy"), this, &LogView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    QAction* paste = menu.addAction(QStringLiteral("&Paste"), this,
                                    [this] { insertText(QApplication::clipboard()->text()); });
    paste->setShortcut(QKeySequence::Paste);
    paste->setEnabled(!QApplication::clipboard()->text().isEmpty());
    QAction* all = menu.addAction(QStringLiteral("Select &All"), this, &LogView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(bytes_ > 0);
    menu.exec(event->globalPos());
}

}  // namespace quernavil
