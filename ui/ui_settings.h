// What the window remembers between runs, kept in the program's own settings
// file (never in conf.ini, which belongs to the user and is only read).
#pragma once

#include <QString>
#include <utility>

namespace quernavil {

class UiSettings {
  public:
    // The per-user file, ~/.config/quernavil/quernavil.ini; tests name their own.
    explicit UiSettings(QString file = defaultFile()) : file_(std::move(file)) {}
    static QString defaultFile();
    const QString& file() const { return file_; }

    // The folder of the last file read, where the file dialogs open; empty
    // when none was remembered or it no longer exists.
    QString lastFolder() const;
    // Remembers the folder that holds `filePath`.
    void rememberFolderOf(const QString& filePath);

  private:
    QString file_;
};

}  // namespace quernavil
