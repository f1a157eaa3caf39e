// The archive's tables, the marks that tell an archive of this program from any
// other file, and the steps that bring an older archive up to date.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "sqlite_handles.h"

namespace quernavil {

// "QNVL" in the file's header (PRAGMA application_id): another program's SQLite
// database, or any other file, is never taken for an archive.
inline constexpr std::int32_t archiveApplicationId = 0x514E564C;
// PRAGMA user_version of the archives this program writes.
inline constexpr int archiveSchemaVersion = 5;

// Brings the schema from `fromVersion` (0 for a new, empty file) to `toVersion`,
// each step after the other, and sets the version and the application id. Runs
// inside the caller's transaction, so an archive is migrated whole or not at all.
bool upgradeArchiveSchema(sqlite3* db, int fromVersion, int toVersion, std::string& error);

// The covering index of the records' values by time (records_values_by_time).
// A large import keeps it out while it adds records and makes it in one go at
// its end: kept up to date record by record it costs the import about a third
// of its time, and made in one go it is smaller and reads faster. While it is
// out (an import running, or one killed part way) reads go through
// records_by_time and give the same rows; the next import makes it again.
bool hasRecordValuesIndex(sqlite3* db, bool& has, std::string& error);
bool dropRecordValuesIndex(sqlite3* db, std::string& error);
// Makes the index when it is not there; inside the caller's write transaction.
bool makeRecordValuesIndex(sqlite3* db, std::string& error);
// Prepares `sql`, a read of the records that names "INDEXED BY
// records_values_by_time", through records_by_time instead when that index is out.
SqliteStatement prepareRecordsRead(sqlite3* db, const std::string& sql);

}  // namespace quernavil
