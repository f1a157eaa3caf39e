/*
 * Builds each export file's bytes in memory and passes them to writeFileAtomically through
 * writeExportFile, which turns any failure into a message. writeImageFile encodes an image in the
 * named format. writePlotPng renders the plot to a pixmap and tags it before encoding.
 * writePlotPdf paints the plot as vector graphics onto a page cut to the plot's size.
 */
#include "export_files.h"

#include <qcustomplot.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPdfWriter>
#include <cmath>
#include <string_view>

#include "atomic_file.h"

namespace quernavil {

std::optional<QString> writeExportFile(const QString& path, const QByteArray& bytes) {
    const std::string file = QFile::encodeName(path).toStdString();
    if (const auto error = writeFileAtomically(
            file, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        return QString::fromLocal8Bit(error->message());
    }
    return std::nullopt;
}

std::optional<QString> writeImageFile(const QImage& image, const QString& path,
                                      const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A failed encoding returns before anything reaches the disk, so no file is touched.
    if (!writer.write(image)) return writer.errorString();
    return writeExportFile(path, bytes);
}

std::optional<QString> writePlotPng(QCustomPlot& plot, const QString& path, double scale,
                                    const QString& title) {
    QImage image = plot.toPixmap(0, 0, scale).toImage();
    if (image.isNull()) return QStringLiteral("the plot could not be drawn");
    // 96 dots per inch divided by 0.0254 metres per inch is 3779.53 dots per metre, which rounds
    // to 3780.
    const int dotsPerMeter = static_cast<int>(std::lround(96 / 0.0254));
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    if (!title.isEmpty()) image.setText(QStringLiteral("Title"), title);
    return writeImageFile(image, path, "PNG");
}

std::optional<QString> writePlotPdf(QCustomPlot& plot, const QString& path, const QString& title) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The page and the painter's window both take the plot widget's size, so each plot pixel maps
    // to one point on a page with no margins.
    const QRect area(0, 0, plot.width(), plot.height());
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("QUERNAVIL"));
        writer.setTitle(title.isEmpty() ? plot.window()->windowTitle() : title);
        writer.setPageLayout(
            QPageLayout(QPageSize(area.size(), QPageSize::Point, QString(), QPageSize::ExactMatch),
                        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QCPPainter painter;
        if (!painter.begin(&writer)) return QStringLiteral("the PDF could not be started");
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        painter.setWindow(area);
        plot.toPainter(&painter, area.width(), area.height());
        if (!painter.end()) return QStringLiteral("the PDF could not be finished");
    }
    // The painter has ended inside the block, so the buffer holds the finished document before its
    // bytes are written.
    return writeExportFile(path, bytes);
}

}  // namespace quernavil
