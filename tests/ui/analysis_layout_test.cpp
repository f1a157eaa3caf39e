// The analysis window's plot laid out for any set of checked fields at any window
// size: shown, resized, closed and opened again from its remembered fields. No
// panel is squeezed below a usable height, no legend entry is cut or printed over
// another, nothing lies outside the plot. Runs at scale 1, 1.5 and 2 (ctest).
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QWheelEvent>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

#include "analysis_plot.h"
#include "analysis_window.h"
#include "field_catalogue.h"
#include "import_fixtures.h"
#include "recording_view.h"
#include "scripted_dialogs.h"
#include "session.h"
#include "window_controls.h"

namespace quernavil {
namespace {

using test::TempDir;

constexpr double t0 = 1600000000;  // 2020-09-13 12:26:40 UTC

// A day of rows of every record type, so that every axis has ticks, labels and a
// date on its time axis.
void fillSomeRows(TelemetryStore& store) {
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const auto type = static_cast<RecordType>(t);
        for (int i = 0; i < 30; ++i) {
            const int row = *store.appendRow(type);
            store.setColumn(type, row, 0, t0 + 3000.0 * i + static_cast<double>(t));
            for (int c = 1; c <= columnsUsed(type); ++c)
                store.setColumn(type, row, c, (i % 7) * 1000.5 - 3000 + c);
        }
    }
}

std::string text(const QRect& r) {
    std::ostringstream out;
    out << r.width() << "x" << r.height() << "+" << r.x() << "+" << r.y();
    return out.str();
}

// What is squeezed, cut or overlapping in the plot as it is laid out now, one line each.
std::vector<std::string> layoutFaults(AnalysisPlot& plot) {
    plot.replot(QCustomPlot::rpImmediateRefresh);
    std::vector<std::string> faults;
    std::vector<std::pair<std::string, QRect>> blocks;
    for (int i = 0; i < plot.panelCount(); ++i) {
        const std::string unit = plot.panelUnit(i).toStdString();
        QCPAxisRect* panel = plot.panel(i);
        if (panel->rect().height() < AnalysisPlot::minimumPanelHeight ||
            panel->rect().width() < AnalysisPlot::minimumPanelWidth) {
            faults.push_back("panel [" + unit + "] squeezed to " + text(panel->rect()));
        }
        blocks.emplace_back("panel [" + unit + "]", panel->outerRect());
        // QCustomPlot rounds each row's height on its own, so the rows may end a
        // pixel or two past the plot's edge, in the blank margin under the labels.
        if (!plot.rect().adjusted(0, 0, 2, 2).contains(panel->outerRect())) {
            faults.push_back("panel [" + unit + "] at " + text(panel->outerRect()) +
                             " is outside the plot " + text(plot.rect()));
        }
        QCPLegend* legend = plot.legendOf(i);
        int entries = 0;
        for (int cell = 0; cell < legend->elementCount(); ++cell) {
            QCPAbstractLegendItem* entry = legend->item(cell);
            if (entry == nullptr) continue;  // an empty cell of the last row
            ++entries;
            auto* graphEntry = qobject_cast<QCPPlottableLegendItem*>(entry);
            const std::string name =
                "legend entry " +
                (graphEntry ? graphEntry->plottable()->name().toStdString() : "?");
            const QSize needed = entry->minimumOuterSizeHint();
            if (entry->outerRect().width() < needed.width() ||
                entry->outerRect().height() < needed.height()) {
                faults.push_back(name + " cut to " + text(entry->outerRect()));
            }
            blocks.emplace_back(name, entry->outerRect());
            // What it draws: the entry's needed size from its corner.
            if (!plot.rect().contains(QRect(entry->outerRect().topLeft(), needed))) {
                faults.push_back(name + " at " + text(entry->outerRect()) +
                                 " is outside the plot " + text(plot.rect()));
            }
        }
        if (entries != static_cast<int>(panel->graphs().size()))
            faults.push_back("panel [" + unit + "] has a legend entry missing");
    }
    for (std::size_t a = 0; a < blocks.size(); ++a) {
        for (std::size_t b = a + 1; b < blocks.size(); ++b) {
            if (blocks[a].second.intersects(blocks[b].second))
                faults.push_back(blocks[a].first + " overlaps " + blocks[b].first);
        }
    }
    return faults;
}

struct Window {
    Window() {
        fillSomeRows(session.stateForTests().store);
        open();
    }
    void open() {
        window = std::make_unique<AnalysisWindow>(session, settingsPath(), &dialogs);
        window->show();
        settle();
    }
    // Closing saves what the window remembers.
    void reopen() {
        window->close();
        window.reset();
        open();
    }
    void resize(QSize size) {
        window->resize(size);
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    QString settingsPath() const { return QString::fromStdString(dir.path("windows.ini")); }

    TempDir dir;
    test::RecordingView view;
    Session session{view, dir.path("")};
    test::ScriptedDialogs dialogs;
    std::unique_ptr<AnalysisWindow> window;
};

std::string describe(const std::vector<int>& fields) {
    std::string out;
    for (const int f : fields) out += (out.empty() ? "" : ",") + std::to_string(f);
    return "fields {" + out + "}";
}

std::vector<int> fieldsOfUnit(std::string_view unit) {
    std::vector<int> fields;
    for (const FieldDescriptor& d : FieldCatalogue::all())
        if (d.unit == unit) fields.push_back(d.index);
    return fields;
}

// The field sets worth trying by hand, then random ones.
std::vector<std::vector<int>> fieldSets(std::mt19937& random) {
    std::vector<std::vector<int>> sets;
    std::vector<int> all(fieldCount);
    std::iota(all.begin(), all.end(), 0);
    sets.push_back(all);
    sets.push_back({0, 1, 7});  // three of one unit: a legend row with an empty cell
    std::set<std::string_view> units;
    std::vector<int> oneOfEach;
    for (const FieldDescriptor& d : FieldCatalogue::all()) {
        if (units.insert(d.unit).second) oneOfEach.push_back(d.index);
    }
    sets.push_back(oneOfEach);
    for (const std::string_view unit : units) sets.push_back(fieldsOfUnit(unit));
    for (int n = 0; n < 10; ++n) {
        std::bernoulli_distribution pick(std::uniform_real_distribution<double>(0.02, 1)(random));
        std::vector<int> fields;
        for (int f = 0; f < fieldCount; ++f)
            if (pick(random)) fields.push_back(f);
        sets.push_back(fields);
    }
    return sets;
}

TEST(AnalysisLayout, AnyFieldsAtAnySizeShowWithoutOverlapAndSurviveReopening) {
    std::mt19937 random(20240613);
    std::uniform_int_distribution<int> width(300, 2400), height(200, 1600);
    const QSize corners[] = {{300, 200}, {700, 600}, {2400, 1600}, {1600, 1200}};
    Window w;
    int layout = 0;
    for (const std::vector<int>& fields : fieldSets(random)) {
        SCOPED_TRACE(describe(fields));
        w.window->setCheckedFields(fields);
        // Three sizes in a row, the first a corner of the range in turn.
        for (int step = 0; step < 3; ++step) {
            const QSize size = step == 0 ? corners[static_cast<std::size_t>(layout++) % 4]
                                         : QSize(width(random), height(random));
            w.resize(size);
            SCOPED_TRACE("window " + std::to_string(size.width()) + "x" +
                         std::to_string(size.height()));
            for (const std::string& fault : layoutFaults(*test::plot(*w.window)))
                ADD_FAILURE() << fault;
        }
        // Opened again: the remembered fields, at the size it was closed at, then another.
        w.reopen();
        ASSERT_EQ(w.window->checkedFields(), fields);
        for (const std::string& fault : layoutFaults(*test::plot(*w.window)))
            ADD_FAILURE() << "reopened: " << fault;
        w.resize(QSize(width(random), height(random)));
        for (const std::string& fault : layoutFaults(*test::plot(*w.window)))
            ADD_FAILURE() << "reopened and resized: " << fault;
        if (HasFailure()) return;  // one field set's faults are enough to read
    }
}

// Too small for every panel: the plot scrolls, by the wheel over a legend; over
// a panel the wheel still zooms time.
TEST(AnalysisLayout, ThePlotScrollsWhenThePanelsDoNotFit) {
    Window w;
    std::vector<int> all(fieldCount);
    std::iota(all.begin(), all.end(), 0);
    w.window->setCheckedFields(all);
    w.resize(QSize(700, 600));
    AnalysisPlot* plot = test::plot(*w.window);
    auto* scroll = w.window->findChild<QScrollArea*>("PlotScroll");
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    EXPECT_GT(plot->height(), scroll->viewport()->height());
    EXPECT_EQ(bar->maximum(), plot->height() - scroll->viewport()->height());

    const auto wheelAt = [&](QPoint pos) {
        QWheelEvent event(pos, plot->mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &event);
    };
    const QCPRange range = plot->timeRange();
    wheelAt(plot->legendOf(0)->outerRect().center());
    EXPECT_GT(bar->value(), 0) << "the wheel over a legend scrolls";
    EXPECT_EQ(plot->timeRange(), range);
    const int scrolled = bar->value();
    wheelAt(plot->panel(0)->rect().center());
    EXPECT_EQ(bar->value(), scrolled) << "the wheel over a panel zooms";
    EXPECT_GT(plot->timeRange().size(), range.size());
}

// The fields as an earlier run left them in the settings file, before the window opens.
TEST(AnalysisLayout, OpensWithFieldsRememberedInTheSettingsFile) {
    Window w;
    w.window->close();
    w.window.reset();
    {
        QSettings settings(w.settingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("analysis/fields"), QVariantList{0, 1, 7});
        settings.remove(QStringLiteral("analysis/geometry"));
    }
    w.open();
    EXPECT_EQ(w.window->checkedFields(), (std::vector<int>{0, 1, 7}));
    for (const QSize size : {QSize(300, 200), QSize(700, 600), QSize(1000, 700)}) {
        w.resize(size);
        for (const std::string& fault : layoutFaults(*test::plot(*w.window)))
            ADD_FAILURE() << fault;
    }
}

}  // namespace
}  // namespace quernavil
