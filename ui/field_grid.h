// The 47 field triples (selector, value box, unit label) in their twelve group
// frames on the tabs "." and "..". Controls carry the names of the layout:
// "Option1_0".."Option1_46", "Text1_0".."Text1_46", "Label1_0".."Label1_46",
// the frames "Frame2".."Frame13".
#pragma once

#include <QString>
#include <array>

#include "field_catalogue.h"
#include "value_box.h"

class QLabel;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace quernavil {

class FieldGrid {
  public:
    // Adds the two field tabs to `tabs`.
    explicit FieldGrid(QTabWidget* tabs);

    QRadioButton* selector(int field) const { return selectors_[field]; }
    ValueBox* valueBox(int field) const { return valueBoxes_[field]; }
    QLabel* unitLabel(int field) const { return unitLabels_[field]; }

    // Captions and units from the catalogue, as at start-up and before each import.
    void applyCatalogue();

    // What applyCatalogue writes; nothing else writes the captions and units,
    // so these are what the controls show. The chart reads them after every
    // decoded line, far more cheaply than from the controls.
    const QString& caption(int field) const { return captions_[field]; }
    // The chart frame's title for the field: "caption (unit)", or the caption alone.
    const QString& chartTitle(int field) const { return titles_[field]; }

  private:
    std::array<QString, fieldCount> captions_{};
    std::array<QString, fieldCount> units_{};
    std::array<QString, fieldCount> titles_{};
    std::array<QRadioButton*, fieldCount> selectors_{};
    std::array<ValueBox*, fieldCount> valueBoxes_{};
    std::array<QLabel*, fieldCount> unitLabels_{};
};

// Places inside a tab page are measured from the tab container's corner, tab
// strip included. A container page holds one canvas that the tab container
// shifts back by the page's offset (alignContainerPages, once it has laid out).
QWidget* addContainerPage(QTabWidget* tabs, const QString& title);
void alignContainerPages(QTabWidget* tabs);

}  // namespace quernavil
