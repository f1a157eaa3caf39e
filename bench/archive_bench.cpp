// The mission archive at scale: `quernavil archive import` of a generated
// mission's station files (100 KISS logs over 5 years, each record received by
// one to five stations), then `archive info` and `query` of one field over one
// day on the archive it made, each as the command a script runs and in-process;
// and the summary pyramid's reads: `query --buckets 1000` of one field over the
// whole mission, and every field at 1000 and 2000 buckets (a window's zoom step)
// from the whole mission down to one pass.
//
// The mission has QUERNAVIL_ARCHIVE_FRAMES frames (1,000,000 unless set; the
// goals are stated for 10,000,000) and lives in QUERNAVIL_ARCHIVE_DIR (a
// temporary folder unless set; a mission already there is used again).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive.h"
#include "archive_mission.h"
#include "archive_pyramid.h"
#include "archive_time.h"
#include "import_fixtures.h"
#include "program_run.h"

using namespace quernavil;

namespace {

struct Mission {
    std::string directory;
    std::string archive;
    bench::MissionFiles files;
};

std::uint64_t plannedFrames() {
    const char* frames = std::getenv("QUERNAVIL_ARCHIVE_FRAMES");
    return frames != nullptr ? std::strtoull(frames, nullptr, 10) : 1000000;
}

// The station files, written once per folder and frame count.
Mission& mission() {
    static Mission m = [] {
        static test::TempDir temporary;
        const char* folder = std::getenv("QUERNAVIL_ARCHIVE_DIR");
        Mission made;
        bench::MissionPlan plan;
        plan.frames = plannedFrames();
        made.directory = (folder != nullptr ? std::string(folder) : temporary.path("")) +
                         "/mission-" + std::to_string(plan.frames);
        made.archive = made.directory + ".sqlite";
        const std::string summary = made.directory + "/frame_bytes";
        if (std::filesystem::exists(summary)) {
            for (int i = 1; i <= plan.stations; ++i) {
                char name[64];
                std::snprintf(name, sizeof name, "/station-%03d.kss", i);
                made.files.paths.push_back(made.directory + name);
            }
            std::ifstream(summary) >> made.files.frames >> made.files.frameBytes;
        } else {
            std::filesystem::create_directories(made.directory);
            made.files = bench::writeMission(made.directory, plan);
            std::ofstream(summary) << made.files.frames << ' ' << made.files.frameBytes << '\n';
        }
        return made;
    }();
    return m;
}

// The program with both its outputs to /dev/null.
int runProgram(const std::vector<std::string>& arguments, double& cpuSeconds, double& maxRssMiB) {
    return bench::runQuietly(arguments, cpuSeconds, maxRssMiB, bench::ErrorOutput::Dropped);
}

std::vector<std::string> importArguments() {
    std::vector<std::string> arguments = {QUERNAVIL_EXECUTABLE, "archive", "import", "--archive",
                                          mission().archive};
    for (const std::string& path : mission().files.paths) arguments.push_back(path);
    return arguments;
}

void removeArchive() {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(mission().archive + suffix);
    }
}

// The archive the reading benchmarks use: made by the import benchmark, or here.
void ensureArchive() {
    if (std::filesystem::exists(mission().archive)) return;
    double cpu = 0, rss = 0;
    runProgram(importArguments(), cpu, rss);
}

// One whole import into a new archive per iteration, timed by the wall clock:
// frames per second end to end, the program's processor time, its peak memory,
// and the archive's size against the frames' own bytes.
void BM_ArchiveImportMission(benchmark::State& state) {
    const std::vector<std::string> arguments = importArguments();
    bench::RunUsage usage;
    for (auto _ : state) {
        state.PauseTiming();
        removeArchive();
        state.ResumeTiming();
        if (bench::runQuietly(arguments, usage, bench::ErrorOutput::Dropped) != 0)
            state.SkipWithError("archive import failed");
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(mission().files.frames));
    state.counters["frames"] = static_cast<double>(mission().files.frames);
    state.counters["cpu_s_per_import"] = usage.cpuSeconds / iterations;
    state.counters["cpu_frames_per_s"] =
        static_cast<double>(mission().files.frames) * iterations / usage.cpuSeconds;
    state.counters["max_rss_MiB"] = usage.maxRssMiB;
    // What the import wrote (its log of transactions, the checkpoints, the
    // sorts' files) against the archive it made: every page written once to
    // the log and once to the file would be 2.
    state.counters["written_x_size"] =
        usage.writtenBytes / iterations /
        static_cast<double>(std::filesystem::file_size(mission().archive));
    std::string error;
    if (auto archive = Archive::open(mission().archive, Archive::Access::Read, error)) {
        SqliteStatement rows(archive->connection(), "SELECT count(*) FROM pyramid");
        if (rows && rows.step() == SQLITE_ROW) {
            state.counters["pyramid_rows"] = static_cast<double>(rows.integer(0));
        }
    }
    state.counters["size_x_frame_bytes"] =
        static_cast<double>(std::filesystem::file_size(mission().archive)) /
        static_cast<double>(mission().files.frameBytes);
}
BENCHMARK(BM_ArchiveImportMission)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

// `quernavil archive info` as a process, start to end.
void BM_ArchiveInfoCommand(benchmark::State& state) {
    ensureArchive();
    double cpu = 0, rss = 0;
    for (auto _ : state) {
        if (runProgram({QUERNAVIL_EXECUTABLE, "archive", "info", "--archive", mission().archive},
                       cpu, rss) != 0) {
            state.SkipWithError("archive info failed");
        }
    }
}
BENCHMARK(BM_ArchiveInfoCommand)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same inside a program: opening the archive and reading its counts.
void BM_ArchiveInfo(benchmark::State& state) {
    ensureArchive();
    for (auto _ : state) {
        std::string error;
        auto archive = Archive::open(mission().archive, Archive::Access::Read, error);
        auto info = archive ? archive->info(error) : std::nullopt;
        if (!info) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_ArchiveInfo)->UseRealTime()->Unit(benchmark::kMillisecond);

// A day in the middle of the mission.
const double queryDay =
    1600000000.0 + 2.5 * 365.25 * 86400 - std::fmod(2.5 * 365.25 * 86400, 86400);

std::string utc(double seconds) {
    std::string text;
    appendUtcMilliseconds(text, seconds);
    return text;
}

// `quernavil query --from DAY --to DAY+1 EM_MN.1` as a process, start to end.
void BM_QueryOneFieldOneDayCommand(benchmark::State& state) {
    ensureArchive();
    double cpu = 0, rss = 0;
    for (auto _ : state) {
        if (runProgram({QUERNAVIL_EXECUTABLE, "query", "--archive", mission().archive, "--from",
                        utc(queryDay), "--to", utc(queryDay + 86400), "EM_MN.1"},
                       cpu, rss) != 0) {
            state.SkipWithError("query failed");
        }
    }
}
BENCHMARK(BM_QueryOneFieldOneDayCommand)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same read inside a program, on an archive already open.
void BM_QueryOneFieldOneDay(benchmark::State& state) {
    ensureArchive();
    std::string error;
    auto archive = Archive::open(mission().archive, Archive::Access::Read, error);
    std::size_t samples = 0;
    for (auto _ : state) {
        auto cursor =
            archive ? archive->readField(RecordType::EM_MN, 1, queryDay, queryDay + 86400, error)
                    : nullptr;
        if (!cursor) {
            state.SkipWithError(error.c_str());
            break;
        }
        samples = 0;
        while (cursor->next()) ++samples;
    }
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_QueryOneFieldOneDay)->UseRealTime()->Unit(benchmark::kMillisecond);

// The mission's first and last record time.
std::pair<double, double> missionSpan() {
    std::string error;
    auto archive = Archive::open(mission().archive, Archive::Access::Read, error);
    const auto info = archive ? archive->info(error) : std::nullopt;
    if (!info || !info->firstTime) return {0, 0};
    return {*info->firstTime, *info->lastTime};
}

// `quernavil query --buckets 1000 EM_MN.1` over the whole mission, as a process.
void BM_QueryBucketsWholeMissionCommand(benchmark::State& state) {
    ensureArchive();
    double cpu = 0, rss = 0;
    for (auto _ : state) {
        if (runProgram({QUERNAVIL_EXECUTABLE, "query", "--archive", mission().archive, "--buckets",
                        "1000", "EM_MN.1"},
                       cpu, rss) != 0) {
            state.SkipWithError("query --buckets failed");
        }
    }
}
BENCHMARK(BM_QueryBucketsWholeMissionCommand)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same read inside a program: the span, then 1000 buckets of one field.
void BM_QueryBucketsWholeMission(benchmark::State& state) {
    ensureArchive();
    std::string error;
    auto archive = Archive::open(mission().archive, Archive::Access::Read, error);
    std::uint64_t samples = 0;
    for (auto _ : state) {
        // In one read transaction, as the command reads.
        if (archive) execute(archive->connection(), "BEGIN", error);
        const auto times = archive ? archive->recordTimes(error) : std::nullopt;
        const auto read = times && times->first
                              ? readBuckets(archive->connection(), {0}, *times->first,
                                            *times->last, 1000, true, error)
                              : std::nullopt;
        if (archive) execute(archive->connection(), "COMMIT", error);
        if (!read) {
            state.SkipWithError(error.c_str());
            break;
        }
        samples = 0;
        for (const auto& bucket : read->buckets) samples += bucket[0].count;
    }
    state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_QueryBucketsWholeMission)->UseRealTime()->Unit(benchmark::kMillisecond);

// All 47 fields at Arg(0) buckets over a range around the middle of the
// mission: Arg(1) 0 the whole mission, 1 a year, 2 a month, 3 a day, 4 a pass
// (ten minutes): what one zoom step of a window over the archive reads.
void BM_PyramidReadAllFields(benchmark::State& state) {
    ensureArchive();
    std::string error;
    auto archive = Archive::open(mission().archive, Archive::Access::Read, error);
    const auto [first, last] = missionSpan();
    const double middle = (first + last) / 2;
    const double spans[] = {last - first, 365.25 * 86400, 30 * 86400.0, 86400, 600};
    const double span = spans[state.range(1)];
    const double from = state.range(1) == 0 ? first : middle - span / 2;
    std::vector<int> fields(fieldCount);
    for (int f = 0; f < fieldCount; ++f) fields[f] = f;
    int level = -1;
    for (auto _ : state) {
        const auto read = archive ? readBuckets(archive->connection(), fields, from, from + span,
                                                static_cast<int>(state.range(0)), true, error)
                                  : std::nullopt;
        if (!read) {
            state.SkipWithError(error.c_str());
            break;
        }
        level = read->level;
    }
    state.counters["level"] = level;
}
BENCHMARK(BM_PyramidReadAllFields)
    ->ArgsProduct({{1000, 2000}, {0, 1, 2, 3, 4}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
