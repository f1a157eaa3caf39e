// What the analysis window shows of the mission archive, held in memory: one
// level of the summary pyramid for the whole mission, and the records of the
// range in view once it is narrow enough. From these it makes each field's
// columns, one per pixel, on every zoom or pan without asking the archive.
// Standard C++: the window draws what it answers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive_pyramid.h"
#include "field_catalogue.h"
#include "field_limits.h"
#include "store_timeline.h"
#include "telemetry_store.h"

namespace quernavil {

using LimitsByField = std::array<std::optional<FieldLimits>, fieldCount>;

// The samples of one field that fall in one pixel column.
struct EnvelopeColumn {
    // The time span the samples were summed over: the pyramid buckets' edges
    // when the column comes from buckets, the column's own edges from records.
    double from = 0, to = 0;
    std::uint64_t count = 0;
    std::uint64_t outOfLimits = 0;
    double min = 0, max = 0, sum = 0;
    LimitState mark = LimitState::Normal;
    bool fromRecords = false;

    double mean() const { return count > 0 ? sum / static_cast<double>(count) : 0; }
};

using ColumnsByField = std::array<std::vector<EnvelopeColumn>, fieldCount>;

// The mark a summary of samples gets on the time axis. With the window's limits
// for the field it is exact from the minimum and the maximum alone (a bucket
// holds a sample beyond a limit exactly when its minimum or its maximum is
// beyond it); without them the archive's own counts of samples out of its
// limits decide: red when one is beyond a red limit, else yellow.
LimitState summaryMark(const std::optional<FieldLimits>& windowLimits, double min, double max,
                       std::uint64_t count, std::uint64_t archiveOutOfLimits,
                       std::uint64_t archiveRedOutOfLimits);

// One pyramid level's buckets of the whole mission for the fields read so far.
class BucketOverview {
  public:
    // Takes `read` (equal buckets, as readBuckets answers) for `fields`, in its
    // field order; buckets of another width or origin than those held replace them.
    void take(const BucketRead& read, const std::vector<int>& fields);
    bool has(int field) const { return !fields_[static_cast<std::size_t>(field)].empty(); }
    bool empty() const { return bucketCount_ == 0; }
    double bucketWidth() const { return width_; }
    double origin() const { return origin_; }
    std::size_t bucketCount() const { return bucketCount_; }

    // Each field's samples over [from, to), in `pixels` equal columns, into
    // out[field]: every bucket goes into each column it overlaps, so an
    // out-of-limit sample marks the column it lies in at any zoom.
    void columns(const std::vector<int>& fields, double from, double to, int pixels,
                 const LimitsByField& limits, ColumnsByField& out) const;
    // The field's samples in the buckets overlapping [from, to).
    std::uint64_t samplesAround(int field, double from, double to) const;
    // Bytes held, for the window's memory figure.
    std::size_t bytes() const;

  private:
    struct Summary {
        std::uint32_t count = 0;
        std::uint32_t outOfLimits = 0;
        std::uint32_t redOutOfLimits = 0;
        double min = 0, max = 0, sum = 0;
    };
    std::pair<std::size_t, std::size_t> bucketsOverlapping(double from, double to) const;

    double origin_ = 0, width_ = 0;
    std::size_t bucketCount_ = 0;
    std::array<std::vector<Summary>, fieldCount> fields_;
};

// The records of a time range of some record types, in a store the pass list,
// the readout and the CSV export read as they read the session's.
struct RecordWindow {
    double from = 0, to = 0;  // [from, to)
    std::array<bool, recordTypeCount> types{};
    TelemetryStore store{TelemetrySeries::unlimitedRows};
    StoreTimeline timeline;

    bool covers(RecordType type, double a, double b) const {
        return types[indexOf(type)] && a >= from && b <= to;
    }
};

// Each field's columns from records into out[field]: exact counts, out-of-limit
// counts with `limits`. The fields of one record type share one pass over its rows.
void recordColumns(const RecordWindow& records, const std::vector<int>& fields, double from,
                   double to, int pixels, const LimitsByField& limits, ColumnsByField& out);

// The whole picture: the overview, the records of the range in view when read,
// the span of the mission and the limits the archive counted with.
struct ArchivePicture {
    BucketOverview overview;
    std::shared_ptr<const RecordWindow> records;
    std::optional<double> firstTime, lastTime;
    LimitsByField archiveLimits{};

    // Each field's columns into out[field]: from the records where they cover
    // the range for the field, otherwise from the buckets.
    void columns(const std::vector<int>& fields, double from, double to, int pixels,
                 const LimitsByField& windowLimits, ColumnsByField& out) const;
    // The records cover [from, to) for the field's type.
    bool recordsCover(int field, double from, double to) const;
    // The limits a field's out-of-limit samples are counted with in the window:
    // its own when it has some for the field, otherwise the archive's.
    static std::optional<FieldLimits> limitsFor(int field, const LimitsByField& windowLimits,
                                                const LimitsByField& archiveLimits);
};

// The columns of `fields` as CSV, in the form of `query --buckets`:
// "bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits", rows by
// column, then by field; a column's start and end are the span its samples
// were summed over; an empty column has count 0 and empty span and values.
std::string columnsCsvText(const std::vector<int>& fields,
                           const std::vector<const std::vector<EnvelopeColumn>*>& columns);

}  // namespace quernavil
