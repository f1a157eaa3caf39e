#include "window_look.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QWidget>

namespace quernavil {

namespace {

QFont font(const QString& family, QFont::StyleHint hint, double pointSize, bool bold = false) {
    QFont font(family);
    font.setStyleHint(hint);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

// Fusion shades group boxes and tab pages a little darker or lighter than the
// window; here they show the palette's own panel grey, with a plain outline.
class PanelStyle : public QProxyStyle {
  public:
    PanelStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameGroupBox || element == PE_FrameTabWidget) {
            painter->save();
            painter->fillRect(option->rect, option->palette.window());
            painter->setPen(frameLine);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        if (element == CE_TabBarTabShape && tab && tab->shape == QTabBar::RoundedNorth) {
            drawNorthTab(*tab, painter);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

  private:
    // The shown tab is open towards its page and shares its grey; the others
    // stand a little lower and darker.
    static void drawNorthTab(const QStyleOptionTab& tab, QPainter* painter) {
        const bool shown = tab.state.testFlag(State_Selected);
        QRect shape = tab.rect.adjusted(0, shown ? 0 : 2, -1, shown ? 0 : -1);
        painter->save();
        painter->fillRect(
            shape, shown ? tab.palette.window().color() : tab.palette.window().color().darker(106));
        painter->setPen(frameLine);
        painter->drawLine(shape.topLeft(), shape.topRight());
        painter->drawLine(shape.topLeft(), shape.bottomLeft());
        painter->drawLine(shape.topRight(), shape.bottomRight());
        if (!shown) painter->drawLine(shape.bottomLeft(), shape.bottomRight());
        painter->restore();
    }
};

}  // namespace

QFont sansFont(double pointSize, bool bold) {
    return font(QStringLiteral("Liberation Sans"), QFont::SansSerif, pointSize, bold);
}

QFont narrowFont(double pointSize) {
    return font(QStringLiteral("Liberation Sans Narrow"), QFont::SansSerif, pointSize);
}

QFont fixedFont(double pointSize) {
    return font(QStringLiteral("Liberation Mono"), QFont::Monospace, pointSize);
}

QPalette windowPalette() {
    QPalette palette(panelGrey);  // shades of the button colour for bevels and outlines
    for (const auto role : {QPalette::Window, QPalette::Button}) palette.setColor(role, panelGrey);
    palette.setColor(QPalette::Base, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, Qt::black);
    }
    return palette;
}

void installWindowLook() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    QApplication::setStyle(new PanelStyle);
    QApplication::setPalette(windowPalette());
    QApplication::setFont(sansFont());
}

void setBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    palette.setColor(QPalette::Button, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

QSize sizeOnScreen(QSize wanted) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        wanted = wanted.boundedTo(screen->availableSize() * 9 / 10);
    }
    return wanted;
}

void restoreGeometryOnScreen(QWidget* window, const QByteArray& geometry) {
    if (geometry.isEmpty() || !window->restoreGeometry(geometry)) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QSize room = screen->availableSize();
    if (window->width() > room.width() || window->height() > room.height()) {
        window->resize(sizeOnScreen(window->size()));
    }
}

}  // namespace quernavil
