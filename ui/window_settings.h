// The program's own settings file for the state of its added windows (sizes,
// chosen fields, splitters): beside conf.ini when that directory is writable,
// otherwise in the user's configuration directory. conf.ini itself is never written.
#pragma once

#include <QString>

namespace quernavil {

QString windowSettingsPath(const QString& applicationDirectory);

}  // namespace quernavil
