#include "archive_pyramid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "archive_schema.h"
#include "archive_time.h"
#include "field_catalogue.h"
#include "sqlite_handles.h"

namespace quernavil {

namespace {

RecordType recordTypeAt(std::size_t index) {
    return static_cast<RecordType>(index);
}

// A bucket is kept as one blob per type: ColumnSummary's bytes for each column
// the type uses, so that one row answers every field of its type.
static_assert(sizeof(ColumnSummary) == 72);

std::string encode(const TypeSummary& summary, int columns) {
    std::string bytes(sizeof(ColumnSummary) * static_cast<std::size_t>(columns), '\0');
    std::memcpy(bytes.data(), summary.data(), bytes.size());
    return bytes;
}

TypeSummary decode(std::string_view bytes) {
    TypeSummary summary{};
    std::memcpy(summary.data(), bytes.data(), std::min(bytes.size(), sizeof summary));
    return summary;
}

void addRecord(TypeSummary& summary, RecordType type, double time,
               const std::array<double, 7>& values, int valueCount, const PyramidLimits& limits) {
    for (int c = 0; c < valueCount && c < columnsUsed(type); ++c) {
        const double value = values[c];
        if (!std::isfinite(value)) continue;
        const int field = fieldOf(type, c + 1);
        summary[c].add(time, value,
                       field >= 0 ? sampleState(limits[field], value) : LimitState::Normal);
    }
}

void mergeInto(TypeSummary& into, const TypeSummary& from) {
    for (std::size_t c = 0; c < into.size(); ++c) into[c].merge(from[c]);
}

// Whether every sample a summary holds, of every column, lies in [a, b).
bool samplesWithin(const TypeSummary& summary, double a, double b) {
    for (const ColumnSummary& c : summary) {
        if (c.count > 0 && (c.firstTime < a || c.lastTime >= b)) return false;
    }
    return true;
}

}  // namespace

double pyramidWidth(int level) {
    return pyramidBaseSeconds * static_cast<double>(std::int64_t{1} << (2 * level));
}

std::int64_t pyramidBucket(int level, double t) {
    // The width is a whole number of seconds and i * width is exact for every
    // dated time, so the bucket is corrected to hold exactly [i * w, (i + 1) * w).
    const double width = pyramidWidth(level);
    auto i = static_cast<std::int64_t>(std::floor(t / width));
    if (static_cast<double>(i) * width > t) --i;
    if (static_cast<double>(i + 1) * width <= t) ++i;
    return i;
}

void ColumnSummary::add(double time, double value, LimitState state) {
    ColumnSummary one;
    one.count = 1;
    one.outOfLimits = state != LimitState::Normal ? 1 : 0;
    one.redOutOfLimits = state == LimitState::Red ? 1 : 0;
    one.min = one.max = one.sum = value;
    one.firstTime = one.lastTime = time;
    one.first = one.last = value;
    merge(one);
}

void ColumnSummary::merge(const ColumnSummary& other) {
    if (other.count == 0) return;
    if (count == 0) {
        *this = other;
        return;
    }
    count += other.count;
    outOfLimits += other.outOfLimits;
    redOutOfLimits += other.redOutOfLimits;
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    sum += other.sum;
    if (other.firstTime < firstTime) {
        firstTime = other.firstTime;
        first = other.first;
    }
    if (other.lastTime >= lastTime) {
        lastTime = other.lastTime;
        last = other.last;
    }
}

bool outOfLimits(const std::optional<FieldLimits>& limits, double value) {
    return sampleState(limits, value) != LimitState::Normal;
}

LimitState sampleState(const std::optional<FieldLimits>& limits, double value) {
    return limits ? limitState(*limits, value) : LimitState::Normal;
}

int fieldOf(RecordType type, int column) {
    static const auto table = [] {
        std::array<std::array<int, 8>, recordTypeCount> fields{};
        for (auto& row : fields) row.fill(-1);
        for (const FieldDescriptor& d : FieldCatalogue::all()) {
            fields[indexOf(d.recordType)][d.column] = d.index;
        }
        return fields;
    }();
    return column >= 1 && column <= 7 ? table[indexOf(type)][column] : -1;
}

void PyramidBatch::add(RecordType type, double time, const std::array<double, 7>& values,
                       int valueCount, const PyramidLimits& limits) {
    if (!hasDate(time)) return;
    const int columns = columnsUsed(type);
    auto [it, fresh] = buckets_[indexOf(type)].try_emplace(
        pyramidBucket(0, time), static_cast<std::uint32_t>(columns_.size()));
    if (fresh) columns_.resize(columns_.size() + static_cast<std::size_t>(columns));
    ColumnSummary* summary = columns_.data() + it->second;
    for (int c = 0; c < valueCount && c < columns; ++c) {
        const double value = values[c];
        if (!std::isfinite(value)) continue;
        const int field = fieldOf(type, c + 1);
        summary[c].add(time, value,
                       field >= 0 ? sampleState(limits[field], value) : LimitState::Normal);
    }
}

std::size_t PyramidBatch::bytes() const {
    std::size_t buckets = 0;
    for (const auto& type : buckets_) buckets += type.size();
    // A hash node of about 32 bytes per bucket besides its columns.
    return columns_.size() * sizeof(ColumnSummary) + buckets * 32;
}

void PyramidBatch::clear() {
    for (auto& type : buckets_) type = {};
    columns_ = {};
}

namespace {

// pyramid_merge(stored, added): the bucket blob holding both blobs' samples, for
// merging a batch's buckets into the table in one statement per bucket.
void mergeBlobs(sqlite3_context* context, int, sqlite3_value** arguments) {
    const auto blob = [](sqlite3_value* value) {
        const void* bytes = sqlite3_value_blob(value);
        const int size = sqlite3_value_bytes(value);
        return std::string_view(static_cast<const char*>(bytes), bytes ? size : 0);
    };
    const std::string_view stored = blob(arguments[0]);
    const std::string_view added = blob(arguments[1]);
    TypeSummary summary = decode(stored);
    mergeInto(summary, decode(added));
    const int columns = static_cast<int>(std::min<std::size_t>(
        std::max(stored.size(), added.size()) / sizeof(ColumnSummary), summary.size()));
    const std::string bytes = encode(summary, columns);
    sqlite3_result_blob64(context, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

}  // namespace

bool addPyramidFunctions(sqlite3* db, std::string& error) {
    constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    if (sqlite3_create_function_v2(db, "quernavil_pyramid_merge", 2, flags, nullptr, &mergeBlobs,
                                   nullptr, nullptr, nullptr) != SQLITE_OK) {
        error = lastError(db);
        return false;
    }
    return true;
}

namespace {

// Merges one bucket's summary into the table's row of it (or makes the row).
class BucketStore {
  public:
    explicit BucketStore(sqlite3* db)
        : db_(db),
          store_(db,
                 "INSERT INTO pyramid(type, level, bucket, data) VALUES(?1, ?2, ?3, ?4) "
                 "ON CONFLICT(type, level, bucket) DO UPDATE SET "
                 "data = quernavil_pyramid_merge(data, excluded.data)") {}
    explicit operator bool() const { return static_cast<bool>(store_); }

    bool merge(std::size_t type, int level, std::int64_t bucket, const TypeSummary& summary,
               std::string& error) {
        bytes_ = encode(summary, columnsUsed(recordTypeAt(type)));
        store_.reset()
            .bind(1, static_cast<std::int64_t>(type))
            .bind(2, std::int64_t{level})
            .bind(3, bucket)
            .bindBlob(4, bytes_);
        if (store_.step() == SQLITE_DONE) return true;
        error = lastError(db_);
        return false;
    }

  private:
    sqlite3* db_;
    SqliteStatement store_;
    std::string bytes_;
};

}  // namespace

bool PyramidBatch::write(sqlite3* db, std::string& error) {
    BucketStore store(db);
    if (!store) {
        error = lastError(db);
        return false;
    }
    std::vector<std::pair<std::int64_t, TypeSummary>> rows, coarser;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        if (buckets_[t].empty()) continue;
        const int columns = columnsUsed(recordTypeAt(t));
        rows.clear();
        rows.reserve(buckets_[t].size());
        for (const auto& [bucket, first] : buckets_[t]) {
            TypeSummary summary{};
            std::copy_n(columns_.data() + first, columns, summary.begin());
            rows.emplace_back(bucket, summary);
        }
        buckets_[t] = {};
        std::sort(rows.begin(), rows.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (int level = 0; level < pyramidLevels; ++level) {
            for (const auto& [bucket, summary] : rows) {
                if (!store.merge(t, level, bucket, summary, error)) return false;
            }
            // The next level's bucket of bucket i is i / 4 rounded down (an
            // arithmetic shift, also for times before 1970).
            coarser.clear();
            for (const auto& [bucket, summary] : rows) {
                const std::int64_t up = bucket >> 2;
                if (coarser.empty() || coarser.back().first != up) {
                    coarser.emplace_back(up, summary);
                } else {
                    mergeInto(coarser.back().second, summary);
                }
            }
            rows.swap(coarser);
        }
    }
    clear();
    return true;
}

namespace {

// Reads a record's values; a missing value (or a NaN, which SQLite keeps as
// NULL) is no sample.
void readValues(SqliteStatement& row, int first, std::array<double, 7>& values) {
    for (int c = 0; c < 7; ++c) {
        values[c] =
            row.isNull(first + c) ? std::numeric_limits<double>::quiet_NaN() : row.real(first + c);
    }
}

bool singleInteger(sqlite3* db, const char* sql, std::int64_t& value, std::string& error) {
    SqliteStatement query(db, sql);
    if (!query || query.step() != SQLITE_ROW) {
        error = lastError(db);
        return false;
    }
    value = query.isNull(0) ? 0 : query.integer(0);
    return true;
}

// The memory a fold's buckets may take before it merges them into the table
// and starts again: the finest level of a five-year mission (12 types, some
// 130,000 buckets of four columns on average) takes about 40 MB, so a long run
// of records is merged in three parts, which keeps an import's memory within
// its bounds (the fold comes on top of a bulk writer's full page cache, and
// its buckets' storage briefly doubles as it grows).
constexpr std::size_t foldBytes = std::size_t{16} << 20;

}  // namespace

std::optional<std::int64_t> pyramidFoldedUpTo(sqlite3* db, std::string& error) {
    std::int64_t upto = 0;
    if (!singleInteger(db, "SELECT upto FROM pyramid_folded", upto, error)) return std::nullopt;
    return upto;
}

std::optional<std::int64_t> pyramidTail(sqlite3* db, std::string& error) {
    std::int64_t tail = 0;
    if (!singleInteger(db,
                       "SELECT coalesce((SELECT max(id) FROM records), 0) - upto "
                       "FROM pyramid_folded",
                       tail, error)) {
        return std::nullopt;
    }
    return std::max<std::int64_t>(tail, 0);
}

namespace {

// Folds records that come in time order within each type: every level's open
// bucket is finished when the first record past it comes, so each bucket of
// each level is merged into the table once, from a few buckets' memory.
class TimeOrderedFold {
  public:
    TimeOrderedFold(BucketStore& store, const PyramidLimits& limits)
        : store_(store), limits_(limits) {}

    bool add(std::size_t type, double time, const std::array<double, 7>& values,
             std::string& error) {
        if (!hasDate(time)) return true;
        if (type != type_ && !finish(error)) return false;
        type_ = type;
        const std::int64_t bucket = pyramidBucket(0, time);
        Open& finest = open_[0];
        if (finest.used && finest.bucket != bucket && !close(0, error)) return false;
        if (!finest.used) finest = Open{true, bucket, TypeSummary{}};
        addRecord(finest.summary, recordTypeAt(type), time, values, 7, limits_);
        return true;
    }
    // Finishes the open buckets of every level.
    bool finish(std::string& error) {
        for (int level = 0; level < pyramidLevels; ++level) {
            if (!close(level, error)) return false;
        }
        return true;
    }

  private:
    struct Open {
        bool used = false;
        std::int64_t bucket = 0;
        TypeSummary summary{};
    };

    bool close(int level, std::string& error) {
        Open& done = open_[level];
        if (!done.used) return true;
        done.used = false;
        if (!store_.merge(type_, level, done.bucket, done.summary, error)) return false;
        if (level + 1 == pyramidLevels) return true;
        // The next level's bucket of bucket i is i / 4 rounded down, as PyramidBatch has it.
        Open& up = open_[level + 1];
        const std::int64_t bucket = done.bucket >> 2;
        if (up.used && up.bucket != bucket && !close(level + 1, error)) return false;
        if (!up.used) {
            up = Open{true, bucket, done.summary};
        } else {
            mergeInto(up.summary, done.summary);
        }
        return true;
    }

    BucketStore& store_;
    const PyramidLimits& limits_;
    std::size_t type_ = 0;
    std::array<Open, pyramidLevels> open_{};
};

// Calls take(type, time, values, error) for each record of a known type that
// `sql` (type, time, v1..v7 of the records with id > ?1) gives, until one fails.
template <typename Take>
bool eachRecordAfter(sqlite3* db, const char* sql, std::int64_t upto, std::string& error,
                     Take&& take) {
    SqliteStatement records(db, sql);
    if (!records) {
        error = lastError(db);
        return false;
    }
    records.bind(1, upto);
    std::array<double, 7> values{};
    for (;;) {
        const int step = records.step();
        if (step == SQLITE_DONE) return true;
        if (step != SQLITE_ROW) {
            error = lastError(db);
            return false;
        }
        const std::int64_t type = records.integer(0);
        if (type < 0 || type >= static_cast<std::int64_t>(recordTypeCount)) continue;
        readValues(records, 2, values);
        if (!take(static_cast<std::size_t>(type), records.real(1), values, error)) return false;
    }
}

// The fold of the records after `upto` in one scan of the covering index in
// time order: cheaper than by id once those are a good part of the records,
// since each bucket is written once instead of once per run of records.
bool foldInTimeOrder(sqlite3* db, std::int64_t upto, const PyramidLimits& limits,
                     std::string& error) {
    BucketStore store(db);
    if (!store) {
        error = lastError(db);
        return false;
    }
    TimeOrderedFold fold(store, limits);
    return eachRecordAfter(db,
                           "SELECT type, time, v1, v2, v3, v4, v5, v6, v7 FROM records "
                           "INDEXED BY records_values_by_time WHERE id > ?1 ORDER BY type, time",
                           upto, error,
                           [&](std::size_t type, double time, const std::array<double, 7>& values,
                               std::string& why) { return fold.add(type, time, values, why); }) &&
           fold.finish(error);
}

// The fold of the records after `upto` in the order they came, in parts of
// foldBytes of buckets.
bool foldInIdOrder(sqlite3* db, std::int64_t upto, const PyramidLimits& limits,
                   std::string& error) {
    PyramidBatch batch;
    return eachRecordAfter(db,
                           "SELECT type, time, v1, v2, v3, v4, v5, v6, v7 FROM records "
                           "WHERE id > ?1 ORDER BY id",
                           upto, error,
                           [&](std::size_t type, double time, const std::array<double, 7>& values,
                               std::string& why) {
                               batch.add(recordTypeAt(type), time, values, 7, limits);
                               return batch.bytes() < foldBytes || batch.write(db, why);
                           }) &&
           batch.write(db, error);
}

}  // namespace

bool foldPyramid(sqlite3* db, std::string& error) {
    const std::optional<std::int64_t> upto = pyramidFoldedUpTo(db, error);
    if (!upto) return false;
    std::int64_t last = 0;
    if (!singleInteger(db, "SELECT coalesce(max(id), 0) FROM records", last, error)) return false;
    if (last <= *upto) return true;
    const std::optional<PyramidLimits> limits = readPyramidLimits(db, error);
    if (!limits) return false;
    bool hasIndex = false;
    if (!hasRecordValuesIndex(db, hasIndex, error)) return false;
    // Records are numbered in the order they came, so at least half of them
    // wait when the ids after `upto` are at least as many as those before.
    const bool inTimeOrder = hasIndex && last - *upto >= *upto;
    if (!(inTimeOrder ? foldInTimeOrder(db, *upto, *limits, error)
                      : foldInIdOrder(db, *upto, *limits, error))) {
        return false;
    }
    SqliteStatement mark(db, "UPDATE pyramid_folded SET upto = ?1");
    if (!mark || mark.bind(1, last).step() != SQLITE_DONE) {
        error = lastError(db);
        return false;
    }
    return true;
}

std::optional<PyramidLimits> readPyramidLimits(sqlite3* db, std::string& error) {
    SqliteStatement read(
        db, "SELECT field, red_low, yellow_low, yellow_high, red_high FROM pyramid_limits");
    if (!read) {
        error = lastError(db);
        return std::nullopt;
    }
    PyramidLimits limits;
    for (;;) {
        const int step = read.step();
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) {
            error = lastError(db);
            return std::nullopt;
        }
        const std::int64_t field = read.integer(0);
        if (field < 0 || field >= fieldCount) continue;
        FieldLimits l;
        std::optional<double>* bounds[] = {&l.redLow, &l.yellowLow, &l.yellowHigh, &l.redHigh};
        for (int i = 0; i < 4; ++i) {
            if (!read.isNull(i + 1)) *bounds[i] = read.real(i + 1);
        }
        limits[static_cast<std::size_t>(field)] = l;
    }
    return limits;
}

bool sameLimits(const PyramidLimits& a, const PyramidLimits& b) {
    // Only the bands make a sample out; "after" does not.
    for (int f = 0; f < fieldCount; ++f) {
        const auto& x = a[f];
        const auto& y = b[f];
        if (x.has_value() != y.has_value()) return false;
        if (x && (x->redLow != y->redLow || x->yellowLow != y->yellowLow ||
                  x->yellowHigh != y->yellowHigh || x->redHigh != y->redHigh)) {
            return false;
        }
    }
    return true;
}

bool rebuildPyramid(sqlite3* db, const PyramidLimits& limits, std::string& error) {
    if (!execute(db, "DELETE FROM pyramid; DELETE FROM pyramid_limits;", error)) return false;
    SqliteStatement insert(db,
                           "INSERT INTO pyramid_limits(field, red_low, yellow_low, yellow_high, "
                           "red_high) VALUES(?1, ?2, ?3, ?4, ?5)");
    if (!insert) {
        error = lastError(db);
        return false;
    }
    for (int f = 0; f < fieldCount; ++f) {
        if (!limits[f]) continue;
        const FieldLimits& l = *limits[f];
        insert.reset().bind(1, std::int64_t{f});
        const std::optional<double> bounds[] = {l.redLow, l.yellowLow, l.yellowHigh, l.redHigh};
        for (int i = 0; i < 4; ++i) {
            if (bounds[i]) {
                insert.bind(i + 2, *bounds[i]);
            } else {
                insert.bindNull(i + 2);
            }
        }
        if (insert.step() != SQLITE_DONE) {
            error = lastError(db);
            return false;
        }
    }
    return execute(db, "UPDATE pyramid_folded SET upto = 0", error) && foldPyramid(db, error);
}

std::vector<double> bucketEdges(double from, double to, int n) {
    std::vector<double> edges(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        edges[i] = i == n ? to : from + (to - from) * static_cast<double>(i) / n;
    }
    return edges;
}

namespace {

// Sums one type's samples in each asked bucket: level by level from the
// coarsest useful one, each level's buckets fetched in one statement, the parts
// of an asked bucket that cover no whole bucket of a level passed to the level
// below when that level's bucket there holds anything, and at the end the
// records inside the finest buckets at the edges.
class TypeReader {
  public:
    // Reads what the pyramid holds: the records up to `upto`.
    // Of the records, only `columns` (1..7) are read; the answer's other
    // columns hold what the pyramid holds and are not to be used.
    TypeReader(sqlite3* db, RecordType type, int top, std::int64_t upto,
               const PyramidLimits& limits, std::vector<int> columns)
        : db_(db),
          upto_(upto),
          type_(static_cast<std::int64_t>(indexOf(type))),
          recordType_(type),
          top_(top),
          limits_(limits),
          columns_(std::move(columns)) {}

    // `bounds` are the n + 1 edges; the result is one summary per asked bucket.
    std::optional<std::vector<TypeSummary>> read(const std::vector<double>& bounds,
                                                 std::string& error) {
        const std::size_t n = bounds.size() - 1;
        std::vector<TypeSummary> sums(n);
        std::string rawSql = "SELECT time";
        for (const int c : columns_) rawSql += ", v" + std::to_string(c);
        rawSql +=
            " FROM records INDEXED BY records_values_by_time WHERE type = ?1 AND "
            "time >= ?2 AND time < ?3 AND id <= ?4";
        raw_ = prepareRecordsRead(db_, rawSql.c_str());
        range_ = SqliteStatement(db_,
                                 "SELECT bucket, data FROM pyramid WHERE type = ?1 AND level = ?2 "
                                 "AND bucket >= ?3 AND bucket <= ?4");
        if (!raw_ || !range_) {
            error = lastError(db_);
            return std::nullopt;
        }
        std::vector<Piece> pieces(n);
        for (std::size_t i = 0; i < n; ++i) pieces[i] = Piece{bounds[i], bounds[i + 1], i};

        std::vector<Piece> next;
        std::vector<std::int64_t> wanted;
        Buckets buckets;
        for (int level = top_; level >= 0 && !pieces.empty(); --level) {
            const double width = pyramidWidth(level);
            buckets.clear();
            if (level == top_) {
                // The chosen level over the whole range, in one scan.
                if (!scan(level, pyramidBucket(level, bounds.front()),
                          pyramidBucket(level, bounds.back()), buckets, error)) {
                    return std::nullopt;
                }
            } else {
                wanted.clear();
                for (const Piece& p : pieces) {
                    const Split s = split(level, p);
                    if (s.first > s.end) {
                        wanted.push_back(s.end);
                        continue;
                    }
                    for (std::int64_t i = s.first - 1; i <= s.end; ++i) wanted.push_back(i);
                }
                if (!fetch(level, wanted, buckets, error)) return std::nullopt;
            }
            next.clear();
            // The part [a, b) of bucket i: counted whole when all its samples lie
            // in it (samples come in passes, so an edge between passes cuts a
            // bucket without cutting its samples), else read one level down.
            const auto part = [&](std::int64_t i, double a, double b, std::size_t target) {
                const TypeSummary* bucket = find(buckets, i);
                if (bucket == nullptr) return;
                if (samplesWithin(*bucket, a, b)) {
                    mergeInto(sums[target], *bucket);
                } else {
                    next.push_back(Piece{a, b, target});
                }
            };
            for (const Piece& p : pieces) {
                const Split s = split(level, p);
                if (s.first > s.end) {  // inside one bucket
                    part(s.end, p.a, p.b, p.target);
                    continue;
                }
                const double left = static_cast<double>(s.first) * width;
                const double right = static_cast<double>(s.end) * width;
                if (p.a < left) part(s.first - 1, p.a, left, p.target);
                for (std::int64_t i = s.first; i < s.end; ++i) {
                    if (const TypeSummary* bucket = find(buckets, i)) {
                        mergeInto(sums[p.target], *bucket);
                    }
                }
                if (right < p.b) part(s.end, right, p.b, p.target);
            }
            pieces.swap(next);
        }
        if (!raw(pieces, sums, error)) return std::nullopt;
        return sums;
    }

  private:
    struct Piece {
        double a, b;
        std::size_t target;
    };
    // Whole buckets [first, end) of the level inside [a, b); first > end when
    // [a, b) lies inside bucket `end`.
    struct Split {
        std::int64_t first, end;
    };
    static Split split(int level, const Piece& p) {
        std::int64_t first = pyramidBucket(level, p.a);
        if (static_cast<double>(first) * pyramidWidth(level) < p.a) ++first;
        return Split{first, pyramidBucket(level, p.b)};
    }

    // A level's buckets read, by bucket number.
    using Buckets = std::vector<std::pair<std::int64_t, TypeSummary>>;

    static const TypeSummary* find(const Buckets& buckets, std::int64_t i) {
        const auto it = std::lower_bound(buckets.begin(), buckets.end(), i,
                                         [](const std::pair<std::int64_t, TypeSummary>& b,
                                            std::int64_t n) { return b.first < n; });
        return it != buckets.end() && it->first == i ? &it->second : nullptr;
    }

    bool collect(SqliteStatement& statement, Buckets& into, std::string& error) {
        bool ordered = true;
        for (;;) {
            const int step = statement.step();
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) {
                error = lastError(db_);
                return false;
            }
            const std::int64_t bucket = statement.integer(0);
            ordered = ordered && (into.empty() || into.back().first < bucket);
            into.emplace_back(bucket, decode(statement.blob(1)));
        }
        statement.reset();
        if (!ordered) {
            std::sort(into.begin(), into.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
        }
        return true;
    }

    // The level's buckets [first, last] that hold anything, added to `into`.
    bool scan(int level, std::int64_t first, std::int64_t last, Buckets& into, std::string& error) {
        range_.reset().bind(1, type_).bind(2, std::int64_t{level}).bind(3, first).bind(4, last);
        return collect(range_, into, error);
    }

    // The level's buckets among `wanted`: one scan for each run of neighbours
    // (an edge wants the children of the bucket it cuts), which costs less
    // than looking each one up.
    bool fetch(int level, std::vector<std::int64_t>& wanted, Buckets& into, std::string& error) {
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        for (std::size_t k = 0; k < wanted.size();) {
            std::size_t last = k;
            while (last + 1 < wanted.size() && wanted[last + 1] == wanted[last] + 1) ++last;
            if (!scan(level, wanted[k], wanted[last], into, error)) return false;
            k = last + 1;
        }
        return true;
    }

    // The records of the pieces left, which come in time order; pieces that
    // touch are read in one scan.
    bool raw(const std::vector<Piece>& pieces, std::vector<TypeSummary>& sums, std::string& error) {
        std::array<double, 7> values;
        values.fill(std::numeric_limits<double>::quiet_NaN());
        for (std::size_t k = 0; k < pieces.size();) {
            std::size_t last = k;
            while (last + 1 < pieces.size() && pieces[last + 1].a == pieces[last].b) ++last;
            raw_.reset().bind(1, type_).bind(2, pieces[k].a).bind(3, pieces[last].b).bind(4, upto_);
            std::size_t piece = k;
            for (;;) {
                const int step = raw_.step();
                if (step == SQLITE_DONE) break;
                if (step != SQLITE_ROW) {
                    error = lastError(db_);
                    return false;
                }
                const double time = raw_.real(0);
                while (time >= pieces[piece].b) ++piece;
                for (std::size_t k = 0; k < columns_.size(); ++k) {
                    const int at = static_cast<int>(k) + 1;
                    values[columns_[k] - 1] =
                        raw_.isNull(at) ? std::numeric_limits<double>::quiet_NaN() : raw_.real(at);
                }
                addRecord(sums[pieces[piece].target], recordType_, time, values, 7, limits_);
            }
            raw_.reset();
            k = last + 1;
        }
        return true;
    }

    sqlite3* db_;
    std::int64_t upto_;
    std::int64_t type_;
    RecordType recordType_;
    int top_;
    const PyramidLimits& limits_;
    std::vector<int> columns_;
    SqliteStatement raw_, range_;
};

}  // namespace

std::optional<BucketRead> readBuckets(sqlite3* db, const std::vector<int>& fields, double from,
                                      double to, int n, bool includeEnd, std::string& error) {
    const std::optional<PyramidLimits> limits = readPyramidLimits(db, error);
    if (!limits) return std::nullopt;
    BucketRead read;
    read.edges = bucketEdges(from, to, n);
    read.buckets.assign(static_cast<std::size_t>(n), std::vector<FieldBucket>(fields.size()));
    if (n <= 0) return read;
    // The coarsest level whose buckets are narrower than an asked bucket.
    const double asked = (to - from) / n;
    for (int level = pyramidLevels - 1; level >= 0; --level) {
        if (pyramidWidth(level) < asked) {
            read.level = level;
            break;
        }
    }
    // Only dated times are in the archive's reads; the end is included by
    // reading up to the next number after it.
    const auto clamp = [](double t) {
        return std::clamp(t, earliestDatedSeconds, endOfDatedSeconds);
    };
    std::vector<double> bounds = read.edges;
    if (includeEnd) bounds.back() = std::nextafter(to, std::numeric_limits<double>::infinity());
    for (double& b : bounds) b = clamp(b);

    std::array<std::vector<std::size_t>, recordTypeCount> asking;  // field positions per type
    for (std::size_t k = 0; k < fields.size(); ++k) {
        asking[indexOf(FieldCatalogue::descriptor(fields[k]).recordType)].push_back(k);
    }
    const std::optional<std::int64_t> upto = pyramidFoldedUpTo(db, error);
    if (!upto) return std::nullopt;
    std::array<std::vector<TypeSummary>, recordTypeCount> sums;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        if (asking[t].empty()) continue;
        std::vector<int> columns;
        for (const std::size_t k : asking[t])
            columns.push_back(FieldCatalogue::descriptor(fields[k]).column);
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        TypeReader reader(db, recordTypeAt(t), read.level, *upto, *limits, std::move(columns));
        std::optional<std::vector<TypeSummary>> typeSums = reader.read(bounds, error);
        if (!typeSums) return std::nullopt;
        sums[t] = std::move(*typeSums);
    }
    // The records the pyramid does not hold yet, in one scan of the newest records.
    SqliteStatement tail(db,
                         "SELECT type, time, v1, v2, v3, v4, v5, v6, v7 FROM records "
                         "WHERE id > ?1 AND time >= ?2 AND time < ?3");
    if (!tail) {
        error = lastError(db);
        return std::nullopt;
    }
    tail.bind(1, *upto).bind(2, bounds.front()).bind(3, bounds.back());
    std::array<double, 7> values{};
    for (;;) {
        const int step = tail.step();
        if (step == SQLITE_DONE) break;
        if (step != SQLITE_ROW) {
            error = lastError(db);
            return std::nullopt;
        }
        const std::int64_t t = tail.integer(0);
        if (t < 0 || t >= static_cast<std::int64_t>(recordTypeCount) || sums[t].empty()) continue;
        const double time = tail.real(1);
        const auto bucket = static_cast<std::size_t>(
            std::upper_bound(bounds.begin(), bounds.end(), time) - bounds.begin() - 1);
        if (bucket >= sums[t].size()) continue;
        readValues(tail, 2, values);
        addRecord(sums[t][bucket], recordTypeAt(static_cast<std::size_t>(t)), time, values, 7,
                  *limits);
    }
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        for (int i = 0; i < n && !sums[t].empty(); ++i) {
            const TypeSummary& summary = sums[t][i];
            for (const std::size_t k : asking[t]) {
                const ColumnSummary& c = summary[FieldCatalogue::descriptor(fields[k]).column - 1];
                FieldBucket& out = read.buckets[i][k];
                out.count = c.count;
                out.outOfLimits = c.outOfLimits;
                out.redOutOfLimits = c.redOutOfLimits;
                out.min = c.min;
                out.max = c.max;
                out.sum = c.sum;
            }
        }
    }
    return read;
}

}  // namespace quernavil
