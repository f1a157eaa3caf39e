// The live logger without a window: receives KISS streams over TCP, handles
// every frame as the window's live mode does and prints the output log.
#pragma once

#include "station_logger.h"

namespace quernavil {

// Runs its own event loop (QCoreApplication, no display needed) and returns the
// exit status: 0 when the servers closed, a limit was reached or SIGTERM, SIGINT
// or SIGHUP asked to stop; 1 when a connection failed or none was ever made,
// frames or lines of the frames file could not be written, standard output was
// closed or the log directory cannot be made.
int runLive(StationOptions options, int argc, char** argv);

}  // namespace quernavil
