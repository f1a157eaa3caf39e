// What the window remembers between runs, kept in the program's own settings
// file (never in conf.ini, which belongs to the user: only the Connection
// dialog writes there, and only the server and port).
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

    // View > "Follow Newest Record"; off until the user turns it on.
    bool followNewestRecord() const;
    void setFollowNewestRecord(bool on);

  private:
    QString file_;
};

}  // namespace quernavil
