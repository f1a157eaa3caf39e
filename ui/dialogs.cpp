/*
 * Implements Dialogs with Qt's standard dialogs over parent_. The file choosers ask startFolder_
 * for their folder on each call, and every chooser turns a cancel into std::nullopt. The notice is
 * a single non-modal box tracked through a QPointer, so a second notice updates the open one.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace quernavil {

std::optional<QStringList> QtDialogs::chooseFiles(const QString& filter) {
    // Asked on every call, so the folder follows whatever startFolder_ answers at that moment.
    const QString folder = startFolder_ ? startFolder_() : QString();
    const QStringList paths = QFileDialog::getOpenFileNames(parent_, QString(), folder, filter);
    // The static dialog answers an empty list when the user cancels.
    if (paths.isEmpty()) return std::nullopt;
    return paths;
}

std::optional<QString> QtDialogs::choosePath(PathUse use, const QString& title,
                                             const QString& filter) {
    const QString folder = startFolder_ ? startFolder_() : QString();
    const QString path = use == PathUse::Save
                             ? QFileDialog::getSaveFileName(parent_, title, folder, filter)
                             : QFileDialog::getOpenFileName(parent_, title, folder, filter);
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> QtDialogs::chooseSavePath(const QString& title, const QString& filter,
                                                 const QString& suggested, const QString& suffix) {
    // An instance rather than the static call, because only an instance can set a default suffix;
    // `suggested` also serves as the starting directory.
    QFileDialog dialog(parent_, title, suggested, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(suffix);  // appended before the overwrite question
    if (!suggested.isEmpty()) dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void QtDialogs::message(Icon icon, const QString& title, const QString& text) {
    if (icon == Icon::Information) {
        QMessageBox::information(parent_, title, text, QMessageBox::Ok);
    } else {
        QMessageBox::warning(parent_, title, text, QMessageBox::Ok);
    }
}

void QtDialogs::showNotice(const QString& title, const QString& text) {
    // One notice at a time: an open one takes the newer text.
    if (noticeOpen()) {
        notice_->setWindowTitle(title);
        notice_->setText(text);
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent_);
    // The box deletes itself when closed, and the QPointer then turns null, which noticeOpen
    // checks.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    notice_ = box;
    box->show();
}

bool QtDialogs::noticeOpen() const {
    return !notice_.isNull() && notice_->isVisible();
}

std::optional<QString> QtDialogs::askText(const QString& title, const QString& label) {
    bool ok = false;
    const QString text = QInputDialog::getText(parent_, title, label, QLineEdit::Normal, {}, &ok);
    // An empty line accepted with OK is returned as an empty text, which is distinct from a
    // cancel.
    if (!ok) return std::nullopt;
    return text;
}

}  // namespace quernavil
