/*
 * Maps Information to an information box and every other icon to a warning box, both modal to
 * parent_ with a single OK button.
 */
#include "message_boxes.h"

#include <QMessageBox>

namespace quernavil {

void DialogMessageBoxes::show(Icon icon, const QString& title, const QString& text) {
    if (icon == Icon::Information) {
        QMessageBox::information(parent_, title, text, QMessageBox::Ok);
    } else {
        QMessageBox::warning(parent_, title, text, QMessageBox::Ok);
    }
}

}  // namespace quernavil
