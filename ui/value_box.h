// A field's value box: an ordinary editable text box that shows its whole text
// as a tooltip and marks a text too long for it, so that no value is read cut.
#pragma once

#include <QLineEdit>

namespace quernavil {

// The room a QLineEdit leaves for its text: the style's contents rectangle, the
// text margins and the two pixels it keeps on either side.
QRect lineEditTextArea(const QLineEdit& box);

class ValueBox : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

    // Whether the whole text fits the box's text area.
    bool textFits() const;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quernavil
