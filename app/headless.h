// The commands that run without a window (decoding files to text and the like).
#pragma once

namespace quernavil {

// Runs the command named by argv[1] and returns its exit status, or -1 when
// argv[1] is not a command word (then the arguments are files for the window).
int runHeadless(int argc, char** argv);

}  // namespace quernavil
