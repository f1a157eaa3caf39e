// decodeRecord over a realistic mix of all twelve record types, with a sink that
// keeps every output-log line, as the window's log does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "telemetry_decoder.h"
#include "telemetry_mix.h"

using namespace quernavil;

namespace {

class KeepingOutput : public TelemetryView {
  public:
    void appendLogLine(std::string_view line) override { log.append(line); }
    void setAddressLabel(std::string_view label) override { this->label = label; }
    void selectField(int field) override { selected = field; }
    void resetFields() override {}
    void showRecord(int) override {}
    std::string log;
    std::string label;
    int selected = 0;
};

std::vector<std::string> mixedLines() {
    return bench::telemetryMix();
}

void BM_DecodeRecordMix(benchmark::State& state) {
    const auto lines = mixedLines();
    std::vector<std::string> frames;
    for (const auto& line : lines) frames.push_back(std::string(31, '\x82') + line);
    KeepingOutput output;
    std::size_t i = 0;
    std::int64_t decoded = 0;
    auto store = std::make_unique<TelemetryStore>();
    for (auto _ : state) {
        if (store->rowCount(RecordType::EM_MN) == TelemetrySeries::maxRows) {
            // Keep every call on the storing path, as a real import of one pass is.
            state.PauseTiming();
            store = std::make_unique<TelemetryStore>();
            output.log.clear();
            state.ResumeTiming();
        }
        TelemetryDecoder decoder(*store, output);
        const std::size_t k = i++ % lines.size();
        benchmark::DoNotOptimize(decoder.decodeRecord(lines[k], frames[k]));
        ++decoded;
    }
    state.SetItemsProcessed(decoded);
    state.counters["lines_per_second"] =
        benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeRecordMix);

}  // namespace

BENCHMARK_MAIN();
