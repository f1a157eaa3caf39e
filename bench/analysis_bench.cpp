// The analysis window over a full store (12 x 32,767 rows) with all 47 fields
// checked: one redraw, one wheel zoom step, taking in new rows, grouping passes.
// Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <cmath>
#include <numeric>

#include "analysis_plot.h"
#include "analysis_window.h"
#include "pass_grouping.h"
#include "pass_list.h"
#include "session.h"
#include "telemetry_store.h"
#include "window_controls.h"

using namespace quernavil;

namespace {

constexpr double startTime = 1599868800;  // 2020-09-12 00:00:00 UTC

// A year of passes: ten-minute passes with a row every 15 s, 90 minutes apart.
void fillStore(TelemetryStore& store) {
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const auto type = static_cast<RecordType>(t);
        for (int i = 0; i < TelemetrySeries::maxRows; ++i) {
            const int row = *store.appendRow(type);
            const double time =
                startTime + (i / 40) * 5400.0 + (i % 40) * 15.0 + static_cast<double>(t);
            store.setColumn(type, row, 0, time);
            for (int c = 1; c <= 7; ++c) store.setColumn(type, row, c, c + std::sin(i / 50.0 + c));
        }
    }
}

// A front-end that shows nothing: the benchmark looks at the analysis window only.
struct QuietView : TelemetryView {
    void appendLogLine(std::string_view) override {}
    void selectField(int) override {}
    void resetFields() override {}
    void showRecord(int) override {}
};

// A session whose store is full, made once.
Session& fullSession() {
    static QuietView view;
    static Session* session = [] {
        auto* s = new Session(view);
        fillStore(s->stateForTests().store);
        return s;
    }();
    return *session;
}

struct AllFields {
    AllFields() : window(fullSession(), settings.filePath(QStringLiteral("windows.ini"))) {
        std::vector<int> fields(fieldCount);
        std::iota(fields.begin(), fields.end(), 0);
        window.setCheckedFields(fields);
        window.resize(1400, 1000);
        window.show();
        QApplication::processEvents();
    }
    // Fails the benchmark unless every field is drawn; tells the plot's size.
    bool ready(benchmark::State& state) {
        AnalysisPlot* plot = test::plot(window);
        if (window.checkedFields().size() != fieldCount || plot->fields().size() != fieldCount ||
            plot->panelCount() == 0) {
            state.SkipWithError("not every field is shown");
            return false;
        }
        state.counters["fields"] = static_cast<double>(plot->fields().size());
        state.counters["plotWidth"] = plot->width();
        state.counters["plotHeight"] = plot->height();
        return true;
    }
    QTemporaryDir settings;
    AnalysisWindow window;
};

void BM_AnalysisRedrawAllFields(benchmark::State& state) {
    AllFields all;
    if (!all.ready(state)) return;
    for (auto _ : state) test::plot(all.window)->replot(QCustomPlot::rpImmediateRefresh);
    state.SetItemsProcessed(state.iterations() * fieldCount * TelemetrySeries::maxRows);
}
BENCHMARK(BM_AnalysisRedrawAllFields)->Unit(benchmark::kMillisecond);

// A wheel step in and one out (so the range stays put): the y rescale and the redraw.
void BM_AnalysisZoomStepAllFields(benchmark::State& state) {
    AllFields all;
    if (!all.ready(state)) return;
    AnalysisPlot* plot = test::plot(all.window);
    const QPoint pos(plot->width() / 2, plot->panel(0)->center().y());
    int angle = 120;
    for (auto _ : state) {
        QWheelEvent event(pos, plot->mapToGlobal(pos), QPoint(), QPoint(0, angle), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(plot, &event);
        plot->replot(QCustomPlot::rpImmediateRefresh);
        angle = -angle;
    }
}
BENCHMARK(BM_AnalysisZoomStepAllFields)->Unit(benchmark::kMillisecond);

// What a live update costs at most: every series refilled, passes regrouped.
void BM_AnalysisTakeInRowsAllFields(benchmark::State& state) {
    AllFields all;
    if (!all.ready(state)) return;
    for (auto _ : state) {
        test::plot(all.window)->refreshData();
        test::passList(all.window)->refresh(600);
        test::plot(all.window)->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_AnalysisTakeInRowsAllFields)->Unit(benchmark::kMillisecond);

void BM_GroupPassesFullStore(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(groupPasses(fullSession().store(), 600));
    state.SetItemsProcessed(state.iterations() * recordTypeCount * TelemetrySeries::maxRows);
}
BENCHMARK(BM_GroupPassesFullStore)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
