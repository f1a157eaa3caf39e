// The window as the program starts it: centred on its screen, shown, and the
// files named on the command line imported once the event loop runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "program_paths.h"

namespace quernavil {

class MainWindow;

// `files` are the bytes of each path, as the user gave them.
std::unique_ptr<MainWindow> startMainWindow(ProgramPaths paths, std::vector<std::string> files);

}  // namespace quernavil
