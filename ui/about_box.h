// The about box "Info": program name, call sign, version, homepage, e-mail and
// disclaimer. Shown without blocking the main window.
#pragma once

#include <QDialog>
#include <QIcon>

namespace quernavil {

class AboutBox : public QDialog {
  public:
    explicit AboutBox(QWidget* parent = nullptr);

    static QString versionText();
};

// The program's own icon, drawn rather than shipped as a file.
QIcon programIcon();

}  // namespace quernavil
