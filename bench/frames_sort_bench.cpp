// The frames window's table sorted by each column over a million frames of
// mixed results from several sources (the goal is 300 ms a sort), and its
// search through every shown text. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "frame_ledger.h"
#include "frame_ledger_model.h"
#include "test_frames.h"

using namespace quernavil;

namespace {

constexpr int millionFrames = 1'000'000;

// Telemetry of several types with counters that change, some rejected frames,
// a repeated frame now and then; three sources; two seconds apart.
std::unique_ptr<FrameLedger> millionFrameLedger() {
    auto ledger = std::make_unique<FrameLedger>();
    const char* const types[] = {"EM,MN", "A1,MAG", "A1,FLAGS", "V1,RL", "XX,YY"};
    const std::string sources[] = {"/data/2020-09-12_station.kss", "/data/satnogs.csv",
                                   "localhost:8001"};
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    int row = 0;
    for (int i = 0; i < millionFrames; ++i) {
        const std::uint32_t r = next();
        const std::string text = std::string(types[r % 5]) + "," +
                                 std::to_string(1599868800 + 2 * i) + "," +
                                 std::to_string(r % 4096) + "," + std::to_string(next() % 999);
        const std::string frame = test::ax25Frame(text);
        FrameOrigin origin{sources[(i / 1000) % 3],
                           static_cast<std::uint64_t>(i) * 120,
                           {(1599868800LL + 2 * i) * 1000, ReceptionTime::Milliseconds}};
        if (r % 97 == 0) {
            ledger->framePassedOver(origin, frame.substr(0, 40), PassedOver::TooShort);
            continue;
        }
        const auto ticket = ledger->frameToDecode(origin, frame);
        DecodeOutcome outcome;
        if (r % 5 == 4) {
            outcome.result = DecodeOutcome::UnknownType;
        } else {
            outcome = {DecodeOutcome::Stored, static_cast<RecordType>(r % 4), ++row % 32767 + 1};
        }
        ledger->frameDecoded(*ticket, outcome);
    }
    return ledger;
}

const FrameLedger& ledger() {
    static const std::unique_ptr<FrameLedger> built = millionFrameLedger();
    return *built;
}

// Each iteration sorts from the ledger's order, as a click on a header after
// the table was opened does.
void BM_FrameTableSort(benchmark::State& state) {
    const int column = static_cast<int>(state.range(0));
    FrameLedgerModel model(ledger());
    for (auto _ : state) {
        model.sort(column, Qt::AscendingOrder);
        state.PauseTiming();
        model.sort(-1);
        state.ResumeTiming();
    }
    state.SetLabel(model.headerData(column, Qt::Horizontal).toString().toStdString());
    state.SetItemsProcessed(state.iterations() * millionFrames);
}
BENCHMARK(BM_FrameTableSort)
    ->DenseRange(0, FrameLedgerModel::ColumnCount - 1)
    ->Unit(benchmark::kMillisecond);

// Descending by Received: every key reversed, the ties still in the ledger's order.
void BM_FrameTableSortDescending(benchmark::State& state) {
    FrameLedgerModel model(ledger());
    for (auto _ : state) {
        model.sort(FrameLedgerModel::Received, Qt::DescendingOrder);
        state.PauseTiming();
        model.sort(-1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * millionFrames);
}
BENCHMARK(BM_FrameTableSortDescending)->Unit(benchmark::kMillisecond);

// A search that only the shown texts answer ("A1_FLAGS" is in the Detail
// column, not in the bytes), so every frame's texts are built.
void BM_FrameTableSearchShownText(benchmark::State& state) {
    FrameLedgerModel model(ledger());
    for (auto _ : state) {
        FrameLedgerModel::Filter filter;
        filter.search = "A1_FLAGS";
        model.setFilter(filter);
        benchmark::DoNotOptimize(model.rowCount());
    }
    state.SetItemsProcessed(state.iterations() * millionFrames);
}
BENCHMARK(BM_FrameTableSearchShownText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
