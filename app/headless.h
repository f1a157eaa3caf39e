// The commands that run without a window (decoding files to text and the like).
#pragma once

namespace quernavil {

// Runs the command named by argv[1] and returns its exit status, or -1 when
// argv[1] is not a command word and the arguments are files (and Qt's options)
// for the window. An unknown option or a word that names neither a command nor
// a file is a usage error (status 2).
int runHeadless(int argc, char** argv);

}  // namespace quernavil
