// The program: a headless command when the first argument names one, otherwise
// the main window, with any files named on the command line imported.
#include <QApplication>
#include <QFileInfo>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include "headless.h"
#include "main_window.h"
#include "program_paths.h"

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

    quernavil::MainWindow window(quernavil::programPaths(QCoreApplication::applicationDirPath()));
    window.adjustSize();
    if (const QScreen* screen = window.screen()) {
        window.move(screen->availableGeometry().center() - window.rect().center());
    }
    window.show();
    if (!files.isEmpty()) {
        QTimer::singleShot(0, &window, [&window, files] { window.importPaths(files); });
    }
    return QApplication::exec();
}
