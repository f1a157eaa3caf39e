// The archive layer: UTC times as the commands write and read them, the marks
// that keep a foreign file from being changed, schema versions, and receptions
// and records stored once.
#include "archive.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "archive_pyramid.h"
#include "archive_schema.h"
#include "archive_test_support.h"
#include "archive_time.h"
#include "archive_writer.h"

namespace quernavil {
namespace {

using test::ArchiveTest;
using test::TempDir;

TEST(ArchiveTime, ParsesOnlyTheTwoFormsAndRealDates) {
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0.0},
        {"2020-09-13T12:26:40Z", 1600000000.0},
        {"2020-09-13T12:26:40.001Z", 1600000000.001},
        {"2024-02-29T23:59:59.999Z", 1709251199.999},
        {"0000-01-01T00:00:00Z", earliestDatedSeconds},
        {"1969-12-31T23:59:59.500Z", -0.5},
        {"2023-02-29T00:00:00Z", std::nullopt},  // not a leap year
        {"2020-13-01T00:00:00Z", std::nullopt},
        {"2020-09-13T24:00:00Z", std::nullopt},
        {"2020-09-13T12:60:00Z", std::nullopt},
        {"2020-09-13T12:26:60Z", std::nullopt},
        {"2020-09-13T12:26:40", std::nullopt},  // no Z
        {"2020-09-13 12:26:40Z", std::nullopt},
        {"2020-09-13T12:26:40.1Z", std::nullopt},
        {"2020-09-13T12:26:40.1234Z", std::nullopt},
        {"2020-9-13T12:26:40Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseUtc(c.text), c.seconds) << c.text;
}

TEST(ArchiveTime, WritesTheMillisecondAtOrBeforeTheTime) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1600000000.001, "2020-09-13T12:26:40.001Z"},
        {1600000000.0019, "2020-09-13T12:26:40.001Z"},  // cut, not rounded
        {-0.0005, "1969-12-31T23:59:59.999Z"},
        {earliestDatedSeconds, "0000-01-01T00:00:00.000Z"},
        {253402300799.999, "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        std::string text;
        appendUtcMilliseconds(text, c.seconds);
        EXPECT_EQ(text, c.text) << c.seconds;
        // What is written reads back to a time at or before the one written.
        EXPECT_LE(*parseUtc(text), c.seconds);
    }
    EXPECT_FALSE(hasDate(endOfDatedSeconds));
    EXPECT_FALSE(hasDate(std::nan("")));
    EXPECT_FALSE(hasDate(INFINITY));
}

// A reception of `text` in a frame of `frame` bytes from `source` at `position`.
ArchiveReception reception(std::string_view source, std::uint64_t position, std::string_view frame,
                           std::string_view text, double time) {
    ArchiveReception r;
    r.source = source;
    r.position = position;
    r.result = "stored";
    r.frame = frame;
    r.length = frame.size();
    r.type = RecordType::A1_GYRO;
    r.time = time;
    r.values = {1, 2, 3};
    r.valueCount = 3;
    r.text = text;
    return r;
}

class ArchiveStore : public ArchiveTest {};

TEST_F(ArchiveStore, KeepsEachReceptionAndEachRecordOnce) {
    std::string error;
    auto archive = Archive::open(dir.path("a.sqlite"), Archive::Access::Write, error);
    ASSERT_TRUE(archive) << error;
    const std::string frameA = "header-a|A1,GYRO,100,1,2,3";
    const std::string frameB = "header-b|A1,GYRO,100,1,2,3";  // the same text, another path
    const std::string frameC = "header-a|A1,GYRO,100,1,2,4";  // the same time, another text
    {
        ArchiveWriter writer(*archive);
        ASSERT_TRUE(writer.add(reception("one.kss", 0, frameA, "A1,GYRO,100,1,2,3", 100)));
        ASSERT_TRUE(writer.add(reception("two.kss", 0, frameB, "A1,GYRO,100,1,2,3", 100)));
        ASSERT_TRUE(writer.add(reception("two.kss", 40, frameC, "A1,GYRO,100,1,2,4", 100)));
        ArchiveReception noise;
        noise.source = "two.kss";
        noise.position = 80;
        noise.result = "too-short";
        noise.frame = "xx";
        noise.length = 2;
        ASSERT_TRUE(writer.add(noise));
        // Inside the open batch the new rows are not yet counted; without a
        // commit they go with the writer.
        const auto info = archive->info(error);
        ASSERT_TRUE(info) << error;
        EXPECT_EQ(info->frames, 0u);
    }
    {
        const auto info = archive->info(error);
        EXPECT_EQ(info->frames, 0u);
    }
    for (int run = 0; run < 2; ++run) {
        ArchiveWriter writer(*archive);
        ASSERT_TRUE(writer.add(reception("one.kss", 0, frameA, "A1,GYRO,100,1,2,3", 100)));
        ASSERT_TRUE(writer.add(reception("two.kss", 0, frameB, "A1,GYRO,100,1,2,3", 100)));
        ASSERT_TRUE(writer.add(reception("two.kss", 40, frameC, "A1,GYRO,100,1,2,4", 100)));
        // The same place of a file written anew with another frame.
        ASSERT_TRUE(writer.add(reception("two.kss", 40, frameA, "A1,GYRO,100,1,2,3", 100)));
        ASSERT_TRUE(writer.commit()) << writer.error();
        const ArchiveCounts expected = run == 0 ? ArchiveCounts{4, 4, 2} : ArchiveCounts{4, 0, 0};
        EXPECT_EQ(writer.committed().newReceptions, expected.newReceptions) << run;
        EXPECT_EQ(writer.committed().newRecords, expected.newRecords) << run;
    }
    const auto info = archive->info(error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->frames, 4u);
    EXPECT_EQ(info->records, 2u);
    EXPECT_EQ(info->sources, 2u);
    EXPECT_EQ(info->recordsByType[indexOf(RecordType::A1_GYRO)], 2u);
    EXPECT_EQ(info->firstTime, 100.0);
    EXPECT_EQ(info->lastTime, 100.0);
}

TEST_F(ArchiveStore, TwoWritersTakingTurnsBothCommitEveryBatch) {
    // The second writer finds the source and the result the first stored; what
    // it read must not hold its view of the archive past its commit, or its
    // next batch, begun after the first writer's, is refused as locked.
    std::string error;
    auto first = Archive::open(dir.path("a.sqlite"), Archive::Access::Write, error);
    auto second = Archive::open(dir.path("a.sqlite"), Archive::Access::Write, error);
    ASSERT_TRUE(first && second) << error;
    ArchiveWriter one(*first), two(*second);
    for (int round = 0; round < 3; ++round) {
        const double time = 100 + round;
        const std::string text = "A1,GYRO," + std::to_string(100 + round) + ",1,2,3";
        ASSERT_TRUE(one.add(reception("one.kss", 80 * round, "a|" + text, text, time)) &&
                    one.commit())
            << round << " " << one.error();
        ASSERT_TRUE(two.add(reception("one.kss", 80 * round + 40, "b|" + text, text, time)) &&
                    two.commit())
            << round << " " << two.error();
    }
    const auto info = first->info(error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->frames, 6u);
    EXPECT_EQ(info->records, 3u);
}

// An import's reading thread finds the records committed already, and its
// writer takes the ids found; a run of receptions adds what add() would, the
// receptions of places the archive holds already included.
TEST_F(ArchiveStore, TakesTheRecordsAFinderFoundAndAddsRunsAsEachReception) {
    std::string error;
    const std::string path = dir.path("a.sqlite");
    auto archive = Archive::open(path, Archive::Access::Write, error);
    ASSERT_TRUE(archive) << error;
    const std::string frameA = "header-a|A1,GYRO,100,1,2,3";
    const std::string frameB = "header-b|A1,GYRO,200,1,2,3";
    const std::string textA = "A1,GYRO,100,1,2,3", textB = "A1,GYRO,200,1,2,3";
    ArchiveWriter writer(*archive);
    RecordFinder finder(path);
    finder.begin();
    // Met for the first time: left to the writer, which adds it.
    EXPECT_EQ(finder.find(RecordType::A1_GYRO, 100, textA), 0);
    finder.end();
    ASSERT_TRUE(writer.addRun({reception("one.kss", 0, frameA, textA, 100),
                               reception("one.kss", 40, frameB, textB, 200)}));
    finder.begin();
    // Met again, but only in the open batch: not there for the finder yet.
    EXPECT_EQ(finder.find(RecordType::A1_GYRO, 100, textA), 0);
    finder.end();
    ASSERT_TRUE(writer.commit()) << writer.error();
    finder.begin();
    const std::int64_t found = finder.find(RecordType::A1_GYRO, 100, textA);
    finder.end();
    EXPECT_GT(found, 0);

    ArchiveReception again = reception("two.kss", 0, frameA, textA, 100);
    again.knownRecord = found;
    // one.kss at 40 is there already, at 80 not: the run is added reception by reception.
    ASSERT_TRUE(writer.addRun({again, reception("one.kss", 40, frameB, textB, 200)}));
    ASSERT_TRUE(writer.addRun({reception("one.kss", 40, frameB, textB, 200),
                               reception("one.kss", 80, frameB, textB, 200)}));
    ASSERT_TRUE(writer.commit()) << writer.error();
    EXPECT_EQ(writer.committed().newReceptions, 4u);
    EXPECT_EQ(writer.committed().newRecords, 2u);
    SqliteStatement rows(archive->connection(),
                         "SELECT group_concat(coalesce(record, 0) || ':' || "
                         "coalesce(length(frame), 0), ' ') FROM receptions");
    ASSERT_EQ(rows.step(), SQLITE_ROW);
    // The frames that brought the records keep their bytes there, the others
    // here (one.kss at 0, 40, 80, then two.kss at 0).
    EXPECT_EQ(std::string(rows.blob(0)), "1:0 2:0 2:26 1:26");
}

// The stations of a mission receive the same frames: a bulk writer leaves the
// bytes of each reception with its record when they are the very bytes the
// record came with in that writer, and keeps any other bytes with the
// reception; either way every reception's bytes are there once.
TEST_F(ArchiveStore, ABulkWriterKeepsTheSameBytesOnceWithTheirRecord) {
    std::string error;
    auto archive = Archive::open(dir.path("a.sqlite"), Archive::Access::Write, error);
    ASSERT_TRUE(archive) << error;
    const std::string textX = "A1,GYRO,100,1,2,3", textY = "A1,GYRO,200,1,2,3";
    const std::string frameX = "head-1|" + textX, frameY = "head-1|" + textY;
    const std::string otherY = "head-2|" + textY;
    {
        ArchiveWriter earlier(*archive);
        ASSERT_TRUE(earlier.add(reception("s1.kss", 0, frameX, textX, 100)));
        ASSERT_TRUE(earlier.finish()) << earlier.error();
    }
    ArchiveWriter writer(*archive);
    ASSERT_TRUE(writer.setBulk(false)) << writer.error();
    // X came in an earlier writer: its bytes stay with this reception too.
    ASSERT_TRUE(writer.addRun({reception("s2.kss", 0, frameX, textX, 100),
                               reception("s2.kss", 10, frameY, textY, 200)}));
    // Y's bytes again, from a run and from one reception at a time, then other
    // bytes of the same record.
    ASSERT_TRUE(writer.addRun({reception("s3.kss", 0, frameY, textY, 200),
                               reception("s3.kss", 10, otherY, textY, 200)}));
    ASSERT_TRUE(writer.add(reception("s4.kss", 0, frameY, textY, 200)));
    ASSERT_TRUE(writer.finish()) << writer.error();

    SqliteStatement rows(archive->connection(),
                         "SELECT group_concat(s.name || ':' || (r.frame IS NULL) || ':' || "
                         "CAST(coalesce(r.frame, c.frame) AS TEXT), ' ') FROM receptions r "
                         "JOIN sources s ON s.id = r.source JOIN records c ON c.id = r.record");
    ASSERT_EQ(rows.step(), SQLITE_ROW);
    EXPECT_EQ(std::string(rows.blob(0)),
              "s1.kss:1:" + frameX + " s2.kss:0:" + frameX + " s2.kss:1:" + frameY +
                  " s3.kss:1:" + frameY + " s3.kss:0:" + otherY + " s4.kss:1:" + frameY);
}

TEST_F(ArchiveStore, ReadsAFieldOverAHalfOpenRangeInTimeOrder) {
    std::string error;
    auto archive = Archive::open(dir.path("a.sqlite"), Archive::Access::Write, error);
    ASSERT_TRUE(archive) << error;
    std::vector<std::string> texts;
    for (int t : {30, 10, 20, 40}) texts.push_back("A1,GYRO," + std::to_string(t));
    {
        ArchiveWriter writer(*archive);
        std::uint64_t position = 0;
        for (const std::string& text : texts) {
            ArchiveReception r =
                reception("f.kss", position++, text, text, std::stod(text.substr(8)));
            r.values[1] = r.time * 2;
            r.valueCount = r.time == 20 ? 1 : 3;  // the record at 20 ended after column 1
            ASSERT_TRUE(writer.add(r));
        }
        ASSERT_TRUE(writer.commit());
    }
    auto cursor = archive->readField(RecordType::A1_GYRO, 2, 10, 40, error);
    ASSERT_TRUE(cursor) << error;
    std::vector<std::pair<double, double>> samples;
    while (const auto sample = cursor->next()) samples.emplace_back(sample->time, sample->value);
    EXPECT_EQ(samples, (std::vector<std::pair<double, double>>{{10, 20}, {30, 60}}));
    EXPECT_EQ(cursor->error(), "");
}

TEST_F(ArchiveStore, ReadsWholeRecordsOverAHalfOpenRangeWithNaNForMissingColumns) {
    std::string error;
    auto archive = Archive::open(dir.path("a.sqlite"), Archive::Access::Write, error);
    ASSERT_TRUE(archive) << error;
    {
        ArchiveWriter writer(*archive);
        std::uint64_t position = 0;
        for (int t : {30, 10, 20, 40}) {
            const std::string text = "A1,GYRO," + std::to_string(t);
            ArchiveReception r = reception("f.kss", position++, text, text, t);
            r.values = {1.0 * t, 2.0 * t, 3.0 * t};
            r.valueCount = t == 20 ? 1 : 3;
            ASSERT_TRUE(writer.add(r));
        }
        ASSERT_TRUE(writer.commit());
    }
    auto cursor = archive->readRecords(RecordType::A1_GYRO, 10, 40, error);
    ASSERT_TRUE(cursor) << error;
    std::vector<RecordSample> records;
    while (const auto record = cursor->next()) records.push_back(*record);
    EXPECT_EQ(cursor->error(), "");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].time, 10);
    EXPECT_EQ(records[1].time, 20);
    EXPECT_EQ(records[2].time, 30);
    EXPECT_EQ(records[2].values[2], 90);
    EXPECT_EQ(records[1].values[0], 20);
    EXPECT_TRUE(std::isnan(records[1].values[1]));
    EXPECT_TRUE(std::isnan(records[0].values[6]));
}

// A SQLite file with the given marks and one table, as another program might leave it.
std::string foreignDatabase(const TempDir& dir, const char* name, const std::string& pragmas) {
    const std::string path = dir.path(name);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, (pragmas + "CREATE TABLE t(x); INSERT INTO t VALUES(1);").c_str(), nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

TEST_F(ArchiveStore, RefusesEveryFileThatIsNotItsArchiveAndLeavesItAsItWas) {
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {dir.write("text.sqlite", "frames\t12\n"), "not an archive of quernavil"},
        {foreignDatabase(dir, "other.sqlite", ""), "not an archive of quernavil"},
        {foreignDatabase(dir, "other-id.sqlite", "PRAGMA application_id = 7;"),
         "not an archive of quernavil"},
        {foreignDatabase(dir, "newer.sqlite",
                         "PRAGMA application_id = " + std::to_string(archiveApplicationId) +
                             "; PRAGMA user_version = " + std::to_string(archiveSchemaVersion + 1) +
                             ";"),
         "the archive has schema version " + std::to_string(archiveSchemaVersion + 1) +
             ", newer than this program knows (" + std::to_string(archiveSchemaVersion) +
             "); use a newer quernavil"},
        {dir.path("missing.sqlite"), "No such file or directory"},
        {dir.path(""), "Is a directory"},
    };
    for (const auto& c : cases) {
        const auto contentOf = [](const std::string& path) {
            return std::filesystem::is_regular_file(path) ? TempDir::read(path) : std::string();
        };
        const std::string before = contentOf(c.path);
        for (const auto access : {Archive::Access::Read, Archive::Access::Write}) {
            if (access == Archive::Access::Write && c.error == "No such file or directory")
                continue;
            std::string error;
            EXPECT_FALSE(Archive::open(c.path, access, error)) << c.path;
            EXPECT_EQ(error, c.error) << c.path;
            EXPECT_EQ(contentOf(c.path), before) << c.path;
        }
    }
    std::string error;
    EXPECT_FALSE(Archive::open(dir.write("empty.sqlite", ""), Archive::Access::Read, error));
    EXPECT_EQ(error, "not an archive of quernavil (the file is empty)");
    EXPECT_TRUE(Archive::open(dir.path("empty.sqlite"), Archive::Access::Write, error)) << error;
}

TEST_F(ArchiveStore, BringsAnOlderArchiveUpToDateWithItsCounts) {
    const std::string path = dir.path("old.sqlite");
    {
        // An archive of version 1 with two records, as that version wrote it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        std::string error;
        ASSERT_TRUE(execute(db, "BEGIN", error));
        ASSERT_TRUE(upgradeArchiveSchema(db, 0, 1, error)) << error;
        ASSERT_TRUE(execute(db,
                            "INSERT INTO records(type, time, key, frame) VALUES(0, 5, 1, x'00'),"
                            "(11, 7, 2, x'00');"
                            "INSERT INTO receptions(source, position, digest, precision, result,"
                            " length) VALUES(1, 0, 0, 0, 1, 1);",
                            error))
            << error;
        ASSERT_TRUE(execute(db, "COMMIT", error));
        sqlite3_close(db);
    }
    std::string error;
    // Reading alone cannot bring it up to date, and leaves it as it was.
    EXPECT_FALSE(Archive::open(path, Archive::Access::Read, error));
    EXPECT_EQ(error,
              "the archive has schema version 1 and needs writing once to be brought up to date");
    auto archive = Archive::open(path, Archive::Access::Write, error);
    ASSERT_TRUE(archive) << error;
    const auto info = archive->info(error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->frames, 1u);
    EXPECT_EQ(info->records, 2u);
    EXPECT_EQ(info->recordsByType[0], 1u);
    EXPECT_EQ(info->recordsByType[11], 1u);
    EXPECT_EQ(info->firstTime, 5.0);
    EXPECT_EQ(info->lastTime, 7.0);
    // Version 3's pyramid is built from the records there: a bucket per level and type.
    SqliteStatement buckets(archive->connection(), "SELECT count(*) FROM pyramid");
    ASSERT_EQ(buckets.step(), SQLITE_ROW);
    EXPECT_EQ(buckets.integer(0), 2 * pyramidLevels);
    // Version 5's index of values in time order, which the reads of records use.
    auto records = archive->readRecords(RecordType::EM_MN, 0, 10, error);
    ASSERT_TRUE(records) << error;
    const auto first = records->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time, 5.0);
    EXPECT_FALSE(records->next());
    archive.reset();
    EXPECT_TRUE(Archive::open(path, Archive::Access::Read, error)) << error;
}

}  // namespace
}  // namespace quernavil
