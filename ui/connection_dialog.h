// View > "Connection...": the KISS server the TCP client connects to, kept as
// TCP_SERVER and TCP_PORT in conf.ini. Saving rewrites only those two values
// (every other line, comment and byte stays) through an atomic replace, and the
// dialog says why the last connection failed.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quernavil {

struct AppConfig;

class ConnectionDialog : public QDialog {
    Q_OBJECT

  public:
    // `readFrom` is the conf.ini read at start-up (it may not exist); `writeTo`
    // the one to write, mostly the same file. `lastFailure` may be empty.
    ConnectionDialog(const AppConfig& config, QString readFrom, QString writeTo,
                     const QString& lastFailure, QWidget* parent = nullptr);

    // Checks the values and writes the file; false with the reason shown when
    // it could not. Save calls it and closes on success.
    bool save();

  signals:
    // conf.ini now holds `written` (the whole file) at `path`.
    void saved(const QString& path, const QByteArray& written);

  private:
    QString readFrom_;
    QString writeTo_;
    QLineEdit* server_ = nullptr;
    QLineEdit* port_ = nullptr;
    QLabel* problem_ = nullptr;
};

}  // namespace quernavil
