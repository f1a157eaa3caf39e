/*
 * Builds the field tabs: two container pages, then for each catalogue field a radio-button
 * selector, a value box and a unit label, placed in twips inside the frame of the field's group. A
 * new group box starts whenever the catalogue's group changes. A field's place within its group
 * fixes its column and row, three fields to a row. The constructor keeps pointers to the controls
 * along with the caption, unit and chart-title strings, and applyCatalogue copies the captions and
 * units onto the controls.
 */
#include "field_grid.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include "twips.h"
#include "value_box.h"
#include "window_look.h"

namespace quernavil {

namespace {

struct FrameSpec {
    const char* name;
    int top;     // twips from the container's top
    int height;  // twips
};

// In the catalogue's group order.
constexpr std::array<FrameSpec, 12> frameSpecs = {{
    {"Frame2", 360, 1095},
    {"Frame4", 1440, 1095},
    {"Frame5", 2520, 855},
    {"Frame6", 3360, 855},
    {"Frame8", 4200, 615},
    {"Frame7", 4800, 615},
    {"Frame3", 360, 615},
    {"Frame9", 960, 615},
    {"Frame10", 1560, 615},
    {"Frame11", 2280, 615},
    {"Frame12", 2880, 615},
    {"Frame13", 3600, 615},
}};

// Left edges, in twips, of the three columns of selectors, value boxes and unit labels; a field's
// slot picks one from each array.
constexpr std::array<int, 3> selectorLeft = {120, 3600, 7080};
constexpr std::array<int, 3> valueLeft = {2040, 5520, 9000};
constexpr std::array<int, 3> unitLeft = {2880, 6360, 9840};
constexpr int firstRowTop = 240;
constexpr int rowStep = 240;

// For example, "Option1" and 5 give "Option1_5".
QString arrayName(const char* name, int index) {
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(index);
}

// Built from the view's size, so the view need not end in a null byte.
QString text(std::string_view view) {
    return QString::fromLatin1(view.data(), static_cast<qsizetype>(view.size()));
}

// One control of a field triple: named "<array>_<index>", in plain black text.
template <typename Control>
Control* addControl(QWidget* frame, const char* array, int index, const QRect& place) {
    auto* control = new Control(frame);
    control->setObjectName(arrayName(array, index));
    control->setGeometry(place);
    control->setFont(sansFont());
    setTextColour(control, Qt::black);
    return control;
}

}  // namespace

QWidget* addContainerPage(QTabWidget* tabs, const QString& title) {
    auto* page = new QWidget;
    auto* canvas = new QWidget(page);
    canvas->setObjectName(QStringLiteral("canvas"));
    // The canvas covers the whole tab container, because alignContainerPages later shifts it up
    // and left by the page's offset.
    canvas->resize(tabs->size());
    tabs->addTab(page, title);
    return canvas;
}

void alignContainerPages(QTabWidget* tabs) {
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        if (auto* canvas = page->findChild<QWidget*>(QStringLiteral("canvas"))) {
            // mapTo gives the page's corner in the tab container's coordinates; moving the canvas
            // by its negative puts canvas point (0,0) on the container's corner.
            canvas->move(-page->mapTo(tabs, QPoint(0, 0)));
        }
    }
}

FieldGrid::FieldGrid(QTabWidget* tabs) {
    std::array<QWidget*, 2> pages = {addContainerPage(tabs, QStringLiteral(".")),
                                     addContainerPage(tabs, QStringLiteral(".."))};
    int group = 0;
    int firstOfGroup = 0;
    QGroupBox* frame = nullptr;
    for (const FieldDescriptor& field : FieldCatalogue::all()) {
        // A field whose group differs from that of its group's first field starts a new frame.
        // Each group's fields must therefore come together in the catalogue, and the groups must
        // appear in frameSpecs order.
        if (!frame || field.group != FieldCatalogue::descriptor(firstOfGroup).group) {
            if (frame) ++group;
            firstOfGroup = field.index;
            const FrameSpec& spec = frameSpecs[group];
            frame = new QGroupBox(text(field.group), pages[field.tab]);
            frame->setObjectName(QLatin1String(spec.name));
            frame->setGeometry(twipsRect(120, spec.top, 10575, spec.height));
            frame->setFont(sansFont(windowPointSize, true));
            setTextColour(frame, greyText);
        }
        // Fields of a group take consecutive indices. Place 7 gives slot 1 and row 2, so top = 240
        // + 240 * 2 = 720 twips.
        const int place = field.index - firstOfGroup;
        const int slot = place % 3;
        const int top = firstRowTop + rowStep * (place / 3);

        auto* selector = addControl<QRadioButton>(frame, "Option1", field.index,
                                                  twipsRect(selectorLeft[slot], top, 1815, 255));
        // Selection runs across all 47 selectors, so no frame may keep one on by itself.
        selector->setAutoExclusive(false);
        selectors_[field.index] = selector;
        valueBoxes_[field.index] = addControl<ValueBox>(frame, "Text1", field.index,
                                                         twipsRect(valueLeft[slot], top, 735, 285));
        if (field.recordType == RecordType::A1_POSITION) {
            valueBoxes_[field.index]->setFont(narrowFont(positionPointSize));
        }
        unitLabels_[field.index] = addControl<QLabel>(frame, "Label1", field.index,
                                                      twipsRect(unitLeft[slot], top, 495, 255));
        const QString& caption = captions_[field.index] = text(field.caption);
        const QString& unit = units_[field.index] = text(field.unit);
        titles_[field.index] =
            unit.isEmpty() ? caption : caption + QStringLiteral(" (") + unit + u')';
    }
    applyCatalogue();
}

void FieldGrid::applyCatalogue() {
    for (int i = 0; i < fieldCount; ++i) {
        selectors_[i]->setText(captions_[i]);
        unitLabels_[i]->setText(units_[i]);
    }
}

}  // namespace quernavil
