/*
 * Splits the rows of every record type into passes by satellite time. It merges the twelve
 * time-ordered entry lists of a StoreTimeline and starts a new pass whenever the step from the
 * previous row exceeds the gap. Each Pass keeps, per type, the entry position of its first row and
 * how many of that type's rows it holds. fieldRange can therefore scan only its own slice of a
 * type's entries. The store overload builds a fresh timeline from the store and then groups it.
 */
#include "pass_grouping.h"

#include <algorithm>
#include <cmath>

#include "field_catalogue.h"

namespace quernavil {

std::vector<Pass> groupPasses(const StoreTimeline& timeline, double gapSeconds) {
    // A merge of the twelve time-ordered lists: each step takes the earliest head.
    std::array<std::size_t, recordTypeCount> next{};
    std::vector<Pass> passes;
    double previous = 0;
    // Each step takes the smallest head time. Because the test is a strict "<", a tie goes to the
    // type with the lower index.
    for (;;) {
        std::size_t earliest = recordTypeCount;
        double time = 0;
        for (std::size_t t = 0; t < recordTypeCount; ++t) {
            const auto& entries = timeline.entries(static_cast<RecordType>(t));
            if (next[t] == entries.size()) continue;
            if (earliest == recordTypeCount || entries[next[t]].time < time) {
                earliest = t;
                time = entries[next[t]].time;
            }
        }
        if (earliest == recordTypeCount) break;
        // Worked example with a 600-second gap: rows at 0, 500 and 1200. The step from 0 to 500
        // stays in the pass, and 1200 - 500 = 700 starts a new one.
        if (passes.empty() || time - previous > gapSeconds) {
            Pass pass;
            pass.startTime = time;
            // A copy of the merge positions at this moment, which are exactly where each type's
            // rows of the new pass begin.
            pass.firstEntry = next;
            passes.push_back(pass);
        }
        Pass& pass = passes.back();
        pass.endTime = time;
        ++pass.records;
        ++pass.recordsOfType[earliest];
        ++next[earliest];
        previous = time;
    }
    return passes;
}

std::vector<Pass> groupPasses(const TelemetryStore& store, double gapSeconds) {
    StoreTimeline timeline;
    timeline.update(store);
    return groupPasses(timeline, gapSeconds);
}

std::optional<ValueRange> fieldRange(const TelemetryStore& store, const StoreTimeline& timeline,
                                     const Pass& pass, int field) {
    const FieldDescriptor& d = FieldCatalogue::descriptor(field);
    const std::size_t t = indexOf(d.recordType);
    const auto& entries = timeline.entries(d.recordType);
    std::optional<ValueRange> range;
    // The slice end is clamped to the entries the timeline holds. NaN values are skipped, so a
    // pass whose values of this field are all NaN also gives nothing.
    const std::size_t end = std::min(entries.size(), pass.firstEntry[t] + pass.recordsOfType[t]);
    for (std::size_t i = pass.firstEntry[t]; i < end; ++i) {
        const double value = store.rowAt(d.recordType, entries[i].row)->values[d.column];
        if (std::isnan(value)) continue;
        if (!range) {
            range = ValueRange{value, value};
        } else {
            range->min = std::min(range->min, value);
            range->max = std::max(range->max, value);
        }
    }
    return range;
}

}  // namespace quernavil
