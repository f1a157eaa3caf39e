// Helpers of the export tests: a search path of the test's choosing, a fake converter, and a marker colour that shows whether a
// control made it into a picture.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>


namespace quernavil::test {

// Sets PATH for the life of the object.
class ScopedSearchPath {
  public:
    explicit ScopedSearchPath(const QString& path) : saved_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(path));
    }
    ~ScopedSearchPath() { qputenv("PATH", saved_); }
    ScopedSearchPath(const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;

  private:
    QByteArray saved_;
};

// The file's lines split at LF (a CR stays at the end of its line); the piece
// after the last LF is the last element.
inline std::vector<QByteArray> fileLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    std::vector<QByteArray> lines;
    for (const QByteArray& line : file.readAll().split('\n')) lines.push_back(line);
    return lines;
}

// A converter named "nconvert" in `directory` that writes the arguments it
// received, one to a line, into `argumentsFile` (complete once it exists).
inline bool writeFakeConverter(const QString& directory, const QString& argumentsFile) {
    QFile script(directory + "/nconvert");
    if (!script.open(QIODevice::WriteOnly)) return false;
    const QByteArray target = QFile::encodeName(argumentsFile);
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + target + ".part'\nmv '" + target +
                 ".part' '" + target + "'\n");
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                 QFileDevice::ExeOwner);
}

// Paints the control's background in a colour nothing else in the window has.
inline void paintMarker(QWidget* control) {
    const QColor marker(255, 0, 255);
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, marker);
    palette.setColor(QPalette::Button, marker);
    control->setPalette(palette);
    control->setAutoFillBackground(true);
}

// Pixels of the marker colour in `area`; styles shade it, so any strong purple counts.
inline int markerPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() - c.green() > 100 && c.blue() - c.green() > 100) ++count;
        }
    }
    return count;
}

}  // namespace quernavil::test
