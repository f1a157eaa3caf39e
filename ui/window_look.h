// The program's look in one place: its colours, its fonts and the style that
// draws frames and tab pages in the panel grey of the palette.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace quernavil {

inline const QColor panelGrey(240, 240, 240);
inline const QColor greyText(128, 128, 128);
inline const QColor highlightYellow(255, 255, 192);
inline const QColor lampGrey(192, 192, 192);
inline const QColor linkBlue(0, 0, 255);
inline const QColor frameLine(160, 160, 160);
inline const QColor barFill(70, 130, 200);
inline const QColor barOutline(20, 50, 110);

// The layout was drawn for 8.25 pt text; these families keep its texts inside
// their controls (fonts-liberation2 and fonts-liberation, installed by
// scripts/install-deps). The narrow face carries the record counter, whose
// longest text, "#32767 / 32767", is wider than its box in the regular face.
// A position ("-179.999999") needs it too, a size smaller still: 9 px at 96 dpi.
inline constexpr double windowPointSize = 8.25;
inline constexpr double positionPointSize = 6.75;
QFont sansFont(double pointSize = windowPointSize, bool bold = false);
QFont narrowFont(double pointSize = windowPointSize);
QFont fixedFont(double pointSize = windowPointSize);

// Panel grey behind every control, white text boxes, black text.
QPalette windowPalette();

// Puts the palette, the window font and the panel style on the application,
// once; every window of the program shares them.
void installWindowLook();

void setBackground(QWidget* widget, const QColor& colour);

// `wanted`, or 90% of the screen's free area where that is smaller (a small
// screen, or a large scale factor), for an added window's first size.
QSize sizeOnScreen(QSize wanted);
// Gives the window the size and place it had (`geometry` from saveGeometry)
// when that still fits the screen, otherwise the remembered size bounded by it.
void restoreGeometryOnScreen(QWidget* window, const QByteArray& geometry);
void setTextColour(QWidget* widget, const QColor& colour);

// Where an added window goes on first opening: beside the main window (right,
// else left) when the screen has room for it there, narrowed down to
// `minimumWidth` when it must; otherwise `minimumWidth` wide against the
// screen's edge on the roomier side, so that it covers as little of the main
// window as it can.
// Positions are of the frame; `size` is the window's own.
struct WindowPlacement {
    QPoint position;
    QSize size;
};
// `frameExtra` is what the window manager's frame adds to a window's size.
WindowPlacement placementBeside(const QRect& mainFrame, QSize wanted, QSize frameExtra,
                                int minimumWidth, const QRect& available);
// Moves and sizes `window` so, unless it already has a place (a remembered one);
// narrower than `usableWidth` its contents would not be of use.
void placeBeside(QWidget* window, const QWidget* mainWindow, int usableWidth = 560);

}  // namespace quernavil
