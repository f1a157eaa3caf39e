// The station logger with --archive, as a process against loopback KISS
// servers: every logged frame reaches the archive while the logger runs, with
// the station's call sign; a busy archive costs no frame, a killed logger
// leaves a sound archive, and a logger and an import write at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <QProcess>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "archive.h"
#include "archive_test_support.h"
#include "command_process.h"
#include "loopback_kiss_server.h"

namespace quernavil {
namespace {

using test::dataFrame;
using test::LoopbackKissServer;
using test::ProcessResult;
using test::quernavil;

constexpr int wait = 30000;

// One number from the archive, read without changing it; -1 when it cannot be read.
std::int64_t count(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close_v2(db);
    return value;
}

std::int64_t receptions(const std::string& path) {
    return count(path, "SELECT count(*) FROM receptions");
}

std::string endpoint(const LoopbackKissServer& server) {
    return "127.0.0.1:" + std::to_string(server.port());
}

// A record of its own for each n.
std::string emMn(int n) {
    return "EM,MN," + std::to_string(1600000000 + n) + ",4100,5200,120,3,4,25,3300";
}

// Holds the archive's write lock, as another writer in a long transaction does.
class WriteLock {
  public:
    explicit WriteLock(const std::string& path) {
        sqlite3_open(path.c_str(), &db_);
        locked_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() {
        release();
        sqlite3_close_v2(db_);
    }
    bool locked() const { return locked_; }
    void release() {
        if (locked_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        locked_ = false;
    }

  private:
    sqlite3* db_ = nullptr;
    bool locked_ = false;
};

class LiveArchive : public test::ArchiveTest {
  protected:
    void start(QProcess& process, const LoopbackKissServer& server,
               std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"live", endpoint(server), "--log-dir", logs,
                                              "--archive=" + archive};
        arguments.insert(arguments.end(), more.begin(), more.end());
        test::start(process, arguments);
    }
    // Standard error so far, read while the process runs.
    bool waitForError(QProcess& process, std::string_view text) {
        return QTest::qWaitFor(
            [&] {
                err += process.readAllStandardError().toStdString();
                return err.find(text) != std::string::npos;
            },
            wait);
    }
    void makeArchive() {
        std::string error;
        ASSERT_TRUE(Archive::open(archive, Archive::Access::Write, error)) << error;
    }

    const std::string logs = dir.path("logs");
    const std::string archive = dir.path("mission.sqlite");
    std::string err;
};

TEST_F(LiveArchive, EveryLoggedFrameIsCommittedWhileTheLoggerRunsWithTheStationsCallSign) {
    LoopbackKissServer first, second;
    QProcess process;
    test::start(process, {"live", endpoint(first), endpoint(second), "--log-dir", logs,
                          "--merge-duplicates", "--archive=" + archive, "--callsign", "DL0QNV"});
    ASSERT_TRUE(first.waitForClient(wait));
    ASSERT_TRUE(second.waitForClient(wait));
    // A record heard twice, one heard once, a frame too long for telemetry and
    // one too short for it: every reception is kept, each record once.
    ASSERT_TRUE(first.send(dataFrame(emMn(1)) + dataFrame(emMn(2))));
    ASSERT_TRUE(second.send(dataFrame(emMn(1)) + dataFrame(std::string(60, '9')) +
                            test::kissFrame("short")));
    // Committed before the logger ends, not only at its end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return receptions(archive) == 5; }, wait));
    EXPECT_EQ(process.state(), QProcess::Running);
    first.closeClient();
    second.closeClient();
    const ProcessResult run = test::finish(process);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("archive"), std::string::npos) << run.err;

    EXPECT_EQ(receptions(archive), 5);
    EXPECT_EQ(count(archive, "SELECT count(*) FROM records"), 2);
    EXPECT_EQ(count(archive, "SELECT count(*) FROM sources WHERE callsign = 'DL0QNV'"), 2);
    EXPECT_EQ(count(archive, "SELECT count(*) FROM sources WHERE callsign <> 'DL0QNV'"), 0);
    // The duplicate and the first frame point to the same record.
    EXPECT_EQ(count(archive, "SELECT count(DISTINCT record) FROM receptions"), 2);
    EXPECT_EQ(count(archive, "SELECT count(*) FROM receptions WHERE received IS NULL"), 0);
    const ProcessResult info = quernavil({"archive", "info", "--archive", archive});
    EXPECT_TRUE(info.out.starts_with("frames\t5\nrecords\t2\n")) << info.out;
    EXPECT_NE(info.out.find("\nEM_MN\t2\n"), std::string::npos) << info.out;
    // The summaries are up to date when the logger has ended.
    const ProcessResult buckets =
        quernavil({"query", "--archive", archive, "--buckets", "1", "--from",
                   "2020-09-13T00:00:00Z", "--to", "2020-09-14T00:00:00Z", "EM_MN.1"});
    EXPECT_NE(buckets.out.find(",EM_MN.1,2,"), std::string::npos) << buckets.out;
    EXPECT_EQ(count(archive, "SELECT max(id) - (SELECT upto FROM pyramid_folded) FROM records"), 0);
}

// A server that sends its frames again after a reconnection: each logged frame
// is a reception of its own, though its connection numbers it as before.
TEST_F(LiveArchive, TheSameFramesOnANewConnectionAreReceptionsOfTheirOwn) {
    LoopbackKissServer server;
    QProcess process;
    start(process, server, {"--reconnect"});
    for (int connection = 0; connection < 2; ++connection) {
        ASSERT_TRUE(server.waitForClient(wait));
        ASSERT_TRUE(server.send(dataFrame(emMn(1)) + dataFrame(emMn(2))));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return receptions(archive) == 2 * (connection + 1); }, wait));
        server.closeClient();
    }
    process.terminate();
    const ProcessResult run = test::finish(process);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(receptions(archive), 4);
    EXPECT_EQ(count(archive, "SELECT count(*) FROM records"), 2);
}

TEST_F(LiveArchive, ABusyArchiveKeepsTheFramesSaysSoOnceAndWhenItTakesThemAgain) {
    makeArchive();
    auto lock = std::make_unique<WriteLock>(archive);
    ASSERT_TRUE(lock->locked());
    LoopbackKissServer server;
    QProcess process;
    start(process, server);
    ASSERT_TRUE(server.waitForClient(wait));
    ASSERT_TRUE(server.send(dataFrame(emMn(1)) + dataFrame(emMn(2))));
    ASSERT_TRUE(waitForError(process, "; the frames are kept and tried again\n"));
    // More frames and more tries while the archive stays busy: told once.
    ASSERT_TRUE(server.send(dataFrame(emMn(3))));
    QTest::qWait(3500);
    EXPECT_EQ(receptions(archive), 0);
    lock->release();
    ASSERT_TRUE(waitForError(process, "takes frames again\n"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return receptions(archive) == 3; }, wait));
    ASSERT_TRUE(server.send(dataFrame(emMn(4))));
    server.closeClient();
    const ProcessResult run = test::finish(process);
    ASSERT_EQ(run.exitCode, 0) << err + run.err;
    err += run.err;
    EXPECT_EQ(receptions(archive), 4);

    // Two lines, each stamped with the UTC time like the logger's other messages.
    const std::regex told(
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC quernavil: cannot write archive " + archive +
        ": database is locked; the frames are kept and tried again\n" +
        "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d UTC quernavil: archive " + archive +
        " takes frames again\n");
    EXPECT_TRUE(std::regex_match(err, told)) << err;
}

TEST_F(LiveArchive, FramesNeverArchivedAreCountedAndMakeTheExitStatusOne) {
    makeArchive();
    WriteLock lock(archive);
    ASSERT_TRUE(lock.locked());
    LoopbackKissServer server;
    QProcess process;
    start(process, server);
    ASSERT_TRUE(server.waitForClient(wait));
    ASSERT_TRUE(server.send(dataFrame(emMn(1)) + dataFrame(emMn(2))));
    ASSERT_TRUE(waitForError(process, "tried again\n"));
    server.closeClient();
    const ProcessResult run = test::finish(process);
    err += run.err;
    EXPECT_EQ(run.exitCode, 1) << err;
    EXPECT_TRUE(err.ends_with("quernavil: 2 frames could not be added to archive " + archive +
                              " (cannot write archive " + archive + ": database is locked)\n"))
        << err;
    // The daily log has them: the archive's loss is no frame's loss.
    ASSERT_TRUE(std::filesystem::is_directory(logs));
    const auto log = std::filesystem::directory_iterator(logs)->path().string();
    EXPECT_NE(test::TempDir::read(log).find(dataFrame(emMn(2))), std::string::npos);
    lock.release();
    EXPECT_EQ(receptions(archive), 0);
}

// A file that is no archive of this program is told as the run starts, never
// changed, and the logger logs on.
TEST_F(LiveArchive, AFileThatIsNoArchiveIsToldAtTheStartAndLeftAsItIs) {
    dir.write("mission.sqlite", "notes, not an archive\n");
    LoopbackKissServer server;
    QProcess process;
    start(process, server);
    ASSERT_TRUE(waitForError(process, "cannot open archive " + archive + ": "));
    ASSERT_TRUE(server.waitForClient(wait));
    ASSERT_TRUE(server.send(dataFrame(emMn(1))));
    server.closeClient();
    const ProcessResult run = test::finish(process);
    err += run.err;
    EXPECT_EQ(run.exitCode, 1) << err;
    EXPECT_NE(err.find("quernavil: 1 frame could not be added to archive " + archive +
                       " (cannot open archive " + archive + ": "),
              std::string::npos)
        << err;
    EXPECT_EQ(test::TempDir::read(archive), "notes, not an archive\n");
}

TEST_F(LiveArchive, ALoggerAndAnImportWriteAtOnceAndBothSucceed) {
    // An import long enough to overlap the logger's commits.
    std::string file;
    constexpr int imported = 60000;
    for (int n = 0; n < imported; ++n) file += dataFrame(emMn(100000 + n));
    dir.write("day.kss", file);
    LoopbackKissServer server;
    QProcess logger;
    start(logger, server);
    ASSERT_TRUE(server.waitForClient(wait));
    QProcess import;
    test::start(import, {"archive", "import", "--archive", archive, dir.path("day.kss")});
    int sent = 0;
    while (import.state() != QProcess::NotRunning || sent < 20) {
        ASSERT_TRUE(server.send(dataFrame(emMn(++sent))));
        QTest::qWait(20);
        ASSERT_LT(sent, 100000);
    }
    server.closeClient();
    const ProcessResult imports = test::finish(import);
    const ProcessResult logs = test::finish(logger);
    EXPECT_EQ(imports.exitCode, 0) << imports.err;
    EXPECT_EQ(logs.exitCode, 0) << logs.err;
    // An import's transaction may outlast the logger's wait: then it said so
    // and, before it ended, that the archive took its frames again.
    if (!logs.err.empty()) {
        EXPECT_NE(logs.err.find(" takes frames again\n"), std::string::npos) << logs.err;
    }
    EXPECT_EQ(receptions(archive), imported + sent);
    EXPECT_EQ(count(archive, "SELECT count FROM tallies WHERE name = 'frames'"), imported + sent);
}

// kill -9 at any moment: the archive stays sound, what it holds of a run is
// the run's first frames without a gap, and the next logger writes on.
TEST_F(LiveArchive, ALoggerKilledAtAnyMomentLeavesASoundArchive) {
    makeArchive();
    std::mt19937 random(26);
    std::uniform_int_distribution<int> killAfter(100, 1500);
    int next = 0;
    for (int run = 0; run < 20; ++run) {
        LoopbackKissServer server;
        QProcess process;
        start(process, server);
        ASSERT_TRUE(server.waitForClient(wait)) << run;
        const int first = next + 1;
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfter(random));
        while (std::chrono::steady_clock::now() < end) {
            std::string burst;
            for (int i = 0; i < 50; ++i) burst += dataFrame(emMn(++next));
            ASSERT_TRUE(server.send(burst)) << run;
            QTest::qWait(10);
        }
        ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
        process.waitForFinished();

        ASSERT_EQ(test::integrityOf(archive), "ok") << run;
        const std::string source =
            "(SELECT id FROM sources WHERE name = CAST('" + endpoint(server) + "' AS BLOB))";
        const std::int64_t kept =
            count(archive, "SELECT count(*) FROM receptions WHERE source = " + source);
        ASSERT_GE(kept, 0) << run;
        ASSERT_LE(kept, next - first + 1) << run;
        // The run's first frames, each with its own record.
        if (kept > 0) {
            const std::string times =
                " FROM receptions JOIN records ON records.id = record WHERE source = " + source;
            EXPECT_EQ(count(archive, "SELECT min(time) - 1600000000" + times), first) << run;
            EXPECT_EQ(count(archive, "SELECT count(DISTINCT time)" + times), kept) << run;
            EXPECT_EQ(count(archive, "SELECT max(time) - min(time) + 1" + times), kept) << run;
        }
        EXPECT_EQ(count(archive, "SELECT count FROM tallies WHERE name = 'frames'"),
                  receptions(archive))
            << run;
        EXPECT_EQ(count(archive, "SELECT count FROM tallies WHERE name = 'records'"),
                  count(archive, "SELECT count(*) FROM records"))
            << run;
    }
    // The next run writes on, and its end folds every record into the summaries.
    LoopbackKissServer server;
    QProcess process;
    start(process, server);
    ASSERT_TRUE(server.waitForClient(wait));
    const std::int64_t before = receptions(archive);
    ASSERT_TRUE(server.send(dataFrame(emMn(++next))));
    server.closeClient();
    const ProcessResult last = test::finish(process);
    EXPECT_EQ(last.exitCode, 0) << last.err;
    EXPECT_EQ(receptions(archive), before + 1);
    EXPECT_EQ(count(archive, "SELECT max(id) - (SELECT upto FROM pyramid_folded) FROM records"), 0);
}

}  // namespace
}  // namespace quernavil
