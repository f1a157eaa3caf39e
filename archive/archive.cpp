#include "archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "archive_pyramid.h"
#include "archive_schema.h"
#include "archive_time.h"

namespace quernavil {

namespace {

// Why a file cannot serve as an archive before SQLite looks at it: missing,
// unreadable, a directory or a device. Nothing for a missing file that may be made.
std::optional<std::string> fileProblem(const std::string& path, bool mayCreate) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT && mayCreate) return std::nullopt;
        return std::strerror(errno);
    }
    if (!S_ISREG(status.st_mode)) {
        return S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
    }
    const int fd = ::open(path.c_str(), mayCreate ? O_RDWR : O_RDONLY);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::nullopt;
}

bool pragmaNumber(sqlite3* db, const char* pragma, std::int64_t& value, std::string& error) {
    SqliteStatement statement(db, pragma);
    if (!statement || statement.step() != SQLITE_ROW) {
        error = lastError(db);
        return false;
    }
    value = statement.integer(0);
    return true;
}

constexpr const char* notAnArchive = "not an archive of quernavil";

// SQLite counts the memory it holds under a lock taken on every allocation;
// nothing here reads the count. Set before SQLite starts, so at load.
const bool memoryCountOff = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

}  // namespace

std::unique_ptr<Archive> Archive::open(const std::string& path, Access access, std::string& error) {
    const bool write = access == Access::Write;
    if (const std::optional<std::string> problem = fileProblem(path, write)) {
        error = *problem;
        return nullptr;
    }
    sqlite3* raw = nullptr;
    const int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_NOMUTEX;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    SqliteConnection db(raw);
    if (opened != SQLITE_OK) {
        error = raw != nullptr ? lastError(raw) : "out of memory";
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, busyTimeoutMs);
    if (!addPyramidFunctions(raw, error)) return nullptr;

    // Only reads until the file is known to be ours: a foreign file is never changed.
    std::int64_t applicationId = 0, version = 0, pages = 0, tables = 0;
    // The marks are read in one read transaction, so that another writer making the
    // file an archive meanwhile cannot show half its work (an id of 0 beside its
    // tables) and have the file taken for a foreign one.
    int marksError = SQLITE_OK;  // why the marks could not be read, before any rollback
    const auto readMarks = [&] {
        const bool own = sqlite3_get_autocommit(raw) != 0;
        if (own && !execute(raw, "BEGIN", error)) return false;
        const bool read = pragmaNumber(raw, "PRAGMA application_id", applicationId, error) &&
                          pragmaNumber(raw, "PRAGMA user_version", version, error) &&
                          pragmaNumber(raw, "PRAGMA page_count", pages, error) &&
                          pragmaNumber(raw, "SELECT count(*) FROM sqlite_schema", tables, error);
        marksError = read ? SQLITE_OK : sqlite3_errcode(raw);
        if (own) {
            std::string ignored;
            execute(raw, read ? "COMMIT" : "ROLLBACK", ignored);
        }
        return read;
    };
    if (!readMarks()) {
        if (marksError == SQLITE_NOTADB) error = notAnArchive;
        return nullptr;
    }
    // A file that holds nothing (no marks, no tables) becomes a new archive. Another
    // writer may be making it one right now, so that is decided under the write
    // lock, which waits for that writer's transaction to end.
    const auto holdsNothing = [&] { return applicationId == 0 && version == 0 && tables == 0; };
    if (write && holdsNothing()) {
        // Pages of 8 KiB, set before the file holds its first: an import then
        // changes and logs half as many pages as with 4 KiB, and reads of a
        // time range touch fewer of them. An older archive keeps its own size.
        if (pages == 0 && !execute(raw, "PRAGMA page_size = 8192", error)) return nullptr;
        if (!execute(raw, "BEGIN IMMEDIATE", error)) return nullptr;
        bool done = readMarks();
        if (done && holdsNothing()) {
            done = upgradeArchiveSchema(raw, 0, archiveSchemaVersion, error) && readMarks();
        }
        if (!done || !execute(raw, "COMMIT", error)) {
            std::string ignored;
            execute(raw, "ROLLBACK", ignored);
            return nullptr;
        }
    }
    if (pages == 0 && !write) {
        error = std::string(notAnArchive) + " (the file is empty)";
        return nullptr;
    }
    if (applicationId != archiveApplicationId) {
        error = notAnArchive;
        return nullptr;
    }
    if (version > archiveSchemaVersion) {
        error = "the archive has schema version " + std::to_string(version) +
                ", newer than this program knows (" + std::to_string(archiveSchemaVersion) +
                "); use a newer quernavil";
        return nullptr;
    }

    if (write && !execute(raw,
                          "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                          "PRAGMA cache_size = -131072;",
                          error)) {
        return nullptr;
    }
    if (version < archiveSchemaVersion) {
        if (access == Access::ReadUpToDate) {
            db.reset();
            if (!open(path, Access::Write, error)) return nullptr;
            return open(path, Access::Read, error);
        }
        if (!write) {
            error = "the archive has schema version " + std::to_string(version) +
                    " and needs writing once to be brought up to date";
            return nullptr;
        }
        // Another writer may be doing the same: the version is read again under the lock.
        if (!execute(raw, "BEGIN IMMEDIATE", error)) return nullptr;
        bool done = readMarks();
        if (done && version < archiveSchemaVersion) {
            done =
                upgradeArchiveSchema(raw, static_cast<int>(version), archiveSchemaVersion, error);
        }
        if (!done || !execute(raw, "COMMIT", error)) {
            std::string ignored;
            execute(raw, "ROLLBACK", ignored);
            return nullptr;
        }
    }
    // A reader maps the file instead of copying its pages in through a small
    // cache: a read of the pyramid touches pages all over a large archive. The
    // pages it touches count in its resident memory; a writer keeps to its
    // page cache, so that an import's memory stays bounded.
    if (!write && !execute(raw, "PRAGMA mmap_size = 2147418112", error)) return nullptr;
    return std::unique_ptr<Archive>(new Archive(path, std::move(db)));
}

namespace {

// The earliest and latest dated record time: two seeks in each type's part of the table.
bool readRecordTimes(sqlite3* db, std::optional<double>& firstTime,
                     std::optional<double>& lastTime) {
    SqliteStatement first(db, "SELECT min(time) FROM records WHERE type = ?1 AND time >= ?2");
    SqliteStatement last(db, "SELECT max(time) FROM records WHERE type = ?1 AND time < ?2");
    if (!first || !last) return false;
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        const auto type = static_cast<std::int64_t>(i);
        first.reset().bind(1, type).bind(2, earliestDatedSeconds);
        last.reset().bind(1, type).bind(2, endOfDatedSeconds);
        if (first.step() != SQLITE_ROW || last.step() != SQLITE_ROW) return false;
        if (!first.isNull(0)) {
            const double t = first.real(0);
            if (!firstTime || t < *firstTime) firstTime = t;
        }
        if (!last.isNull(0)) {
            const double t = last.real(0);
            if (!lastTime || t > *lastTime) lastTime = t;
        }
    }
    return true;
}

}  // namespace

std::optional<RecordTimes> Archive::recordTimes(std::string& error) {
    RecordTimes times;
    if (!readRecordTimes(db_.get(), times.first, times.last)) {
        error = lastError(db_.get());
        return std::nullopt;
    }
    return times;
}

std::optional<ArchiveInfo> Archive::info(std::string& error) {
    sqlite3* db = db_.get();
    // One read transaction, so the counts belong together (unless the caller's is open).
    const bool ownTransaction = sqlite3_get_autocommit(db) != 0;
    if (ownTransaction && !execute(db, "BEGIN", error)) return std::nullopt;
    ArchiveInfo info;
    bool ok = true;
    {
        SqliteStatement tallies(db, "SELECT name, count FROM tallies");
        ok = static_cast<bool>(tallies);
        while (ok) {
            const int step = tallies.step();
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) {
                ok = false;
                break;
            }
            const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(tallies.get(), 0));
            const std::string_view word = name != nullptr ? name : "";
            const auto count = static_cast<std::uint64_t>(tallies.integer(1));
            if (word == "frames") info.frames = count;
            if (word == "records") info.records = count;
            if (const std::optional<RecordType> type = recordTypeNamed(word)) {
                info.recordsByType[indexOf(*type)] = count;
            }
        }
        ok = ok && readRecordTimes(db, info.firstTime, info.lastTime);
        SqliteStatement sources(db, "SELECT count(DISTINCT name) FROM sources");
        ok = ok && sources && sources.step() == SQLITE_ROW;
        if (ok) info.sources = static_cast<std::uint64_t>(sources.integer(0));
    }
    if (!ok) error = lastError(db);
    std::string ignored;
    if (ownTransaction) execute(db, "COMMIT", ignored);
    if (!ok) return std::nullopt;
    return info;
}

std::unique_ptr<Archive::FieldCursor> Archive::fieldCursor(std::string sql, RecordType type,
                                                           int column, std::string& error) {
    if (column < 1 || column > 7) {
        error = "no such column";
        return nullptr;
    }
    // The column's name is one digit from the range checked above, never outside text.
    for (char& c : sql) {
        if (c == '#') c = static_cast<char>('0' + column);
    }
    auto cursor = std::make_unique<FieldCursor>();
    cursor->db_ = db_.get();
    cursor->statement_ = prepareRecordsRead(db_.get(), sql);
    if (!cursor->statement_) {
        error = lastError(db_.get());
        return nullptr;
    }
    cursor->statement_.bind(1, static_cast<std::int64_t>(indexOf(type)));
    return cursor;
}

std::unique_ptr<Archive::FieldCursor> Archive::readField(RecordType type, int column, double from,
                                                         double to, std::string& error) {
    auto cursor = fieldCursor(
        "SELECT time, v# FROM records INDEXED BY records_values_by_time "
        "WHERE type = ?1 AND time >= ?2 AND time < ?3 "
        "AND v# IS NOT NULL ORDER BY time, key",
        type, column, error);
    if (cursor) {
        cursor->statement_.bind(2, std::max(from, earliestDatedSeconds))
            .bind(3, std::min(to, endOfDatedSeconds));
    }
    return cursor;
}

std::unique_ptr<Archive::FieldCursor> Archive::readFieldAsReceived(RecordType type, int column,
                                                                   std::string& error) {
    // A record's id is the order it arrived in.
    return fieldCursor(
        "SELECT time, v# FROM records INDEXED BY records_by_time "
        "WHERE type = ?1 AND time IS NOT NULL AND v# IS NOT NULL ORDER BY time, id",
        type, column, error);
}

std::optional<FieldSample> Archive::FieldCursor::next() {
    const int step = statement_.step();
    if (step == SQLITE_ROW) return FieldSample{statement_.real(0), statement_.real(1)};
    if (step != SQLITE_DONE) error_ = lastError(db_);
    return std::nullopt;
}

std::unique_ptr<Archive::RecordCursor> Archive::readRecords(RecordType type, double from, double to,
                                                            std::string& error) {
    auto cursor = std::make_unique<RecordCursor>();
    cursor->db_ = db_.get();
    cursor->statement_ = prepareRecordsRead(
        db_.get(),
        "SELECT time, v1, v2, v3, v4, v5, v6, v7 FROM records INDEXED BY records_values_by_time "
        "WHERE type = ?1 AND time >= ?2 AND time < ?3 ORDER BY time, key");
    if (!cursor->statement_) {
        error = lastError(db_.get());
        return nullptr;
    }
    cursor->statement_.bind(1, static_cast<std::int64_t>(indexOf(type)))
        .bind(2, std::max(from, earliestDatedSeconds))
        .bind(3, std::min(to, endOfDatedSeconds));
    return cursor;
}

std::optional<RecordSample> Archive::RecordCursor::next() {
    const int step = statement_.step();
    if (step == SQLITE_ROW) {
        RecordSample record;
        record.time = statement_.real(0);
        for (int c = 0; c < 7; ++c) {
            record.values[static_cast<std::size_t>(c)] =
                statement_.isNull(c + 1) ? std::numeric_limits<double>::quiet_NaN()
                                         : statement_.real(c + 1);
        }
        return record;
    }
    if (step != SQLITE_DONE) error_ = lastError(db_);
    return std::nullopt;
}

std::string Archive::integrityCheck() {
    SqliteStatement check(db_.get(), "PRAGMA integrity_check");
    std::string answer;
    while (check && check.step() == SQLITE_ROW) {
        const auto* line = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        if (!answer.empty()) answer += '\n';
        answer += line != nullptr ? line : "";
    }
    return check ? answer : lastError(db_.get());
}

}  // namespace quernavil
