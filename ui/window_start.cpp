#include "window_start.h"

#include <QScreen>
#include <QTimer>

#include "main_window.h"

namespace quernavil {

std::unique_ptr<MainWindow> startMainWindow(const QString& applicationDirectory,
                                            const QStringList& files) {
    auto window = std::make_unique<MainWindow>(applicationDirectory);
    window->adjustSize();
    if (const QScreen* screen = window->screen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    if (!files.isEmpty()) {
        MainWindow* shown = window.get();
        QTimer::singleShot(0, shown, [shown, files] { shown->importPaths(files); });
    }
    return window;
}

}  // namespace quernavil
