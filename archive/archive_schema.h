// The archive's tables, the marks that tell an archive of this program from any
// other file, and the steps that bring an older archive up to date.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace quernavil {

// "QNVL" in the file's header (PRAGMA application_id): another program's SQLite
// database, or any other file, is never taken for an archive.
inline constexpr std::int32_t archiveApplicationId = 0x514E564C;
// PRAGMA user_version of the archives this program writes.
inline constexpr int archiveSchemaVersion = 4;

// Brings the schema from `fromVersion` (0 for a new, empty file) to `toVersion`,
// each step after the other, and sets the version and the application id. Runs
// inside the caller's transaction, so an archive is migrated whole or not at all.
bool upgradeArchiveSchema(sqlite3* db, int fromVersion, int toVersion, std::string& error);

}  // namespace quernavil
