// The live logger without a window: receives a KISS stream over TCP, handles
// every frame as the window's live mode does and prints the output log.
#pragma once

#include <optional>
#include <string>

namespace quernavil {

struct LiveOptions {
    std::string host;
    int port = 0;
    std::optional<std::string> logDirectory;  // as the window's live log when absent
    std::optional<long long> frames;          // stop after this many handled frames
    std::optional<double> seconds;            // stop after this long
};

// Runs its own event loop (QCoreApplication, no display needed) and returns the
// exit status: 0 when the server closed or a limit was reached, 1 when the
// connection failed or the log directory cannot be made.
int runLive(const LiveOptions& options, int argc, char** argv);

}  // namespace quernavil
