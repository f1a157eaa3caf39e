// The live logger's frames per second with limit alarms on all 47 fields against
// none: a loopback KISS server sends a burst of frames of all twelve record
// types, which the logger decodes, prints and appends to its daily log (not
// synced, so that the decoding side shows). The limits either hold every value
// (no event) or none (each field's alarm raised once and open from then on).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "alarm_hook.h"
#include "import_fixtures.h"
#include "loopback_kiss_server.h"
#include "station_logger.h"
#include "telemetry_mix.h"

using namespace quernavil;

namespace {

constexpr int frameCount = 10000;

std::string frame(int i) {
    return test::dataFrame(bench::busyStreamText(i));
}

std::string temporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quernavil-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

enum Limits { None, AllWithin, AllBeyond };

void BM_StationLoggerWithAlarms(benchmark::State& state) {
    const auto limitsGiven = static_cast<Limits>(state.range(0));
    std::string burst;
    for (int i = 0; i < frameCount; ++i) burst += frame(i);
    FieldLimitsArray limits{};
    if (limitsGiven != None) {
        const double band = limitsGiven == AllWithin ? 1e12 : 1e-12;
        for (std::optional<FieldLimits>& field : limits) {
            // Every decoded value lies strictly inside or strictly outside the band.
            field = FieldLimits{-1e13, limitsGiven == AllWithin ? -band : band, band, 1e13};
        }
    }
    std::int64_t lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string directory = temporaryDirectory();
        test::LoopbackKissServer server;
        StationOptions options;
        options.servers.push_back({"127.0.0.1", server.port(), "127.0.0.1"});
        options.logDirectory = directory;
        std::FILE* nowhere = std::fopen("/dev/null", "w");
        auto logger = std::make_unique<StationLogger>(options, nowhere, nowhere);
        logger->logForTests().setSyncing(false);
        AlarmHook hook({}, nowhere);
        std::optional<AlarmMonitor> monitor;
        if (limitsGiven != None) monitor.emplace(logger->session(), limits, hook);
        logger->start();
        server.waitForClient();
        state.ResumeTiming();

        server.send(burst, 300000);
        QElapsedTimer clock;
        clock.start();
        while (logger->store().decodedCount() < frameCount && clock.elapsed() < 300000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }

        state.PauseTiming();
        lost += frameCount - logger->store().decodedCount();
        logger->stop(0);
        monitor.reset();
        logger.reset();
        std::fclose(nowhere);
        std::filesystem::remove_all(directory);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_StationLoggerWithAlarms)
    ->ArgName("limits")
    ->Arg(None)
    ->Arg(AllWithin)
    ->Arg(AllBeyond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The tracker alone, per sample: a value within the limits, and one beyond them
// (a run that goes on and on).
void BM_AlarmTrackerSample(benchmark::State& state) {
    AlarmTracker tracker(0, FieldLimits{1, 2, 8, 9, 3});
    const double value = state.range(0) == 0 ? 5 : 8.5;
    double time = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tracker.add(time, value));
        time += 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AlarmTrackerSample)->ArgName("beyond")->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
