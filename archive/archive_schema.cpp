#include "archive_schema.h"

#include <string>
#include <string_view>

#include "archive_pyramid.h"
#include "record_type.h"
#include "sqlite_handles.h"

namespace quernavil {

namespace {

// Version 1: what is received and what it says.
//
// receptions: every frame of every source, once. Its key is where it was read
// (source, byte offset or line) and a digest of its bytes, so that reading the
// same file again finds every frame already there, while a different frame at
// the same place (a file written anew) is a reception of its own. The rows of
// one file come in the order of their positions, so they are appended to the
// tree. `record` names the record the frame carried; the frame that brought a
// record to the archive keeps its bytes there (frame NULL here), so a record
// received once costs its bytes once. An import leaves the same bytes received
// again by other stations with the record too (frame NULL), so that a frame
// that a hundred stations received costs its bytes once.
//
// records: every distinct telemetry text once, numbered in the order they came
// (appended, never moved), with the values of columns 1..7 (NULL where the text
// ended before the column). records_by_time finds a record by type, record time
// and `key`, a 64-bit digest of its text: the lookup of every frame touches only
// that small index, and reading one field over a time range is a range scan of it.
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
  id INTEGER PRIMARY KEY,
  type INTEGER NOT NULL,
  time REAL NOT NULL,
  key INTEGER NOT NULL,
  frame BLOB NOT NULL,
  v1 REAL, v2 REAL, v3 REAL, v4 REAL, v5 REAL, v6 REAL, v7 REAL);
CREATE UNIQUE INDEX records_by_time ON records(type, time, key);
CREATE TABLE receptions(
  source INTEGER NOT NULL,
  position INTEGER NOT NULL,
  digest INTEGER NOT NULL,
  received INTEGER,
  precision INTEGER NOT NULL,
  result INTEGER NOT NULL,
  length INTEGER NOT NULL,
  record INTEGER,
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

// Version 3: the summary pyramid (see archive_pyramid.h), one row per record
// type, level and bucket, the limits its out-of-limit counts were made with
// (a row per field that has limits) and the last record it holds (the records
// after it are read from their table until a writer folds them in). An older
// archive gets it built from its records, with no limits.
constexpr const char* version3 = R"sql(
CREATE TABLE pyramid(
  type INTEGER NOT NULL,
  level INTEGER NOT NULL,
  bucket INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(type, level, bucket)) WITHOUT ROWID;
CREATE TABLE pyramid_limits(
  field INTEGER PRIMARY KEY,
  red_low REAL, yellow_low REAL, yellow_high REAL, red_high REAL);
CREATE TABLE pyramid_folded(upto INTEGER NOT NULL);
INSERT INTO pyramid_folded VALUES(0);
)sql";

// Version 4: the acknowledged alarms. An alarm is named by its field
// ("EM_MN.1"), its level ("red", "yellow") and the record time of its first
// sample, which the same limits find again from the same records after a
// restart; an acknowledgement of a yellow alarm does not cover it once it turns
// red. `who` is the login name, `time` when (Unix seconds).
constexpr const char* version4 = R"sql(
CREATE TABLE alarm_acknowledgements(
  field TEXT NOT NULL,
  level TEXT NOT NULL,
  start REAL NOT NULL,
  who TEXT NOT NULL,
  time REAL NOT NULL,
  comment TEXT NOT NULL,
  PRIMARY KEY(field, level, start)) WITHOUT ROWID;
)sql";

// Version 5: the values of every record in time order beside its type, time
// and key, so that reading a type's records over a time range (the edges of a
// pyramid read, the records a window shows) is one scan of this index instead
// of a lookup of each record in the records table, which is stored in the
// order records arrived and so spreads a day's records over the whole file.
constexpr const char* version5 = R"sql(
CREATE INDEX IF NOT EXISTS records_values_by_time
  ON records(type, time, key, v1, v2, v3, v4, v5, v6, v7);
)sql";

constexpr std::string_view valuesIndexHint = "INDEXED BY records_values_by_time";
constexpr std::string_view keyIndexHint = "INDEXED BY records_by_time";

bool addTypeTallies(sqlite3* db, std::string& error) {
    SqliteStatement insert(db,
                           "INSERT INTO tallies SELECT ?1, count(*) FROM records WHERE type = ?2");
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

bool hasRecordValuesIndex(sqlite3* db, bool& has, std::string& error) {
    SqliteStatement find(db,
                         "SELECT 1 FROM sqlite_schema WHERE type = 'index' AND "
                         "name = 'records_values_by_time'");
    const int step = find ? find.step() : SQLITE_ERROR;
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        error = lastError(db);
        return false;
    }
    has = step == SQLITE_ROW;
    return true;
}

bool dropRecordValuesIndex(sqlite3* db, std::string& error) {
    return execute(db, "DROP INDEX IF EXISTS records_values_by_time", error);
}

bool makeRecordValuesIndex(sqlite3* db, std::string& error) {
    return execute(db, version5, error);
}

SqliteStatement prepareRecordsRead(sqlite3* db, const std::string& sql) {
    SqliteStatement statement(db, sql);
    if (statement) return statement;
    bool has = true;
    std::string ignored;
    const std::size_t at = sql.find(valuesIndexHint);
    if (at == std::string::npos || !hasRecordValuesIndex(db, has, ignored) || has) {
        return statement;
    }
    std::string instead = sql;
    instead.replace(at, valuesIndexHint.size(), keyIndexHint);
    return SqliteStatement(db, instead);
}

bool upgradeArchiveSchema(sqlite3* db, int fromVersion, int toVersion, std::string& error) {
    if (fromVersion < 1 && toVersion >= 1 && !execute(db, version1, error)) return false;
    if (fromVersion < 2 && toVersion >= 2 &&
        (!execute(db, version2, error) || !addTypeTallies(db, error))) {
        return false;
    }
    if (fromVersion < 3 && toVersion >= 3 &&
        (!execute(db, version3, error) || !rebuildPyramid(db, PyramidLimits{}, error))) {
        return false;
    }
    if (fromVersion < 4 && toVersion >= 4 && !execute(db, version4, error)) return false;
    if (fromVersion < 5 && toVersion >= 5 && !execute(db, version5, error)) return false;
    const std::string marks = "PRAGMA application_id = " + std::to_string(archiveApplicationId) +
                              "; PRAGMA user_version = " + std::to_string(toVersion) + ";";
    return execute(db, marks.c_str(), error);
}

}  // namespace quernavil
