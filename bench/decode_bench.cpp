// decodeRecord over a realistic mix of all twelve record types, with a sink that
// keeps every output-log line, as the window's log does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "telemetry_decoder.h"

using namespace quernavil;

namespace {

class KeepingOutput : public DecoderOutput {
public:
    void appendLogLine(std::string_view line) override { log.append(line); }
    void setAddressLabel(std::string_view label) override { this->label = label; }
    void selectField(int field) override { selected = field; }
    std::string log;
    std::string label;
    int selected = 0;
};

std::vector<std::string> mixedLines() {
    return {
        "EM,MN,1600000000,4100,5200,120,3,4,25,3300",
        "ER,MN,1600000010,4090,5100,110,2,3,24,3290",
        "V1,RL,1600000020,3300,7400,21,35,0x1F",
        "U2,RL,1600000030,3310,7390,22,36,0x0A",
        "V1,MS,1600000040,-87,-72,120",
        "U2,MS,1600000050,-91,-75,-210",
        "CU,L,1600000060,3295,23,0x3",
        "CU,R_LOG,1600000070,3301,24,0x7",
        "A1,FLAGS,1600000080,2,17,0x0",
        "A1,MAG,1600000090,-21342,1203,40121",
        "A1,GYRO,1600000100,12,-3,5",
        "A1,POSITION,1600000110,48.137154,11.576124",
    };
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
