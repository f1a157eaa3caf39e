#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace quernavil {

std::optional<QStringList> QtDialogs::chooseFiles(const QString& filter) {
    const QStringList paths = QFileDialog::getOpenFileNames(parent_, QString(), QString(), filter);
    if (paths.isEmpty()) return std::nullopt;
    return paths;
}

void QtDialogs::message(Icon icon, const QString& title, const QString& text) {
    if (icon == Icon::Information) {
        QMessageBox::information(parent_, title, text, QMessageBox::Ok);
    } else {
        QMessageBox::warning(parent_, title, text, QMessageBox::Ok);
    }
}

void QtDialogs::showNotice(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    notice_ = box;
    box->show();
}

bool QtDialogs::noticeOpen() const {
    return !notice_.isNull() && notice_->isVisible();
}

}  // namespace quernavil
