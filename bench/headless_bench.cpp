// `quernavil decode` of a KISS capture, run as a process with its output going
// to /dev/null: the whole cost of a script's run, printing included. The capture
// is the one BM_KissImport reads (a timestamp frame before every data frame, the
// same twelve telemetry lines), so the two figures compare directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import_fixtures.h"
#include "kiss.h"
#include "kiss_capture.h"
#include "program_run.h"
#include "telemetry_mix.h"

using namespace quernavil;

namespace {

// Runs `quernavil decode path` once per iteration and reports the program's own
// processor time per run (steadier than the wall time on a busy machine, and
// comparable with BM_KissImport's CPU column) and its peak memory.
void runDecodes(benchmark::State& state, const std::string& path) {
    double cpuSeconds = 0;
    double maxRssMiB = 0;
    for (auto _ : state) {
        if (bench::runQuietly({QUERNAVIL_EXECUTABLE, "decode", path}, cpuSeconds, maxRssMiB) != 0) {
            state.SkipWithError("quernavil decode failed");
            break;
        }
    }
    if (state.iterations() > 0) {
        state.counters["processCpuMs"] =
            cpuSeconds * 1000 / static_cast<double>(state.iterations());
    }
    state.counters["processMaxRssMiB"] = maxRssMiB;
}

void BM_DecodeCommand(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const std::string path = bench::kissCapture(frames);
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(path));
    runDecodes(state, path);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(frames));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DecodeCommand)
    ->Arg(10000)  // for the brief run in CI
    ->Arg(1000000)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// `quernavil decode` of a SatNOGS export of the given size made of 2-byte lines
// ("a" and "b" in turn, LF): the shape that costs most per byte when lines are
// indexed. processMaxRssMiB is the program's peak memory.
void BM_DecodeCommandShortSatnogsLines(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::string path = bench::benchDir().path("short-lines-" + std::to_string(size) + ".csv");
    if (!std::filesystem::exists(path)) {
        std::ofstream out(path, std::ios::binary);
        std::string block;
        for (int i = 0; i < 4096; ++i) block += i % 2 == 0 ? "a\n" : "b\n";
        for (std::size_t written = 0; written < size; written += block.size()) {
            out.write(block.data(),
                      static_cast<std::streamsize>(std::min(block.size(), size - written)));
        }
    }
    runDecodes(state, path);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
    state.counters["fileMiB"] = static_cast<double>(size) / (1024.0 * 1024.0);
}
BENCHMARK(BM_DecodeCommandShortSatnogsLines)
    ->Arg(1000000)  // for the brief run in CI
    ->Arg(100000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
