#include "archive_schema.h"

#include <string>

#include "record_type.h"
#include "sqlite_handles.h"

namespace quernavil {

namespace {

// Version 1: what is received and what it says.
//
// receptions: every frame of every source, once. Its key is where it was read
// (source, byte offset or line) and a digest of its bytes, so reading the same
// file again finds every frame already there, while a different frame at the
// same place (a file written anew) is a reception of its own. Rows of one file
// are written in the order of their positions, which appends to the tree. A
// frame whose bytes are those of its record's frame keeps none of its own
// (frame NULL): most frames of a record received by several stations are the
// same bytes, and the archive keeps them once.
//
// records: every distinct telemetry text, once, clustered by record type and
// record time, so that reading one field over a time range is one range scan of
// the table and each station's file, read in time order, finds its records near
// the ones it looked up before. `key` is a 64-bit digest of the text; a text
// whose digest is taken at that type and time by another text goes to the next
// free key. `frame` is the frame the record was first received in, which holds
// its text; v1..v7 are the values of columns 1..7, NULL where the record ended
// before the column.
constexpr const char* version1 = R"sql(
CREATE TABLE sources(
  id INTEGER PRIMARY KEY,
  name BLOB NOT NULL,
  callsign TEXT NOT NULL DEFAULT '',
  UNIQUE(name, callsign));
CREATE TABLE results(
  id INTEGER PRIMARY KEY,
  word TEXT NOT NULL UNIQUE);
CREATE TABLE records(
  type INTEGER NOT NULL,
  time REAL NOT NULL,
  key INTEGER NOT NULL,
  frame BLOB NOT NULL,
  v1 REAL, v2 REAL, v3 REAL, v4 REAL, v5 REAL, v6 REAL, v7 REAL,
  PRIMARY KEY(type, time, key)) WITHOUT ROWID;
CREATE TABLE receptions(
  source INTEGER NOT NULL,
  position INTEGER NOT NULL,
  digest INTEGER NOT NULL,
  received INTEGER,
  precision INTEGER NOT NULL,
  result INTEGER NOT NULL,
  length INTEGER NOT NULL,
  record_type INTEGER,
  record_time REAL,
  record_key INTEGER,
  frame BLOB,
  PRIMARY KEY(source, position, digest)) WITHOUT ROWID;
)sql";

// Version 2: the counts `archive info` shows, kept with every batch, so that it
// answers at once however large the archive has grown; filled from the tables
// when an archive of version 1 is brought up to date.
constexpr const char* version2 = R"sql(
CREATE TABLE tallies(
  name TEXT PRIMARY KEY,
  count INTEGER NOT NULL) WITHOUT ROWID;
INSERT INTO tallies SELECT 'frames', count(*) FROM receptions;
INSERT INTO tallies SELECT 'records', count(*) FROM records;
)sql";

bool addTypeTallies(sqlite3* db, std::string& error) {
    SqliteStatement insert(
        db, "INSERT INTO tallies SELECT ?1, count(*) FROM records WHERE type = ?2");
    if (!insert) {
        error = lastError(db);
        return false;
    }
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        insert.reset().bindText(1, recordTypeNames[i]).bind(2, static_cast<std::int64_t>(i));
        if (insert.step() != SQLITE_DONE) {
            error = lastError(db);
            return false;
        }
    }
    return true;
}

}  // namespace

bool upgradeArchiveSchema(sqlite3* db, int fromVersion, int toVersion, std::string& error) {
    if (fromVersion < 1 && toVersion >= 1 && !execute(db, version1, error)) return false;
    if (fromVersion < 2 && toVersion >= 2 &&
        (!execute(db, version2, error) || !addTypeTallies(db, error))) {
        return false;
    }
    const std::string marks = "PRAGMA application_id = " + std::to_string(archiveApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(toVersion) + ";";
    return execute(db, marks.c_str(), error);
}

}  // namespace quernavil
