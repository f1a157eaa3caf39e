#include "archive_pyramid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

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
static_assert(sizeof(ColumnSummary) == 64);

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
        summary[c].add(time, value, field >= 0 && outOfLimits(limits[field], value));
    }
}

void mergeInto(TypeSummary& into, const TypeSummary& from) {
    for (std::size_t c = 0; c < into.size(); ++c) into[c].merge(from[c]);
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

void ColumnSummary::add(double time, double value, bool out) {
    ColumnSummary one;
    one.count = 1;
    one.outOfLimits = out ? 1 : 0;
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
    return limits && limitState(*limits, value) != LimitState::Normal;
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
    TypeSummary one{};
    addRecord(one, type, time, values, valueCount, limits);
    const int t = static_cast<int>(indexOf(type));
    for (int level = 0; level < pyramidLevels; ++level) {
        mergeInto(buckets_[Key{t, level, pyramidBucket(level, time)}], one);
    }
}

bool PyramidBatch::write(sqlite3* db, std::string& error) {
    if (buckets_.empty()) return true;
    SqliteStatement find(db,
                         "SELECT data FROM pyramid WHERE type = ?1 AND level = ?2 AND bucket = ?3");
    SqliteStatement store(db,
                          "INSERT OR REPLACE INTO pyramid(type, level, bucket, data) "
                          "VALUES(?1, ?2, ?3, ?4)");
    if (!find || !store) {
        error = lastError(db);
        return false;
    }
    // In key order, so that neighbouring buckets are merged on the same pages.
    std::vector<const std::pair<const Key, TypeSummary>*> order;
    order.reserve(buckets_.size());
    for (const auto& entry : buckets_) order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return std::tie(a->first.type, a->first.level, a->first.bucket) <
               std::tie(b->first.type, b->first.level, b->first.bucket);
    });
    std::string bytes;
    for (const auto* entry : order) {
        const Key& key = entry->first;
        TypeSummary summary = entry->second;
        find.reset()
            .bind(1, std::int64_t{key.type})
            .bind(2, std::int64_t{key.level})
            .bind(3, key.bucket);
        const int step = find.step();
        if (step == SQLITE_ROW) {
            TypeSummary stored = decode(find.blob(0));
            mergeInto(stored, summary);
            summary = stored;
        } else if (step != SQLITE_DONE) {
            error = lastError(db);
            return false;
        }
        find.reset();
        bytes = encode(summary, columnsUsed(recordTypeAt(static_cast<std::size_t>(key.type))));
        store.reset()
            .bind(1, std::int64_t{key.type})
            .bind(2, std::int64_t{key.level})
            .bind(3, key.bucket)
            .bindBlob(4, bytes);
        if (store.step() != SQLITE_DONE) {
            error = lastError(db);
            return false;
        }
    }
    buckets_.clear();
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
    SqliteStatement records(db,
                            "SELECT time, v1, v2, v3, v4, v5, v6, v7 FROM records "
                            "WHERE type = ?1 AND time >= ?2 AND time < ?3");
    if (!insert || !records) {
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
    // One type at a time, so that the memory held is one type's buckets.
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const RecordType type = recordTypeAt(t);
        PyramidBatch batch;
        records.reset()
            .bind(1, static_cast<std::int64_t>(t))
            .bind(2, earliestDatedSeconds)
            .bind(3, endOfDatedSeconds);
        std::array<double, 7> values{};
        for (;;) {
            const int step = records.step();
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) {
                error = lastError(db);
                return false;
            }
            // A missing value (or a NaN, which SQLite keeps as NULL) is no sample.
            for (int c = 0; c < 7; ++c) {
                values[c] = records.isNull(c + 1) ? std::numeric_limits<double>::quiet_NaN()
                                                  : records.real(c + 1);
            }
            const int count = 7;
            batch.add(type, records.real(0), values, count, limits);
        }
        records.reset();
        if (!batch.write(db, error)) return false;
    }
    return true;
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
    TypeReader(sqlite3* db, RecordType type, int top, const PyramidLimits& limits)
        : db_(db),
          type_(static_cast<std::int64_t>(indexOf(type))),
          recordType_(type),
          top_(top),
          limits_(limits) {}

    // `bounds` are the n + 1 edges; the result is one summary per asked bucket.
    std::optional<std::vector<TypeSummary>> read(const std::vector<double>& bounds,
                                                 std::string& error) {
        const std::size_t n = bounds.size() - 1;
        std::vector<TypeSummary> sums(n);
        raw_ = SqliteStatement(db_,
                               "SELECT time, v1, v2, v3, v4, v5, v6, v7 FROM records "
                               "INDEXED BY records_by_time WHERE type = ?1 AND time >= ?2 "
                               "AND time < ?3");
        fetch_ = SqliteStatement(db_,
                                 "SELECT bucket, data FROM pyramid WHERE type = ?1 AND level = ?2 "
                                 "AND bucket IN (SELECT value FROM json_each(?3))");
        SqliteStatement range(db_,
                              "SELECT bucket, data FROM pyramid WHERE type = ?1 AND level = ?2 "
                              "AND bucket >= ?3 AND bucket <= ?4");
        if (!raw_ || !fetch_ || !range) {
            error = lastError(db_);
            return std::nullopt;
        }
        std::vector<Piece> pieces(n);
        for (std::size_t i = 0; i < n; ++i) pieces[i] = Piece{bounds[i], bounds[i + 1], i};

        std::vector<Piece> next;
        std::vector<std::int64_t> wanted;
        std::unordered_map<std::int64_t, TypeSummary> buckets;
        for (int level = top_; level >= 0 && !pieces.empty(); --level) {
            const double width = pyramidWidth(level);
            buckets.clear();
            if (level == top_) {
                // The chosen level over the whole range, in one scan.
                range.reset()
                    .bind(1, type_)
                    .bind(2, std::int64_t{level})
                    .bind(3, pyramidBucket(level, bounds.front()))
                    .bind(4, pyramidBucket(level, bounds.back()));
                if (!collect(range, buckets, error)) return std::nullopt;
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
            const auto holds = [&buckets](std::int64_t i) { return buckets.count(i) != 0; };
            for (const Piece& p : pieces) {
                const Split s = split(level, p);
                if (s.first > s.end) {  // inside one bucket
                    if (holds(s.end)) next.push_back(p);
                    continue;
                }
                const double left = static_cast<double>(s.first) * width;
                const double right = static_cast<double>(s.end) * width;
                if (p.a < left && holds(s.first - 1)) next.push_back(Piece{p.a, left, p.target});
                for (std::int64_t i = s.first; i < s.end; ++i) {
                    if (const auto it = buckets.find(i); it != buckets.end()) {
                        mergeInto(sums[p.target], it->second);
                    }
                }
                if (right < p.b && holds(s.end)) next.push_back(Piece{right, p.b, p.target});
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

    bool collect(SqliteStatement& statement, std::unordered_map<std::int64_t, TypeSummary>& into,
                 std::string& error) {
        for (;;) {
            const int step = statement.step();
            if (step == SQLITE_DONE) break;
            if (step != SQLITE_ROW) {
                error = lastError(db_);
                return false;
            }
            into.emplace(statement.integer(0), decode(statement.blob(1)));
        }
        statement.reset();
        return true;
    }

    // The level's buckets among `wanted`, in one statement (the list as JSON integers).
    bool fetch(int level, std::vector<std::int64_t>& wanted,
               std::unordered_map<std::int64_t, TypeSummary>& into, std::string& error) {
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        if (wanted.empty()) return true;
        list_.assign(1, '[');
        char digits[24];
        for (const std::int64_t i : wanted) {
            const auto [end, problem] = std::to_chars(digits, digits + sizeof digits, i);
            list_.append(digits, end);
            list_.push_back(',');
        }
        list_.back() = ']';
        fetch_.reset().bind(1, type_).bind(2, std::int64_t{level}).bindText(3, list_);
        return collect(fetch_, into, error);
    }

    // The records of the pieces left, which come in time order; pieces that
    // touch are read in one scan.
    bool raw(const std::vector<Piece>& pieces, std::vector<TypeSummary>& sums, std::string& error) {
        std::array<double, 7> values{};
        for (std::size_t k = 0; k < pieces.size();) {
            std::size_t last = k;
            while (last + 1 < pieces.size() && pieces[last + 1].a == pieces[last].b) ++last;
            raw_.reset().bind(1, type_).bind(2, pieces[k].a).bind(3, pieces[last].b);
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
                for (int c = 0; c < 7; ++c) {
                    values[c] = raw_.isNull(c + 1) ? std::numeric_limits<double>::quiet_NaN()
                                                   : raw_.real(c + 1);
                }
                addRecord(sums[pieces[piece].target], recordType_, time, values, 7, limits_);
            }
            raw_.reset();
            k = last + 1;
        }
        return true;
    }

    sqlite3* db_;
    std::int64_t type_;
    RecordType recordType_;
    int top_;
    const PyramidLimits& limits_;
    SqliteStatement raw_, fetch_;
    std::string list_;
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
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        if (asking[t].empty()) continue;
        TypeReader reader(db, recordTypeAt(t), read.level, *limits);
        const std::optional<std::vector<TypeSummary>> sums = reader.read(bounds, error);
        if (!sums) return std::nullopt;
        for (int i = 0; i < n; ++i) {
            const TypeSummary& summary = (*sums)[i];
            for (const std::size_t k : asking[t]) {
                const ColumnSummary& c = summary[FieldCatalogue::descriptor(fields[k]).column - 1];
                FieldBucket& out = read.buckets[i][k];
                out.count = c.count;
                out.outOfLimits = c.outOfLimits;
                out.min = c.min;
                out.max = c.max;
                out.sum = c.sum;
            }
        }
    }
    return read;
}

}  // namespace quernavil
