#include "window_refresh.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QTextCursor>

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

}  // namespace

WindowRefresh::WindowRefresh(TrendChart& chart, QPlainTextEdit& log, const TelemetryStore& store)
    : chart_(chart), log_(log), store_(store), logShowWatcher_(new ShowWatcher(*this)) {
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
    if (!staging()) flush();
}

void WindowRefresh::flush() {
    if (pendingChart_) {
        // Taken out first: drawing may run events that request again.
        const ChartDrawing drawing = *pendingChart_;
        pendingChart_.reset();
        chart_.draw(drawing, store_);
    }
    // Some 100,000 lines of an import cost the text widget far more than the
    // import itself; a log nobody can see waits until its tab is shown.
    if (eager_ || log_.isVisible()) flushLog();
}

void WindowRefresh::flushLog() {
    if (pendingLog_.empty()) return;
    // The text cursor takes CR LF as one line break.
    QTextCursor cursor(log_.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(
        QString::fromLatin1(pendingLog_.data(), static_cast<qsizetype>(pendingLog_.size())));
    pendingLog_.clear();
    pendingLog_.shrink_to_fit();
}

}  // namespace quernavil
