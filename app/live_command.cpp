#include "live_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace quernavil {

namespace {

// SIGTERM and SIGINT are told through a pipe, so that the run stops from the
// event loop, between frames, never inside one.
int stopPipe[2] = {-1, -1};

void onStopSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

bool catchStopSignals() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

}  // namespace

int runLive(StationOptions options, int argc, char** argv) {
    // A closed standard output is an error to report, not a reason to die mid-frame.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quernavil"));

    if (options.logDirectory.empty()) {
        options.logDirectory = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    } else {
        // A missing directory would lose every frame's log entry; make it first.
        std::error_code error;
        std::filesystem::create_directories(options.logDirectory, error);
        if (error) {
            std::fprintf(stderr, "quernavil: cannot make %s: %s\n", options.logDirectory.c_str(),
                         error.message().c_str());
            return 1;
        }
    }
    if (!catchStopSignals()) {
        std::perror("quernavil: cannot catch SIGTERM and SIGINT");
        return 1;
    }

    StationLogger logger(std::move(options), stdout, stderr);
    QSocketNotifier stopRequest(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopRequest, &QSocketNotifier::activated, &logger, [&logger] {
        char bytes[16];
        while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {
        }
        logger.stop(0);
    });
    QObject::connect(&logger, &StationLogger::finished, &app, &QCoreApplication::exit);
    logger.start();
    QCoreApplication::exec();
    return logger.exitStatus();
}

}  // namespace quernavil
