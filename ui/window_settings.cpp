#include "window_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quernavil {

QString windowSettingsPath(const QString& applicationDirectory) {
    const QString name = QStringLiteral("quernavil-windows.ini");
    const QFileInfo directory(applicationDirectory);
    if (directory.isDir() && directory.isWritable())
        return QDir(applicationDirectory).filePath(name);
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(name);
}

}  // namespace quernavil
