/*
 * Builds the non-modal "Info" dialog as a fixed-size white window. Every label sits at a rectangle
 * given in twips: the program name, the call sign, the version inside a sunken frame, two
 * underlined link-styled labels and a word-wrapped disclaimer. programIcon collects the program's
 * picture from PNG resources at six sizes. It serves both as the window icon and, scaled down, as
 * the picture in the dialog's right part.
 */
#include "about_box.h"

#include <QFrame>
#include <QLabel>

#include "quernavil_version.h"
#include "twips.h"
#include "window_look.h"

namespace quernavil {

namespace {

// The label gets a parent at creation, and under Qt's ownership the parent deletes it. The object
// name is what findChild lookups, such as the window tests, use to reach it.
QLabel* addLabel(QWidget* parent, const char* name, const QRect& place, const QString& text,
                 const QFont& font) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setGeometry(place);
    label->setFont(font);
    return label;
}

}  // namespace

QIcon programIcon() {
    QIcon icon;
    // Rendered from the SVG at build time: the pictures the desktop's menu shows.
    for (int size : {16, 32, 48, 64, 128, 256}) {
        // Each size is added with its own file, so QIcon hands out the matching bitmap for that
        // size instead of scaling a single image.
        icon.addFile(QStringLiteral(":/hicolor/%1x%1/apps/quernavil.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

QString AboutBox::versionText() {
    // The adjacent string literals and the QUERNAVIL_VERSION macro join at compile time, so the
    // macro must expand to a string literal.
    return QStringLiteral("Version " QUERNAVIL_VERSION "    (12 Sep 2020)");
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setWindowIcon(programIcon());
    // CustomizeWindowHint with only the title and close hints leaves a close button and no
    // minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(twips(9945), twips(4920));
    // Non-modal, so the main window keeps taking input while the box is open.
    setModal(false);
    setBackground(this, Qt::white);

    addLabel(this, "Label1", twipsRect(120, 120, 3855, 375),
             QStringLiteral("QUERNAVIL Telemetry Decoder"), sansFont(13));  // 13.5 pt runs 1 px over
    auto* callSign = addLabel(this, "Label8", twipsRect(120, 1080, 735, 255),
                              QStringLiteral("QX7ZB"), sansFont(windowPointSize, true));
    setTextColour(callSign, Qt::black);

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setGeometry(twipsRect(120, 1440, 3495, 615));
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Sunken);
    // The version label's rectangle is relative to the frame's corner, not the dialog's.
    auto* version =
        addLabel(frame, "Label2", twipsRect(120, 240, 3135, 255), versionText(), sansFont());
    version->setAlignment(Qt::AlignCenter);

    addLabel(this, "Label6", twipsRect(120, 2280, 855, 255), QStringLiteral("Homepage:"),
             sansFont());
    addLabel(this, "Label7", twipsRect(120, 2520, 615, 255), QStringLiteral("e-mail:"), sansFont());
    QFont linkFont = sansFont();
    linkFont.setUnderline(true);
    // Styled as links; like the original program they do nothing when clicked.
    for (auto [name, top, text] : {std::tuple{"Label4", 2280, "quernavil.example.org"},
                                   std::tuple{"Label5", 2520, "qx7zb@example.org"}}) {
        auto* link =
            addLabel(this, name, twipsRect(1080, top, 1815, 255), QLatin1String(text), linkFont);
        setTextColour(link, linkBlue);
    }

    auto* disclaimer = addLabel(
        this, "Label11", twipsRect(120, 3000, 6255, 1815),
        QStringLiteral("THIS SOFTWARE IS PROVIDED AS IS, WITHOUT WARRANTY OF ANY KIND, EXPRESS "
                       "OR IMPLIED. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY CLAIM, DAMAGE "
                       "OR OTHER LIABILITY ARISING FROM, OUT OF OR IN CONNECTION WITH THE "
                       "SOFTWARE OR ITS USE. THE PROGRAM IS FREE SOFTWARE UNDER THE GNU GENERAL "
                       "PUBLIC LICENSE, VERSION 3 OR LATER."),
        sansFont());
    disclaimer->setWordWrap(true);
    disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(disclaimer, greyText);

    auto* image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    const QRect imagePlace = twipsRect(5400, 120, 4500, 4290);
    image->setGeometry(imagePlace);
    // The icon's tile is opaque, so it stays above the disclaimer, whose lines
    // run on into the lower part of the image's place.
    const int side = std::min(imagePlace.width(), disclaimer->y() - imagePlace.y() - twips(120));
    image->setPixmap(programIcon().pixmap(QSize(side, side)));
    image->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
}

}  // namespace quernavil
