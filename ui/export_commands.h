// The window's two export commands, "TLM File" > "Write TLM File" and the
// snapshot button "S". They find their controls by object name under the
// window's client area, so they work on any widget tree laid out with the
// window's names.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "tlm_report.h"

class QImage;
class QWidget;

namespace quernavil {

struct AppState;
class Dialogs;

class ExportCommands {
  public:
    // Started by its bare name through the program search path, never through a shell.
    static inline const QString converterProgram = QStringLiteral("nconvert");

    ExportCommands(AppState& state, QWidget& clientArea, Dialogs& dialogs)
        : state_(state), clientArea_(clientArea), dialogs_(dialogs) {}

    // Writes the report beside the last file read and says so in the status line;
    // a file that cannot be written gives a message box and no such claim.
    void writeReport();

    // Saves the client area, without the operator's controls, as a bitmap in the
    // image directory and hands it to the converter; converts it in-process when
    // the converter cannot be started.
    void takeSnapshot();

    // Selector captions, value-box texts and unit texts as the window holds them.
    ReportFields shownFields() const;

    // The converter's arguments for one bitmap: the path is one argument.
    static QStringList converterArguments(const QString& bitmapPath);

  private:
    void setStatusLine(const QString& text);
    void convertInProcess(const QImage& picture, const std::string& bitmapFile);

    AppState& state_;
    QWidget& clientArea_;
    Dialogs& dialogs_;
};

}  // namespace quernavil
