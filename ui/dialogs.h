// Every question and message the window puts to the user goes through Dialogs:
// the file dialog, modal message boxes, and the one non-modal notice. The window
// and its commands use QtDialogs; tests hand the window a scripted implementation
// (tests/support/scripted_dialogs.h) that answers at once and records what it showed.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QMessageBox;
class QWidget;

namespace quernavil {

class Dialogs {
  public:
    enum class Icon { Information, Warning };

    virtual ~Dialogs() = default;
    // The chosen files (any order), or nothing when the user cancelled. `filter`
    // in Qt's form: "KISS Files (*.kss);;All Files (*)".
    virtual std::optional<QStringList> chooseFiles(const QString& filter) = 0;
    enum class PathUse { Open, Save };
    // One file to read or to write, or nothing when the user cancelled.
    virtual std::optional<QString> choosePath(PathUse use, const QString& title,
                                              const QString& filter) = 0;
    // A file to write, offered as `suggested` (a name, or a path in a folder);
    // a name typed without an extension gets `suffix` ("png"), and the dialog
    // asks before that replaces a file.
    virtual std::optional<QString> chooseSavePath(const QString& title, const QString& filter,
                                                  const QString& /*suggested*/,
                                                  const QString& /*suffix*/) {
        return choosePath(PathUse::Save, title, filter);
    }
    // A modal box with an OK button; returns when the user has closed it.
    virtual void message(Icon icon, const QString& title, const QString& text) = 0;
    // A warning with an OK button that does not block: it returns at once, and
    // the program goes on while the notice waits for its answer.
    virtual void showNotice(const QString& title, const QString& text) = 0;
    virtual bool noticeOpen() const = 0;
    // A line of text the user types (a comment), or nothing when cancelled.
    virtual std::optional<QString> askText(const QString& title, const QString& label) = 0;
};

// The real dialogs, over `parent`.
class QtDialogs final : public Dialogs {
  public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}
    // Where the file dialog opens; without it, the current directory.
    void setStartFolder(std::function<QString()> folder) { startFolder_ = std::move(folder); }

    std::optional<QStringList> chooseFiles(const QString& filter) override;
    std::optional<QString> choosePath(PathUse use, const QString& title,
                                      const QString& filter) override;
    std::optional<QString> chooseSavePath(const QString& title, const QString& filter,
                                          const QString& suggested, const QString& suffix) override;
    void message(Icon icon, const QString& title, const QString& text) override;
    void showNotice(const QString& title, const QString& text) override;
    bool noticeOpen() const override;
    std::optional<QString> askText(const QString& title, const QString& label) override;

  private:
    QWidget* parent_;
    std::function<QString()> startFolder_;
    QPointer<QMessageBox> notice_;
};

}  // namespace quernavil
