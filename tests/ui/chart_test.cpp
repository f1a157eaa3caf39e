// The trend chart as each drawing leaves it: caption, scroll bar and counter,
// data, row labels, axis spacing, bars or line.
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolTip>
#include <cmath>
#include <limits>

#include "trend_chart.h"
#include "window_fixture.h"

using namespace quernavil;
using namespace quernavil::test;

// Each case grows the same store to the given row count and checks the spacing. Up to 100 rows the
// spacing is automatic (50 rows → 1, 100 → 2). Above 100 it is manual, and the expected values
// match rows / 50 rounded to the nearest whole number, with halves going to the even one: 125 → 2,
// 126 → 3, 175 → 4, 225 → 4, 32767 → 655.
TEST(TrendChartTest, AxisSpacingSwitchesToEveryFiftiethAbove100Rows) {
    WindowFixture f;
    const TrendChart& chart = *test::chart(*f.window);
    struct Case {
        int rows;
        bool automatic;
        int spacing;
    };
    int stored = 0;
    for (const Case& c :
         {Case{50, true, 1}, Case{100, true, 2}, Case{101, false, 2}, Case{125, false, 2},
          Case{126, false, 3}, Case{175, false, 4}, Case{225, false, 4}, Case{32767, false, 655}}) {
        // Only the rows still missing are decoded. Their times continue one minute per row after
        // the rows already stored, so each case builds on the one before.
        f.decodeMany("EM,MN", c.rows - stored, midnight + 60LL * stored);
        stored = c.rows;
        ASSERT_EQ(chart.rowCount(), c.rows);
        EXPECT_EQ(chart.automaticSpacing(), c.automatic) << c.rows;
        EXPECT_EQ(chart.tickSpacing(), c.spacing) << c.rows;
        // Only the shown labels are held: rows 1, 1 + s, 1 + 2s, ...
        const auto labels = chart.axisLabels();
        // Ceiling of rows / spacing in integer arithmetic. For example, 101 rows at spacing 2 give
        // (101 + 1) / 2 = 51 labels, on rows 1, 3, …, 101.
        EXPECT_EQ(labels.size(), (c.rows + c.spacing - 1) / c.spacing) << c.rows;
        EXPECT_TRUE(labels.contains(1 + c.spacing));
        // With a spacing above 1, row 2 + s falls between two shown labels. With a spacing of 1
        // every row is labelled, so that check would not hold.
        if (c.spacing > 1) {
            EXPECT_FALSE(labels.contains(2 + c.spacing));
        }
    }
    // The static helper is checked on its own at the top of the range, without storing any rows.
    EXPECT_EQ(TrendChart::manualTickSpacing(32767), 655);
}

// Switching to a line and back changes only the drawing type and pen width. The row count and the
// legend stay the same.
TEST(TrendChartTest, CheckBoxSwitchesBetweenBarsAndAThickerLine) {
    WindowFixture f;
    f.decodeMany("EM,MN", 5);
    const TrendChart& chart = *test::chart(*f.window);
    auto* bars = f.control<QCheckBox>("Check1");
    EXPECT_EQ(chart.type(), TrendChart::Type::Bars);
    EXPECT_EQ(chart.penWidth(), 1);
    bars->click();
    EXPECT_EQ(chart.type(), TrendChart::Type::Line);
    // The line's pen must be more than twice as wide as the bars' pen, not merely wider.
    EXPECT_GT(chart.penWidth(), 2 * TrendChart::barPenWidth);
    EXPECT_EQ(chart.rowCount(), 5);
    EXPECT_EQ(chart.legendText(), "Solar Voltage");
    bars->click();
    EXPECT_EQ(chart.type(), TrendChart::Type::Bars);
    EXPECT_EQ(chart.penWidth(), 1);

    // Many rows are drawn as impulses, with the same thin pen.
    f.decodeMany("EM,MN", 2000, midnight + 100000);
    EXPECT_EQ(chart.type(), TrendChart::Type::Bars);
    EXPECT_EQ(chart.penWidth(), 1);
    // 5 earlier rows plus 2000 new ones.
    EXPECT_EQ(chart.rowCount(), 2005);
}

// Nothing has been selected or stored. The click still shows field 0's caption and an empty
// counter, but leaves the chart with no type and the check box unchecked.
TEST(TrendChartTest, CheckBoxBeforeAnySelectionDrawsFieldZero) {
    WindowFixture f;
    f.control<QCheckBox>("Check1")->click();
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Voltage (V)");
    // Nothing stored yet: the drawing ends after the counter.
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#0/0");
    EXPECT_EQ(test::chart(*f.window)->type(), TrendChart::Type::None);
    EXPECT_FALSE(f.control<QCheckBox>("Check1")->isChecked());
}

// Three records: one second before midnight, exactly midnight, and 3723 s after midnight (1 h 2
// min 3 s). The midnight row gets an empty label, both in rowLabel and among the axis labels. Its
// tooltip shows the date without a time, while other rows show date and time before the value.
TEST(TrendChartTest, RowLabelsAreTheTimeOfDayAndEmptyAtMidnight) {
    WindowFixture f;
    f.decode(recordText("EM,MN", midnight - 1));
    f.decode(recordText("EM,MN", midnight));
    f.decode(recordText("EM,MN", midnight + 3723));
    const TrendChart& chart = *test::chart(*f.window);
    EXPECT_EQ(chart.rowLabel(1), "23:59:59");
    EXPECT_EQ(chart.rowLabel(2), "");
    EXPECT_EQ(chart.rowLabel(3), "01:02:03");
    EXPECT_EQ(chart.axisLabels().value(2), "");
    EXPECT_EQ(chart.toolTipForRow(2), "Row 2\n12.09.2020\n2");
    EXPECT_EQ(chart.toolTipForRow(3), "Row 3\n12.09.2020 01:02:03\n2");
}

// Position records carry their own timestamps, one hour apart. Selecting longitude (46) or
// latitude (45) charts only those two rows, not the four EM,MN rows, and labels them from the
// position times.
TEST(TrendChartTest, PositionFieldsUseTheirOwnSeriesAndTimes) {
    WindowFixture f;
    f.decodeMany("EM,MN", 4);
    f.decode("A1,POSITION,1599872400,48.137154,-11.5");
    f.decode("A1,POSITION,1599876000,48.2,-11.25");
    f.control<QRadioButton>("Option1_46")->click();
    const TrendChart& chart = *test::chart(*f.window);
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Longitude");
    EXPECT_EQ(chart.values(), (std::vector<double>{-11.5, -11.25}));
    EXPECT_EQ(chart.rowLabel(1), "01:00:00");
    EXPECT_EQ(chart.rowLabel(2), "02:00:00");
    f.control<QRadioButton>("Option1_45")->click();
    EXPECT_EQ(chart.values(), (std::vector<double>{48.137154, 48.2}));
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Latitude");
}

// The gyro series has 3 rows, fewer than the scroll position of 10. Switching to it clamps the
// value and maximum to 3. The emptied box 42 is then refilled from record 1 rather than from the
// scroll position.
TEST(TrendChartTest, ShortSeriesPullsTheScrollBarDownAndShowsRecordOne) {
    WindowFixture f;
    f.decodeMany("EM,MN", 20);
    f.decodeMany("A1,GYRO", 3);
    f.control<QRadioButton>("Option1_1")->click();
    auto* scroll = f.control<QScrollBar>("HScroll1");
    scroll->setValue(10);
    f.box(42)->setText("");
    f.control<QRadioButton>("Option1_43")->click();
    EXPECT_EQ(scroll->value(), 3);
    EXPECT_EQ(scroll->maximum(), 3);
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#3/3");
    EXPECT_EQ(test::chart(*f.window)->rowCount(), 3);
    EXPECT_EQ(f.box(42)->text(), "1001");  // record 1, not the scroll position
    EXPECT_EQ(f.box(0)->text(), "1.001");
}

// Selecting a field with no rows updates the caption and counter. The chart, though, still shows
// the previous field's 4 rows and legend.
TEST(TrendChartTest, EmptySeriesChangesCaptionAndCounterButKeepsTheChart) {
    WindowFixture f;
    f.decodeMany("EM,MN", 4);
    f.control<QRadioButton>("Option1_18")->click();  // V1_RL: no rows
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Flags");
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#0/0");
    EXPECT_EQ(test::chart(*f.window)->legendText(), "Solar Voltage");
    EXPECT_EQ(test::chart(*f.window)->rowCount(), 4);
    // The minimum comes back with the first record.
    f.decodeMany("V1,RL", 1);
    EXPECT_EQ(f.control<QScrollBar>("HScroll1")->minimum(), 1);
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#1/4");
}

// The window is shown and replot is called before any pixel mapping, so the axes convert between
// rows and pixels using the real layout. The probe point sits at row 4 on the x axis and value 1
// on the y axis.
TEST(TrendChartTest, HoverOverARowShowsItsToolTip) {
    WindowFixture f;
    f.window->show();
    f.decodeMany("EM,MN", 10);
    TrendChart& chart = *test::chart(*f.window);
    chart.replot();
    const QPoint onRow4(static_cast<int>(chart.xAxis->coordToPixel(4)),
                        static_cast<int>(chart.yAxis->coordToPixel(1)));
    EXPECT_EQ(chart.rowAt(onRow4), 4);
    EXPECT_EQ(chart.toolTipForRow(4), "Row 4\n12.09.2020 01:03:00\n2.004");
    // A point in the corner lies outside the plot area, and rowAt gives 0 for it.
    EXPECT_EQ(chart.rowAt(QPoint(1, 1)), 0);  // outside the plot
    QHelpEvent hover(QEvent::ToolTip, onRow4, chart.mapToGlobal(onRow4));
    // A real tooltip event is delivered to the chart, so the text comes from its event handling
    // and not only from toolTipForRow.
    QCoreApplication::sendEvent(&chart, &hover);
    EXPECT_EQ(QToolTip::text(), "Row 4\n12.09.2020 01:03:00\n2.004");
    f.window->close();
}

namespace {

// The legend's icon as drawn: the left end of its one item.
QImage legendIcon(TrendChart& chart) {
    // Replot first, so the legend item's rectangle reflects the current data and type. The copy
    // spans the icon's width and the item's full height, starting at the item's top-left corner.
    chart.replot();
    const QRect item = chart.legend->item(0)->rect();
    return chart.toPixmap().toImage().copy(
        QRect(item.topLeft(), QSize(chart.legend->iconSize().width(), item.height())));
}

}  // namespace

// For each row count, both bars and line are drawn. The legend must have a size, lie inside the
// chart widget and not overlap the plot area.
TEST(TrendChartTest, LegendStandsOutsideThePlotWhateverTheData) {
    WindowFixture f;
    f.window->show();
    TrendChart& chart = *test::chart(*f.window);
    int stored = 0;
    for (int rows : {5, 176, 188, 264, 1001}) {
        // The last bars are the tallest, under where a legend inside the plot would be.
        {
            // The batch object lives only for this block, so it ends before the chart is checked.
            auto batch = f.window->refreshBatch();
            for (int i = stored + 1; i <= rows; ++i) {
                // The second value rises by 10 per row (1000 + 10i), so the last rows are the
                // tallest.
                f.decode("EM,MN," + std::to_string(midnight + 60 * i) + ",4100," +
                         std::to_string(1000 + 10 * i) + ",1,2,3,4,3300");
            }
        }
        stored = rows;
        for (bool bars : {true, false}) {
            // The box is clicked only when its state differs, so each pass starts from a known
            // type.
            if (test::barsCheck(*f.window)->isChecked() != bars)
                test::barsCheck(*f.window)->click();
            chart.replot();
            EXPECT_FALSE(chart.legendRect().isEmpty()) << rows;
            EXPECT_TRUE(chart.rect().contains(chart.legendRect())) << rows;
            EXPECT_FALSE(chart.legendRect().intersects(chart.plotArea())) << rows << " " << bars;
        }
    }
}

TEST(TrendChartTest, LegendIconShowsABarWhereverBarsAreDrawn) {
    WindowFixture f;
    f.window->show();
    TrendChart& chart = *test::chart(*f.window);
    f.decodeMany("EM,MN", 5);
    const QImage realBars = legendIcon(chart);
    test::barsCheck(*f.window)->click();
    const QImage line = legendIcon(chart);
    test::barsCheck(*f.window)->click();
    // 5 + 996 = 1001 rows, enough for bars to be drawn as impulses.
    f.decodeMany("EM,MN", 996, midnight + 7200);  // 1001 rows: bars drawn as impulses
    const QImage impulses = legendIcon(chart);
    EXPECT_EQ(impulses, realBars);
    EXPECT_NE(line, realBars);
}

// At each size the right end of the last shown row label must lie left of the check box. The
// label's extent past its tick is taken as half the tick font's height, rounded up by (h + 1) / 2.
// Adding chart.x() puts the label in the same parent coordinates as the box's geometry.
TEST(TrendChartTest, BarsCheckBoxNeverCoversARowLabel) {
    WindowFixture f;
    f.window->show();
    TrendChart& chart = *test::chart(*f.window);
    for (int rows : {10, 101, 1001}) {
        f.decodeMany("EM,MN", rows - chart.rowCount(), midnight + 60LL * chart.rowCount());
        chart.replot();
        const double lastLabelled = chart.axisLabels().lastKey();
        const int halfLabel = (QFontMetrics(chart.xAxis->tickLabelFont()).height() + 1) / 2;
        const int labelRight =
            chart.x() + static_cast<int>(chart.xAxis->coordToPixel(lastLabelled)) + halfLabel;
        EXPECT_LT(labelRight, test::barsCheck(*f.window)->geometry().left()) << rows;
    }
}

// Values are written straight into column 2 of the store, bypassing decoding, with column 0
// holding each row's time. NaN and the infinities are mixed in. The value axis must stay finite
// while still covering each case's finite extremes, drawn inside the plot with the low value lower
// on screen (larger pixel y).
TEST(TrendChartTest, AnyFiniteValueIsDrawnOnItsSideOfZeroAndOthersStayOffTheAxis) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> values;
        double low, high;  // the extremes the axis must show, in order
    } cases[] = {{{-1e257, 1e257, 5, nan, inf, -inf}, -1e257, 1e257},
                 {{-1e300, 2, 1e-300}, -1e300, 2},
                 {{1e-300, 3e-300, nan}, 1e-300, 3e-300},
                 {{4.1, 4.2, inf}, 4.1, 4.2}};
    for (const auto& c : cases) {
        for (bool bars : {true, false}) {
            WindowFixture f;
            f.window->show();
            TelemetryStore& store = f.window->session().stateForTests().store;
            for (double value : c.values) {
                // The new row's index is used for both columns.
                const int row = *store.appendRow(RecordType::EM_MN);
                store.setColumn(RecordType::EM_MN, row, 0, midnight + 60.0 * row);
                store.setColumn(RecordType::EM_MN, row, 2, value);
            }
            if (!bars) test::barsCheck(*f.window)->setChecked(false);
            f.window->selectField(1);
            TrendChart& chart = *test::chart(*f.window);
            chart.replot();
            const QCPRange range = chart.valueRange();
            EXPECT_TRUE(std::isfinite(range.lower) && std::isfinite(range.upper)) << c.low;
            EXPECT_LE(range.lower, c.low);
            EXPECT_GE(range.upper, c.high);
            const QRect plot = chart.plotArea();
            const int lowPixel = chart.valuePixel(c.low);
            const int highPixel = chart.valuePixel(c.high);
            EXPECT_GT(lowPixel, highPixel) << c.low << " " << c.high;
            EXPECT_TRUE(plot.top() <= highPixel && lowPixel <= plot.bottom()) << c.low;
            // Only the symmetric case crosses zero: there a bar must hang below the zero line for
            // the negative value and rise above it for the positive one.
            if (bars && c.low == -c.high) {
                EXPECT_GT(lowPixel, chart.valuePixel(0));  // a negative bar hangs below zero
                EXPECT_LT(highPixel, chart.valuePixel(0));
            }
        }
    }
}
