// The window's two export commands, "TLM File" > "Write TLM File" and the
// snapshot button "S". They read the shown fields and write the status line
// through ExportWindow, which the main window serves from its controls.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "tlm_report.h"

class QImage;
class QWidget;

namespace quernavil {

class Session;
class Dialogs;

// What the export commands need of the window.
class ExportWindow {
  public:
    virtual ~ExportWindow() = default;
    // Selector captions, value-box texts and unit texts as the window shows them.
    virtual ReportFields shownFields() const = 0;
    virtual void showExportStatus(const QString& text) = 0;
    // The area a snapshot copies, and the operator's controls it leaves out.
    virtual QWidget& snapshotArea() const = 0;
    virtual std::vector<QWidget*> operatorControls() const = 0;
};

class ExportCommands {
  public:
    // Started by its bare name through the program search path, never through a shell.
    static inline const QString converterProgram = QStringLiteral("nconvert");

    ExportCommands(Session& session, ExportWindow& window, Dialogs& dialogs)
        : session_(session), window_(window), dialogs_(dialogs) {}

    // Writes the report beside the last file read and says so in the status line;
    // a file that cannot be written gives a message box and no such claim.
    void writeReport();

    // Saves the client area, without the operator's controls, as a bitmap in the
    // image directory and hands it to the converter; converts it in-process when
    // the converter cannot be started. `folderToMake`, when given, is made first
    // with its parents; one that cannot be made is named in the message, and
    // nothing is saved.
    void takeSnapshot(const QString& folderToMake = QString());

    // The converter's arguments for one bitmap: the path is one argument.
    static QStringList converterArguments(const QString& bitmapPath);

  private:
    void convertInProcess(const QImage& picture, const std::string& bitmapFile);

    // The path the exports are named after: the file read last, or before any
    // import `fallback`, which the session then keeps as the last path.
    std::string sourcePath(std::string_view fallback);

    Session& session_;
    ExportWindow& window_;
    Dialogs& dialogs_;
};

}  // namespace quernavil
