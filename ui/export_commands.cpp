/*
 * Writes the report and the window snapshot. Both take their file names from the session's last
 * file path through sourcePath, which also stores the path it settles on. takeSnapshot hides the
 * operator controls, copies the snapshot area into a bitmap, then starts the external converter;
 * when that cannot start, convertInProcess makes the PNG itself. Failures up to the writing of the
 * bitmap are shown in a warning box and end the command.
 */
#include "export_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QWidget>
#include <optional>
#include <utility>

#include "atomic_file.h"
#include "dialogs.h"
#include "export_files.h"
#include "export_paths.h"
#include "indexed_image.h"
#include "program_paths.h"
#include "session.h"

namespace quernavil {

namespace {

// Hides the controls that only serve the operator for as long as it lives, so
// that every way out of the snapshot shows them again.
class OperatorControlsHidden {
  public:
    explicit OperatorControlsHidden(const std::vector<QWidget*>& controls) {
        for (QWidget* control : controls) {
            // The earlier hidden state is kept so that a control already hidden before the
            // snapshot stays hidden after it.
            controls_.push_back({control, control->isHidden()});
            control->hide();
        }
    }
    ~OperatorControlsHidden() { restore(); }
    OperatorControlsHidden(const OperatorControlsHidden&) = delete;
    OperatorControlsHidden& operator=(const OperatorControlsHidden&) = delete;

    void restore() {
        for (const auto& [control, wasHidden] : controls_) control->setHidden(wasHidden);
        // Cleared so that the destructor does not apply the states a second time after an early
        // restore.
        controls_.clear();
    }

  private:
    std::vector<std::pair<QWidget*, bool>> controls_;
};

QString pathText(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

}  // namespace

QStringList ExportCommands::converterArguments(const QString& bitmapPath) {
    // Arguments for the external converter, ending with the bitmap path it reads.
    return {"-out", "png", "240", "240", "240", "-colors", "256", "-quiet", "-D", bitmapPath};
}

std::string ExportCommands::sourcePath(std::string_view fallback) {
    std::string path = session_.lastFilePath();
    // The path as lastFilePathOr leaves it is stored back in the session, so the next export
    // starts from it.
    lastFilePathOr(path, fallback);
    session_.setLastFilePath(path);
    return path;
}

void ExportCommands::writeReport() {
    const std::string path = reportPath(sourcePath(defaultReportSource));
    if (const auto error = writeReportFile(path, reportText(window_.shownFields()))) {
        dialogs_.message(Dialogs::Icon::Warning, QStringLiteral("Write TLM File"),
                         QStringLiteral("The report could not be written to\n%1\n\n%2")
                             .arg(pathText(error->path), QString::fromLocal8Bit(error->message())));
        return;
    }
    window_.showExportStatus(pathText(path) + " has been written");
}

void ExportCommands::takeSnapshot(const QString& folderToMake) {
    if (!folderToMake.isEmpty()) {
        if (const QString reason = makeDirectory(folderToMake); !reason.isEmpty()) {
            dialogs_.message(Dialogs::Icon::Warning, QStringLiteral("Snapshot"),
                             QStringLiteral("The snapshot could not be saved: the folder\n%1\n"
                                            "could not be made.\n\n%2")
                                 .arg(QDir::cleanPath(folderToMake), reason));
            return;
        }
    }
    OperatorControlsHidden hidden(window_.operatorControls());
    // Let the window repaint without the hidden controls before it is copied.
    QCoreApplication::processEvents();

    const std::string lastFilePath = sourcePath(defaultSnapshotSource);
    const std::string bitmapFile = snapshotPath(session_.config().imagePath, lastFilePath);
    const QString bitmapPath = pathText(bitmapFile);

    // A widget paints its own pixels into the copy, so windows lying over it on
    // the screen never end up in the picture.
    QWidget& area = window_.snapshotArea();
    const QImage picture =
        area.grab(QRect(QPoint(0, 0), area.size())).toImage().convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) {
        // The controls come back before the modal box, which would otherwise keep them hidden for
        // as long as the box is open.
        hidden.restore();
        dialogs_.message(Dialogs::Icon::Warning, QStringLiteral("Snapshot"),
                         QStringLiteral("The window could not be copied."));
        return;
    }
    if (const auto reason = writeImageFile(picture, bitmapPath, "BMP")) {
        hidden.restore();
        dialogs_.message(Dialogs::Icon::Warning, QStringLiteral("Snapshot"),
                         QStringLiteral("The snapshot could not be saved to\n%1\n\n%2")
                             .arg(bitmapPath, *reason));
        return;
    }
    window_.showExportStatus(bitmapPath + " saved");
    // Restored before the converter starts, since the picture has already been copied.
    hidden.restore();

    if (QProcess::startDetached(converterProgram, converterArguments(bitmapPath))) {
        window_.showExportStatus(bitmapPath + " converted and saved");
        return;
    }
    dialogs_.message(Dialogs::Icon::Information, QStringLiteral("Error"),
                     QStringLiteral("nconvert.exe not found"));
    // The in-process conversion reuses the picture still in memory rather than reading the bitmap
    // back.
    convertInProcess(picture, bitmapFile);
}

// Does what the converter would: a 256-colour PNG beside the bitmap, which it
// then removes. The bitmap stays when the PNG cannot be written.
void ExportCommands::convertInProcess(const QImage& picture, const std::string& bitmapFile) {
    const QString bitmapPath = pathText(bitmapFile);
    const QString pngPath = pathText(convertedImagePath(bitmapFile));
    const QImage indexed = adaptivePaletteImage(picture);
    // A null image from adaptivePaletteImage ends here with the bitmap kept.
    if (indexed.isNull()) return;
    // writeImageFile answers a reason only on failure, so the bitmap is removed only once the PNG
    // has been written.
    if (writeImageFile(indexed, pngPath, "PNG")) return;
    QFile::remove(bitmapPath);
    window_.showExportStatus(bitmapPath + " converted and saved");
}

}  // namespace quernavil
