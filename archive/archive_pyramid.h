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

// One column's samples in a bucket: the finite values only. outOfLimits counts
// the samples beyond a yellow or a red limit, redOutOfLimits those beyond a red one.
struct ColumnSummary {
    std::uint32_t count = 0;
    std::uint32_t outOfLimits = 0;
    std::uint32_t redOutOfLimits = 0;
    std::uint32_t unused = 0;
    double min = 0, max = 0, sum = 0;
    double firstTime = 0, first = 0, lastTime = 0, last = 0;

    void add(double time, double value, LimitState state);
    void merge(const ColumnSummary& other);
};
using TypeSummary = std::array<ColumnSummary, 7>;

// Sample `value` counts as out of `limits` (beyond a yellow or a red limit).
bool outOfLimits(const std::optional<FieldLimits>& limits, double value);
// Where `value` lies against `limits`; Normal without limits.
LimitState sampleState(const std::optional<FieldLimits>& limits, double value);

// The catalogue field of a type's column, or -1 when the catalogue has none.
int fieldOf(RecordType type, int column);

// The buckets a run of records touches, kept in memory until write() merges
// them into the archive's. Only the finest level is summed record by record;
// the coarser levels are summed from it when written, so a record costs one
// bucket's update, and a bucket holds the columns its type uses.
class PyramidBatch {
  public:
    void add(RecordType type, double time, const std::array<double, 7>& values, int valueCount,
             const PyramidLimits& limits);
    // Merges every touched bucket of every level into the archive's; false with
    // `error` set on a failure. The batch is empty afterwards. The connection
    // must know the pyramid's functions.
    bool write(sqlite3* db, std::string& error);
    // About the memory held.
    std::size_t bytes() const;
    void clear();

  private:
    // Per type, the finest level's buckets: bucket -> its first column in columns_.
    std::array<std::unordered_map<std::int64_t, std::uint32_t>, recordTypeCount> buckets_;
    std::vector<ColumnSummary> columns_;
};

// Makes the pyramid's SQL functions known to a connection (Archive::open does),
// before any statement of it runs.
bool addPyramidFunctions(sqlite3* db, std::string& error);

// The pyramid holds the records up to an id (records are numbered in the order
// they came); the records after it, which writers added since the pyramid was
// last brought up to date, are read from the records by every read of the
// pyramid, so that its answers are exact at any moment. A writer folds them in
// now and then, in one pass over them, instead of rewriting the buckets a batch
// touches with every batch (the stations' files each span the whole mission, so
// every batch touches buckets all over it).
std::optional<std::int64_t> pyramidFoldedUpTo(sqlite3* db, std::string& error);
// How many records the pyramid does not hold yet.
std::optional<std::int64_t> pyramidTail(sqlite3* db, std::string& error);
// Folds the records the pyramid does not hold yet into it, with the limits
// stored; inside the caller's write transaction.
bool foldPyramid(sqlite3* db, std::string& error);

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
    std::uint64_t outOfLimits = 0;     // beyond a yellow or a red limit
    std::uint64_t redOutOfLimits = 0;  // of those, beyond a red limit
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
