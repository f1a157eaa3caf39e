// Runs the built program as a process with no display, the way scripts and
// stations run the headless commands.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <string>
#include <vector>

namespace quernavil::test {

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

inline QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

inline QStringList toArguments(const std::vector<std::string>& arguments) {
    QStringList list;
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    return list;
}

inline void start(QProcess& process, const std::vector<std::string>& arguments) {
    process.setProcessEnvironment(withoutDisplay());
    process.start(QStringLiteral(QUERNAVIL_EXECUTABLE), toArguments(arguments));
}

// Waits with the event loop running, so that a test server goes on serving.
inline ProcessResult finish(QProcess& process, int ms = 60000) {
    const bool ended = QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, ms);
    ProcessResult run;
    if (!ended) {
        process.kill();
        process.waitForFinished();
        run.err = "still running, killed";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput().toStdString();
    run.err += process.readAllStandardError().toStdString();
    return run;
}

inline ProcessResult quernavil(const std::vector<std::string>& arguments) {
    QProcess process;
    start(process, arguments);
    return finish(process);
}

}  // namespace quernavil::test
