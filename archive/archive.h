// The mission archive: every frame the program has received, each distinct
// record once with its decoded values, in one SQLite file. Opening checks that
// the file is an archive of this program of a version it knows; reading gives
// the counts and one field's values over a time range in time order.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "record_type.h"
#include "sqlite_handles.h"

namespace quernavil {

struct ArchiveInfo {
    std::uint64_t frames = 0;   // receptions stored
    std::uint64_t records = 0;  // distinct records
    // The earliest and latest record time (Unix seconds) that has a date.
    std::optional<double> firstTime, lastTime;
    std::uint64_t sources = 0;  // distinct source names
    std::array<std::uint64_t, recordTypeCount> recordsByType{};
};

// The earliest and latest record time (Unix seconds) that has a date.
struct RecordTimes {
    std::optional<double> first, last;
};

// One value of a field: its record's time and the value.
struct FieldSample {
    double time = 0;
    double value = 0;
};

// One record: its time and columns 1..7, NaN where the record has no value.
struct RecordSample {
    double time = 0;
    std::array<double, 7> values{};
};

class Archive {
  public:
    enum class Access {
        Read,   // the file must be an archive already
        Write,  // a missing or empty file becomes a new archive
        // As Read; an archive of an older schema is brought up to date first (its
        // schema is written, under the write lock). For a window, whose user has
        // no other way to write it.
        ReadUpToDate,
    };
    // Waits this long for another writer (a window, a station logger) to end its
    // transaction before giving up.
    static constexpr int busyTimeoutMs = 10000;

    // The archive at `path`, or nothing with `error` saying why ("No such file or
    // directory", "not an archive of quernavil", a newer version). An archive of an
    // older version is brought up to date inside one transaction.
    static std::unique_ptr<Archive> open(const std::string& path, Access access,
                                         std::string& error);

    const std::string& path() const { return path_; }
    sqlite3* connection() const { return db_.get(); }

    // The counts; nothing with `error` set when the archive cannot be read.
    std::optional<ArchiveInfo> info(std::string& error);
    // The earliest and latest record time, without the counts.
    std::optional<RecordTimes> recordTimes(std::string& error);

    // Reads one field (type and column 1..7) over [from, to), in order of record
    // time, one sample per record that has a value in that column. `next` answers
    // the samples one at a time: see FieldCursor.
    class FieldCursor {
      public:
        // The next sample, or nothing after the last (or on an error: see error()).
        std::optional<FieldSample> next();
        const std::string& error() const { return error_; }

      private:
        friend class Archive;
        SqliteStatement statement_;
        sqlite3* db_ = nullptr;
        std::string error_;
    };
    std::unique_ptr<FieldCursor> readField(RecordType type, int column, double from, double to,
                                           std::string& error);
    // Every value of a field, in order of record time and, among records of one
    // time, in the order they came into the archive: the samples its alarms are
    // found in. Records without a value in that column are left out.
    std::unique_ptr<FieldCursor> readFieldAsReceived(RecordType type, int column,
                                                     std::string& error);

    // Every record of a type over [from, to), in order of record time, with all
    // its columns at once: what a window that shows records reads.
    class RecordCursor {
      public:
        // The next record, or nothing after the last (or on an error: see error()).
        std::optional<RecordSample> next();
        const std::string& error() const { return error_; }

      private:
        friend class Archive;
        SqliteStatement statement_;
        sqlite3* db_ = nullptr;
        std::string error_;
    };
    std::unique_ptr<RecordCursor> readRecords(RecordType type, double from, double to,
                                              std::string& error);

    // PRAGMA integrity_check's answer: "ok" for a sound file.
    std::string integrityCheck();

  private:
    Archive(std::string path, SqliteConnection db) : path_(std::move(path)), db_(std::move(db)) {}
    // A cursor over `sql` with its "#" made the column's digit and ?1 bound to the type.
    std::unique_ptr<FieldCursor> fieldCursor(std::string sql, RecordType type, int column,
                                             std::string& error);

    std::string path_;
    SqliteConnection db_;
};

}  // namespace quernavil
