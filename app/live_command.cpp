#include "live_command.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "alarm_hook.h"
#include "command_start.h"
#include "program_paths.h"

namespace quernavil {

int runLive(StationOptions options, int argc, char** argv) {
    // A closed standard output is an error to report, not a reason to die mid-frame.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quernavil"));

    if (!prepareDataFolder(options.logDirectory)) return 1;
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
    // SIGHUP too: a closed terminal. Blocking calls return, so the signal is seen.
    const int stopRead = catchStopSignals({SIGTERM, SIGINT, SIGHUP}, Interrupted::Returns);
    if (stopRead < 0) {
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
    logger.setStopRequest(stopSignalled);
    std::optional<AlarmMonitor> alarms;
    if (limits) alarms.emplace(logger.session(), *limits, alarmHook);
    QSocketNotifier stopRequest(stopRead, QSocketNotifier::Read);
    QObject::connect(&stopRequest, &QSocketNotifier::activated, &logger, [&logger, stopRead] {
        char bytes[16];
        while (::read(stopRead, bytes, sizeof bytes) > 0) {
        }
        logger.stop(0);
    });
    QObject::connect(&logger, &StationLogger::finished, &app, &QCoreApplication::exit);
    logger.start();
    QCoreApplication::exec();
    return logger.exitStatus();
}

}  // namespace quernavil
