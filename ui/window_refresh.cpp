#include "window_refresh.h"

#include <QEvent>
#include <algorithm>
#include <cstring>

#include "log_view.h"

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
    if (full && !afterCr) pendingLog_.emplace_back().reserve(std::max(pendingBlockBytes_, bytes.size()));
    pendingLog_.back().append(bytes);
}

void WindowRefresh::appendCutLines(std::string_view line) {
    // A line longer than the box can usefully show keeps its start and a mark
    // that says how much was left out: a file of megabyte frames would
    // otherwise fill memory and freeze the box.
    std::size_t position = 0;
    while (position < line.size()) {
        const std::size_t lineBreak = std::min(line.find_first_of("\r\n", position), line.size());
        const std::size_t length = lineBreak - position;
        const std::size_t room = maxLogLineBytes - std::min(pendingLineBytes_, maxLogLineBytes);
        appendPending(line.substr(position, std::min(length, room)));
        pendingLineBytes_ += length;
        if (length > room && !lineCut_) {
            appendPending(" [... " + std::to_string(length - room) + " more bytes]");
            lineCut_ = true;
        }
        position = lineBreak;
        if (position == line.size()) break;
        // CR LF, a lone CR or a lone LF each end one line, as the text box reads them.
        const std::size_t breakLength = line.compare(position, 2, "\r\n") == 0 ? 2 : 1;
        appendPending(line.substr(position, breakLength));
        position += breakLength;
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
        forEachLineBreak(block, [&](std::size_t end) {
            cut = end;
            return --toDrop > 0;
        });
        if (toDrop == 0) {
            block.erase(0, cut);
            break;
        }
        ++whole;
    }
    pendingLog_.erase(pendingLog_.begin(), pendingLog_.begin() + static_cast<std::ptrdiff_t>(whole));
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
