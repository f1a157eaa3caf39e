// The archive commands as processes: the exact output of info and query over a
// small mission of two stations, importing again adding nothing, and a table of
// the errors with their exit status and message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive_schema.h"
#include "archive_test_support.h"
#include "command_process.h"
#include "import_fixtures.h"

namespace quernavil {
namespace {

using test::ProcessResult;
using test::quernavil;
using test::TempDir;

// Record texts whose times set the archive's span. Per the expected output: 1600000000 is
// 2020-09-13T12:26:40Z, erMn is 10 s later and position 110 s later at 12:28:30. emMnPartial has
// only two values, so it has no EM_MN.7. Raw values such as 4100 come out of query as 4.1.
constexpr std::string_view emMn = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";
constexpr std::string_view emMnPartial = "EM,MN,1600000060,4101,5201";
constexpr std::string_view position = "A1,POSITION,1600000110,48.137154,11.576124";
constexpr std::string_view erMn = "ER,MN,1600000010,4090,5100,110,2,3,24,3290";

// Wraps a record's text in an AX.25 frame, then in one CRLF-ended export line with the given
// reception time.
std::string csvLine(std::string_view text, std::string_view time) {
    return test::satnogsLine(test::ax25Frame(text), time) + "\r\n";
}

class ArchiveCommand : public test::ArchiveTest {
  protected:
    // The KISS log gives four frames read; the import of it alone reports "4 frames read".
    // Together with the export's two lines, that makes the 6 frames of a full import. The
    // archive's record times come from the record texts, not from these reception times: emMn is
    // filed at 12:26:40 though the export heard it at 12:26:42.
    void SetUp() override {
        // Station A's KISS log: two records, a frame of noise and a partial record.
        kiss = dir.write("station-a.kss", test::textTimestampFrame("2020-09-13 12:26:41.250 UTC") +
                                              test::dataFrame(emMn) + test::dataFrame(position) +
                                              test::kissFrame(std::string(20, 'x')) +
                                              test::dataFrame(emMnPartial));
        // Station B's export: one record A has too, one of its own.
        csv = dir.write("station-b.csv", csvLine(erMn, "2020-09-13 12:26:52") +
                                             csvLine(emMn, "2020-09-13 12:26:42"));
        // Only a path: the archive file does not exist until the first import makes it.
        archive = dir.path("mission.sqlite");
    }

    // Runs "archive import --archive PATH FILE..." as a separate process and returns its status
    // and both streams.
    ProcessResult import(std::vector<std::string> files) {
        std::vector<std::string> arguments = {"archive", "import", "--archive", archive};
        arguments.insert(arguments.end(), files.begin(), files.end());
        return quernavil(arguments);
    }

    std::string kiss, csv, archive;
};

// Six frames and six receptions but only four records, because emMn is heard by both stations and
// stored once. That leaves EM_MN 2 (the full and the partial record), ER_MN 1 and A1_POSITION 1.
// first_utc and last_utc are the times of emMn and position, and the two files make the two
// sources.
TEST_F(ArchiveCommand, InfoTellsWhatTheArchiveHolds) {
    const ProcessResult first = import({kiss, csv});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(first.err,
              "quernavil: archive import: 6 frames read, 6 new receptions, 4 new records\n");

    const ProcessResult info = quernavil({"archive", "info", "--archive", archive});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.out,
              "frames\t6\n"
              "records\t4\n"
              "first_utc\t2020-09-13T12:26:40.000Z\n"
              "last_utc\t2020-09-13T12:28:30.000Z\n"
              "sources\t2\n"
              "EM_MN\t2\nER_MN\t1\nV1_RL\t0\nU2_RL\t0\nV1_MS\t0\nU2_MS\t0\nCU_L\t0\n"
              "CU_R_LOG\t0\nA1_FLAGS\t0\nA1_MAG\t0\nA1_GYRO\t0\nA1_POSITION\t1\n");
    EXPECT_EQ(info.err, "");
}

// The KISS log goes in first. The second import then adds only the export's two receptions and one
// record, erMn, since emMn is already there. The third adds nothing, and the totals stay at 6
// frames and 4 records.
TEST_F(ArchiveCommand, ImportingTheSameFilesAgainAddsNothing) {
    ASSERT_EQ(import({kiss}).exitCode, 0);
    const ProcessResult again = import({csv, kiss});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.err,
              "quernavil: archive import: 6 frames read, 2 new receptions, 1 new records\n");
    const ProcessResult third = import({kiss, csv});
    EXPECT_EQ(third.err,
              "quernavil: archive import: 6 frames read, 0 new receptions, 0 new records\n");
    const ProcessResult info = quernavil({"archive", "info", "--archive", archive});
    EXPECT_EQ(info.out.substr(0, info.out.find("first_utc")), "frames\t6\nrecords\t4\n");
}

// Rows are ordered by record time, and within one time by the order the fields were named. So at
// 12:26:40 EM_MN.7 comes before EM_MN.1.
TEST_F(ArchiveCommand, QueryPrintsEachRecordOnceByTimeThenByTheFieldsOrder) {
    ASSERT_EQ(import({kiss, csv}).exitCode, 0);
    const ProcessResult all = quernavil(
        {"query", "--archive", archive, "EM_MN.7", "A1_POSITION.2", "ER_MN.1", "EM_MN.1"});
    EXPECT_EQ(all.exitCode, 0) << all.err;
    EXPECT_EQ(all.out,
              "time_utc,field,value\n"
              "2020-09-13T12:26:40.000Z,EM_MN.7,3.3\n"
              "2020-09-13T12:26:40.000Z,EM_MN.1,4.1\n"
              "2020-09-13T12:26:50.000Z,ER_MN.1,4.09\n"
              // The partial record has no seventh value.
              "2020-09-13T12:27:40.000Z,EM_MN.1,4.101\n"
              "2020-09-13T12:28:30.000Z,A1_POSITION.2,11.576124\n");

    // from <= t < to.
    const ProcessResult range =
        quernavil({"query", "--archive", archive, "--from", "2020-09-13T12:26:50Z", "--to",
                   "2020-09-13T12:28:30.000Z", "EM_MN.1", "A1_POSITION.2", "ER_MN.1"});
    EXPECT_EQ(range.exitCode, 0) << range.err;
    EXPECT_EQ(range.out,
              "time_utc,field,value\n"
              "2020-09-13T12:26:50.000Z,ER_MN.1,4.09\n"
              "2020-09-13T12:27:40.000Z,EM_MN.1,4.101\n");
    // A --from after every record gives the header line alone, with exit status 0 expected as
    // before.
    const ProcessResult empty =
        quernavil({"query", "--archive", archive, "--from", "2021-01-01T00:00:00Z", "EM_MN.1"});
    EXPECT_EQ(empty.out, "time_utc,field,value\n");
}

// Without bounds the span is 12:26:40 to 12:28:30, 110 s. Two buckets of 55 s split it at
// 12:27:35. A bucket with no sample gets count 0 and empty min, max and mean. Without --limits the
// out_of_limits column is empty.
TEST_F(ArchiveCommand, QueryBucketsSummarisesEachBucketAndCountsTheSamplesOutOfLimits) {
    ASSERT_EQ(import({kiss, csv}).exitCode, 0);
    // Without bounds: from the first record time to the last, which the last bucket holds.
    const ProcessResult two =
        quernavil({"query", "--archive", archive, "--buckets", "2", "EM_MN.1", "ER_MN.1"});
    EXPECT_EQ(two.exitCode, 0) << two.err;
    EXPECT_EQ(two.out,
              "bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits\n"
              "1,2020-09-13T12:26:40.000Z,2020-09-13T12:27:35.000Z,EM_MN.1,1,4.1,4.1,4.1,\n"
              "1,2020-09-13T12:26:40.000Z,2020-09-13T12:27:35.000Z,ER_MN.1,1,4.09,4.09,4.09,\n"
              "2,2020-09-13T12:27:35.000Z,2020-09-13T12:28:30.000Z,EM_MN.1,1,4.101,4.101,4.101,\n"
              "2,2020-09-13T12:27:35.000Z,2020-09-13T12:28:30.000Z,ER_MN.1,0,,,,\n");
    EXPECT_EQ(two.err, "");

    // A yellow limit the partial record's value passes; no line for ER_MN.1.
    const std::string limits = dir.write("limits.txt", "EM_MN.1 = -, -, 4.1, 4.2 after 3\n");
    // The given bounds span 12:26 to 12:29, 180 s, so three buckets of 60 s.
    const ProcessResult counted =
        quernavil({"query", "--archive", archive, "--from", "2020-09-13T12:26:00Z", "--to",
                   "2020-09-13T12:29:00Z", "--buckets", "3", "--limits", limits, "EM_MN.1",
                   "ER_MN.1", "EM_MN.2"});
    EXPECT_EQ(counted.exitCode, 0) << counted.err;
    EXPECT_EQ(counted.out,
              "bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits\n"
              "1,2020-09-13T12:26:00.000Z,2020-09-13T12:27:00.000Z,EM_MN.1,1,4.1,4.1,4.1,0\n"
              "1,2020-09-13T12:26:00.000Z,2020-09-13T12:27:00.000Z,ER_MN.1,1,4.09,4.09,4.09,\n"
              "1,2020-09-13T12:26:00.000Z,2020-09-13T12:27:00.000Z,EM_MN.2,1,5.2,5.2,5.2,\n"
              "2,2020-09-13T12:27:00.000Z,2020-09-13T12:28:00.000Z,EM_MN.1,1,4.101,4.101,4.101,1\n"
              "2,2020-09-13T12:27:00.000Z,2020-09-13T12:28:00.000Z,ER_MN.1,0,,,,\n"
              "2,2020-09-13T12:27:00.000Z,2020-09-13T12:28:00.000Z,EM_MN.2,1,5.201,5.201,5.201,\n"
              "3,2020-09-13T12:28:00.000Z,2020-09-13T12:29:00.000Z,EM_MN.1,0,,,,0\n"
              "3,2020-09-13T12:28:00.000Z,2020-09-13T12:29:00.000Z,ER_MN.1,0,,,,\n"
              "3,2020-09-13T12:28:00.000Z,2020-09-13T12:29:00.000Z,EM_MN.2,0,,,,\n");
    // Other limits: the counts are made anew; the same limits again change nothing.
    const std::string lower = dir.write("lower.txt", "EM_MN.1 = -, 4.0, -, -\n");
    // Run twice so the second run, with the same limits, must give the same bytes. The mean is
    // (4.1 + 4.101) / 2 = 4.1005, and neither value counts against this line.
    for (int run = 0; run < 2; ++run) {
        const ProcessResult again = quernavil(
            {"query", "--archive", archive, "--buckets", "1", "--limits", lower, "EM_MN.1"});
        EXPECT_EQ(again.out,
                  "bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits\n"
                  "1,2020-09-13T12:26:40.000Z,2020-09-13T12:28:30.000Z,EM_MN.1,2,4.1,4.101,"
                  "4.1005,0\n")
            << again.err;
    }
    // The end is included only when it was not given.
    const ProcessResult last =
        quernavil({"query", "--archive", archive, "--buckets", "1", "A1_POSITION.2"});
    // Without --to the single bucket ends at the last record time and includes it, so the position
    // at 12:28:30 is counted once.
    EXPECT_NE(last.out.find(",A1_POSITION.2,1,11.576124,"), std::string::npos) << last.out;
    // With --to equal to that same time, the end is excluded and the bucket's count is 0.
    const ProcessResult before =
        quernavil({"query", "--archive", archive, "--to", "2020-09-13T12:28:30Z", "--buckets", "1",
                   "A1_POSITION.2"});
    EXPECT_NE(before.out.find(",A1_POSITION.2,0,,,,\n"), std::string::npos) << before.out;
}

// A SQLite database with these statements run in it.
std::string database(const test::TempDir& dir, const char* name, const std::string& sql) {
    const std::string path = dir.path(name);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// The answer of one query of `sql` in the SQLite database at `path` ("" when none).
std::string answerOf(const std::string& path, const char* sql) {
    // Opened read-only so that asking never creates a file. "" comes back whenever opening,
    // preparing or stepping fails or the first column is NULL. sqlite3_finalize and
    // sqlite3_close_v2 accept null handles, so the failure paths need no checks.
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* query = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW && sqlite3_column_text(query, 0) != nullptr) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
        }
        sqlite3_finalize(query);
    }
    sqlite3_close_v2(db);
    return answer;
}

// The answers of four queries are kept while the values index exists, and must be the same after
// it is dropped. An import that adds nothing then makes the index again, and the answers stay the
// same.
TEST_F(ArchiveCommand, WithoutItsValuesIndexTheArchiveAnswersTheSameUntilAnImportMakesIt) {
    // A large import keeps the covering index out until its end; one killed part
    // way leaves the archive without it.
    ASSERT_EQ(import({kiss, csv}).exitCode, 0);
    // sqlite_schema lists indexes by name, so this count is "1" with the index and "0" without.
    const char* indexed =
        "SELECT count(*) FROM sqlite_schema WHERE name = 'records_values_by_time'";
    ASSERT_EQ(answerOf(archive, indexed), "1");
    const std::vector<std::vector<std::string>> queries = {
        {"query", "--archive", archive, "EM_MN.7", "A1_POSITION.2", "ER_MN.1", "EM_MN.1"},
        {"query", "--archive", archive, "--from", "2020-09-13T12:26:50Z", "EM_MN.1", "ER_MN.1"},
        {"query", "--archive", archive, "--buckets", "2", "EM_MN.1", "ER_MN.1"},
        {"query", "--archive", archive, "--to", "2020-09-13T12:28:31Z", "--buckets", "3",
         "A1_POSITION.2", "EM_MN.2"},
    };
    std::vector<std::string> answers;
    for (const auto& query : queries) {
        const ProcessResult run = quernavil(query);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        answers.push_back(run.out);
    }
    // Reopens the archive file itself and drops its index behind the program's back.
    database(dir, "mission.sqlite", "DROP INDEX records_values_by_time");
    ASSERT_EQ(answerOf(archive, indexed), "0");
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const ProcessResult run = quernavil(queries[i]);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, answers[i]) << i;
    }

    // The next import, whatever it brings, makes the index again.
    const ProcessResult again = import({kiss});
    EXPECT_EQ(again.err,
              "quernavil: archive import: 4 frames read, 0 new receptions, 0 new records\n");
    EXPECT_EQ(answerOf(archive, indexed), "1");
    for (std::size_t i = 0; i < queries.size(); ++i) {
        EXPECT_EQ(quernavil(queries[i]).out, answers[i]) << i;
    }
}

// Each case gives arguments, an exit status (2 for wrong usage, 1 for files or archives that
// cannot be used) and a piece of stderr. Every case must also leave stdout empty and the three
// non-archive files byte for byte as they were.
TEST_F(ArchiveCommand, ErrorsEndWithTheirStatusAndSayWhy) {
    ASSERT_EQ(import({kiss}).exitCode, 0);
    const std::string missing = dir.path("missing.sqlite");
    const std::string text = dir.write("notes.sqlite", "frames\t1\n");
    // other is a SQLite file without this program's application id. newer has the id but
    // user_version 9, above archiveSchemaVersion.
    const std::string other = database(dir, "other.sqlite", "CREATE TABLE t(x);");
    const std::string newer =
        database(dir, "newer.sqlite",
                 "PRAGMA application_id = " + std::to_string(archiveApplicationId) +
                     "; PRAGMA user_version = 9; CREATE TABLE t(x);");
    // One row per wrong command: its arguments, the status it must end with and text its stderr
    // must contain.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string message;
    } cases[] = {
        {{"query", "--archive", archive, "XX.1"}, 2, "query: unknown field XX.1"},
        {{"query", "--archive", archive, "EM_MN.8"}, 2, "query: unknown field EM_MN.8"},
        {{"query", "--archive", archive, "--from", "2020-02-30T00:00:00Z", "EM_MN.1"},
         2,
         "query: --from takes a UTC time"},
        {{"query", "--archive", archive, "--to", "yesterday", "EM_MN.1"}, 2, "query: --to takes"},
        {{"query", "--archive", archive, "--from", "2020-09-13T00:00:01Z", "--to",
          "2020-09-13T00:00:00Z", "EM_MN.1"},
         2,
         "query: --from is after --to"},
        {{"query", "--archive", archive}, 2, "query: no FIELD given"},
        {{"query", "--archive", archive, "--buckets", "0", "EM_MN.1"},
         2,
         "query: --buckets takes a whole number from 1 to 1000000, not 0"},
        {{"query", "--archive", archive, "--buckets", "7x", "EM_MN.1"}, 2, "not 7x"},
        {{"query", "--archive", archive, "--buckets", "1000001", "EM_MN.1"}, 2, "not 1000001"},
        {{"query", "--archive", archive, "--limits", text, "EM_MN.1"},
         2,
         "query: --limits needs --buckets"},
        {{"query", "--archive", archive, "--buckets", "3", "--limits", dir.path("none.txt"),
          "EM_MN.1"},
         1,
         "cannot read the limits file " + dir.path("none.txt")},
        {{"query", "--archive", archive, "--buckets", "3", "--limits", text, "EM_MN.1"},
         1,
         text + ":1:"},
        {{"query", "--archive", "", "EM_MN.1"}, 2, "query: --archive needs a file"},
        {{"archive", "import", "--archive", archive}, 2, "archive import: no FILE given"},
        {{"archive"}, 2, "archive: give import or info"},
        {{"archive", "export"}, 2, "archive: give import or info, not export"},
        {{"archive", "info", "--since", "x"}, 2, "archive info: unknown option --since"},
        {{"archive", "info", "--archive", missing},
         1,
         "cannot open archive " + missing + ": No such file or directory"},
        {{"query", "--archive", missing, "EM_MN.1"},
         1,
         "cannot open archive " + missing + ": No such file or directory"},
        {{"archive", "info", "--archive", dir.path("")}, 1, "Is a directory"},
        {{"archive", "info", "--archive", text}, 1, text + ": not an archive of quernavil"},
        {{"query", "--archive", other, "EM_MN.1"}, 1, other + ": not an archive of quernavil"},
        {{"archive", "import", "--archive", other, kiss}, 1, "not an archive of quernavil"},
        {{"archive", "import", "--archive", text, kiss}, 1, "not an archive of quernavil"},
        {{"archive", "info", "--archive", newer},
         1,
         "schema version 9, newer than this program knows (" +
             std::to_string(archiveSchemaVersion) + "); use a newer quernavil"},
        {{"archive", "import", "--archive", newer, kiss}, 1, "newer than this program knows"},
        {{"archive", "import", "--archive", archive, dir.path("gone.kss")},
         1,
         "cannot open " + dir.path("gone.kss")},
    };
    // The three files are read before each run, so a case that wrote into a file that is not an
    // archive fails at its own command.
    for (const auto& c : cases) {
        const std::string before =
            TempDir::read(text) + TempDir::read(other) + TempDir::read(newer);
        const ProcessResult run = quernavil(c.arguments);
        std::string command;
        for (const std::string& a : c.arguments) command += a + " ";
        EXPECT_EQ(run.exitCode, c.status) << command << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << command << "\n" << run.err;
        EXPECT_EQ(run.out, "") << command;
        EXPECT_EQ(TempDir::read(text) + TempDir::read(other) + TempDir::read(newer), before)
            << command;
    }
}

// Each log holds 3000 frames with distinct times, GYRO in one and MAG in the other, so every frame
// is its own record. Both processes start before either is waited on. A total of 6000 frames and
// 6000 records shows that neither import lost the other's rows.
TEST_F(ArchiveCommand, TwoImportsAtOnceBothStoreEverything) {
    // Two stations' logs of many frames each, so the imports overlap in time.
    std::string a, b;
    for (int i = 0; i < 3000; ++i) {
        a += test::dataFrame("A1,GYRO," + std::to_string(1600000000 + i) + ",1,2,3");
        b += test::dataFrame("A1,MAG," + std::to_string(1600000000 + i) + ",4,5,6");
    }
    const std::string first = dir.write("a.kss", a), second = dir.write("b.kss", b);
    // test::start launches a process with these arguments; test::finish waits for it and collects
    // status and output.
    QProcess one, two;
    test::start(one, {"archive", "import", "--archive", archive, first});
    test::start(two, {"archive", "import", "--archive", archive, second});
    const ProcessResult oneRun = test::finish(one), twoRun = test::finish(two);
    EXPECT_EQ(oneRun.exitCode, 0) << oneRun.err;
    EXPECT_EQ(twoRun.exitCode, 0) << twoRun.err;
    const ProcessResult info = quernavil({"archive", "info", "--archive", archive});
    EXPECT_EQ(info.out.substr(0, info.out.find("first_utc")), "frames\t6000\nrecords\t6000\n");
}

// Checks the usage lines exactly, including the break and indentation of the query line over two
// lines.
TEST_F(ArchiveCommand, HelpListsTheArchiveCommands) {
    const ProcessResult help = quernavil({"--help"});
    EXPECT_NE(help.out.find("quernavil archive import [--archive PATH] FILE..."),
              std::string::npos);
    EXPECT_NE(help.out.find("quernavil archive info [--archive PATH]"), std::string::npos);
    EXPECT_NE(help.out.find("quernavil query [--archive PATH] [--from UTC] [--to UTC]\n"
                            "                       [--buckets N [--limits FILE]] FIELD..."),
              std::string::npos);
}

}  // namespace
}  // namespace quernavil
