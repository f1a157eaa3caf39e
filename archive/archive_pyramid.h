// The summary pyramid: for each record type, levels of time buckets, each
// bucket holding per column the count, minimum, maximum, sum, first and last
// value of its samples and how many of them were outside the limits in force.
// A read of a time range cut into N equal buckets takes whole pyramid buckets
// where they fit inside an asked bucket and reads the records themselves only
// within the finest pyramid bucket at each edge, so its cost follows the asked
// buckets, not the records; its answer is the same as reading every record.
#pragma once

#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "field_limits.h"
#include "record_type.h"

namespace quernavil {

// Bucket widths: four hours times 4^level, from four hours (level 0) to about
// 30 years (level 8). A bucket of the finest level holds what a record type
// brings in four hours (a few passes), so that level is smaller than the
// records, and an hour-wide level measured to cost the import 3.8 times its
// processor time; a factor of 4 keeps the buckets read for one asked bucket few
// (the chosen level's are between a quarter and all of its width) and an append
// touches nine buckets of its type.
inline constexpr int pyramidLevels = 9;
inline constexpr double pyramidBaseSeconds = 4 * 3600;
double pyramidWidth(int level);
// The bucket of `level` holding time t: bucket i covers [i * width, (i + 1) * width).
std::int64_t pyramidBucket(int level, double t);

using PyramidLimits = std::array<std::optional<FieldLimits>, fieldCount>;

// One column's samples in a bucket: the finite values only.
struct ColumnSummary {
    std::uint32_t count = 0;
    std::uint32_t outOfLimits = 0;
    double min = 0, max = 0, sum = 0;
    double firstTime = 0, first = 0, lastTime = 0, last = 0;

    void add(double time, double value, bool out);
    void merge(const ColumnSummary& other);
};
using TypeSummary = std::array<ColumnSummary, 7>;

// Sample `value` counts as out of `limits` (beyond a yellow or a red limit).
bool outOfLimits(const std::optional<FieldLimits>& limits, double value);

// The catalogue field of a type's column, or -1 when the catalogue has none.
int fieldOf(RecordType type, int column);

// The buckets an open batch of records touches, written in the batch's transaction.
class PyramidBatch {
  public:
    void add(RecordType type, double time, const std::array<double, 7>& values, int valueCount,
             const PyramidLimits& limits);
    // Merges every touched bucket into the archive's; false with `error` set on a failure.
    bool write(sqlite3* db, std::string& error);
    void clear() { buckets_.clear(); }

  private:
    struct Key {
        int type, level;
        std::int64_t bucket;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::int64_t>()(k.bucket * 131 + k.level * 17 + k.type);
        }
    };
    std::unordered_map<Key, TypeSummary, KeyHash> buckets_;
};

// The limits the archive's out-of-limit counts were made with (none per field
// when the archive was never given limits).
std::optional<PyramidLimits> readPyramidLimits(sqlite3* db, std::string& error);
bool sameLimits(const PyramidLimits& a, const PyramidLimits& b);
// Stores `limits` and builds the whole pyramid anew from the records; inside the
// caller's transaction.
bool rebuildPyramid(sqlite3* db, const PyramidLimits& limits, std::string& error);

// One asked bucket of one field.
struct FieldBucket {
    std::uint64_t count = 0;
    std::uint64_t outOfLimits = 0;
    double min = 0, max = 0, sum = 0;
    double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0; }
};

// What readBuckets answers: per asked bucket, per field asked, in that order.
struct BucketRead {
    std::vector<double> edges;  // n + 1 edges; bucket i is [edges[i], edges[i + 1])
    std::vector<std::vector<FieldBucket>> buckets;  // [bucket][field]
    int level = -1;  // the pyramid level read; -1 when the records were read directly
};

// The edges of n equal buckets over [from, to).
std::vector<double> bucketEdges(double from, double to, int n);

// Reads `fields` (catalogue indices) over [from, to) cut into n equal buckets;
// with `includeEnd` the last bucket holds samples at `to` too. Runs inside the
// caller's read transaction when one is open. A plot asks for one bucket per
// pixel column and draws each field's min-max envelope with the mean inside,
// marking every bucket whose outOfLimits is above 0; once the buckets hold few
// samples (level -1: the range was read from the records, or a small count per
// bucket) it reads the samples themselves with Archive::readField and draws the line.
std::optional<BucketRead> readBuckets(sqlite3* db, const std::vector<int>& fields, double from,
                                      double to, int n, bool includeEnd, std::string& error);

}  // namespace quernavil
