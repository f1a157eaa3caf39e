// Colours and fonts the window and the about box share.
#pragma once

#include <QColor>
#include <QFont>

class QWidget;

namespace quernavil {

inline const QColor panelGrey(240, 240, 240);
inline const QColor greyText(128, 128, 128);
inline const QColor highlightYellow(255, 255, 192);
inline const QColor lampGrey(192, 192, 192);

// The platform's sans-serif and fixed-pitch fonts stand in for the fonts the
// layout names; sizes and weights are kept.
QFont sansFont(double pointSize, bool bold = false);
QFont fixedFont(double pointSize);

void setBackground(QWidget* widget, const QColor& colour);
void setTextColour(QWidget* widget, const QColor& colour);

}  // namespace quernavil
