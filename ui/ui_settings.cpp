/*
 * Reads and writes two keys in the INI file named at construction. Each call opens its own
 * QSettings on that file, so nothing is held between calls.
 */
#include "ui_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace quernavil {

namespace {

const QString lastFolderKey = QStringLiteral("files/lastFolder");
const QString followNewestKey = QStringLiteral("view/followNewestRecord");

}  // namespace

QString UiSettings::defaultFile() {
    // Only the file name Qt derives for this organisation and application in the user scope is
    // used.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("quernavil"),
                     QStringLiteral("quernavil"))
        .fileName();
}

QString UiSettings::lastFolder() const {
    const QString folder = QSettings(file_, QSettings::IniFormat).value(lastFolderKey).toString();
    // A remembered folder that no longer exists reads as empty.
    return !folder.isEmpty() && QDir(folder).exists() ? folder : QString();
}

void UiSettings::rememberFolderOf(const QString& filePath) {
    if (filePath.isEmpty()) return;
    const QString folder = QFileInfo(filePath).absolutePath();
    QSettings settings(file_, QSettings::IniFormat);
    // Writes only on a change, so reading files from the same folder leaves the settings file
    // untouched.
    if (settings.value(lastFolderKey).toString() != folder)
        settings.setValue(lastFolderKey, folder);
}

bool UiSettings::followNewestRecord() const {
    return QSettings(file_, QSettings::IniFormat).value(followNewestKey, false).toBool();
}

void UiSettings::setFollowNewestRecord(bool on) {
    QSettings(file_, QSettings::IniFormat).setValue(followNewestKey, on);
}

}  // namespace quernavil
