/*
 * Creates, sizes, centres and shows the main window, then queues the import of command-line files.
 */
#include "window_start.h"

#include <QScreen>
#include <QTimer>

#include "main_window.h"

namespace quernavil {

std::unique_ptr<MainWindow> startMainWindow(ProgramPaths paths, std::vector<std::string> files) {
    auto window = std::make_unique<MainWindow>(std::move(paths));
    window->adjustSize();
    if (const QScreen* screen = window->screen()) {
        window->move(screen->availableGeometry().center() - window->rect().center());
    }
    window->show();
    if (!files.empty()) {
        MainWindow* shown = window.get();
        // Zero delay: imports once the event loop runs, and not at all if the window is destroyed
        // first.
        QTimer::singleShot(0, shown, [shown, files = std::move(files)] {
            shown->importFilePaths(files);
        });
    }
    return window;
}

}  // namespace quernavil
