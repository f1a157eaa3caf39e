#include "live_command.h"

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "alarm_hook.h"
#include "program_paths.h"

namespace quernavil {

namespace {

// SIGTERM, SIGINT and SIGHUP (a closed terminal) are told through a pipe, so
// that the run stops from the event loop, between frames, never inside one; the
// flag is read between the frames of a long arrival.
int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopSignalled = 0;

void onStopSignal(int) {
    stopSignalled = 1;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

bool catchStopSignals() {
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a system call that blocks returns, so the signal is seen.
    action.sa_flags = 0;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        if (::sigaction(signal, &action, nullptr) != 0) return false;
    }
    return true;
}

}  // namespace

int runLive(StationOptions options, int argc, char** argv) {
    // A closed standard output is an error to report, not a reason to die mid-frame.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quernavil"));

    std::string& directory = options.logDirectory;
    if (directory.empty()) {
        directory =
            QFile::encodeName(programPaths(QCoreApplication::applicationDirPath()).liveLogDirectory)
                .toStdString();
    }
    // A missing directory would lose every frame's log entry; make it first.
    if (const QString reason =
            makeDirectory(QFile::decodeName(QByteArray::fromStdString(directory)));
        !reason.isEmpty()) {
        std::fprintf(stderr, "quernavil: cannot make %s: %s\n", directory.c_str(),
                     reason.toLocal8Bit().constData());
        return 1;
    }
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    // The program's own archive, as the archive commands find it.
    if (options.archivePath && options.archivePath->empty()) {
        const ProgramPaths paths = programPaths(QCoreApplication::applicationDirPath());
        if (const QString reason = makeDirectory(paths.liveLogDirectory); !reason.isEmpty()) {
            std::fprintf(stderr, "quernavil: cannot make %s: %s\n",
                         QFile::encodeName(paths.liveLogDirectory).constData(),
                         reason.toLocal8Bit().constData());
            return 1;
        }
        options.archivePath = QFile::encodeName(archiveFile(paths)).toStdString();
    }
    if (!catchStopSignals()) {
        std::perror("quernavil: cannot catch SIGTERM, SIGINT and SIGHUP");
        return 1;
    }

    // The limits are read before anything is received: a faulty file is told now.
    std::optional<FieldLimitsArray> limits;
    if (!options.limitsPath.empty()) {
        limits = readLimitsFile(options.limitsPath, stderr);
        if (!limits) return 1;
    }
    AlarmHook alarmHook(options.onAlarm, stderr);
    StationLogger logger(std::move(options), stdout, stderr);
    logger.setStopRequest([] { return stopSignalled != 0; });
    std::optional<AlarmMonitor> alarms;
    if (limits) alarms.emplace(logger.session(), *limits, alarmHook);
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
