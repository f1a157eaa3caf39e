// What the long-running commands (`live`, `share`) do before they run: find and
// make the folder they keep their files in, and catch the signals that stop them.
#pragma once

#include <csignal>
#include <initializer_list>
#include <string>

namespace quernavil {

// `folder` as given, or the program's data folder (where the live log goes)
// when empty; made when missing, trailing slashes cut. False, with the reason
// on stderr, when it cannot be made.
bool prepareDataFolder(std::string& folder);

// Whether a system call that a stop signal interrupts goes on (as if nothing
// happened) or returns, so that a blocking call sees the signal.
enum class Interrupted : bool { Resumed, Returns };

// The signals `which` are told through a pipe, so that the command stops from the
// event loop, never in the middle of its work: readable once one came. -1 when
// they cannot be caught.
int catchStopSignals(std::initializer_list<int> which, Interrupted interrupted);
// Set once a caught signal came: read between the frames of a long arrival.
bool stopSignalled();

}  // namespace quernavil
