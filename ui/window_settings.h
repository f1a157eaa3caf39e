// The program's own settings file for the state of its added windows (sizes,
// chosen fields, splitters): beside conf.ini while the program keeps its files
// in its own directory, otherwise in the user's configuration folder. conf.ini
// is not written for them (only View > Connection... writes its server and port).
#pragma once

#include <QString>

#include "program_paths.h"

namespace quernavil {

QString windowSettingsPath(const ProgramPaths& paths);

}  // namespace quernavil
