#include "window_refresh.h"

#include <QPlainTextEdit>
#include <QTextCursor>

namespace quernavil {

void WindowRefresh::requestChart(const ChartDrawing& drawing) {
    pendingChart_ = drawing;
    if (!staging()) flush();
}

void WindowRefresh::appendLog(std::string_view line) {
    pendingLog_ += QLatin1String(line.data(), static_cast<qsizetype>(line.size()));
    if (!staging()) flush();
}

void WindowRefresh::flush() {
    if (pendingChart_) {
        // Taken out first: drawing may run events that request again.
        const ChartDrawing drawing = *pendingChart_;
        pendingChart_.reset();
        chart_.draw(drawing, store_);
    }
    if (!pendingLog_.isEmpty()) {
        // The text cursor takes CR LF as one line break.
        QTextCursor cursor(log_.document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(pendingLog_);
        pendingLog_.clear();
    }
}

}  // namespace quernavil
