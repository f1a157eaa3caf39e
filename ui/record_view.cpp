#include "record_view.h"

#include <QLineEdit>

#include "record_texts.h"

namespace quernavil {

void RecordView::showRecord(int n) {
    for (int i = 0; i < fieldCount; ++i) {
        QLineEdit* box = boxes_[i];
        // A text written for record n means row n existed then, and rows are never removed.
        if (writtenRecord_[i] == n && !writtenText_[i].isNull() && box->text() == writtenText_[i]) {
            continue;
        }
        const std::optional<std::string> text = recordValueText(store_, i, n);
        if (!text) continue;
        writtenText_[i] = QString::fromStdString(*text);
        writtenRecord_[i] = n;
        box->setText(writtenText_[i]);
    }
}

QString RecordView::counterText(int position, int maximum) {
    return QStringLiteral("#%1 / %2").arg(position).arg(maximum);
}

QString RecordView::chartCounterText(int position, int maximum) {
    return QStringLiteral("#%1/%2").arg(position).arg(maximum);
}

}  // namespace quernavil
