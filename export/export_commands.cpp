#include "export_commands.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QRadioButton>
#include <QWidget>
#include <array>
#include <optional>
#include <utility>

#include "app_state.h"
#include "atomic_file.h"
#include "export_paths.h"
#include "message_boxes.h"

namespace quernavil {

namespace {

// Hides the controls that only serve the operator for as long as it lives, so
// that every way out of the snapshot shows them again.
class OperatorControlsHidden {
  public:
    explicit OperatorControlsHidden(QWidget& clientArea) {
        for (const char* name : {"Check1", "Command1", "HScroll1"}) {
            if (auto* control = clientArea.findChild<QWidget*>(QString::fromLatin1(name))) {
                controls_.push_back({control, control->isHidden()});
                control->hide();
            }
        }
    }
    ~OperatorControlsHidden() { restore(); }
    OperatorControlsHidden(const OperatorControlsHidden&) = delete;
    OperatorControlsHidden& operator=(const OperatorControlsHidden&) = delete;

    void restore() {
        for (const auto& [control, wasHidden] : controls_) control->setHidden(wasHidden);
        controls_.clear();
    }

  private:
    std::vector<std::pair<QWidget*, bool>> controls_;
};

QString pathText(const std::string& path) {
    return QFile::decodeName(path.c_str());
}

// Nothing on success, otherwise the reason the file could not be written. The
// picture is made in memory and written whole, so a failure leaves any earlier
// file of that name as it was.
std::optional<QString> saveImageFile(const QImage& image, const QString& path, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image)) return writer.errorString();
    const std::string file = QFile::encodeName(path).toStdString();
    if (const auto error = writeFileAtomically(
            file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        return QString::fromLocal8Bit(error->message());
    }
    return std::nullopt;
}

}  // namespace

ReportFields ExportCommands::shownFields() const {
    ReportFields fields;
    for (int i = 0; i < fieldCount; ++i) {
        const QString index = QString::number(i);
        // Widgets show bytes as Latin-1, so Latin-1 gives back one byte per character.
        if (auto* selector = clientArea_.findChild<QRadioButton*>("Option1_" + index)) {
            fields[i].caption = selector->text().toLatin1().toStdString();
        }
        if (auto* box = clientArea_.findChild<QLineEdit*>("Text1_" + index)) {
            fields[i].value = box->text().toLatin1().toStdString();
        }
        if (auto* unit = clientArea_.findChild<QLabel*>("Label1_" + index)) {
            fields[i].unit = unit->text().toLatin1().toStdString();
        }
    }
    return fields;
}

QStringList ExportCommands::converterArguments(const QString& bitmapPath) {
    return {"-out", "png", "240", "240", "240", "-colors", "256", "-quiet", "-D", bitmapPath};
}

void ExportCommands::setStatusLine(const QString& text) {
    if (auto* statusLine = clientArea_.findChild<QLineEdit*>(QStringLiteral("Text4"))) {
        statusLine->setText(text);
    }
}

void ExportCommands::writeReport() {
    const std::string path = reportPath(lastFilePathOr(state_.lastFilePath, defaultReportSource));
    if (const auto error = writeReportFile(path, reportText(shownFields()))) {
        messageBoxes_->show(MessageBoxes::Icon::Warning, QStringLiteral("Write TLM File"),
                            QStringLiteral("The report could not be written to\n%1\n\n%2")
                                .arg(pathText(error->path), QString::fromLocal8Bit(error->message())));
        return;
    }
    setStatusLine(pathText(path) + " has been written");
}

void ExportCommands::takeSnapshot() {
    OperatorControlsHidden hidden(clientArea_);
    // Let the window repaint without the hidden controls before it is copied.
    QCoreApplication::processEvents();

    const std::string& lastFilePath = lastFilePathOr(state_.lastFilePath, defaultSnapshotSource);
    const std::string bitmapFile = snapshotPath(state_.config.imagePath, lastFilePath);
    const QString bitmapPath = pathText(bitmapFile);

    // A widget paints its own pixels into the copy, so windows lying over it on
    // the screen never end up in the picture.
    const QImage picture = clientArea_.grab(QRect(QPoint(0, 0), clientArea_.size()))
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) {
        hidden.restore();
        messageBoxes_->show(MessageBoxes::Icon::Warning, QStringLiteral("Snapshot"),
                            QStringLiteral("The window could not be copied."));
        return;
    }
    if (const auto reason = saveImageFile(picture, bitmapPath, "BMP")) {
        hidden.restore();
        messageBoxes_->show(MessageBoxes::Icon::Warning, QStringLiteral("Snapshot"),
                            QStringLiteral("The snapshot could not be saved to\n%1\n\n%2")
                                .arg(bitmapPath, *reason));
        return;
    }
    setStatusLine(bitmapPath + " saved");
    hidden.restore();

    if (QProcess::startDetached(converterProgram, converterArguments(bitmapPath))) {
        setStatusLine(bitmapPath + " converted and saved");
        return;
    }
    messageBoxes_->show(MessageBoxes::Icon::Information, QStringLiteral("Error"),
                        QStringLiteral("nconvert.exe not found"));
    convertInProcess(picture, bitmapFile);
}

// Does what the converter would: a 256-colour PNG beside the bitmap, which it
// then removes. The bitmap stays when the PNG cannot be written.
void ExportCommands::convertInProcess(const QImage& picture, const std::string& bitmapFile) {
    const QString bitmapPath = pathText(bitmapFile);
    const QString pngPath = pathText(convertedImagePath(bitmapFile));
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8);
    if (saveImageFile(indexed, pngPath, "PNG")) return;
    QFile::remove(bitmapPath);
    setStatusLine(bitmapPath + " converted and saved");
}

}  // namespace quernavil
