// The program: a headless command when the first argument names one, otherwise
// the main window, with any files named on the command line imported.
#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "headless.h"
#include "main_window.h"
#include "window_start.h"

int main(int argc, char** argv) {
    if (argc > 1) {
        const int status = quernavil::runHeadless(argc, argv);
        if (status != -1) return status;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quernavil"));
    // QApplication has taken its own options out of argv; the rest are files.
    QStringList files;
    for (int i = 1; i < argc; ++i) {
        files << QFileInfo(QString::fromLocal8Bit(argv[i])).absoluteFilePath();
    }

    const auto window =
        quernavil::startMainWindow(QCoreApplication::applicationDirPath(), files);
    return QApplication::exec();
}
