/*
 * Gets the long-running commands ready: it settles and makes their data folder, and turns each
 * caught stop signal into one byte on a non-blocking pipe whose read end the event loop watches,
 * plus a flag read between frames.
 */
#include "command_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "program_paths.h"

namespace quernavil {

namespace {

// Read end [0] goes back to the caller; the handler writes to end [1].
int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalled = 0;

// Only async-signal-safe steps: set the flag, then write one byte. The pipe is non-blocking, so
// when it is full the byte is dropped rather than blocking the handler, and the flag is still set.
void onStopSignal(int) {
    signalled = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

}  // namespace

bool prepareDataFolder(std::string& folder) {
    if (folder.empty()) {
        folder =
            QFile::encodeName(programPaths(QCoreApplication::applicationDirPath()).liveLogDirectory)
                .toStdString();
    }
    // A missing folder would lose every frame written to it; make it first.
    if (const QString reason = makeDirectory(QFile::decodeName(QByteArray::fromStdString(folder)));
        !reason.isEmpty()) {
        std::fprintf(stderr, "quernavil: cannot make %s: %s\n", folder.c_str(),
                     reason.toLocal8Bit().constData());
        return false;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return true;
}

int catchStopSignals(std::initializer_list<int> which, Interrupted interrupted) {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes interrupted system calls resume; with 0 they fail with EINTR.
    action.sa_flags = interrupted == Interrupted::Resumed ? SA_RESTART : 0;
    for (const int signal : which) {
        if (::sigaction(signal, &action, nullptr) != 0) return -1;
    }
    return stopPipe[0];
}

bool stopSignalled() {
    return signalled != 0;
}

}  // namespace quernavil
