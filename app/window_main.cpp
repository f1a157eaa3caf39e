// The window program: the main window, with any files named on the command line
// imported. The program `quernavil` starts it when its arguments name no
// command, so that the commands load none of the window's libraries.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.h"
#include "file_import.h"
#include "main_window.h"
#include "program_paths.h"
#include "window_start.h"

namespace {

// The platform Qt will use: a -platform option, QT_QPA_PLATFORM, or the default.
std::string_view platformOf(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") break;
        if (argument == "-platform" || argument == "--platform") return argv[i + 1];
    }
    const char* variable = std::getenv("QT_QPA_PLATFORM");
    return variable != nullptr ? variable : "";
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// Qt ends the program with an abort when it finds no display; this says so first.
bool displayNamed(int argc, char** argv) {
    const std::string_view platform = platformOf(argc, argv);
    if (platform.starts_with("xcb")) return isSet("DISPLAY");
    if (platform.starts_with("wayland")) return isSet("WAYLAND_DISPLAY");
    if (!platform.empty()) return true;  // offscreen, vnc, eglfs and the like need no display
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

// While the application starts, Qt's messages wait: when the display named cannot
// be reached, Qt's fatal message ends the program, and only our one line is shown.
std::vector<std::string> startupMessages;
QtMessageHandler earlierHandler = nullptr;

void startupHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fputs(quernavil::noDisplayMessage().c_str(), stderr);
        std::_Exit(2);
    }
    (void)context;
    startupMessages.push_back(qFormatLogMessage(type, context, message).toStdString());
}

}  // namespace

int main(int argc, char** argv) {
    if (!displayNamed(argc, argv)) {
        std::fputs(quernavil::noDisplayMessage().c_str(), stderr);
        return 2;
    }

    earlierHandler = qInstallMessageHandler(startupHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(earlierHandler);
    for (const std::string& message : startupMessages)
        std::fprintf(stderr, "%s\n", message.c_str());
    QApplication::setApplicationName(QStringLiteral("quernavil"));
    // QApplication has taken its own options out of argv; the rest are files, as
    // the bytes the user gave, whatever their encoding.
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::string_view(argv[i]) == "--") {
            optionsEnded = true;
            continue;
        }
        files.push_back(quernavil::absoluteImportPath(argv[i]));
    }

    const auto window = quernavil::startMainWindow(
        quernavil::programPaths(QCoreApplication::applicationDirPath()), std::move(files));
    return QApplication::exec();
}
