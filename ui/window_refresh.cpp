#include "window_refresh.h"

#include <QEvent>
#include <algorithm>
#include <cstring>

#include "log_view.h"
#include "text_bytes.h"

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

WindowRefresh::WindowRefresh(TrendChart& chart, LogView& log, const TelemetryStore& store,
                             int maxLogLines, std::size_t pendingBlockBytes)
    : chart_(chart),
      log_(log),
      store_(store),
      maxLogLines_(maxLogLines),
      pendingBlockBytes_(std::max<std::size_t>(pendingBlockBytes, 1)),
      logShowWatcher_(new ShowWatcher(*this)) {
    // The newest lines and the empty line after them.
    log_.setMaximumLineCount(maxLogLines_ + 1);
    log_.installEventFilter(logShowWatcher_.get());
}

WindowRefresh::~WindowRefresh() {
    log_.removeEventFilter(logShowWatcher_.get());
}

void WindowRefresh::requestChart(int field, int rows, const QString& legend, bool bars) {
    if (!pendingChart_) pendingChart_.emplace();
    ChartDrawing& pending = *pendingChart_;
    pending.field = field;
    pending.rows = rows;
    pending.bars = bars;
    if (pending.legend != legend) pending.legend = legend;
    if (!staging()) flush();
}

void WindowRefresh::appendLog(std::string_view line) {
    if (!appendShortLine(line)) appendCutLines(line);
    // Trimmed in large steps, so that each line costs a fixed amount on average.
    if (pendingBreaks_ > 2 * static_cast<std::size_t>(maxLogLines_)) trimPendingLog();
    if (!staging()) flush();
}

bool WindowRefresh::appendShortLine(std::string_view line) {
    // A decoded line: one line that fits, ending in CR LF. memchr finds that
    // out far faster than a walk over every byte.
    if (pendingLineBytes_ != 0 || !line.ends_with("\r\n")) return false;
    const std::string_view body = line.substr(0, line.size() - 2);
    if (body.size() > maxLogLineBytes || std::memchr(body.data(), '\r', body.size()) != nullptr ||
        std::memchr(body.data(), '\n', body.size()) != nullptr) {
        return false;
    }
    appendPending(line);
    ++pendingBreaks_;
    return true;
}

void WindowRefresh::appendPending(std::string_view bytes) {
    // A new block when the last one is full, except right after a CR: a CR LF
    // split between two blocks would reach the log as two line breaks.
    const std::string* last = pendingLog_.empty() ? nullptr : &pendingLog_.back();
    const bool full = last == nullptr || last->size() + bytes.size() > pendingBlockBytes_;
    const bool afterCr = last != nullptr && !last->empty() && last->back() == '\r';
    if (full && !afterCr)
        pendingLog_.emplace_back().reserve(std::max(pendingBlockBytes_, bytes.size()));
    pendingLog_.back().append(bytes);
}

void WindowRefresh::appendCutLines(std::string_view line) {
    // A line longer than the box can usefully show keeps its start and a mark
    // that says how much was left out: a file of megabyte frames would
    // otherwise fill memory and freeze the box.
    std::size_t position = 0;
    while (position < line.size()) {
        const LineBreak lineBreak = nextLineBreak(line, position);
        const std::size_t length = lineBreak.at - position;
        const std::size_t room = maxLogLineBytes - std::min(pendingLineBytes_, maxLogLineBytes);
        appendPending(line.substr(position, std::min(length, room)));
        pendingLineBytes_ += length;
        if (length > room && !lineCut_) {
            appendPending(" [... " + std::to_string(length - room) + " more bytes]");
            lineCut_ = true;
        }
        if (lineBreak.length == 0) break;
        appendPending(line.substr(lineBreak.at, lineBreak.length));
        position = lineBreak.end();
        ++pendingBreaks_;
        pendingLineBytes_ = 0;
        lineCut_ = false;
    }
}

void WindowRefresh::trimPendingLog() {
    const auto keep = static_cast<std::size_t>(maxLogLines_);
    if (pendingBreaks_ <= keep) return;
    std::size_t toDrop = pendingBreaks_ - keep;
    // Whole blocks before the block of the last break to drop, then the start of that one.
    std::size_t whole = 0;
    for (std::string& block : pendingLog_) {
        std::size_t cut = 0;
        for (LineBreak lineBreak = nextLineBreak(block, 0); lineBreak.length != 0 && toDrop > 0;
             lineBreak = nextLineBreak(block, lineBreak.end())) {
            cut = lineBreak.end();
            --toDrop;
        }
        if (toDrop == 0) {
            block.erase(0, cut);
            break;
        }
        ++whole;
    }
    pendingLog_.erase(pendingLog_.begin(),
                      pendingLog_.begin() + static_cast<std::ptrdiff_t>(whole));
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
    for (const std::string& block : pendingLog_) log_.appendText(block);
    pendingLog_.clear();
    pendingBreaks_ = 0;
}

}  // namespace quernavil
