// The windows' export files written whole or not at all: each is made in memory
// and handed to the atomic writer, so that a full disk or a missing folder leaves
// any earlier file of that name as it was, and the caller learns why.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QCustomPlot;
class QImage;

namespace quernavil {

// Each returns nothing on success, otherwise the reason the file was not written.
std::optional<QString> writeExportFile(const QString& path, const QByteArray& bytes);
std::optional<QString> writeImageFile(const QImage& image, const QString& path, const char* format);
// The plot as it is shown, its pixels `scale` times over, at 96 dots per inch;
// a `title` is kept in the file's text (Title) as well.
std::optional<QString> writePlotPng(QCustomPlot& plot, const QString& path, double scale,
                                    const QString& title = {});
// The plot as vector graphics on a page of its own size in points; `title` is
// the document's title, the window's title without it.
std::optional<QString> writePlotPdf(QCustomPlot& plot, const QString& path,
                                    const QString& title = {});

}  // namespace quernavil
