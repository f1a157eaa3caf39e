// Fuzzes decodeRecord with any text and frame. Each input is decoded twice: into
// a fresh store and into one whose twelve series are already full, so the
// 32,767-row limit is exercised on every run. Checked: the count grows by one per
// call, no series ever exceeds 32,767 rows, at most one row per call, and the
// window hears the log line, label and field 1 in that order or a prefix of it.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>

#include "fuzz_check.h"
#include "kiss.h"
#include "record_type.h"
#include "telemetry_decoder.h"

using namespace quernavil;
using quernavil::fuzz::TraceOutput;

namespace {

std::unique_ptr<TelemetryStore> fullStore;

int totalRows(const TelemetryStore& store) {
    int rows = 0;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const int n = store.rowCount(static_cast<RecordType>(t));
        FUZZ_CHECK(n >= 0 && n <= TelemetrySeries::maxRows);
        rows += n;
    }
    return rows;
}

std::size_t expectedLabelSize(std::size_t frameSize) {
    const std::size_t source = frameSize > 7 ? std::min<std::size_t>(frameSize - 7, 6) : 0;
    return source + 4 + std::min<std::size_t>(frameSize, 6);
}

// The window's side of one call: nothing, the log line alone, or all three.
void checkTrace(const std::vector<std::string>& trace, bool result, std::string_view text,
                std::string_view frame) {
    FUZZ_CHECK(trace.size() == 0 || trace.size() == 1 || trace.size() == 3);
    FUZZ_CHECK(result == (trace.size() == 3));
    if (trace.empty()) return;
    const std::string& log = trace[0];
    FUZZ_CHECK(log.starts_with("L:") && log.ends_with("\r\n"));
    const std::size_t bar = log.find(" | ");
    FUZZ_CHECK(bar == 2 || bar == 12 || bar == 21);  // date-time text of 0, 10 or 19
    std::string shown(text);
    for (char& c : shown)
        if (c == ',') c = ';';
    FUZZ_CHECK(log.compare(bar + 3, std::string::npos, shown + "\r\n") == 0);
    if (trace.size() == 3) {
        FUZZ_CHECK(trace[1] == "A:" + TelemetryDecoder::addressLabel(frame));
        FUZZ_CHECK(trace[1].size() == 2 + expectedLabelSize(frame.size()));
        FUZZ_CHECK(trace[2] == "S:1");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fullStore = std::make_unique<TelemetryStore>();
    TraceOutput sink;
    TelemetryDecoder decoder(*fullStore, sink);
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const std::string_view name = recordTypeNames[t];
        const std::size_t cut = name.find('_');
        const std::string line = std::string(name.substr(0, cut)) + "," +
                                 std::string(name.substr(cut + 1)) + ",1,1,1,1,1,1,1,1";
        for (int i = 0; i < TelemetrySeries::maxRows; ++i) decoder.decodeRecord(line, "");
        sink.trace.clear();
        FUZZ_CHECK(fullStore->rowCount(static_cast<RecordType>(t)) == TelemetrySeries::maxRows);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const bool textFromFrame = in.ConsumeBool();
    std::string text = in.ConsumeRandomLengthString(512);
    const std::string frame = in.ConsumeRemainingBytesAsString();
    if (textFromFrame) text = std::string(cutTelemetryText(frame));

    TelemetryStore store;
    TraceOutput output;
    TelemetryDecoder decoder(store, output);
    const bool result = decoder.decodeRecord(text, frame);
    FUZZ_CHECK(store.decodedCount() == 1);
    const int rows = totalRows(store);
    FUZZ_CHECK(rows <= 1);
    checkTrace(output.trace, result, text, frame);
    for (std::size_t t = 0; t < recordTypeCount && rows == 1; ++t) {
        const auto* row = store.rowAt(static_cast<RecordType>(t), 1);
        if (row == nullptr) continue;
        for (int c = columnsUsed(static_cast<RecordType>(t)) + 1; c < 8; ++c) {
            FUZZ_CHECK(row->values[c] == 0);  // columns the type does not use stay 0
        }
    }

    // The same call against full series: no row is added, and a line that would
    // have stored one now stops after its log line.
    TraceOutput fullOutput;
    TelemetryDecoder fullDecoder(*fullStore, fullOutput);
    const std::int32_t countBefore = fullStore->decodedCount();
    const bool fullResult = fullDecoder.decodeRecord(text, frame);
    FUZZ_CHECK(fullStore->decodedCount() == nextDecodedCount(countBefore));
    FUZZ_CHECK(totalRows(*fullStore) ==
               static_cast<int>(recordTypeCount) * TelemetrySeries::maxRows);
    checkTrace(fullOutput.trace, fullResult, text, frame);
    if (rows == 1) {
        FUZZ_CHECK(!fullResult && fullOutput.trace.size() == 1);
        FUZZ_CHECK(fullOutput.trace[0] == output.trace[0]);
    } else {
        FUZZ_CHECK(fullOutput.trace == output.trace && fullResult == result);
    }
    return 0;
}
