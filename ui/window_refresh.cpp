#include "window_refresh.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <cstring>

namespace quernavil {

namespace {

// Fills the log with its waiting lines just before it shows.
class ShowWatcher : public QObject {
  public:
    explicit ShowWatcher(WindowRefresh& refresh) : refresh_(refresh) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) refresh_.flushLog();
        return QObject::eventFilter(watched, event);
    }

  private:
    WindowRefresh& refresh_;
};

// Calls onBreak(end) after each line break as the text box reads them: CR LF,
// a lone CR or a lone LF each end one line; `end` is the index after the break.
template <typename OnBreak>
void forEachLineBreak(std::string_view text, OnBreak&& onBreak) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\n' || text[i] == '\r') {
            if (!onBreak(i + 1)) return;
        }
    }
}

// Line breaks as the text box counts them. A decoded line holds one, at its
// end; memchr finds that out far faster than a walk over every byte.
std::size_t countLineBreaks(std::string_view text) {
    const std::string_view body = text.substr(0, text.size() >= 2 ? text.size() - 2 : 0);
    if (text.ends_with("\r\n") && std::memchr(body.data(), '\r', body.size()) == nullptr &&
        std::memchr(body.data(), '\n', body.size()) == nullptr) {
        return 1;
    }
    std::size_t breaks = 0;
    forEachLineBreak(text, [&breaks](std::size_t) { return ++breaks, true; });
    return breaks;
}

}  // namespace

WindowRefresh::WindowRefresh(TrendChart& chart, QPlainTextEdit& log, const TelemetryStore& store,
                             int maxLogLines)
    : chart_(chart),
      log_(log),
      store_(store),
      maxLogLines_(maxLogLines),
      logShowWatcher_(new ShowWatcher(*this)) {
    // The newest lines and the empty line after them.
    log_.setMaximumBlockCount(maxLogLines_ + 1);
    log_.installEventFilter(logShowWatcher_.get());
}

WindowRefresh::~WindowRefresh() {
    log_.removeEventFilter(logShowWatcher_.get());
}

void WindowRefresh::requestChart(const ChartDrawing& drawing) {
    pendingChart_ = drawing;
    if (!staging()) flush();
}

void WindowRefresh::appendLog(std::string_view line) {
    pendingLog_ += line;
    pendingBreaks_ += countLineBreaks(line);
    // Trimmed in large steps, so that each line costs a fixed amount on average.
    if (pendingBreaks_ > 2 * static_cast<std::size_t>(maxLogLines_)) trimPendingLog();
    if (!staging()) flush();
}

void WindowRefresh::trimPendingLog() {
    const auto keep = static_cast<std::size_t>(maxLogLines_);
    if (pendingBreaks_ <= keep) return;
    std::size_t toDrop = pendingBreaks_ - keep;
    std::size_t cut = 0;
    forEachLineBreak(pendingLog_, [&](std::size_t end) {
        cut = end;
        return --toDrop > 0;
    });
    pendingLog_.erase(0, cut);
    pendingBreaks_ = keep;
}

void WindowRefresh::flush() {
    if (stagedWrites_) stagedWrites_();
    if (pendingChart_) {
        // Taken out first: drawing may run events that request again.
        const ChartDrawing drawing = *pendingChart_;
        pendingChart_.reset();
        // At the event points of a batch the chart paints at a steady pace;
        // when the batch ends it paints at once.
        chart_.draw(drawing, store_, staging());
    }
    // Some 100,000 lines of an import cost the text widget far more than the
    // import itself; a log nobody can see waits until its tab is shown.
    if (eager_ || log_.isVisible()) flushLog();
}

void WindowRefresh::flushLog() {
    if (pendingLog_.empty()) return;
    trimPendingLog();
    // The text cursor takes CR LF as one line break.
    QTextCursor cursor(log_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(
        QString::fromLatin1(pendingLog_.data(), static_cast<qsizetype>(pendingLog_.size())));
    pendingLog_.clear();
    pendingLog_.shrink_to_fit();
    pendingBreaks_ = 0;
}

}  // namespace quernavil
