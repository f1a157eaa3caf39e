// The window as the program starts it: centred on its screen, shown, and the
// files named on the command line imported once the event loop runs.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

namespace quernavil {

class MainWindow;

std::unique_ptr<MainWindow> startMainWindow(const QString& applicationDirectory,
                                            const QStringList& files);

}  // namespace quernavil
