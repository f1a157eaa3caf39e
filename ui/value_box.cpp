/*
 * A line edit that shows its whole text as a tooltip. When it lacks focus and the text is wider
 * than its text area, it paints an ellipsis over the right end. lineEditTextArea recomputes the
 * rectangle the text is drawn in, for both the fit test and the mark.
 */
#include "value_box.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

namespace quernavil {

QRect lineEditTextArea(const QLineEdit& box) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    // The frame width goes into the option so that the style subtracts it from the contents
    // rectangle.
    option.lineWidth = box.hasFrame() ? box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth,
                                                                 &option, &box)
                                      : 0;
    const QMargins margins = box.textMargins();
    return box.style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, &box)
        .adjusted(margins.left() + 2, margins.top(), -margins.right() - 2, -margins.bottom());
}

bool ValueBox::textFits() const {
    return fontMetrics().horizontalAdvance(text()) <= lineEditTextArea(*this).width();
}

bool ValueBox::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // Returning true in both cases keeps the base handler from showing a tooltip; an empty box
        // hides any tooltip already shown.
        if (text().isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text(), this);
        }
        return true;
    }
    return QLineEdit::event(event);
}

void ValueBox::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    // While the user edits, the box scrolls as any text box does.
    if (hasFocus() || textFits()) return;
    const QRect area = lineEditTextArea(*this);
    const QString mark = QStringLiteral("\u2026");
    const int markWidth = fontMetrics().horizontalAdvance(mark) + 1;
    // The mark's box ends at the text area's right edge and is one pixel wider than the ellipsis.
    // A right edge of 99 and a 9-pixel ellipsis give a 10-pixel box at x 90..99.
    const QRect markArea(area.right() - markWidth + 1, area.top(), markWidth, area.height());
    QPainter painter(this);
    // The base colour hides the cut text beneath the mark, leaving the top and bottom pixel rows
    // unpainted.
    painter.fillRect(markArea.adjusted(0, 1, 0, -1), palette().base());
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(markArea, Qt::AlignRight | Qt::AlignVCenter, mark);
}

}  // namespace quernavil
