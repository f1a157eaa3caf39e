// The analysis window driven as a user drives it: check boxes, wheel, drags,
// the pass list, a limits file, exports, and a clock the test sets.
#include "analysis_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>
#include <cmath>

#include "analysis_plot.h"
#include "pass_list.h"
#include "recording_view.h"
#include "scripted_dialogs.h"
#include "session.h"
#include "window_controls.h"
#include "window_fixture.h"

namespace quernavil {
namespace {

using test::TempDir;

// Tests the analysis window the way a user drives it: each test fills the Session's TelemetryStore
// directly with addRow, calls refreshNow or rowsAppended so the window sees the rows, then acts on
// the field tree, plot, pass list, range controls or toolbar actions and checks what is plotted
// and shown. AnalysisFixture builds the window over a temporary directory, a recording view and
// scripted dialogs that record each notice and path request and return a preset path. The fixture
// also gives the window a clock that reads its own now field, so freshness text depends only on
// what a test sets. xOf and inside turn plot times into widget pixels for the mouse, wheel and key
// events.
constexpr double t0 = 1600000000;  // 2020-09-13 12:26:40 UTC

// Writes the time into column 0 and value, value + 1, and so on into columns 1 to
// columnsUsed(type), so a type's first field gets value itself; for example value 3.0 puts 3.0 in
// column 1 and 4.0 in column 2, which later tests rely on for a second field.
void addRow(TelemetryStore& store, RecordType type, double time, double value) {
    const int row = *store.appendRow(type);
    store.setColumn(type, row, 0, time);
    for (int c = 1; c <= columnsUsed(type); ++c) store.setColumn(type, row, c, value + c - 1);
}

// Member order matters: dir, view and session exist before the window that uses them and dialogs
// before the window that holds its address, and the window, declared last, is destroyed first.
struct AnalysisFixture {
    AnalysisFixture() { open(); }

    // Can be called again after window.reset() to build a new window on the same windows.ini and
    // session, which is how state kept across runs is tested.
    void open() {
        window = std::make_unique<AnalysisWindow>(
            session, QString::fromStdString(dir.path("windows.ini")), &dialogs);
        // The lambda reads now at each call, so a test moves the window's clock by assigning
        // f.now.
        window->setClock([this] { return now; });
        // A fixed size keeps pixel-based positions and legend layout the same from run to run.
        window->resize(1100, 800);
        window->show();
        // Lets the show and layout events run so geometry is settled before any test measures it.
        QApplication::processEvents();
    }
    // Checks a field's box in the tree, as a click does.
    void check(int field) {
        // Visits every item at any depth; group items carry no UserRole data, so isValid skips
        // them, and every item holding the index is checked.
        for (QTreeWidgetItemIterator it(test::fieldTree(*window)); *it; ++it) {
            const QVariant index = (*it)->data(0, Qt::UserRole);
            if (index.isValid() && index.toInt() == field) (*it)->setCheckState(0, Qt::Checked);
        }
    }
    // The texts of the notices shown, in order.
    QStringList notices() const {
        QStringList texts;
        for (const auto& notice : dialogs.notices) texts << notice.text;
        return texts;
    }
    AnalysisPlot* plot() const { return test::plot(*window); }
    // The plot's pixel for a time, on the lowest panel's axis.
    int xOf(double time) const {
        plot()->replot();
        return static_cast<int>(plot()->panel(0)->axis(QCPAxis::atBottom)->coordToPixel(time));
    }
    // Uses the vertical middle of panel 0, so the point lies inside a plot area rather than on an
    // axis or legend.
    QPoint inside(double time) const { return {xOf(time), plot()->panel(0)->center().y()}; }
    // Selects a field's item in the tree, as a click does.
    void select(int field) {
        for (QTreeWidgetItemIterator it(test::fieldTree(*window)); *it; ++it) {
            const QVariant index = (*it)->data(0, Qt::UserRole);
            if (index.isValid() && index.toInt() == field)
                test::fieldTree(*window)->setCurrentItem(*it);
        }
    }
    // Returns the first matching item, or nullptr when no item holds the field index.
    QTreeWidgetItem* itemOf(int field) const {
        for (QTreeWidgetItemIterator it(test::fieldTree(*window)); *it; ++it) {
            const QVariant index = (*it)->data(0, Qt::UserRole);
            if (index.isValid() && index.toInt() == field) return *it;
        }
        return nullptr;
    }

    TempDir dir;
    test::RecordingView view;
    Session session{view, dir.path("")};
    // A reference into the session's state, so rows added here are the rows the window reads.
    TelemetryStore& store = session.stateForTests().store;
    // Starts at t0; tests move it to set the age of the newest record.
    double now = t0;
    test::ScriptedDialogs dialogs;
    std::unique_ptr<AnalysisWindow> window;
};

// An angle of 120 is one wheel notch and a positive y angle is the wheel turned up; sendEvent
// delivers the event at once, so the range has changed when wheel returns.
void wheel(QWidget* widget, QPoint pos, int angle) {
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// One EM_MN row and one A1_MAG row exist so that the checked fields have data to plot.
TEST(AnalysisWindow, CheckedFieldsShareOnePanelPerUnit) {
    AnalysisFixture f;
    addRow(f.store, RecordType::EM_MN, t0, 4);
    addRow(f.store, RecordType::A1_MAG, t0 + 5, 100);
    f.window->refreshNow();
    // Nothing is checked yet, so no panel exists even with rows in the store.
    EXPECT_EQ(f.plot()->panelCount(), 0);

    for (const int field : {0, 5, 1, 39, 40}) f.check(field);  // V, C, V, none, none

    // Fields 0 and 1 share unit V, field 5 has C, and fields 39 and 40 have no unit, so five
    // fields make three panels in the order their units first appear.
    ASSERT_EQ(f.plot()->panelCount(), 3);
    EXPECT_EQ(f.plot()->panelUnit(0), "V");
    EXPECT_EQ(f.plot()->panelUnit(1), "C");
    EXPECT_EQ(f.plot()->panelUnit(2), "");
    EXPECT_EQ(f.plot()->graphOf(0)->keyAxis()->axisRect(), f.plot()->panel(0));
    // Two fields of one unit are drawn against the same value axis, not merely in the same panel.
    EXPECT_EQ(f.plot()->graphOf(1)->valueAxis(), f.plot()->graphOf(0)->valueAxis());
    EXPECT_EQ(f.plot()->graphOf(40)->keyAxis()->axisRect(), f.plot()->panel(2));
    EXPECT_EQ(f.plot()->panel(0)->axis(QCPAxis::atLeft)->label(), "V");
    EXPECT_FALSE(f.plot()->panel(0)->axis(QCPAxis::atBottom)->tickLabels())
        << "one shared time axis";
    // Only the last panel shows time tick labels, so the stacked panels read as one time axis.
    EXPECT_TRUE(f.plot()->panel(2)->axis(QCPAxis::atBottom)->tickLabels());
    // The list is sorted by field index, not in the order the boxes were checked.
    EXPECT_EQ(f.window->checkedFields(), (std::vector<int>{0, 1, 5, 39, 40}));
    // Six fixed columns plus one per checked field.
    EXPECT_EQ(test::passList(*f.window)->columnCount(), 6 + 5);

    // Each panel's legend names its own graphs and covers no panel's data.
    f.plot()->replot();
    // Matches the panels above: two V fields, one C field, two fields without a unit.
    const std::array<int, 3> graphsPerPanel = {2, 1, 2};
    for (int i = 0; i < 3; ++i) {
        QCPLegend* legend = f.plot()->legendOf(i);
        EXPECT_EQ(legend->itemCount(), graphsPerPanel[static_cast<std::size_t>(i)]);
        // Each legend is checked against every panel, its own included, so it must sit outside all
        // plot areas.
        for (int j = 0; j < 3; ++j)
            EXPECT_FALSE(legend->outerRect().intersects(f.plot()->panel(j)->rect()));
    }
}

TEST(AnalysisWindow, FieldTreeHoldsTheSixGroupsThenTheAttitudeFields) {
    AnalysisFixture f;
    QTreeWidget* tree = test::fieldTree(*f.window);
    // Six subsystem groups, then the attitude group as the seventh top-level item.
    ASSERT_EQ(tree->topLevelItemCount(), 7);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Main power management subsystem");
    EXPECT_EQ(tree->topLevelItem(5)->text(0), "UHF Radio modem");
    QTreeWidgetItem* attitude = tree->topLevelItem(6);
    EXPECT_EQ(attitude->text(0), "Attitude and position");
    ASSERT_EQ(attitude->childCount(), 6);
    EXPECT_EQ(attitude->child(0)->text(0), "first redundant CU");
    EXPECT_EQ(attitude->child(5)->text(0), "Position");

    // Checking a group checks each of its fields.
    QTreeWidgetItem* magnetometer = attitude->child(3);
    ASSERT_EQ(magnetometer->text(0), "Magnetometer");
    // Checking the group item checks its three children, fields 39 to 41; the parent turns partial
    // because its other children stay unchecked.
    magnetometer->setCheckState(0, Qt::Checked);
    EXPECT_EQ(f.window->checkedFields(), (std::vector<int>{39, 40, 41}));
    EXPECT_EQ(attitude->checkState(0), Qt::PartiallyChecked);
}

TEST(AnalysisWindow, WheelDragAndRubberBandMoveTheTimeAxis) {
    AnalysisFixture f;
    // 121 rows one minute apart span 7200 s, with values alternating: even i writes 3 and odd i
    // writes 4.
    for (int i = 0; i <= 120; ++i) addRow(f.store, RecordType::EM_MN, t0 + 60 * i, i % 2 ? 4 : 3);
    f.window->refreshNow();
    f.check(0);
    const QCPRange all = f.plot()->timeRange();
    EXPECT_LE(all.lower, t0);
    EXPECT_GE(all.upper, t0 + 7200);
    // The whole span is two hours, so the tick format carries no date.
    EXPECT_EQ(f.plot()->timeFormat(), "HH:mm:ss") << "the range lies within one day";

    // Wheel up zooms in around the time under the cursor.
    const double centre = t0 + 1800;
    wheel(f.plot(), f.inside(centre), 120);
    const QCPRange zoomed = f.plot()->timeRange();
    EXPECT_LT(zoomed.size(), all.size() * 0.9);
    // The time under the cursor maps back to the same pixel within one percent of the new range,
    // so the zoom is about the cursor.
    EXPECT_NEAR(f.plot()->panel(0)->axis(QCPAxis::atBottom)->pixelToCoord(f.xOf(centre)), centre,
                zoomed.size() / 100);
    EXPECT_FALSE(f.plot()->showsAllData());

    // A drag to the left shows later times.
    const QPoint from = f.inside(centre);
    QTest::mousePress(f.plot(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(f.plot(), from - QPoint(100, 0));
    QTest::mouseRelease(f.plot(), Qt::LeftButton, Qt::NoModifier, from - QPoint(100, 0));
    const QCPRange panned = f.plot()->timeRange();
    // A pan keeps the width of the range and only shifts it.
    EXPECT_NEAR(panned.size(), zoomed.size(), 1e-6);
    EXPECT_GT(panned.lower, zoomed.lower);

    // Ctrl+drag zooms to the band dragged.
    const double a = panned.lower + panned.size() * 0.25, b = panned.lower + panned.size() * 0.5;
    QTest::mousePress(f.plot(), Qt::LeftButton, Qt::ControlModifier, f.inside(a));
    QTest::mouseMove(f.plot(), f.inside(b));
    QTest::mouseRelease(f.plot(), Qt::LeftButton, Qt::ControlModifier, f.inside(b));
    EXPECT_NEAR(f.plot()->timeRange().lower, a, panned.size() / 100);
    EXPECT_NEAR(f.plot()->timeRange().upper, b, panned.size() / 100);

    // The wheel over the y axis zooms that axis, which then keeps its range.
    QCPAxis* y = f.plot()->panel(0)->axis(QCPAxis::atLeft);
    // Ten pixels left of the panel lands over the y axis; 240 is two notches.
    wheel(f.plot(), QPoint(f.plot()->panel(0)->left() - 10, f.plot()->panel(0)->center().y()), 240);
    EXPECT_TRUE(f.plot()->userZoomedY(0));
    const QCPRange userY = y->range();
    // Changing the time range would normally rescale y to the visible data; the user's y zoom must
    // survive it.
    f.plot()->setTimeRange(QCPRange(t0, t0 + 100));
    EXPECT_EQ(y->range(), userY);

    // A double-click shows all data again, and y follows the data again.
    QTest::mouseDClick(f.plot(), Qt::LeftButton, Qt::NoModifier, f.inside(t0 + 50));
    EXPECT_TRUE(f.plot()->showsAllData());
    EXPECT_EQ(f.plot()->timeRange(), all);
    EXPECT_FALSE(f.plot()->userZoomedY(0));
    // After the reset y again spans both values, 3 and 4, with margin.
    EXPECT_LT(y->range().lower, 3);
    EXPECT_GT(y->range().upper, 4);

    // y rescales to what is visible: only the value 3 between two rows.
    f.plot()->setTimeRange(QCPRange(t0 - 10, t0 + 10));
    EXPECT_TRUE(y->range().contains(3));
    EXPECT_FALSE(y->range().contains(4));
    // Home is sent to the plot, so it needs keyboard focus first.
    f.plot()->setFocus();
    QTest::keyClick(f.plot(), Qt::Key_Home);
    EXPECT_EQ(f.plot()->timeRange(), all);

    // Over two days the ticks carry the date.
    f.plot()->setTimeRange(QCPRange(t0, t0 + 2 * 86400));
    EXPECT_TRUE(f.plot()->timeFormat().contains("yyyy-MM-dd"));
}

TEST(AnalysisWindow, ALineBreaksAtGapsLongerThanThePassGap) {
    AnalysisFixture f;
    // Gaps between rows are 60 s, 600 s and 1340 s.
    for (const double time : {t0, t0 + 60, t0 + 660, t0 + 2000})
        addRow(f.store, RecordType::EM_MN, time, 4);
    f.window->refreshNow();
    f.check(0);
    // Counts NaN points, which is how the graph breaks its line between rows.
    const auto nanCount = [&] {
        int breaks = 0;
        for (const QCPGraphData& point : *f.plot()->graphOf(0)->data())
            breaks += std::isnan(point.value);
        return breaks;
    };
    // With the default pass gap, 600 s does not break the line but 1340 s does, giving one NaN.
    EXPECT_EQ(nanCount(), 1) << "600 s is the limit itself; 1340 s breaks the line";
    // The box is in minutes: 30 min is 1800 s, more than every gap, so no break remains.
    test::passGapBox(*f.window)->setValue(30);
    EXPECT_EQ(nanCount(), 0);
    // One minute is 60 s: the 60 s gap stays joined, the 600 s and 1340 s gaps each break the
    // line, giving two.
    test::passGapBox(*f.window)->setValue(1);
    EXPECT_EQ(nanCount(), 2) << "60 s is the limit itself";
}

TEST(AnalysisWindow, PassListGroupsByGapAndZoomsToAChosenPass) {
    AnalysisFixture f;
    // Gaps: 600 s exactly (same pass), then 601 s (new pass); then two rows 2 h later.
    addRow(f.store, RecordType::EM_MN, t0, 3.0);
    // An A1_MAG row at exactly 600 s counts toward the first pass, so rows of any type form
    // passes.
    addRow(f.store, RecordType::A1_MAG, t0 + 600, 7);
    addRow(f.store, RecordType::EM_MN, t0 + 1201, 4.5);
    addRow(f.store, RecordType::EM_MN, t0 + 1210, 4.0);
    f.window->refreshNow();
    f.check(0);
    PassList* list = test::passList(*f.window);
    // The 601 s gap starts a second pass holding the rows at t0 + 1201 and t0 + 1210.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(1), "2020-09-13 12:26:40");
    EXPECT_EQ(list->topLevelItem(0)->text(2), "2020-09-13 12:36:40");
    // Start and end are 600 s apart, shown as whole minutes and seconds.
    EXPECT_EQ(list->topLevelItem(0)->text(3), "10 min 0 s");
    // Two rows, one EM_MN and one A1_MAG.
    EXPECT_EQ(list->topLevelItem(0)->text(4), "2");
    // Column 6, the first field's column, gives min / max over the pass; the first pass has one
    // EM_MN value, 3, so both are 3.
    EXPECT_EQ(list->topLevelItem(0)->text(6), "3 / 3");
    EXPECT_EQ(list->topLevelItem(1)->text(6), "4 / 4.5");

    // Making a pass current zooms the plot to that pass.
    list->setCurrentItem(list->topLevelItem(1));
    EXPECT_LE(f.plot()->timeRange().lower, t0 + 1201);
    EXPECT_GE(f.plot()->timeRange().upper, t0 + 1210);
    // The zoomed range covers the second pass but starts after the first pass ended.
    EXPECT_GT(f.plot()->timeRange().lower, t0 + 600);

    // Live rows: a third pass appears within a tenth of a second.
    addRow(f.store, RecordType::EM_MN, t0 + 9000, 5);
    f.window->rowsAppended();
    // QTRY_COMPARE polls until the count matches or its timeout passes, so an update made later by
    // a timer still counts.
    QTRY_COMPARE(list->topLevelItemCount(), 3);
    // The pass list is updated without losing which pass is current.
    EXPECT_EQ(list->currentItem(), list->topLevelItem(1)) << "the earlier items stay";
}

TEST(AnalysisWindow, LimitsFileDrawsBandsMarksPassesAndReportsFaultyLines) {
    AnalysisFixture f;
    addRow(f.store, RecordType::EM_MN, t0, 3.0);         // Voltage 3.0: red (below 3.3)
    addRow(f.store, RecordType::EM_MN, t0 + 5000, 4.0);  // normal
    addRow(f.store, RecordType::EM_MN, t0 + 9000, 4.4);  // yellow
    f.window->refreshNow();
    // Each row lies thousands of seconds from the next, so each is a pass of its own.
    f.check(0);
    const std::string path = f.dir.write("limits.txt",
                                         "# Voltage\n"
                                         "EM_MN.1 = 3.3, 3.5, 4.3, 4.5\n"
                                         "EM_MN.8 = 1, 2, 3, 4\n"
                                         "EM_MN.2 = 1, 2, 3\n");

    // loadLimits returns false when any line is faulty, yet the good line still takes effect, as
    // the band counts below show.
    EXPECT_FALSE(f.window->loadLimits(QString::fromStdString(path)));

    // Both faults are reported in one notice, each prefixed with file name and line number.
    ASSERT_EQ(f.notices().size(), 1);
    EXPECT_TRUE(f.notices()[0].contains("limits.txt:3: unknown field"))
        << f.notices()[0].toStdString();
    EXPECT_TRUE(f.notices()[0].contains("limits.txt:4: give four limits"))
        << f.notices()[0].toStdString();
    // Thin lines in the field's colour until the field is selected in the tree.
    EXPECT_EQ(f.plot()->bandCount(), 0);
    // Four limit values for the one checked field are drawn as lines while it is not highlighted.
    EXPECT_EQ(f.plot()->limitLineCount(), 4);
    f.select(0);
    // Selecting the field in the tree swaps its four lines for filled bands.
    EXPECT_EQ(f.plot()->bandCount(), 4);
    EXPECT_EQ(f.plot()->limitLineCount(), 0);
    PassList* list = test::passList(*f.window);
    // Column 5 names each out-of-limit field with its state; the middle pass has value 4.0 and so
    // is empty.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(5), "Main: Voltage red");
    EXPECT_EQ(list->topLevelItem(1)->text(5), "");
    EXPECT_EQ(list->topLevelItem(2)->text(5), "Main: Voltage yellow");
    EXPECT_EQ(test::limitsLabel(*f.window)->text().trimmed(), "limits: limits.txt");

    // The readout marks the value outside its band.
    f.plot()->setTimeRange(QCPRange(t0 - 100, t0 + 100));
    // Ten seconds from the only visible row, so the readout shows that row's value of 3 with its
    // state.
    QTest::mouseMove(f.plot(), f.inside(t0 + 10));
    EXPECT_TRUE(test::readout(*f.window)->text().contains("3 (red)"))
        << test::readout(*f.window)->text().toStdString();
    EXPECT_TRUE(test::readout(*f.window)->text().contains("2020-09-13 12:26:"))
        << test::readout(*f.window)->text().toStdString();

    // A file chosen from the toolbar that cannot be read.
    f.dialogs.notices.clear();
    // The scripted dialog returns a file that does not exist when the toolbar action asks for a
    // path.
    f.dialogs.nextPath = QString::fromStdString(f.dir.path("none.txt"));
    f.window->findChild<QAction*>("OpenLimits")->trigger();
    ASSERT_EQ(f.dialogs.pathsAsked.size(), 1);
    EXPECT_EQ(f.dialogs.pathsAsked[0].first, Dialogs::PathUse::Open);
    ASSERT_EQ(f.notices().size(), 1);
    EXPECT_TRUE(f.notices()[0].contains("none.txt"));
    // A failed read keeps the limits and label from the last good file.
    EXPECT_EQ(f.plot()->bandCount(), 4) << "the limits read before stay";
    EXPECT_EQ(test::limitsLabel(*f.window)->text().trimmed(), "limits: limits.txt");
}

TEST(AnalysisWindow, ExportsTheVisibleRange) {
    AnalysisFixture f;
    addRow(f.store, RecordType::EM_MN, t0, 4.1);
    // The A1_POSITION row sits between the two EM_MN rows, so the CSV mixes record types.
    addRow(f.store, RecordType::A1_POSITION, t0 + 30, 48);
    addRow(f.store, RecordType::EM_MN, t0 + 60, 4.2);
    // This row lies beyond the visible range set below and must not be exported.
    addRow(f.store, RecordType::EM_MN, t0 + 3000, 4.3);
    f.window->refreshNow();
    f.check(0);
    f.check(45);
    f.plot()->setTimeRange(QCPRange(t0 - 1, t0 + 100));

    const std::string csv = f.dir.path("range.csv");
    ASSERT_TRUE(f.window->exportCsv(QString::fromStdString(csv)));
    // One line per record inside the visible range, in time order; a cell stays empty where a
    // record's type does not carry that column's field.
    EXPECT_EQ(TempDir::read(csv),
              "time_unix,time_utc,Main: Voltage (V),Position: Latitude\n"
              "1600000000,2020-09-13T12:26:40Z,4.1,\n"
              "1600000030,2020-09-13T12:27:10Z,,48\n"
              "1600000060,2020-09-13T12:27:40Z,4.2,\n");

    // PNG at 1x and 2x, and PDF, through the toolbar with a chosen path.
    f.dialogs.nextPath = QString::fromStdString(f.dir.path("one.png"));
    f.window->findChild<QAction*>("ExportPng")->trigger();
    f.dialogs.nextPath = QString::fromStdString(f.dir.path("two.png"));
    // The 2x export must come out at twice the 1x width.
    f.window->findChild<QAction*>("ExportPng2x")->trigger();
    f.dialogs.nextPath = QString::fromStdString(f.dir.path("plot.pdf"));
    f.window->findChild<QAction*>("ExportPdf")->trigger();
    ASSERT_EQ(f.dialogs.pathsAsked.size(), 3);
    // Each of the three image exports asks for a path to save to.
    for (const auto& [use, title] : f.dialogs.pathsAsked) EXPECT_EQ(use, Dialogs::PathUse::Save);
    const QImage one(QString::fromStdString(f.dir.path("one.png")));
    const QImage two(QString::fromStdString(f.dir.path("two.png")));
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(two.width(), 2 * one.width());
    EXPECT_TRUE(TempDir::read(f.dir.path("plot.pdf")).starts_with("%PDF"));
    EXPECT_TRUE(f.notices().isEmpty());

    // A path inside a directory that does not exist makes the write fail, which must show one
    // notice naming the file.
    f.dialogs.nextPath = QString::fromStdString(f.dir.path("no/such/dir/x.csv"));
    f.window->findChild<QAction*>("ExportCsv")->trigger();
    ASSERT_EQ(f.notices().size(), 1);
    EXPECT_TRUE(f.notices()[0].contains("x.csv"));
}

TEST(AnalysisWindow, FreshnessShadesOnceTheNewestRecordIsOlderThanTwiceTheSpacing) {
    AnalysisFixture f;
    // With no rows the label says so and is not stale.
    EXPECT_EQ(test::freshnessLabel(*f.window)->text(), "no records yet");
    EXPECT_FALSE(f.window->freshnessStale());
    for (int i = 0; i < 10; ++i)
        addRow(f.store, RecordType::EM_MN, t0 + 15 * i, 4);  // newest t0+135
    f.window->refreshNow();

    // Rows are 15 s apart, so the stale limit is twice that, 30 s: 30 s old is fresh and 31 s is
    // stale; larger ages are shown in minutes and days.
    const struct {
        double now;
        const char* text;
        bool stale;
    } cases[] = {{t0 + 145, "newest record 10 s ago", false},
                 {t0 + 165, "newest record 30 s ago", false},
                 {t0 + 166, "newest record 31 s ago", true},
                 {t0 + 135 + 120, "newest record 2 min ago", true},
                 {t0 + 135 + 3 * 86400, "newest record 3 days ago", true}};
    for (const auto& c : cases) {
        f.now = c.now;
        // Called directly so each case reads the clock just set.
        f.window->updateFreshness();
        EXPECT_EQ(test::freshnessLabel(*f.window)->text(), c.text);
        EXPECT_EQ(f.window->freshnessStale(), c.stale) << c.text;
    }
    // The label follows the clock by itself, once a second.
    f.now = t0 + 145;
    QTRY_COMPARE(test::freshnessLabel(*f.window)->text(), QString("newest record 10 s ago"));
}

TEST(AnalysisWindow, RemembersFieldsGapAndLimitsAcrossRuns) {
    AnalysisFixture f;
    // One valid limit line, loaded only to be part of the saved state.
    const std::string limits = f.dir.write("limits.txt", "EM_MN.1 = 3.3, 3.5, 4.3, 4.5\n");
    f.check(2);
    f.check(44);
    f.window->setPassGapMinutes(25);
    f.window->loadLimits(QString::fromStdString(limits));
    f.window->close();
    // close then reset destroys the window before open builds a new one on the same windows.ini.
    f.window.reset();

    f.open();
    EXPECT_EQ(f.window->checkedFields(), (std::vector<int>{2, 44}));
    EXPECT_EQ(test::passGapBox(*f.window)->value(), 25);
    // Fields 2 and 44 give two panels, so the restored fields are plotted, not only listed.
    EXPECT_EQ(f.plot()->panelCount(), 2);
}

TEST(AnalysisWindow, MainWindowOpensOneInstanceThatFollowsDecodedLines) {
    test::WindowFixture w;
    w.window->show();
    // Key shortcuts go to the active window, so the test waits for activation before Ctrl+T.
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    QTest::keyClick(w.window.get(), Qt::Key_T, Qt::ControlModifier);
    AnalysisWindow* analysis = test::analysisWindow(*w.window);
    ASSERT_NE(analysis, nullptr);
    EXPECT_TRUE(analysis->isVisible());
    analysis->close();
    // A closed window is shown again from the menu, and the pointer must match the first instance.
    w.window->findChild<QAction*>("MnuAnalysis")->trigger();
    EXPECT_EQ(test::analysisWindow(*w.window), analysis) << "one instance, shown again";
    EXPECT_TRUE(analysis->isVisible());

    const int before = analysis->redrawCount();
    // 300 decoded lines arrive close together; their times fall within one pass.
    w.decodeMany("EM,MN", 300);
    QTRY_COMPARE(test::passList(*analysis)->topLevelItemCount(), 1);
    // The redraw counter proves the 300 lines were drawn in at most three redraws, not one per
    // line.
    EXPECT_LE(analysis->redrawCount() - before, 3) << "300 lines, coalesced";
    EXPECT_EQ(w.window->session().stateForTests().store.rowCount(RecordType::EM_MN), 300);
}

// Four fields are captioned "Voltage" or "CPU Voltage": wherever a field
// stands without the tree beside it, its group names it, and each checked
// field has a colour of its own, shown in the tree.
TEST(AnalysisWindow, EveryValueNamesItsFieldWithItsGroupAndItsColour) {
    AnalysisFixture f;
    addRow(f.store, RecordType::EM_MN, t0, 4);
    addRow(f.store, RecordType::ER_MN, t0, 5);
    addRow(f.store, RecordType::V1_RL, t0, 6);
    addRow(f.store, RecordType::CU_L, t0, 7);
    f.window->refreshNow();
    const std::vector<int> fields = {0, 1, 7, 13, 14, 30};
    // Four record types each get one row at t0; the six fields include captions shared across
    // groups, such as Voltage and CPU Voltage.
    f.window->setCheckedFields(fields);

    QTreeWidgetItem* header = test::passList(*f.window)->headerItem();
    QSet<QString> columns;
    for (int c = 0; c < header->columnCount(); ++c)
        EXPECT_FALSE(columns.contains(header->text(c))) << header->text(c).toStdString();
    // The header's texts are gathered into a set to check two prefixed captions among them.
    for (int c = 0; c < header->columnCount(); ++c) columns.insert(header->text(c));
    // The group prefix keeps two captions that read Voltage apart in the pass list header.
    EXPECT_TRUE(columns.contains("Main: Voltage (V) min / max"));
    EXPECT_TRUE(columns.contains("Redundant: Voltage (V) min / max"));

    QSet<QString> legends, colours;
    for (const int field : fields) {
        legends.insert(f.plot()->graphOf(field)->name());
        colours.insert(f.plot()->graphOf(field)->pen().color().name());
        EXPECT_EQ(f.plot()->colourOf(field), f.plot()->graphOf(field)->pen().color());
        // The tree icon is rendered at 12 by 12 and its middle pixel must be the field's plot
        // colour.
        const QImage icon = f.itemOf(field)->icon(0).pixmap(12, 12).toImage();
        ASSERT_FALSE(icon.isNull()) << "field " << field << " shows its colour in the tree";
        EXPECT_EQ(icon.pixelColor(5, 5), f.plot()->colourOf(field));
    }
    // A set keeps one copy of each value, so equal sizes show that every graph has a distinct name
    // and a distinct pen colour.
    EXPECT_EQ(legends.size(), static_cast<qsizetype>(fields.size()));
    EXPECT_EQ(colours.size(), static_cast<qsizetype>(fields.size()));
    EXPECT_TRUE(legends.contains("CU 1: CPU Voltage"));
    // Field 2 was not checked, so its item shows no colour icon.
    EXPECT_TRUE(f.itemOf(2)->icon(0).isNull()) << "an unchecked field has no colour";

    // All four rows are at t0, so the readout there lists every checked field by its
    // group-prefixed name.
    QTest::mouseMove(f.plot(), f.inside(t0));
    const QString readout = test::readout(*f.window)->text();
    for (const char* name :
         {"Main: Voltage (V)", "Redundant: Voltage (V)", "Redundant: CPU Voltage (C)",
          "VHF comm: CPU Voltage (V)", "CU 1: CPU Voltage (V)"})
        EXPECT_TRUE(readout.contains(name)) << name << " in " << readout.toStdString();
}

// The readout gives each value's own time, and says "no data" rather than show
// a value from beyond the pass gap.
TEST(AnalysisWindow, ReadoutGivesEachSampleTimeOrNoData) {
    AnalysisFixture f;
    addRow(f.store, RecordType::EM_MN, t0, 4);
    // The EM_MN rows are four hours apart and the position row sits midway, so each field's
    // nearest sample can be hours away.
    addRow(f.store, RecordType::EM_MN, t0 + 4 * 3600, 5);
    addRow(f.store, RecordType::A1_POSITION, t0 + 2 * 3600, 48);
    f.window->refreshNow();
    f.window->setCheckedFields({0, 45});
    // A ten-minute gap is the limit for how far from the cursor a sample may lie and still be
    // shown.
    f.window->setPassGapMinutes(10);

    f.plot()->setTimeRange(QCPRange(t0 - 60, t0 + 240));
    // Voltage's sample at t0 is 120 s away, within the gap, so it is shown with its own time;
    // position's is two hours away, so it shows no data.
    QTest::mouseMove(f.plot(), f.inside(t0 + 120));
    QString text = test::readout(*f.window)->text();
    EXPECT_TRUE(text.contains("at 12:26:40")) << text.toStdString();
    EXPECT_TRUE(text.contains("Position: Latitude <i>no data</i>")) << text.toStdString();

    f.plot()->setTimeRange(QCPRange(t0 + 3600, t0 + 3 * 3600));
    // Now position's sample is 30 s away and shown, while both voltage samples are two hours away.
    QTest::mouseMove(f.plot(), f.inside(t0 + 2 * 3600 + 30));
    text = test::readout(*f.window)->text();
    EXPECT_TRUE(text.contains("Main: Voltage (V) <i>no data</i>")) << text.toStdString();
    EXPECT_TRUE(text.contains("48")) << text.toStdString();
    EXPECT_TRUE(text.contains("at 14:26:40")) << text.toStdString();
}

// Limit bands are filled for one field at a time (selected or hovered in the
// tree or the legend); the pass list marks only the fields shown, by name.
TEST(AnalysisWindow, LimitBandsFollowTheHighlightedFieldAndMarksNameTheField) {
    AnalysisFixture f;
    // Through addRow, field 0 gets 3.0 and field 1 gets 4.0.
    addRow(f.store, RecordType::EM_MN, t0, 3.0);  // Voltage 3.0 red; Solar Voltage 4.0 yellow
    f.window->refreshNow();
    const std::string path = f.dir.write("limits.txt",
                                         "EM_MN.1 = 3.3, 3.5, 4.3, 4.5\n"
                                         "EM_MN.2 = 3.5, 3.8, 3.9, 4.5\n");
    ASSERT_TRUE(f.window->loadLimits(QString::fromStdString(path)));
    f.window->setCheckedFields({1});
    PassList* list = test::passList(*f.window);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // Only the checked field 1 counts; field 0's red is ignored while unchecked.
    EXPECT_EQ(list->topLevelItem(0)->text(5), "Main: Solar Voltage yellow")
        << "Voltage is not shown, so its red does not count";
    EXPECT_EQ(list->passState(0), LimitState::Yellow);
    f.window->setCheckedFields({0, 1});
    EXPECT_EQ(list->topLevelItem(0)->text(5), "Main: Voltage red, Main: Solar Voltage yellow");
    // The pass's state is the worst among the checked fields, so red now wins over yellow.
    EXPECT_EQ(list->passState(0), LimitState::Red);

    EXPECT_EQ(f.plot()->bandCount(), 0);
    // Four limit lines for each of the two checked fields.
    EXPECT_EQ(f.plot()->limitLineCount(), 8);
    // Hovering a legend entry fills that field's bands, until the mouse leaves.
    f.plot()->replot();
    // Legend entry 1 is the second graph, field 1; replot first so the legend items have their
    // rects.
    const QPoint entry = f.plot()->legendOf(0)->item(1)->outerRect().center();
    QTest::mouseMove(f.plot(), entry);
    EXPECT_EQ(f.plot()->bandCount(), 4);
    // Field 1's four lines become bands; field 0's four lines stay lines.
    EXPECT_EQ(f.plot()->limitLineCount(), 4);
    QTest::mouseMove(f.plot(), f.inside(t0));
    EXPECT_EQ(f.plot()->bandCount(), 0);
    // Selecting a field in the tree fills its bands; another selected, its own.
    f.select(1);
    EXPECT_EQ(f.plot()->highlightedField(), 1);
    EXPECT_EQ(f.plot()->bandCount(), 4);
    f.select(0);
    EXPECT_EQ(f.plot()->highlightedField(), 0);
}

// A click on a legend entry hides its series and a second one shows it again.
TEST(AnalysisWindow, LegendClickHidesAndShowsASeries) {
    AnalysisFixture f;
    addRow(f.store, RecordType::EM_MN, t0, 4);
    addRow(f.store, RecordType::EM_MN, t0 + 60, 4.2);
    f.window->refreshNow();
    f.window->setCheckedFields({0, 1});
    f.plot()->replot();
    // Entry 0 of the first legend is field 0's graph.
    const QPoint entry = f.plot()->legendOf(0)->item(0)->outerRect().center();
    QTest::mouseClick(f.plot(), Qt::LeftButton, Qt::NoModifier, entry);
    EXPECT_TRUE(f.plot()->seriesHidden(0));
    EXPECT_FALSE(f.plot()->graphOf(0)->visible());
    EXPECT_TRUE(f.plot()->graphOf(1)->visible());
    QTest::mouseMove(f.plot(), f.inside(t0));
    // A hidden series also drops out of the readout.
    EXPECT_FALSE(test::readout(*f.window)->text().contains("Main: Voltage (V)"));
    // Waits past the double-click interval so the second click is not read as a double-click,
    // which resets the view.
    QTest::qWait(QApplication::doubleClickInterval() + 50);  // not a double-click
    QTest::mouseClick(f.plot(), Qt::LeftButton, Qt::NoModifier, entry);
    EXPECT_FALSE(f.plot()->seriesHidden(0));
    EXPECT_TRUE(f.plot()->graphOf(0)->visible());
}

// Instead of a blank plot or a time of 1970, the plot says what to do.
TEST(AnalysisWindow, EmptyPlotSaysWhatToDo) {
    AnalysisFixture f;
    // No field checked yet.
    EXPECT_EQ(f.plot()->emptyMessage(), "Check fields on the left to plot them");
    f.check(0);
    EXPECT_EQ(f.plot()->emptyMessage(),
              "No records yet: open files (File > Open) or start the TCP client");
    EXPECT_EQ(test::rangeFromEdit(*f.window)->text(), "") << "no range of 1970";
    // A1_MAG rows exist but hold none of the checked field's data.
    addRow(f.store, RecordType::A1_MAG, t0, 4);
    f.window->refreshNow();
    EXPECT_EQ(f.plot()->emptyMessage(), "No records of the checked fields yet");
    addRow(f.store, RecordType::EM_MN, t0, 4);
    f.window->refreshNow();
    EXPECT_EQ(f.plot()->emptyMessage(), "");
    // What the user sees: the message, not axes.
    f.window->setCheckedFields({});
    const QImage shown = f.plot()->grab().toImage();
    bool dark = false;
    // Scanning every second pixel for one darker than lightness 200 is enough to find drawn text
    // on a light background.
    for (int y = 0; y < shown.height() && !dark; y += 2)
        for (int x = 0; x < shown.width() && !dark; x += 2)
            dark = shown.pixelColor(x, y).lightness() < 200;
    EXPECT_TRUE(dark) << "the message is drawn";
}

// The range picker: all data, the last pass, spans that follow new records, a
// typed UTC range; a zoom of the user's shows its range as typed; keys zoom,
// pan and show all.
TEST(AnalysisWindow, RangePickerFollowsNewRecordsAndKeysMoveTheRange) {
    AnalysisFixture f;
    // A pass of 61 rows over an hour, then after a 3600 s gap a second pass of 11 rows ending at
    // t0 + 7800.
    for (int i = 0; i <= 60; ++i) addRow(f.store, RecordType::EM_MN, t0 + 60 * i, 4);
    for (int i = 0; i <= 10; ++i) addRow(f.store, RecordType::EM_MN, t0 + 7200 + 60 * i, 4);
    f.window->refreshNow();
    f.check(0);
    QComboBox* picker = test::rangePicker(*f.window);
    using Choice = AnalysisWindow::RangeChoice;

    // Setting the minutes box alone switches the picker to following.
    test::followMinutesBox(*f.window)->setValue(10);
    EXPECT_EQ(picker->currentIndex(), static_cast<int>(Choice::FollowMinutes));
    EXPECT_TRUE(f.plot()->follows());
    // The upper end follows the newest row; the tolerance allows a margin past it.
    EXPECT_NEAR(f.plot()->timeRange().upper, t0 + 7800, 20);
    EXPECT_NEAR(f.plot()->timeRange().lower, t0 + 7800 - 600, 1);
    // New records move the range on.
    addRow(f.store, RecordType::EM_MN, t0 + 9000, 4);
    f.window->refreshNow();
    // The new row at t0 + 9000 moves the 600 s window so it ends there.
    EXPECT_NEAR(f.plot()->timeRange().lower, t0 + 9000 - 600, 1);

    // A wheel zoom ends following; the picker shows the range as typed.
    wheel(f.plot(), f.inside(t0 + 8700), 120);
    EXPECT_FALSE(f.plot()->follows());
    EXPECT_EQ(picker->currentIndex(), static_cast<int>(Choice::Typed));
    const QCPRange zoomed = f.plot()->timeRange();
    addRow(f.store, RecordType::EM_MN, t0 + 9060, 4);
    f.window->refreshNow();
    // A row added after the user's zoom leaves the range exactly as it was.
    EXPECT_EQ(f.plot()->timeRange(), zoomed) << "a zoomed view stays where the user put it";

    picker->setCurrentIndex(static_cast<int>(Choice::LastPass));
    // The last pass now holds the rows at t0 + 9000 and t0 + 9060, since the gap from t0 + 7800 is
    // 1200 s; the range starts 30 s before it.
    EXPECT_NEAR(f.plot()->timeRange().lower, t0 + 9000 - 30, 1);
    picker->setCurrentIndex(static_cast<int>(Choice::Last24h));
    // A 24-hour span plus 2 percent margin.
    EXPECT_NEAR(f.plot()->timeRange().size(), 86400 * 1.02, 1);
    picker->setCurrentIndex(static_cast<int>(Choice::All));
    EXPECT_TRUE(f.plot()->showsAllData());

    // A typed range, Enter to show it; a wrong one is marked and changes nothing.
    test::rangeFromEdit(*f.window)->setText("2020-09-13 13:00");
    test::rangeToEdit(*f.window)->setText("2020-09-13 13:30:00");
    QTest::keyClick(test::rangeToEdit(*f.window), Qt::Key_Return);
    EXPECT_EQ(f.plot()->timeRange(), QCPRange(t0 + 2000, t0 + 3800));
    EXPECT_EQ(picker->currentIndex(), static_cast<int>(Choice::Typed));
    test::rangeToEdit(*f.window)->setText("half past one");
    QTest::keyClick(test::rangeToEdit(*f.window), Qt::Key_Return);
    // Unparseable text keeps the previous range and gives the edit a style sheet to mark it.
    EXPECT_EQ(f.plot()->timeRange(), QCPRange(t0 + 2000, t0 + 3800));
    EXPECT_FALSE(test::rangeToEdit(*f.window)->styleSheet().isEmpty());

    // Keys: + and - zoom about the middle, arrows pan, Home shows all.
    f.plot()->setFocus();
    QTest::keyClick(f.plot(), Qt::Key_Plus);
    // Plus scales the 1800 s range by 0.8 about its centre, t0 + 2900.
    EXPECT_NEAR(f.plot()->timeRange().size(), 1800 * 0.8, 1e-6);
    EXPECT_NEAR(f.plot()->timeRange().center(), t0 + 2900, 1e-6);
    QTest::keyClick(f.plot(), Qt::Key_Minus);
    // Minus undoes the plus exactly, so it divides by 0.8 rather than multiplying by 1.2.
    EXPECT_NEAR(f.plot()->timeRange().size(), 1800, 1e-6);
    QTest::keyClick(f.plot(), Qt::Key_Right);
    // An arrow pans by a tenth of the 1800 s range, 180 s.
    EXPECT_NEAR(f.plot()->timeRange().lower, t0 + 2180, 1e-6);
    QTest::keyClick(f.plot(), Qt::Key_Left);
    EXPECT_NEAR(f.plot()->timeRange().lower, t0 + 2000, 1e-6);
    QTest::keyClick(f.plot(), Qt::Key_Home);
    EXPECT_TRUE(f.plot()->showsAllData());
    EXPECT_EQ(picker->currentIndex(), static_cast<int>(Choice::All));
}

// An export offers a name of the fields and the range in the folder of the last
// export, adds the extension a bare name lacks, and titles its picture.
TEST(AnalysisWindow, ExportsOfferANameAddTheExtensionAndCarryATitle) {
    AnalysisFixture f;
    addRow(f.store, RecordType::EM_MN, t0, 4);
    addRow(f.store, RecordType::EM_MN, t0 + 60, 4.2);
    f.window->refreshNow();
    // Only the base name of the last opened file must appear in the picture's title.
    f.session.stateForTests().lastFilePath = "/data/2020-09-13.kss";
    // Fields 0 and 7 are the Main and Redundant Voltage fields, which the suggested name and title
    // spell out.
    f.window->setCheckedFields({0, 7});
    f.plot()->setTimeRange(QCPRange(t0, t0 + 3600));

    f.dialogs.nextPath = QString::fromStdString(f.dir.path("plot1"));
    f.window->findChild<QAction*>("ExportPng")->trigger();
    ASSERT_EQ(f.dialogs.suggestedPaths.size(), 1u);
    // The name joins each field's group and caption, then the visible range as compact UTC times,
    // and ends with the extension.
    EXPECT_EQ(f.dialogs.suggestedPaths[0],
              "Main-Voltage_Redundant-Voltage_20200913T122640Z-20200913T132640Z.png");
    // The dialog is also given the suffix to use.
    EXPECT_EQ(f.dialogs.suffixes[0], "png");
    const QImage png(QString::fromStdString(f.dir.path("plot1.png")));
    // The scripted path has no extension, so the window adds .png and writes no file under the
    // bare name.
    ASSERT_FALSE(png.isNull()) << "plot1 is written as plot1.png";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(f.dir.path("plot1"))));
    // The picture title is stored as PNG text metadata under the key Title.
    const QString title = png.text("Title");
    EXPECT_TRUE(title.contains("Main: Voltage (V), Redundant: Voltage (V)")) << title.toStdString();
    EXPECT_TRUE(title.contains("2020-09-13 12:26:40 to 13:26:40 UTC")) << title.toStdString();
    EXPECT_TRUE(title.contains("source: 2020-09-13.kss")) << title.toStdString();
    // A title row is added to the layout only while exporting and removed afterwards.
    EXPECT_EQ(f.plot()->plotLayout()->rowCount(), 2) << "the title row is gone after the export";

    f.dialogs.nextPath = QString::fromStdString(f.dir.path("plot2"));
    f.window->findChild<QAction*>("ExportPdf")->trigger();
    ASSERT_EQ(f.dialogs.suggestedPaths.size(), 2u);
    // The second suggestion sits in the folder the previous export was written to.
    EXPECT_EQ(QFileInfo(f.dialogs.suggestedPaths[1]).absolutePath(),
              QFileInfo(QString::fromStdString(f.dir.path("plot1.png"))).absolutePath())
        << "in the folder of the last export";
    EXPECT_TRUE(f.dialogs.suggestedPaths[1].endsWith(".pdf"));
    const std::string pdf = TempDir::read(f.dir.path("plot2.pdf"));
    EXPECT_TRUE(pdf.starts_with("%PDF"));
    EXPECT_TRUE(f.notices().isEmpty());
}

}  // namespace
}  // namespace quernavil
