// The two file imports end to end: a generated KISS capture as the live logger
// writes it (a timestamp frame before every data frame) and a SatNOGS export,
// read from disk into the decoder with the headless view, which discards everything.
// maxRssMiB is the process's peak memory during the run, reset before it. It holds
// the store too, which grows until each of its twelve series has 32,767 rows
// (about 400,000 frames of this mix); beyond that only the reader could grow.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "frame_ledger.h"
#include "headless_view.h"
#include "kiss.h"
#include "kiss_capture.h"
#include "kiss_file_reader.h"
#include "satnogs_import.h"
#include "telemetry_mix.h"

using namespace quernavil;

namespace {

std::string satnogsExport(std::size_t lines) {
    const std::string path = bench::benchDir().path("export-" + std::to_string(lines) + ".csv");
    if (std::filesystem::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    const auto& mix = bench::telemetryMix();
    for (std::size_t i = 0; i < lines; ++i) {
        out << test::satnogsLine(test::ax25Frame(mix[i % mix.size()])) << "\r\n";
    }
    return path;
}

// The peak resident memory since the last reset, in MiB.
void resetPeakMemory() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}
double peakMemoryMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_KissImport(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const std::string path = bench::kissCapture(frames);
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    resetPeakMemory();
    HeadlessView output(nullptr,
                        HeadlessView::ValueBoxes::Dropped);  // prints nothing, keeps no value boxes
    std::size_t decoded = 0;
    for (auto _ : state) {
        auto store = std::make_unique<TelemetryStore>();
        TelemetryDecoder decoder(*store, output);
        decoded = readKissFile(path, decoder).decoded;
    }
    if (decoded != frames) state.SkipWithError("not every data frame was decoded");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["maxRssMiB"] = peakMemoryMiB();
}
BENCHMARK(BM_KissImport)->Arg(100000)->Arg(400000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same import with the frames ledger on, as the window keeps it: every frame's
// origin, result and bytes. ledgerMiB is what the ledger holds once the file is read.
void BM_KissImportWithLedger(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const std::string path = bench::kissCapture(frames);
    resetPeakMemory();
    HeadlessView output(nullptr,
                        HeadlessView::ValueBoxes::Dropped);  // prints nothing, keeps no value boxes
    std::size_t decoded = 0;
    std::size_t ledgerBytes = 0;
    for (auto _ : state) {
        auto store = std::make_unique<TelemetryStore>();
        FrameLedger ledger;
        TelemetryDecoder decoder(*store, output);
        decoded = readKissFile(path, decoder, &ledger).decoded;
        ledgerBytes = ledger.memoryBytes();
    }
    if (decoded != frames) state.SkipWithError("not every data frame was decoded");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
    state.counters["ledgerMiB"] = static_cast<double>(ledgerBytes) / (1 << 20);
    state.counters["maxRssMiB"] = peakMemoryMiB();
}
BENCHMARK(BM_KissImportWithLedger)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_SatnogsImport(benchmark::State& state) {
    const auto lines = static_cast<std::size_t>(state.range(0));
    const std::string path = satnogsExport(lines);
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    resetPeakMemory();
    HeadlessView output(nullptr, HeadlessView::ValueBoxes::Dropped);
    HeadlessView& window = output;
    for (auto _ : state) {
        auto store = std::make_unique<TelemetryStore>();
        TelemetryDecoder decoder(*store, output);
        importSatnogsFile(path, decoder, window);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines));
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["maxRssMiB"] = peakMemoryMiB();
}
BENCHMARK(BM_SatnogsImport)->Arg(200000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
