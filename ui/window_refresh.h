// The window's costly refresh work, staged: the chart's data and row labels
// and the rendering of new output-log lines. Every state change happens at
// once elsewhere; what is staged here is flushed before the window can be seen
// or used again (before events are processed and when a batch ends). Outside
// a batch, and on the eager path, every request is applied at once. New log
// lines wait while the log's tab is not shown and go in when it shows. The log
// keeps only its newest lines: months of frames, or a file of noise, would
// otherwise make the text box freeze the window (the decode command and the
// live log keep everything). Each line keeps its first bytes, so that the
// log is bounded in bytes as well.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trend_chart.h"

namespace quernavil {

class LogView;
class TelemetryStore;

// A QObject only so that the window can hold it as a named child.
class WindowRefresh : public QObject {
  public:
    static constexpr int defaultMaxLogLines = 100000;
    // Bytes of one log line that the box shows; the rest is replaced by a mark.
    static constexpr std::size_t maxLogLineBytes = 256;

    // Waiting log lines are kept in blocks of this many bytes: one string of
    // many megabytes would be copied again at every growth, each time into
    // fresh memory, which cost more than the lines themselves.
    static constexpr std::size_t defaultPendingBlockBytes = 64 * 1024;

    WindowRefresh(TrendChart& chart, LogView& log, const TelemetryStore& store,
                  int maxLogLines = defaultMaxLogLines,
                  std::size_t pendingBlockBytes = defaultPendingBlockBytes);
    ~WindowRefresh() override;

    // The literal path: each drawing and each log line goes to the widgets at once.
    void setEager(bool eager) { eager_ = eager; }
    bool eager() const { return eager_; }

    // True inside a batch on the staged path: writes may wait for the flush.
    bool staging() const { return depth_ > 0 && !eager_; }
    // Runs first at every flush: the window writes what it held back (counter, range).
    void setStagedWrites(std::function<void()> write) { stagedWrites_ = std::move(write); }

    // A drawing of `field`'s first `rows` rows. One is requested after every
    // decoded line, mostly the one before with more rows: it is updated in place.
    void requestChart(int field, int rows, const QString& legend, bool bars);
    void appendLog(std::string_view line);  // bytes, shown as Latin-1; ends in CR LF
    void flush();
    // Puts every waiting log line into the log, whether it is shown or not.
    void flushLog();

    // While a batch lives, requests are staged; the last batch to end flushes.
    class Batch {
      public:
        explicit Batch(WindowRefresh& refresh) : refresh_(refresh) { ++refresh_.depth_; }
        ~Batch() {
            if (--refresh_.depth_ == 0) refresh_.flush();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

      private:
        WindowRefresh& refresh_;
    };

  private:
    // A whole line that needs no cut, taken as it is; false for any other.
    bool appendShortLine(std::string_view line);
    void appendPending(std::string_view bytes);
    void appendCutLines(std::string_view line);
    // Drops the oldest waiting lines that the log would drop anyway.
    void trimPendingLog();

    TrendChart& chart_;
    LogView& log_;
    const TelemetryStore& store_;
    bool eager_ = false;
    int depth_ = 0;
    // Only the last drawing matters: each one replaces all data and labels.
    std::optional<ChartDrawing> pendingChart_;
    int maxLogLines_;
    std::vector<std::string> pendingLog_;  // bytes, in blocks; converted once when they go in
    std::size_t pendingBlockBytes_;
    std::size_t pendingBreaks_ = 0;  // line breaks in pendingLog_, as the text box counts them
    std::size_t pendingLineBytes_ = 0;  // bytes of the last, unfinished line so far
    bool lineCut_ = false;              // the last line has its mark already
    std::unique_ptr<QObject> logShowWatcher_;
    std::function<void()> stagedWrites_;
};

}  // namespace quernavil
