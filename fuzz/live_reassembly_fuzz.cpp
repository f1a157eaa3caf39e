// Fuzzes the live receiver with a byte stream cut into reads as the input chooses,
// some of them arriving while the window is still refreshing for the frame before.
// However the stream is cut, the decoder, the window and the live log must see the
// same frames in the same order as when it arrives in one piece; the open frame
// never holds more than 64 KiB; and the live log, read back as a KISS file, holds
// a timestamp frame before every frame it logged.
#include <fuzzer/FuzzedDataProvider.h>

#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_file.h"
#include "kiss.h"
#include "kiss_deframer.h"
#include "kiss_file_reader.h"
#include "live_log.h"
#include "session.h"

using namespace quernavil;
using quernavil::fuzz::TraceOutput;

namespace {

// The live log's file calls against files in memory.
class MemoryFiles : public LiveFileOperations {
  public:
    FileCall<int> openForAppend(const char* path) override {
        paths_.push_back(path);
        return {static_cast<int>(paths_.size()) - 1};
    }
    int lockExclusive(int) override { return 0; }
    FileCall<off_t> endOffset(int fd) override {
        return {static_cast<off_t>(files[paths_[fd]].size())};
    }
    FileCall<std::size_t> write(int fd, const char* data, std::size_t size) override {
        files[paths_[fd]].append(data, size);
        return {size};
    }
    int truncate(int fd, off_t size) override {
        files[paths_[fd]].resize(static_cast<std::size_t>(size));
        return 0;
    }
    int close(int) override { return 0; }

    std::map<std::string, std::string> files;

  private:
    std::vector<std::string> paths_;
};

// A view that, while it refreshes, may hand the session the next read, as a
// window that lets events run would.
class ReentrantView : public TraceOutput {
  public:
    void showRecord(int record) override {
        TraceOutput::showRecord(record);
        if (!reentrant.empty() && session != nullptr) {
            const std::string next = std::move(reentrant.back());
            reentrant.pop_back();
            session->receive(next);
        }
    }

    Session* session = nullptr;
    std::vector<std::string> reentrant;  // reads that arrive during a refresh, last first
};

struct Receiver {
    Receiver() {
        session.liveLogForTests().setClock(
            [] { return std::chrono::system_clock::time_point{std::chrono::seconds(1600000000)}; });
        session.liveLogForTests().setFileOperations(&files);
    }
    ReentrantView window;
    TraceOutput& output = window;
    MemoryFiles files;
    Session session{window, "/live"};
    AppState& state = session.stateForTests();
    const LiveFrameHandler& handler = session.liveHandler();
};

// The stream: literal bytes, and long runs of one byte so that frames near and
// beyond the 64 KiB bound occur.
std::string streamFrom(FuzzedDataProvider& in) {
    std::string stream;
    const int segments = in.ConsumeIntegralInRange(0, 16);
    for (int i = 0; i < segments && in.remaining_bytes() > 0; ++i) {
        if (in.ConsumeIntegralInRange(0, 7) == 0) {
            const auto run = in.ConsumeIntegralInRange<std::size_t>(0, 70000);
            stream.append(run, static_cast<char>(in.ConsumeIntegral<std::uint8_t>()));
        } else {
            stream += in.ConsumeRandomLengthString(300);
        }
    }
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string stream = streamFrom(in);

    Receiver whole;
    whole.session.receive(stream);
    FUZZ_CHECK(whole.handler.bufferedBytes() <= LiveFrameHandler::maxBufferedBytes);

    Receiver cut;
    cut.window.session = &cut.session;
    std::vector<std::string> reads;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n = in.remaining_bytes() > 0
                                  ? in.ConsumeIntegralInRange<std::size_t>(0, stream.size() - at)
                                  : stream.size() - at;
        reads.push_back(stream.substr(at, n));
        at += n;
    }
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // Now and then the next read arrives while the window refreshes.
        if (i + 1 < reads.size() && in.ConsumeBool()) {
            cut.window.reentrant.assign(1, reads[i + 1]);
            cut.session.receive(reads[i]);
            if (cut.window.reentrant.empty())
                ++i;  // it was taken during the refresh
            else
                cut.window.reentrant.clear();
        } else {
            cut.session.receive(reads[i]);
        }
        FUZZ_CHECK(cut.handler.bufferedBytes() <=
                   LiveFrameHandler::maxBufferedBytes + LiveFrameHandler::maxPendingBytes);
    }

    FUZZ_CHECK(cut.output.trace == whole.output.trace);
    FUZZ_CHECK(cut.files.files == whole.files.files);
    FUZZ_CHECK(cut.handler.counts().handled == whole.handler.counts().handled);
    FUZZ_CHECK(cut.state.store.decodedCount() == whole.state.store.decodedCount());

    // The log: a timestamp frame of 30 bytes before each logged frame, and nothing else.
    FUZZ_CHECK(whole.files.files.size() <= 1);
    const std::string log =
        whole.files.files.empty() ? std::string() : whole.files.files.begin()->second;
    KissDeframer deframer(1 << 20);
    std::int64_t logged = 0;
    bool expectTimestamp = true;
    deframer.feed(log, [&](std::string_view raw) {
        FUZZ_CHECK((raw.front() == timestampCommand) == expectTimestamp);
        if (expectTimestamp) FUZZ_CHECK(raw.size() == 28 && raw.ends_with(" UTC"));
        logged += expectTimestamp ? 0 : 1;
        expectTimestamp = !expectTimestamp;
    });
    FUZZ_CHECK(!deframer.finish() && expectTimestamp);
    FUZZ_CHECK(logged == whole.handler.counts().handled);
    FUZZ_CHECK(logged == whole.state.store.decodedCount());

    // Read back as a KISS file, the log gives every logged frame of telemetry length.
    static fuzz::MemoryFile file;
    file.set(log);
    TelemetryStore store;
    TraceOutput output;
    TelemetryDecoder decoder(store, output);
    const KissReadResult read = readKissFile(file.path(), decoder);
    FUZZ_CHECK(read.frames == static_cast<std::size_t>(2 * logged));
    return 0;
}
