/*
 * Builds the per-pixel envelope columns that the archive plot draws, from two sources: a
 * BucketOverview of per-field bucket summaries over the whole mission, and a RecordWindow of raw
 * records over a narrower range. ArchivePicture::columns reads each field from the records when
 * they cover the range shown, and from the buckets otherwise, so one picture can mix the two.
 * Limit marks use the window's own limits where it has them. Without those, bucket columns fall
 * back on the out-of-limits counts stored in the buckets, and record columns on the archive's
 * limits. columnsCsvText turns finished columns into CSV text, with one line for each column and
 * field.
 */
#include "archive_picture.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "archive_time.h"

namespace quernavil {

LimitState summaryMark(const std::optional<FieldLimits>& windowLimits, double min, double max,
                       std::uint64_t count, std::uint64_t archiveOutOfLimits,
                       std::uint64_t archiveRedOutOfLimits) {
    // A bucket with no samples is marked Normal, whatever its counts.
    if (count == 0) return LimitState::Normal;
    // With window limits the bucket takes the greater state of its min and its max, and the
    // archive's counts are ignored; without them any red count gives Red and any other
    // out-of-limits count Yellow.
    if (windowLimits)
        return std::max(limitState(*windowLimits, min), limitState(*windowLimits, max));
    if (archiveRedOutOfLimits > 0) return LimitState::Red;
    return archiveOutOfLimits > 0 ? LimitState::Yellow : LimitState::Normal;
}

void BucketOverview::take(const BucketRead& read, const std::vector<int>& fields) {
    // Fewer than two edges means no bucket, and the overview is left as it was.
    if (read.edges.size() < 2) return;
    const std::size_t n = read.edges.size() - 1;
    const double origin = read.edges.front();
    const double width = (read.edges.back() - read.edges.front()) / static_cast<double>(n);
    // A read on another grid (bucket count, origin or width) clears every field, including fields
    // not in this read, so all kept summaries share one grid; a read on the same grid replaces
    // only its own fields.
    if (n != bucketCount_ || origin != origin_ || width != width_) {
        for (auto& field : fields_) field.clear();
        origin_ = origin;
        width_ = width;
        bucketCount_ = n;
    }
    for (std::size_t k = 0; k < fields.size(); ++k) {
        // Bucket i of the read holds one entry per asked field, in the order of `fields`, so entry
        // k belongs to fields[k].
        std::vector<Summary>& summaries = fields_[static_cast<std::size_t>(fields[k])];
        summaries.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const FieldBucket& b = read.buckets[i][k];
            summaries[i] = Summary{static_cast<std::uint32_t>(b.count),
                                   static_cast<std::uint32_t>(b.outOfLimits),
                                   static_cast<std::uint32_t>(b.redOutOfLimits),
                                   b.min,
                                   b.max,
                                   b.sum};
        }
    }
}

std::pair<std::size_t, std::size_t> BucketOverview::bucketsOverlapping(double from,
                                                                       double to) const {
    // An empty overview, or a range that is empty, reversed or NaN, reaches no bucket.
    if (bucketCount_ == 0 || !(to > from)) return {0, 0};
    // With origin 0 and width 60, the range 90 to 200 gives first = floor(1.5) = 1 and end =
    // ceil(3.33) = 4: buckets 1 to 3, clamped to the overview's bucket count.
    const double first = std::floor((from - origin_) / width_);
    const double end = std::ceil((to - origin_) / width_);
    const auto clamp = [this](double i) {
        return static_cast<std::size_t>(std::clamp(i, 0.0, static_cast<double>(bucketCount_)));
    };
    return {clamp(first), clamp(end)};
}

void BucketOverview::columns(const std::vector<int>& fields, double from, double to, int pixels,
                             const LimitsByField& limits, ColumnsByField& out) const {
    // Every asked field is reset to `pixels` blank columns before any early return, so a field
    // without buckets draws empty.
    for (const int field : fields)
        out[static_cast<std::size_t>(field)].assign(static_cast<std::size_t>(std::max(pixels, 0)),
                                                    EnvelopeColumn{});
    if (pixels <= 0 || !(to > from)) return;
    const double dx = (to - from) / pixels;
    const auto [first, end] = bucketsOverlapping(from, to);
    // Every field's buckets have the same edges: the columns each one reaches
    // are found once, not once a field.
    struct Reach {
        double b0, b1;
        int c0, c1;
    };
    std::vector<Reach> reaches(end - first);
    for (std::size_t i = first; i < end; ++i) {
        const double b0 = origin_ + static_cast<double>(i) * width_;
        const double b1 = b0 + width_;
        // From 0 to 600 over 6 pixels, dx is 100: a bucket from 150 to 270 reaches columns 1 to 2,
        // and one from 200 to 300 reaches only column 2, since ceil(3) - 1 is 2.
        const int c0 = std::clamp(static_cast<int>(std::floor((b0 - from) / dx)), 0, pixels - 1);
        // The column holding the bucket's last instant, not the one its end starts.
        const int c1 =
            std::clamp(static_cast<int>(std::ceil((b1 - from) / dx)) - 1, c0, pixels - 1);
        reaches[i - first] = Reach{b0, b1, c0, c1};
    }
    for (const int field : fields) {
        const std::vector<Summary>& summaries = fields_[static_cast<std::size_t>(field)];
        // A field never read into the overview keeps blank columns.
        if (summaries.empty()) continue;
        const std::optional<FieldLimits>& windowLimits = limits[static_cast<std::size_t>(field)];
        std::vector<EnvelopeColumn>& columns = out[static_cast<std::size_t>(field)];
        for (std::size_t i = first; i < end; ++i) {
            const Summary& s = summaries[i];
            if (s.count == 0) continue;
            const Reach& reach = reaches[i - first];
            const LimitState mark =
                summaryMark(windowLimits, s.min, s.max, s.count, s.outOfLimits, s.redOutOfLimits);
            // A bucket wider than a column adds its whole summary to each column it reaches, so
            // neighbouring columns can count the same samples.
            for (int c = reach.c0; c <= reach.c1; ++c) {
                EnvelopeColumn& column = columns[static_cast<std::size_t>(c)];
                if (column.count == 0) {
                    // The column's from and to follow the buckets merged into it, not the pixel's
                    // own edges.
                    column.from = reach.b0;
                    column.min = s.min;
                    column.max = s.max;
                } else {
                    column.min = std::min(column.min, s.min);
                    column.max = std::max(column.max, s.max);
                }
                column.to = reach.b1;
                column.count += s.count;
                column.outOfLimits += s.outOfLimits;
                column.sum += s.sum;
                column.mark = std::max(column.mark, mark);
            }
        }
    }
}

// Whole buckets are counted at both edges, so the total can exceed the samples that lie strictly
// within [from, to).
std::uint64_t BucketOverview::samplesAround(int field, double from, double to) const {
    const std::vector<Summary>& summaries = fields_[static_cast<std::size_t>(field)];
    if (summaries.empty()) return 0;
    const auto [first, end] = bucketsOverlapping(from, to);
    std::uint64_t count = 0;
    for (std::size_t i = first; i < end; ++i) count += summaries[i].count;
    return count;
}

std::size_t BucketOverview::bytes() const {
    std::size_t bytes = 0;
    // Capacity is counted rather than size, so memory a field still holds after shrinking is
    // included.
    for (const auto& field : fields_) bytes += field.capacity() * sizeof(Summary);
    return bytes;
}

void recordColumns(const RecordWindow& records, const std::vector<int>& fields, double from,
                   double to, int pixels, const LimitsByField& limits, ColumnsByField& out) {
    // Every field starts from this template; the last column ends exactly at `to`, so rounding in
    // from + c × dx leaves no gap at the right edge.
    std::vector<EnvelopeColumn> blank(static_cast<std::size_t>(std::max(pixels, 0)));
    const double dx = pixels > 0 ? (to - from) / pixels : 0;
    for (int c = 0; c < pixels; ++c) {
        EnvelopeColumn& column = blank[static_cast<std::size_t>(c)];
        column.from = from + c * dx;
        column.to = c + 1 == pixels ? to : from + (c + 1) * dx;
        column.fromRecords = true;
    }
    // A field's place in its type's rows, where its columns go and its limits.
    struct Place {
        int column;
        std::vector<EnvelopeColumn>* columns;
        const std::optional<FieldLimits>* limits;
    };
    // Fields are grouped by record type, so each type's rows are walked once for all of its
    // fields.
    std::array<std::vector<Place>, recordTypeCount> byType;
    for (const int field : fields) {
        const auto f = static_cast<std::size_t>(field);
        out[f] = blank;
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        byType[indexOf(d.recordType)].push_back(Place{d.column, &out[f], &limits[f]});
    }
    // Each asked field already holds blank columns when nothing can be drawn.
    if (pixels <= 0 || !(to > from)) return;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const std::vector<Place>& ofType = byType[t];
        if (ofType.empty()) continue;
        const auto type = static_cast<RecordType>(t);
        const auto& entries = records.timeline.entries(type);
        const std::size_t end = records.timeline.lowerBound(type, to);
        for (std::size_t i = records.timeline.lowerBound(type, from); i < end; ++i) {
            const TelemetryRow* row = records.store.rowAt(type, entries[i].row);
            // At or after `from`: the quotient's whole part is its floor.
            const int c = std::min(static_cast<int>((entries[i].time - from) / dx), pixels - 1);
            for (const Place& place : ofType) {
                const double value = row->values[static_cast<std::size_t>(place.column)];
                // Non-finite values are skipped and not counted, so a column holding only such
                // values keeps a count of 0.
                if (!std::isfinite(value)) continue;
                EnvelopeColumn& column = (*place.columns)[static_cast<std::size_t>(c)];
                column.min = column.count == 0 ? value : std::min(column.min, value);
                column.max = column.count == 0 ? value : std::max(column.max, value);
                column.sum += value;
                ++column.count;
                // A field without limits keeps its columns' default mark and an out-of-limits
                // count of 0.
                if (const std::optional<FieldLimits>& fieldLimits = *place.limits) {
                    const LimitState state = limitState(*fieldLimits, value);
                    if (state != LimitState::Normal) ++column.outOfLimits;
                    column.mark = std::max(column.mark, state);
                }
            }
        }
    }
}

bool ArchivePicture::recordsCover(int field, double from, double to) const {
    // False with no records; otherwise the records must cover the field's record type over the
    // whole range.
    return records && records->covers(FieldCatalogue::descriptor(field).recordType, from, to);
}

std::optional<FieldLimits> ArchivePicture::limitsFor(int field, const LimitsByField& windowLimits,
                                                     const LimitsByField& archiveLimits) {
    const auto i = static_cast<std::size_t>(field);
    // The window's limits win over those the archive counted with.
    return windowLimits[i] ? windowLimits[i] : archiveLimits[i];
}

void ArchivePicture::columns(const std::vector<int>& fields, double from, double to, int pixels,
                             const LimitsByField& windowLimits, ColumnsByField& out) const {
    std::vector<int> fromRecords, fromBuckets;
    LimitsByField counted{};
    for (const int field : fields) {
        if (recordsCover(field, from, to)) {
            fromRecords.push_back(field);
            // Only record-read fields get limits here, since these limits are passed only to
            // recordColumns.
            counted[static_cast<std::size_t>(field)] =
                limitsFor(field, windowLimits, archiveLimits);
        } else {
            fromBuckets.push_back(field);
        }
    }
    if (!fromRecords.empty()) recordColumns(*records, fromRecords, from, to, pixels, counted, out);
    // Bucket fields get the window's limits alone; where those are absent, summaryMark falls back
    // on the archive's counts.
    overview.columns(fromBuckets, from, to, pixels, windowLimits, out);
}

namespace {

// The shortest text that reads back as the same double.
void appendNumber(std::string& out, double value) {
    char digits[64];
    // to_chars with no format gives the shortest text that reads back exactly; if it fails,
    // nothing is appended and the field stays empty.
    const auto [end, problem] = std::to_chars(digits, digits + sizeof digits, value);
    if (problem == std::errc()) out.append(digits, end);
}

}  // namespace

std::string columnsCsvText(const std::vector<int>& fields,
                           const std::vector<const std::vector<EnvelopeColumn>*>& columns) {
    std::string text = "bucket,start_utc,end_utc,field,count,min,max,mean,out_of_limits\n";
    std::size_t n = 0;
    // columns[k] belongs to fields[k]; a list shorter than the longest is padded with empty
    // columns, written with a count of 0.
    for (const auto* c : columns) n = std::max(n, c->size());
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t k = 0; k < fields.size(); ++k) {
            const FieldDescriptor& d = FieldCatalogue::descriptor(fields[k]);
            const EnvelopeColumn column =
                i < columns[k]->size() ? (*columns[k])[i] : EnvelopeColumn{};
            // Bucket numbers start at 1 and each number repeats once per field: two fields over
            // three columns give six lines, bucket 1 for both fields first.
            text += std::to_string(i + 1);
            text += ',';
            // Times are written only for columns holding samples and a time that hasDate accepts;
            // otherwise the field is left empty.
            if (column.count > 0 && hasDate(column.from)) appendUtcMilliseconds(text, column.from);
            text += ',';
            if (column.count > 0 && hasDate(column.to)) appendUtcMilliseconds(text, column.to);
            text += ',';
            // A field is named by its record type and its column, joined by a dot.
            text += nameOf(d.recordType);
            text += '.';
            text += std::to_string(d.column);
            text += ',';
            text += std::to_string(column.count);
            text += ',';
            if (column.count > 0) {
                appendNumber(text, column.min);
                text += ',';
                appendNumber(text, column.max);
                text += ',';
                appendNumber(text, column.mean());
                text += ',';
                text += std::to_string(column.outOfLimits);
            } else {
                // These three commas, after the one that follows the count, leave min, max, mean
                // and out_of_limits all empty.
                text += ",,,";
            }
            text += '\n';
        }
    }
    return text;
}

}  // namespace quernavil
