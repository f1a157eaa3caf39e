// The Output tab's log: a text box of many lines that lays out only the lines
// in view. Every line has the height of one line of its fixed-pitch font, so
// the view finds the lines it shows by arithmetic; 100,000 lines cost their
// bytes and nothing more. The user scrolls, selects, copies and types, as in
// any text box; the program's new lines always go to the end.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace quernavil {

class LogView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    explicit LogView(QWidget* parent = nullptr);

    // Bytes, shown as Latin-1. CR LF, a lone CR or a lone LF each end a line;
    // text after the last break starts the line the next text goes on. The
    // view follows new lines while it is at its end and keeps its place while
    // the user has scrolled up.
    void appendText(std::string_view bytes);
    // The oldest lines go beyond this many, the unfinished last line counted.
    void setMaximumLineCount(int lines);
    // Lines held, the unfinished (perhaps empty) last one counted.
    int lineCount() const { return static_cast<int>(lines_.size()); }
    std::size_t byteCount() const { return bytes_; }  // of the lines, without their breaks
    // The lines joined by '\n'.
    QString toPlainText() const;

    // At the cursor, in place of the selection, as typing or pasting puts it.
    void insertText(const QString& text);

    QString selectedText() const;
    bool hasSelection() const { return anchor_ != cursor_; }
    void selectAll();
    void copy() const;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    // A place between characters; `line` counts every line ever held, so that
    // a selection stays on its text while old lines go.
    struct Position {
        long long line = 0;
        int column = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };

    void dropOldestLines();
    void updateScrollBars();
    int lineHeight() const;
    int topOfFirstLine() const;
    int visibleLines() const;
    double textWidth(const std::string& line, int columns) const;
    Position positionAt(const QPoint& point) const;
    const std::string* lineAt(long long line) const;
    void selectWordAt(Position position);
    std::string& lineOf(Position position);
    void removeSelection();
    void eraseCharacter(bool before);
    void moveCursor(int key, bool select);
    void afterEdit();
    void offerSelection() const;  // to X11's primary selection

    std::deque<std::string> lines_{std::string()};
    long long dropped_ = 0;  // lines that went from the front
    std::size_t bytes_ = 0;
    std::size_t widest_ = 0;  // characters of the longest line held so far
    int maxLines_ = 0;        // 0: no limit
    Position anchor_;
    Position cursor_;
    bool selecting_ = false;
};

}  // namespace quernavil
