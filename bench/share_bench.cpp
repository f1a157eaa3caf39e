// What sharing costs the live path and a restart: queueing one frame (its time
// and bytes, or its whole SIDS form, appended to the share journal, synced
// within a second as the live log is), and opening a journal in which 100,000
// frames wait.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "share_journal.h"
#include "sids_request.h"
#include "test_frames.h"

namespace {

using quernavil::ShareJournal;

struct TemporaryDirectory {
    TemporaryDirectory() {
        char name[] = "/tmp/quernavil-share-bench-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TemporaryDirectory() { std::filesystem::remove_all(path); }
    std::string path;
};

const std::string& telemetryFrame() {
    static const std::string frame = quernavil::test::ax25Frame(
        "EM_MN,1599920585,4.112,0.231,25.4,3.301,0.012,1,0,17,223,1045,12,3\r\n");
    return frame;
}

// What the journal holds per frame queued.
void countBytesPerFrame(benchmark::State& state, const ShareJournal& journal) {
    state.SetItemsProcessed(state.iterations());
    state.counters["bytes_per_frame"] =
        static_cast<double>(journal.fileSize()) / static_cast<double>(state.iterations());
}

// One live frame queued: its time and bytes appended to the journal, as the
// station logger queues each frame (the form is made when it is sent).
void BM_ShareEnqueueFrame(benchmark::State& state) {
    TemporaryDirectory directory;
    auto journal = ShareJournal::open(directory.path + "/queue.journal").journal;
    const quernavil::SidsRequestBuilder builder({47963, "QX7ZB", 49.73145, 8.95564});
    journal->setStation(builder.stationHead(), builder.stationTail());
    std::int64_t time = 1599920585123;
    for (auto _ : state) {
        if (journal->enqueueFrame(time++, telemetryFrame())) state.SkipWithError("cannot append");
    }
    countBytesPerFrame(state, *journal);
}
BENCHMARK(BM_ShareEnqueueFrame)->Iterations(200000)->UseRealTime();

// One frame queued with its whole form, as the share command queues the frames
// of files: the form built and appended to the journal.
void BM_ShareEnqueue(benchmark::State& state) {
    TemporaryDirectory directory;
    auto journal = ShareJournal::open(directory.path + "/queue.journal").journal;
    const quernavil::SidsRequestBuilder builder({47963, "QX7ZB", 49.73145, 8.95564});
    std::string body;
    std::int64_t time = 1599920585123;
    for (auto _ : state) {
        body.clear();
        builder.appendBody(body, time++, telemetryFrame());
        if (journal->enqueue(body)) state.SkipWithError("cannot append");
    }
    countBytesPerFrame(state, *journal);
}
BENCHMARK(BM_ShareEnqueue)->Iterations(200000)->UseRealTime();

// A restart: the journal read, its entries checked, the waiting frames found.
void BM_ShareJournalOpen100000Waiting(benchmark::State& state) {
    TemporaryDirectory directory;
    const std::string path = directory.path + "/queue.journal";
    {
        auto journal = ShareJournal::open(path).journal;
        const quernavil::SidsRequestBuilder builder({47963, "QX7ZB", 49.73145, 8.95564});
        std::string body;
        for (int i = 0; i < 100000; ++i) {
            body.clear();
            builder.appendBody(body, 1599920585123 + i, telemetryFrame());
            journal->enqueue(body);
        }
    }
    for (auto _ : state) {
        auto opened = ShareJournal::open(path);
        if (!opened.journal || opened.journal->waiting() != 100000) {
            state.SkipWithError("journal not read whole");
        }
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_ShareJournalOpen100000Waiting)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
