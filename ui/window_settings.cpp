/*
 * Chooses where the window-state file lives, from the program's file placement.
 */
#include "window_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quernavil {

QString windowSettingsPath(const ProgramPaths& paths) {
    const QString name = QStringLiteral("quernavil-windows.ini");
    if (paths.placement == FilePlacement::ProgramDirectory) {
        return QFileInfo(paths.settingsFile).dir().filePath(name);
    }
    // Any other placement goes under the user's generic configuration location, in a quernavil
    // folder.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quernavil/") + name;
}

}  // namespace quernavil
