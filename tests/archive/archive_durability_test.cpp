// The archive survives what a station's machine does to it: an import killed
// (SIGKILL) at random moments keeps every batch committed before, stays sound,
// and the next import completes the rest; a full disk ends the import with a
// clear error and leaves an archive that still opens.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/types.h>

#include <QProcess>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "archive_mission.h"
#include "archive_test_support.h"
#include "command_process.h"

namespace quernavil {
namespace {

using test::ProcessResult;
using test::quernavil;
using test::TempDir;

// One number from the archive, read directly.
std::int64_t count(const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return value;
}

class ArchiveDurability : public test::ArchiveTest {
  protected:
    void SetUp() override {
        bench::MissionPlan plan;
        plan.frames = 40000;
        plan.stations = 8;
        plan.years = 0.2;
        mission = bench::writeMission(dir.path(""), plan);
    }

    std::vector<std::string> importArguments(const std::string& archive, std::size_t firstFile,
                                             std::size_t lastFile) const {
        std::vector<std::string> arguments = {"archive", "import", "--archive", archive};
        for (std::size_t i = firstFile; i < lastFile; ++i) arguments.push_back(mission.paths[i]);
        return arguments;
    }

    bench::MissionFiles mission;
};

TEST_F(ArchiveDurability, AnImportKilledAtAnyMomentKeepsWhatItCommitted) {
    // What one whole import holds, and how long it takes here.
    const std::string whole = dir.path("whole.sqlite");
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(quernavil(importArguments(whole, 0, mission.paths.size())).exitCode, 0);
    const auto took = std::chrono::steady_clock::now() - started;
    const std::string wholeInfo = quernavil({"archive", "info", "--archive", whole}).out;

    // Half the stations imported and reported before the kills.
    const std::string reported = dir.path("reported.sqlite");
    ASSERT_EQ(quernavil(importArguments(reported, 0, mission.paths.size() / 2)).exitCode, 0);
    const std::int64_t reportedFrames = count(reported, "SELECT count(*) FROM receptions");
    const std::int64_t reportedRecords = count(reported, "SELECT count(*) FROM records");
    ASSERT_GT(reportedFrames, 0);

    std::mt19937 random(26);
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    std::uniform_int_distribution<long> moment(0, tookMs + tookMs / 4);
    const std::string archive = dir.path("killed.sqlite");
    int killedPartWay = 0;
    for (int run = 0; run < 20; ++run) {
        std::filesystem::copy_file(reported, archive,
                                   std::filesystem::copy_options::overwrite_existing);
        QProcess process;
        test::start(process, importArguments(archive, 0, mission.paths.size()));
        ASSERT_TRUE(process.waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        if (process.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            ++killedPartWay;
        }
        process.waitForFinished();

        EXPECT_EQ(test::integrityOf(archive), "ok") << run;
        EXPECT_GE(count(archive, "SELECT count(*) FROM receptions"), reportedFrames) << run;
        EXPECT_GE(count(archive, "SELECT count(*) FROM records"), reportedRecords) << run;
        // The counts are committed with the rows they count.
        EXPECT_EQ(count(archive, "SELECT count FROM tallies WHERE name = 'frames'"),
                  count(archive, "SELECT count(*) FROM receptions"))
            << run;
        EXPECT_EQ(count(archive, "SELECT count FROM tallies WHERE name = 'records'"),
                  count(archive, "SELECT count(*) FROM records"))
            << run;
        // Every reception of a record points to one that is there.
        EXPECT_EQ(
            count(archive,
                  "SELECT count(*) FROM receptions WHERE record IS NOT NULL AND record NOT IN "
                  "(SELECT id FROM records)"),
            0)
            << run;

        const ProcessResult rest = quernavil(importArguments(archive, 0, mission.paths.size()));
        EXPECT_EQ(rest.exitCode, 0) << rest.err;
        EXPECT_EQ(quernavil({"archive", "info", "--archive", archive}).out, wholeInfo) << run;
        // A killed import may have left the index of values out; this one made it.
        EXPECT_EQ(count(archive,
                        "SELECT count(*) FROM sqlite_schema "
                        "WHERE name = 'records_values_by_time'"),
                  1)
            << run;
    }
    // Most runs were cut part way, so the test saw the kill it is about.
    EXPECT_GE(killedPartWay, 10);
}

TEST_F(ArchiveDurability, AFullDiskEndsTheImportClearlyAndTheArchiveStillOpens) {
    const std::string small = dir.path("small-disk");
    std::filesystem::create_directory(small);
    if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the full-disk case needs root and a mount namespace of its own";
    }
    // Unmounted however the test ends, so the temporary folder can go.
    const struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    const std::string archive = small + "/mission.sqlite";
    const ProcessResult run = quernavil(importArguments(archive, 0, mission.paths.size()));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot write archive " + archive + ": database or disk is full"),
              std::string::npos)
        << run.err;
    const ProcessResult info = quernavil({"archive", "info", "--archive", archive});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(test::integrityOf(archive), "ok");
    // What the import committed before the disk filled is what info counts.
    EXPECT_EQ(info.out.substr(0, info.out.find('\n')),
              "frames\t" + std::to_string(count(archive, "SELECT count(*) FROM receptions")));
}

}  // namespace
}  // namespace quernavil
