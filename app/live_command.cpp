#include "live_command.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "alarm_hook.h"
#include "command_start.h"

namespace quernavil {

int runLive(StationOptions options, int argc, char** argv) {
    // A closed standard output is an error to report, not a reason to die mid-frame.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quernavil"));

    if (!prepareDataFolder(options.logDirectory)) return 1;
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
