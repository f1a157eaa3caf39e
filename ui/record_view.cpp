#include "record_view.h"

#include <QLineEdit>

#include "record_texts.h"
#include "telemetry_store.h"

namespace quernavil {

RecordView::RecordView(const TelemetryStore& store, const std::array<QLineEdit*, fieldCount>& boxes)
    : store_(store), boxes_(boxes) {
    for (int i = 0; i < fieldCount; ++i) {
        series_[i] = FieldCatalogue::descriptor(i).recordType;
        QObject::connect(boxes_[i], &QLineEdit::textChanged, boxes_[i], [this, i] {
            holdsWritten_[i] = false;
            unsure_ |= std::uint64_t{1} << i;
        });
    }
}

void RecordView::showRecord(int n) {
    if (n != shown_) {
        shown_ = n;
        unsure_ = allBoxes;
    }
    for (int i = 0; unsure_ >> i != 0 && i < fieldCount; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        if (!(unsure_ & bit)) continue;
        // A text written for record n means row n existed then, and rows are never removed.
        if (holdsWritten_[i] && writtenRecord_[i] == n) {
            unsure_ &= ~bit;
            continue;
        }
        if (n < 1 || n > store_.rowCount(series_[i])) continue;  // no row n: the box keeps its text
        const std::optional<std::string> text = recordValueText(store_, i, n);
        if (!text) continue;
        boxes_[i]->setText(QString::fromStdString(*text));
        // A value longer than its box shows its first digits, not its last.
        boxes_[i]->setCursorPosition(0);
        writtenRecord_[i] = n;
        holdsWritten_[i] = true;
        unsure_ &= ~bit;
    }
}

// Written after every decoded line, so put together without a format string.
QString RecordView::counterText(int position, int maximum) {
    return QLatin1Char('#') + QString::number(position) + QLatin1String(" / ") +
           QString::number(maximum);
}

QString RecordView::chartCounterText(int position, int maximum) {
    return QLatin1Char('#') + QString::number(position) + QLatin1Char('/') +
           QString::number(maximum);
}

}  // namespace quernavil
