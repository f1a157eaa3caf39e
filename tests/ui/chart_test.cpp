// The trend chart as each drawing leaves it: caption, scroll bar and counter,
// data, row labels, axis spacing, bars or line.
#include <QCheckBox>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QToolTip>

#include "trend_chart.h"
#include "window_fixture.h"

using namespace quernavil;
using namespace quernavil::test;

TEST(TrendChartTest, AxisSpacingSwitchesToEveryFiftiethAbove100Rows) {
    WindowFixture f;
    const TrendChart& chart = *f.window->chart();
    struct Case {
        int rows;
        bool automatic;
        int spacing;
    };
    int stored = 0;
    for (const Case& c :
         {Case{50, true, 1}, Case{100, true, 2}, Case{101, false, 2}, Case{125, false, 2},
          Case{126, false, 3}, Case{175, false, 4}, Case{225, false, 4}, Case{32767, false, 655}}) {
        f.decodeMany("EM,MN", c.rows - stored, midnight + 60LL * stored);
        stored = c.rows;
        ASSERT_EQ(chart.rowCount(), c.rows);
        EXPECT_EQ(chart.automaticSpacing(), c.automatic) << c.rows;
        EXPECT_EQ(chart.tickSpacing(), c.spacing) << c.rows;
        // Only the shown labels are held: rows 1, 1 + s, 1 + 2s, ...
        const auto labels = chart.axisLabels();
        EXPECT_EQ(labels.size(), (c.rows + c.spacing - 1) / c.spacing) << c.rows;
        EXPECT_TRUE(labels.contains(1 + c.spacing));
        if (c.spacing > 1) {
            EXPECT_FALSE(labels.contains(2 + c.spacing));
        }
    }
    EXPECT_EQ(TrendChart::manualTickSpacing(32767), 655);
}

TEST(TrendChartTest, CheckBoxSwitchesBetweenBarsAndAThickerLine) {
    WindowFixture f;
    f.decodeMany("EM,MN", 5);
    const TrendChart& chart = *f.window->chart();
    auto* bars = f.control<QCheckBox>("Check1");
    EXPECT_EQ(chart.type(), TrendChart::Type::Bars);
    EXPECT_EQ(chart.penWidth(), 1);
    bars->click();
    EXPECT_EQ(chart.type(), TrendChart::Type::Line);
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
    EXPECT_EQ(chart.rowCount(), 2005);
}

TEST(TrendChartTest, CheckBoxBeforeAnySelectionDrawsFieldZero) {
    WindowFixture f;
    f.control<QCheckBox>("Check1")->click();
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Voltage (V)");
    // Nothing stored yet: the drawing ends after the counter.
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#0/0");
    EXPECT_EQ(f.window->chart()->type(), TrendChart::Type::None);
    EXPECT_FALSE(f.control<QCheckBox>("Check1")->isChecked());
}

TEST(TrendChartTest, RowLabelsAreTheTimeOfDayAndEmptyAtMidnight) {
    WindowFixture f;
    f.decode(recordText("EM,MN", midnight - 1));
    f.decode(recordText("EM,MN", midnight));
    f.decode(recordText("EM,MN", midnight + 3723));
    const TrendChart& chart = *f.window->chart();
    EXPECT_EQ(chart.rowLabel(1), "23:59:59");
    EXPECT_EQ(chart.rowLabel(2), "");
    EXPECT_EQ(chart.rowLabel(3), "01:02:03");
    EXPECT_EQ(chart.axisLabels().value(2), "");
    EXPECT_EQ(chart.toolTipForRow(2), "Row 2\n12.09.2020\n2");
    EXPECT_EQ(chart.toolTipForRow(3), "Row 3\n12.09.2020 01:02:03\n2");
}

TEST(TrendChartTest, PositionFieldsUseTheirOwnSeriesAndTimes) {
    WindowFixture f;
    f.decodeMany("EM,MN", 4);
    f.decode("A1,POSITION,1599872400,48.137154,-11.5");
    f.decode("A1,POSITION,1599876000,48.2,-11.25");
    f.control<QRadioButton>("Option1_46")->click();
    const TrendChart& chart = *f.window->chart();
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Longitude");
    EXPECT_EQ(chart.values(), (std::vector<double>{-11.5, -11.25}));
    EXPECT_EQ(chart.rowLabel(1), "01:00:00");
    EXPECT_EQ(chart.rowLabel(2), "02:00:00");
    f.control<QRadioButton>("Option1_45")->click();
    EXPECT_EQ(chart.values(), (std::vector<double>{48.137154, 48.2}));
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Latitude");
}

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
    EXPECT_EQ(f.window->chart()->rowCount(), 3);
    EXPECT_EQ(f.box(42)->text(), "1001");  // record 1, not the scroll position
    EXPECT_EQ(f.box(0)->text(), "1.001");
}

TEST(TrendChartTest, EmptySeriesChangesCaptionAndCounterButKeepsTheChart) {
    WindowFixture f;
    f.decodeMany("EM,MN", 4);
    f.control<QRadioButton>("Option1_18")->click();  // V1_RL: no rows
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Flags");
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#0/0");
    EXPECT_EQ(f.window->chart()->legendText(), "Solar Voltage");
    EXPECT_EQ(f.window->chart()->rowCount(), 4);
    // The minimum comes back with the first record.
    f.decodeMany("V1,RL", 1);
    EXPECT_EQ(f.control<QScrollBar>("HScroll1")->minimum(), 1);
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#1/4");
}

TEST(TrendChartTest, HoverOverARowShowsItsToolTip) {
    WindowFixture f;
    f.window->show();
    f.decodeMany("EM,MN", 10);
    TrendChart& chart = *f.window->chart();
    chart.replot();
    const QPoint onRow4(static_cast<int>(chart.xAxis->coordToPixel(4)),
                        static_cast<int>(chart.yAxis->coordToPixel(1)));
    EXPECT_EQ(chart.rowAt(onRow4), 4);
    EXPECT_EQ(chart.toolTipForRow(4), "Row 4\n12.09.2020 01:03:00\n2.004");
    EXPECT_EQ(chart.rowAt(QPoint(1, 1)), 0);  // outside the plot
    QHelpEvent hover(QEvent::ToolTip, onRow4, chart.mapToGlobal(onRow4));
    QCoreApplication::sendEvent(&chart, &hover);
    EXPECT_EQ(QToolTip::text(), "Row 4\n12.09.2020 01:03:00\n2.004");
    f.window->close();
}
