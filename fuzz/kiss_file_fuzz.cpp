// Fuzzes readKissFile with any file content, and with files built from chosen
// frames. The streamed reader must call the decoder exactly as a one-piece cut of
// the same bytes does, wherever its reads cut them, and a file written in the log
// format must give back every data frame of telemetry length, unchanged and in order.
// The frames ledger must give each frame the time of the timestamp frame just
// before it, read as that frame alone would be.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame_ledger.h"
#include "fuzz_check.h"
#include "fuzz_file.h"
#include "kiss.h"
#include "kiss_deframer.h"
#include "kiss_file_reader.h"
#include "telemetry_decoder.h"

using namespace quernavil;
using quernavil::fuzz::TraceOutput;

namespace {

struct Run {
    TelemetryStore store;
    TraceOutput output;
    TelemetryDecoder decoder{store, output};
};

bool sameStore(const TelemetryStore& a, const TelemetryStore& b) {
    if (a.decodedCount() != b.decodedCount()) return false;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const auto type = static_cast<RecordType>(t);
        if (a.rowCount(type) != b.rowCount(type)) return false;
        for (int n = 1; n <= a.rowCount(type); ++n) {
            if (a.rowAt(type, n)->values != b.rowAt(type, n)->values) return false;
        }
    }
    return true;
}

// What the reader should do with the bytes, cut in one piece: the data frames of
// at least 51 de-escaped bytes go to the decoder without their command byte.
void decodeInOnePiece(std::string_view content, Run& run, std::size_t& frames) {
    KissDeframer deframer(1 << 20);
    auto handle = [&](std::string_view raw) {
        ++frames;
        const std::string frame = unescapeKiss(raw);
        FUZZ_CHECK(frame.size() <= raw.size());  // de-escaping never lengthens
        FUZZ_CHECK(unescapeKiss(fuzz::escapeKiss(raw)) == raw);
        if (frame.empty() || frame[0] == timestampCommand || frame.size() < 51) return;
        const std::string_view ax25 = std::string_view(frame).substr(1);
        run.decoder.decodeRecord(cutTelemetryText(ax25), ax25);
    };
    // A frame above the cap is counted, and passed over.
    deframer.feed(content, handle, [&](const TooLongFrame&) { ++frames; });
    if (deframer.openFrameTooLong()) {
        if (deframer.finish()) ++frames;
    } else if (const auto last = deframer.finish()) {
        handle(*last);
    }
}

// The reception time of every frame other than a timestamp frame, in order: that
// of a timestamp frame right before it, each read on its own.
std::vector<ReceptionTime> receptionTimes(std::string_view content) {
    std::vector<ReceptionTime> times;
    ReceptionTime pending;
    KissDeframer deframer(1 << 20);
    auto handle = [&](std::string_view raw) {
        const std::string frame = unescapeKiss(raw);
        if (!frame.empty() && frame[0] == timestampCommand) {
            pending = timestampFrameTime(std::string_view(frame).substr(1));
            return;
        }
        times.push_back(pending);
        pending = {};
    };
    // A frame above the cap has its line too, and takes the time before it.
    const auto tooLong = [&](std::string_view kept) {
        if (kept.front() == timestampCommand) return;
        times.push_back(pending);
        pending = {};
    };
    deframer.feed(content, handle, [&](const TooLongFrame& frame) { tooLong(frame.kept); });
    if (deframer.openFrameTooLong()) {
        if (const auto last = deframer.finish()) tooLong(*last);
    } else if (const auto last = deframer.finish()) {
        handle(*last);
    }
    return times;
}

// The file read again with the ledger: every frame has the time expected.
void checkReceptionTimes(const fuzz::MemoryFile& file, std::string_view content) {
    Run run;
    FrameLedger ledger;
    readKissFile(file.path(), run.decoder, &ledger);
    const std::vector<ReceptionTime> expected = receptionTimes(content);
    FUZZ_CHECK(ledger.size() == expected.size());
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        const ReceptionTime received = ledger.frame(i).received;
        FUZZ_CHECK(received.precision == expected[i].precision);
        FUZZ_CHECK(!received.known() || received.milliseconds == expected[i].milliseconds);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::MemoryFile file;
    const std::string content(reinterpret_cast<const char*>(data), size);

    // Any bytes: the reader against the one-piece cut. Noise without a FEND goes
    // first, which the reader discards, so that the content straddles the reader's
    // 64 KiB reads at a point the input chooses.
    const std::size_t shift = size >= 2 ? (data[0] * 256u + data[1]) % 8192 : 0;
    const std::string noise(64 * 1024 - shift, 'x');
    file.set(noise + content);
    Run read;
    const KissReadResult result = readKissFile(file.path(), read.decoder);
    FUZZ_CHECK(result.readWhole());
    FUZZ_CHECK(result.bytes == noise.size() + size);
    Run expected;
    std::size_t frames = 0;
    decodeInOnePiece(content, expected, frames);
    FUZZ_CHECK(result.frames == frames);
    FUZZ_CHECK(result.decoded == static_cast<std::size_t>(read.store.decodedCount()));
    FUZZ_CHECK(read.output.trace == expected.output.trace);
    FUZZ_CHECK(sameStore(read.store, expected.store));
    checkReceptionTimes(file, noise + content);

    // Frames chosen by the input, written as the live logger writes them (some
    // behind a timestamp frame, some sharing a FEND with the one before).
    FuzzedDataProvider in(data, size);
    std::string logFile;
    Run direct;
    std::size_t dataFrames = 0;
    while (in.remaining_bytes() > 0) {
        const std::uint8_t command = in.ConsumeIntegral<std::uint8_t>();
        const std::string payload = in.ConsumeRandomLengthString(200);
        const bool sharedFend = !logFile.empty() && in.ConsumeBool();
        if (in.ConsumeBool()) {
            // Dates and times near and past the calendar's limits, repeated or not.
            char stamp[40];
            std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC",
                          in.ConsumeIntegralInRange(1999, 2001), in.ConsumeIntegralInRange(0, 13),
                          in.ConsumeIntegralInRange(0, 32), in.ConsumeIntegralInRange(22, 24),
                          in.ConsumeIntegralInRange(58, 60), in.ConsumeIntegralInRange(58, 60),
                          in.ConsumeIntegralInRange(0, 999));
            logFile += std::string("\xC0\x09") + stamp + "\xC0";
        }
        if (!sharedFend || logFile.back() != FEND) logFile.push_back(FEND);
        logFile.push_back(command == 0xC0 || command == 0xDB ? '\0' : static_cast<char>(command));
        logFile += fuzz::escapeKiss(payload);
        logFile.push_back(FEND);
        if (command == 9 || payload.size() < 50) continue;
        ++dataFrames;
        direct.decoder.decodeRecord(cutTelemetryText(payload), payload);
    }
    file.set(logFile);
    Run written;
    const KissReadResult fromLog = readKissFile(file.path(), written.decoder);
    FUZZ_CHECK(fromLog.readWhole());
    FUZZ_CHECK(fromLog.decoded == dataFrames);
    FUZZ_CHECK(written.output.trace == direct.output.trace);
    FUZZ_CHECK(sameStore(written.store, direct.store));
    checkReceptionTimes(file, logFile);
    return 0;
}
