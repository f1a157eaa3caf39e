#include "record_view.h"

#include <QLineEdit>

#include "conversions.h"
#include "telemetry_store.h"

namespace quernavil {

void RecordView::showRecord(int n) {
    for (int i = 0; i < fieldCount; ++i) {
        const auto value = store_.fieldValue(i, n);
        if (!value) continue;
        QLineEdit* box = boxes_[i];
        if (writtenRecord_[i] == n && !writtenText_[i].isNull() && box->text() == writtenText_[i]) {
            continue;
        }
        writtenText_[i] = QString::fromStdString(valueText(*value));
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
