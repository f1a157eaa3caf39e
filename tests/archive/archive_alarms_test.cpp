// The acknowledgements an archive keeps, and bringing an archive of the
// versions before them up to date.
#include "archive_alarms.h"

#include <gtest/gtest.h>

#include "archive_schema.h"
#include "archive_test_support.h"

namespace quernavil {
namespace {

using test::ArchiveTest;

using AlarmAcknowledgements = ArchiveTest;

// Four acknowledgements are stored through a write handle, and the raw row is inserted through its
// connection. Then a second handle, opened only for reading after the first is gone, must read
// them back. Only three come back: the first is replaced by the fourth, whose field, level and
// start are the same, and the row for the unknown field is not returned.
TEST_F(AlarmAcknowledgements, SurviveReopeningAndAreKeyedByFieldLevelAndStart) {
    const std::string path = dir.path("acks.sqlite");
    std::string error;
    {
        auto archive = Archive::open(path, Archive::Access::Write, error);
        ASSERT_TRUE(archive) << error;
        const AlarmAcknowledgement acks[] = {
            {0, AlarmLevel::Yellow, 1600000000.5, "ops", 1600000100, "looked at it"},
            // The same alarm once it turned red is another one.
            {0, AlarmLevel::Red, 1600000000.5, "ops", 1600000200, "red now"},
            {5, AlarmLevel::Red, 1600000000.5, "night", 1600000300, ""},
            // Again: the newer acknowledgement replaces the older.
            {0, AlarmLevel::Yellow, 1600000000.5, "day", 1600000400, "it's \"fine\"; really"},
        };
        for (const auto& ack : acks)
            ASSERT_TRUE(storeAcknowledgement(*archive, ack, error)) << error;
        // A field this program does not know (a later catalogue's) is passed over.
        ASSERT_TRUE(execute(archive->connection(),
                            "INSERT INTO alarm_acknowledgements VALUES('XX_YY.9', 'red', 1, 'a', "
                            "2, 'c')",
                            error))
            << error;
    }
    auto archive = Archive::open(path, Archive::Access::Read, error);
    ASSERT_TRUE(archive) << error;
    const auto read = readAcknowledgements(*archive, error);
    ASSERT_TRUE(read) << error;
    // Three, worked out: four stores, less the one the later yellow ack for field 0 replaced. The
    // raw 'XX_YY.9' row is counted in neither.
    ASSERT_EQ(read->size(), 3u);
    // Returns a pointer into *read, so it stays valid only while read is alive; nullptr means no
    // acknowledgement has that field and level.
    const auto find = [&](int field, AlarmLevel level) -> const AlarmAcknowledgement* {
        for (const auto& a : *read)
            if (a.field == field && a.level == level) return &a;
        return nullptr;
    };
    const AlarmAcknowledgement* yellow = find(0, AlarmLevel::Yellow);
    ASSERT_TRUE(yellow);
    // Exact equality on a double: the fractional start must be stored and read back unchanged, not
    // rounded to whole seconds.
    EXPECT_EQ(yellow->start, 1600000000.5);
    EXPECT_EQ(yellow->who, "day");
    EXPECT_EQ(yellow->time, 1600000400);
    EXPECT_EQ(yellow->comment, "it's \"fine\"; really");
    ASSERT_TRUE(find(0, AlarmLevel::Red));
    EXPECT_EQ(find(0, AlarmLevel::Red)->comment, "red now");
    ASSERT_TRUE(find(5, AlarmLevel::Red));
    EXPECT_EQ(find(5, AlarmLevel::Red)->who, "night");
}

// Builds an archive by hand at schema version 1, holding one record and no acknowledgements. It
// then checks that a plain reader refuses it and that ReadUpToDate brings it to the current
// version. Afterwards a writer sees the record kept, an empty acknowledgement list, and a working
// store.
TEST_F(AlarmAcknowledgements, AnOlderArchiveGainsTheirTableAndKeepsItsRecords) {
    const std::string path = dir.path("v1.sqlite");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        std::string error;
        // The schema steps and the record insert are committed together, so the file is complete
        // at version 1 before the program opens it.
        ASSERT_TRUE(execute(db, "BEGIN", error));
        ASSERT_TRUE(upgradeArchiveSchema(db, 0, 1, error)) << error;
        ASSERT_TRUE(execute(
            db, "INSERT INTO records(type, time, key, frame) VALUES(0, 5, 1, x'00')", error))
            << error;
        ASSERT_TRUE(execute(db, "COMMIT", error));
        sqlite3_close(db);
    }
    std::string error;
    // A reader is told to write it first; the window's reader brings it up to date.
    EXPECT_FALSE(Archive::open(path, Archive::Access::Read, error));
    EXPECT_NE(error.find("needs writing once"), std::string::npos) << error;
    auto archive = Archive::open(path, Archive::Access::ReadUpToDate, error);
    ASSERT_TRUE(archive) << error;
    // The up-to-date handle is dropped before the writer opens, so only one handle holds the file
    // at a time.
    archive.reset();
    archive = Archive::open(path, Archive::Access::Write, error);
    ASSERT_TRUE(archive) << error;
    const auto info = archive->info(error);
    ASSERT_TRUE(info) << error;
    EXPECT_EQ(info->records, 1u);
    const auto none = readAcknowledgements(*archive, error);
    ASSERT_TRUE(none) << error;
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(storeAcknowledgement(*archive, {1, AlarmLevel::Red, 5, "me", 6, "x"}, error))
        << error;
    // user_version holds the schema version; after the upgrade it must equal the version this
    // program writes.
    SqliteStatement version(archive->connection(), "PRAGMA user_version");
    ASSERT_EQ(version.step(), SQLITE_ROW);
    EXPECT_EQ(version.integer(0), archiveSchemaVersion);
}

}  // namespace
}  // namespace quernavil
