/*
 * Sets the application's look: a Fusion-based proxy style that paints group boxes, tab frames and
 * top tabs flat in the window colour, a palette of panel grey with white and black, and Liberation
 * fonts with generic style hints. The remaining functions give single widgets their own colours
 * and fit windows to the screen. placementBeside works out a spot next to the main window from
 * plain rectangles, and placeBeside applies it unless the window has already been moved.
 */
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
#include <algorithm>

namespace quernavil {

namespace {

QFont font(const QString& family, QFont::StyleHint hint, double pointSize, bool bold = false) {
    QFont font(family);
    // The style hint lets font matching choose a similar family when the named one is missing.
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
            // The outline is drawn one pixel inside the rect on the right and bottom, so it stays
            // within the element.
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
        // Only top tabs are drawn here; every other shape and element goes to Fusion.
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
        // Unselected tabs lose 2 pixels at the top and 1 at the bottom and are 6 % darker. The
        // selected tab keeps its full height and gets no bottom line, so it opens into the page.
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
    // The later lines set the roles the window shows directly.
    QPalette palette(panelGrey);  // shades of the button colour for bevels and outlines
    for (const auto role : {QPalette::Window, QPalette::Button}) palette.setColor(role, panelGrey);
    palette.setColor(QPalette::Base, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, Qt::black);
    }
    return palette;
}

void installWindowLook() {
    // The static flag makes repeated calls do nothing, so the style is created only once.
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
    // Without autoFillBackground the widget would not paint its Window colour behind itself.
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
        // The size is capped at 90 % of the available size in each direction: with 1920x1040
        // available, a wanted 2000x1200 becomes 1728x936.
        wanted = wanted.boundedTo(screen->availableSize() * 9 / 10);
    }
    return wanted;
}

void restoreGeometryOnScreen(QWidget* window, const QByteArray& geometry) {
    // Nothing happens for empty geometry or geometry that restoreGeometry rejects. A restored
    // window larger than the screen in either direction is shrunk to at most 90 % of it.
    if (geometry.isEmpty() || !window->restoreGeometry(geometry)) return;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QSize room = screen->availableSize();
    if (window->width() > room.width() || window->height() > room.height()) {
        window->resize(sizeOnScreen(window->size()));
    }
}

WindowPlacement placementBeside(const QRect& mainFrame, QSize wanted, QSize frameExtra,
                                int minimumWidth, const QRect& available) {
    constexpr int gap = 8;
    // The wanted size is capped to the screen minus the frame, with a floor of 1 pixel.
    const int widest = std::max(1, available.width() - frameExtra.width());
    wanted = wanted.boundedTo({widest, std::max(1, available.height() - frameExtra.height())});
    const int outerHeight = wanted.height() + frameExtra.height();
    // The top follows the main window's top but is clamped so that the outer frame never rises
    // above the screen and, where it fits, never hangs below it.
    const int top = std::clamp(mainFrame.top(), available.top(),
                               std::max(available.top(), available.bottom() + 1 - outerHeight));
    const int rightRoom =
        available.right() + 1 - (mainFrame.right() + 1 + gap) - frameExtra.width();
    const int leftRoom = mainFrame.left() - gap - available.left() - frameExtra.width();
    const auto right = [&](int width) {
        return WindowPlacement{{mainFrame.right() + 1 + gap, top}, {width, wanted.height()}};
    };
    const auto left = [&](int width) {
        return WindowPlacement{{mainFrame.left() - gap - width - frameExtra.width(), top},
                               {width, wanted.height()}};
    };
    // With the screen at x 0..1919, the main frame at 100..1299, a frame 10 wide and a wanted
    // width of 500, rightRoom is 1920 - 1308 - 10 = 602, so the window goes right at x 1308.
    if (rightRoom >= wanted.width()) return right(wanted.width());
    if (leftRoom >= wanted.width()) return left(wanted.width());
    const int room = std::max(rightRoom, leftRoom);
    const int usable = std::min(minimumWidth, wanted.width());
    // When neither side fits the full width, the wider side is used if it still gives at least
    // minimumWidth, or the wanted width when that is smaller.
    if (room >= usable) return rightRoom >= leftRoom ? right(room) : left(room);
    // As narrow as is still of use, so that it covers little of the main window.
    const int outerWidth = usable + frameExtra.width();
    // The outer frame is put flush against the screen edge on the side with more room.
    const int x = rightRoom >= leftRoom ? available.right() + 1 - outerWidth : available.left();
    return {{x, top}, {usable, wanted.height()}};
}

void placeBeside(QWidget* window, const QWidget* mainWindow, int usableWidth) {
    // A remembered place came with restoreGeometry(), which moved the window.
    if (window->testAttribute(Qt::WA_Moved) || mainWindow == nullptr) return;
    const QScreen* screen = mainWindow->screen();
    if (screen == nullptr) return;
    // Before the window is first shown its frame is unknown; the main window's is alike.
    const QSize frameExtra = mainWindow->frameGeometry().size() - mainWindow->size();
    const WindowPlacement place = placementBeside(
        mainWindow->frameGeometry(), window->size(), frameExtra,
        std::max(usableWidth, window->minimumSizeHint().width()), screen->availableGeometry());
    window->resize(place.size);
    window->move(place.position);
}

}  // namespace quernavil
