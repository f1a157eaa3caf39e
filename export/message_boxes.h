// Modal message boxes behind a small interface, so that program logic can be
// driven by tests that record the boxes instead of blocking on them.
#pragma once

#include <QString>

class QWidget;

namespace quernavil {

class MessageBoxes {
  public:
    enum class Icon { Information, Warning };

    virtual ~MessageBoxes() = default;
    // One box with an OK button; returns when the user has closed it.
    virtual void show(Icon icon, const QString& title, const QString& text) = 0;
};

// The real boxes, modal to `parent`.
class DialogMessageBoxes final : public MessageBoxes {
  public:
    explicit DialogMessageBoxes(QWidget* parent) : parent_(parent) {}
    void show(Icon icon, const QString& title, const QString& text) override;

  private:
    QWidget* parent_;
};

}  // namespace quernavil
