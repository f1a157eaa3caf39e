// The window as a user sees it: every text fits its control with the longest
// text it can really hold, nothing covers the data, colours are the layout's,
// and every unexplained control explains itself. Also run at QT_SCALE_FACTOR
// 1.5 and 2 (see CMakeLists.txt).
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QTabWidget>
#include <QTest>
#include <QToolTip>
#include <map>

#include "conversions.h"
#include "field_catalogue.h"
#include "live_connection_state.h"
#include "trend_chart.h"
#include "value_box.h"
#include "window_fixture.h"
#include "window_look.h"

using namespace quernavil;
using namespace quernavil::test;

namespace {

// Passes the length explicitly, so the view's characters are copied as they are and need not end
// in a null.
QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The width a control gives its text.
int textRoom(const QWidget* control) {
    // A line edit is measured by the rectangle lineEditTextArea reports, not by its full width.
    if (const auto* box = qobject_cast<const QLineEdit*>(control)) {
        return lineEditTextArea(*box).width();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        // Builds a style option like the one the button paints with, so subElementRect returns the
        // contents rectangle the text is actually drawn in.
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // Radio buttons and check boxes set aside room for their indicator, so each kind asks the
        // style for its own contents element; any other button is measured as a push button.
        const auto element =
            qobject_cast<const QRadioButton*>(button) ? QStyle::SE_RadioButtonContents
            : qobject_cast<const QCheckBox*>(button)  ? QStyle::SE_CheckBoxContents
                                                      : QStyle::SE_PushButtonContents;
        return button->style()->subElementRect(element, &option, button).width();
    }
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        // A label's room is its contents rect less the margin on both sides and the indent; a
        // negative indent such as Qt's default -1 counts as zero.
        return label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
    }
    if (const auto* frame = qobject_cast<const QGroupBox*>(control)) {
        return frame->width() - 16;  // the caption stands inset from the frame's corners
    }
    // Any other widget is taken to give its text its whole width.
    return control->width();
}

void expectFits(const QWidget* control, const QString& text) {
    // The advance is measured in the control's own font, so a control with a narrower font than
    // the window is judged by that font.
    const int width = control->fontMetrics().horizontalAdvance(text);
    EXPECT_LE(width, textRoom(control)) << control->objectName().toStdString() << " \""
                                        << text.toStdString() << "\" needs " << width;
    // A single line of text must also fit the control's height.
    EXPECT_LE(control->fontMetrics().height(), control->height())
        << control->objectName().toStdString();
}

// Tries the types in the same order as textRoom; any other widget yields an empty text, which
// always fits.
QString shownText(const QWidget* control) {
    if (const auto* box = qobject_cast<const QLineEdit*>(control)) return box->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(control)) return label->text();
    if (const auto* frame = qobject_cast<const QGroupBox*>(control)) return frame->title();
    return {};
}

// The longest value text each field can really show: telemetry items are
// 16-bit numbers, in thousandths for the voltages; positions carry degrees
// with six decimals.
QString longestValue(const FieldDescriptor& field) {
    if (field.recordType == RecordType::A1_POSITION) {
        // Column 1 is checked with -89.999999 and any other position column with -179.999999: a
        // sign, the widest integer part, then six decimals.
        return latin1(valueText(field.column == 1 ? -89.999999 : -179.999999));
    }
    // The most negative 16-bit value, -32768, gives the widest integer text; in thousandths it
    // becomes -32.768.
    return latin1(valueText(field.decoding == Decoding::Thousandths ? -32.768 : -32768));
}

QString toolTipOf(QWidget* control) {
    // Sends the ToolTip help event the mouse would send at a point just inside the control, so a
    // control that builds its tooltip when asked is tested the same way as one with a fixed
    // toolTip.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
    QCoreApplication::sendEvent(control, &help);
    // The shown tooltip's text is used if the event raised one, otherwise the toolTip property;
    // hiding it afterwards means the next call starts with no tooltip visible.
    const QString text = QToolTip::isVisible() ? QToolTip::text() : control->toolTip();
    QToolTip::hideText();
    return text;
}

}  // namespace

TEST(TextFitTest, EveryControlOfTheWindowHoldsItsLongestText) {
    WindowFixture f;
    MainWindow& w = *f.window;
    w.show();
    // Every width below depends on this font, so the test stops here if a different family was
    // chosen.
    ASSERT_EQ(w.font().family(), "Liberation Sans");
    // exactMatch fails when the narrow face was substituted by another font; the message names the
    // font that is needed.
    ASSERT_TRUE(QFontInfo(test::recordCounter(w)->font()).exactMatch()) << "Liberation Sans Narrow";

    // Texts the program writes, each at its longest.
    std::map<QWidget*, QStringList> written;
    // Both counter formats at their largest numbers.
    written[test::recordCounter(w)] = {"#32767 / 32767", "#32767/32767"};
    written[test::addressLabel(w)] = {"QX7ZB  -> CQ    ", "QX7ZB  -> APRS  ", "QX7ZB  -> QX7ZB "};
    // One text for each connection state from 0 through 9, followed by the longest addresses the
    // label can show.
    for (int state = 0; state <= 9; ++state) {
        written[test::connectionLabel(w)] << latin1(connectionStateLook(state).text);
    }
    written[test::connectionLabel(w)] << "[192.168.100.200:65535]"
                                      << "[GROUND.EXAMPLE.ORG:8001]";
    written[test::statusLine(w)] = {
        "/home/operator/quernavil/images/2020-09-12_brimsok.bmp converted and saved",
        "1024 bytes has been added to /home/operator/quernavil/2020-09-12_brimsok.kss"};
    // Starts the chart frame's list empty so the loop appends one caption per field, with the unit
    // in parentheses only when the field has one.
    written[test::chartFrame(w)] = {};
    for (const FieldDescriptor& d : FieldCatalogue::all()) {
        written[test::chartFrame(w)]
            << latin1(d.caption) + (d.unit.empty() ? "" : " (" + latin1(d.unit) + ")");
        // Each value box is checked against the widest value its field can produce.
        written[test::valueBox(w, d.index)] = {longestValue(d)};
    }
    for (const auto& [control, texts] : written) {
        for (const QString& text : texts) expectFits(control, text);
    }
    // Every other text control with the text it holds: captions, units, buttons.
    int walked = 0;
    for (QWidget* control : w.findChildren<QWidget*>()) {
        // Controls already checked with their written texts are skipped here, so they are not
        // measured again against their current, shorter text.
        if (written.count(control) || control->isHidden()) {
            continue;
        }
        if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLabel*>(control) &&
            !qobject_cast<QLineEdit*>(control) && !qobject_cast<QGroupBox*>(control)) {
            continue;
        }
        expectFits(control, shownText(control));
        ++walked;
    }
    // The lower bound fails if the walk reaches fewer text controls than the window is expected to
    // hold.
    EXPECT_GE(walked, 47 * 2 + 12 + 3);  // selectors, units, frames, check boxes and "S"
}

TEST(TextFitTest, EveryLabelOfTheAboutBoxHoldsItsTextInOneFont) {
    WindowFixture f;
    f.window->showAbout();
    AboutBox* about = test::aboutBox(*f.window);
    ASSERT_NE(about, nullptr);
    // Label7's font is the reference, and the next line requires Label6 to use exactly the same
    // font.
    const QFont normal = about->findChild<QLabel*>("Label7")->font();
    EXPECT_EQ(about->findChild<QLabel*>("Label6")->font(), normal);  // "Homepage:" beside "e-mail:"
    for (QLabel* label : about->findChildren<QLabel*>()) {
        if (label->objectName() == "Image1") continue;
        // A word-wrapped label may use several lines, so for it the wrapped text's bounding
        // height, laid out within the contents width, must not exceed the contents height.
        if (label->wordWrap()) {
            const QRect needed = label->fontMetrics().boundingRect(
                label->contentsRect(), Qt::TextWordWrap | Qt::AlignLeft, label->text());
            EXPECT_LE(needed.height(), label->contentsRect().height());
            continue;
        }
        expectFits(label, label->text());
    }
}

TEST(TextFitTest, PositionsAreShownWholeAndATextTooLongIsMarked) {
    WindowFixture f;
    f.window->show();
    f.decodeMany("EM,MN", 1);  // record 1 is shown once main power has a row
    // A position record with a time and two coordinates; the coordinates land in fields 45 and 46,
    // checked below.
    f.decode("A1,POSITION,1599872400,-50.730708,163.819452");
    for (const auto& [field, text] : {std::pair{45, "-50.730708"}, std::pair{46, "163.819452"}}) {
        ValueBox* box = test::valueBox(*f.window, field);
        EXPECT_EQ(box->text(), text);
        // A text that fits is drawn without the end mark, and its tooltip still gives the whole
        // text.
        EXPECT_TRUE(box->textFits());
        EXPECT_EQ(toolTipOf(box), text);
    }
    // A text no field gives (the user may type into a box) is painted with a
    // mark at its end and can still be read whole.
    ValueBox* box = test::valueBox(*f.window, 0);
    // An eleven-character number wider than any value a field produces, so the box must report
    // that it does not fit.
    box->setText("-3276832768");
    EXPECT_FALSE(box->textFits());
    EXPECT_EQ(toolTipOf(box), "-3276832768");
}

TEST(LookTest, PanelsFramesAndTabPagesShowThePanelGrey) {
    WindowFixture f;
    MainWindow& w = *f.window;
    w.show();
    f.decodeMany("EM,MN", 20);
    // Lets pending layout and paint work run before the grab, so the picture shows the window with
    // its decoded rows.
    QCoreApplication::processEvents();
    // The client area is rendered into an image so that exact pixel colours can be compared with
    // panelGrey.
    const QImage picture = test::clientArea(w)->grab().toImage();
    // Points beside a selector's caption and a unit, inside a frame, on the tab
    // page and in the chart frame: where Fusion lays a lighter or darker shade.
    const auto at = [&](QWidget* widget, QPoint point) {
        // Each point is given in its widget's own coordinates and mapped into the client area's
        // coordinates, where the image's origin lies.
        return picture.pixelColor(widget->mapTo(test::clientArea(w), point));
    };
    EXPECT_EQ(at(test::selector(w, 0), QPoint(115, 8)), panelGrey);
    EXPECT_EQ(at(test::unitLabel(w, 2), QPoint(28, 8)), panelGrey);
    EXPECT_EQ(at(f.control<QGroupBox>("Frame5"), QPoint(520, 40)), panelGrey);
    EXPECT_EQ(at(test::tabs(w), QPoint(4, 200)), panelGrey);
    EXPECT_EQ(at(test::chartFrame(w), QPoint(4, 100)), panelGrey);
    EXPECT_EQ(at(f.control<QGroupBox>("Frame7"), QPoint(700, 30)), panelGrey);
    EXPECT_EQ(at(test::tabs(w), QPoint(716, 365)), panelGrey);
}

TEST(LookTest, UnexplainedControlsCarryTooltips) {
    WindowFixture f;
    MainWindow& w = *f.window;
    EXPECT_EQ(test::tabs(w)->tabToolTip(0), "Main and redundant power, radios");
    EXPECT_EQ(test::tabs(w)->tabToolTip(1), "Attitude and position");
    // The third tab's text is only required to be non-empty.
    EXPECT_FALSE(test::tabs(w)->tabToolTip(2).isEmpty());
    EXPECT_EQ(test::snapshotButton(w)->toolTip(), "Save a snapshot of the window");
    EXPECT_EQ(test::barsCheck(w)->toolTip(), "Bars or line");
    EXPECT_EQ(test::stateLamp(w)->toolTip(), "TCP client state");
}

TEST(LookTest, MenusOpenWithAltAndTheirLetterWhileTheirCaptionsStay) {
    WindowFixture f;
    MainWindow& w = *f.window;
    const struct {
        const char* name;
        QString caption;
        Qt::Key key;
    } entries[] = {{"MnuFile", "File", Qt::Key_F},
                   {"MnuSettings", "TLM File", Qt::Key_T},
                   {"MnuInfo", "Info", Qt::Key_I},
                   {"MnuView", "View", Qt::Key_V}};
    for (const auto& entry : entries) {
        QAction* action = nullptr;
        // Looks up a menu by object name and takes its menuAction; if no such menu exists, a plain
        // QAction of that name is looked up instead.
        if (auto* menu = w.findChild<QMenu*>(entry.name)) action = menu->menuAction();
        if (!action) action = w.findChild<QAction*>(entry.name);
        ASSERT_NE(action, nullptr) << entry.name;
        // remove works in place, so it is applied to a copy; with the '&' removed, the caption is
        // compared without its mnemonic mark.
        EXPECT_EQ(QString(action->text()).remove('&'), entry.caption);
        // mnemonic derives Alt plus the letter marked by '&', so this checks that the marked
        // letter is the expected key.
        EXPECT_EQ(QKeySequence::mnemonic(action->text()), QKeySequence(Qt::ALT | entry.key));
    }
    w.show();
    // The window must be active for the Alt key press to reach its menu bar.
    QApplication::setActiveWindow(&w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    QTest::keyClick(&w, Qt::Key_F, Qt::AltModifier);
    auto* file = f.control<QMenu>("MnuFile");
    // Polls up to 40 times at 50 ms, about two seconds in all, because the menu opens through the
    // event loop rather than within keyClick.
    for (int waited = 0; waited < 40 && !file->isVisible(); ++waited) QTest::qWait(50);
    EXPECT_TRUE(file->isVisible());
    // Closes the menu so it does not stay open after the test.
    file->close();
}
