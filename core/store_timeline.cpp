/*
 * Keeps, per record type, a time-sorted list of (time, row) entries and extends it from the
 * store's row counts on each update. Rows whose time is not finite get no entry. The bound queries
 * binary-search these lists, and newestTime, usualSpacing and fieldPoints read them for charts and
 * passes. update must run after the store changes, or readers see the old lists.
 */
#include "store_timeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "field_catalogue.h"

namespace quernavil {

namespace {

bool earlier(const StoreTimeline::Entry& a, const StoreTimeline::Entry& b) {
    return a.time < b.time;
}

}  // namespace

bool StoreTimeline::update(const TelemetryStore& store) {
    bool changed = false;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const auto type = static_cast<RecordType>(t);
        const int rows = store.rowCount(type);
        std::vector<Entry>& entries = entries_[t];
        // Fewer rows than already seen means the store was emptied or replaced, so the type's
        // entries are rebuilt from row 1.
        if (rows < rowsSeen_[t]) {  // another store: start over
            entries.clear();
            rowsSeen_[t] = 0;
        }
        if (rows == rowsSeen_[t]) continue;
        changed = true;
        const std::size_t oldSize = entries.size();
        // Room for all new rows at once, without copying a large import's
        // entries at every doubling; growth stays geometric for live rows.
        const auto needed = oldSize + static_cast<std::size_t>(rows - rowsSeen_[t]);
        if (entries.capacity() < needed) entries.reserve(std::max(needed, 2 * entries.capacity()));
        bool inOrder = true;
        // Rows are numbered from 1, and only the rows past those already seen are read.
        for (int n = rowsSeen_[t] + 1; n <= rows; ++n) {
            const double time = store.rowAt(type, n)->values[0];
            if (!std::isfinite(time)) continue;
            if (!entries.empty() && time < entries.back().time) inOrder = false;
            entries.push_back({time, n});
        }
        rowsSeen_[t] = rows;
        // Live rows come in time order, so sorting is the exception; both steps
        // are stable, which keeps rows of one time in row order.
        if (!inOrder) {
            // Only the new tail is sorted and then merged into the sorted older part, so earlier
            // entries are not sorted again.
            const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(oldSize);
            std::stable_sort(middle, entries.end(), earlier);
            std::inplace_merge(entries.begin(), middle, entries.end(), earlier);
        }
    }
    return changed;
}

// The first entry at or after time, while upperBound gives the first entry after it. For times 1,
// 2, 2, 3 and time 2, these are 1 and 3.
std::size_t StoreTimeline::lowerBound(RecordType type, double time) const {
    const std::vector<Entry>& entries = entries_[indexOf(type)];
    const auto it = std::lower_bound(entries.begin(), entries.end(), time,
                                     [](const Entry& e, double t) { return e.time < t; });
    return static_cast<std::size_t>(it - entries.begin());
}

std::size_t StoreTimeline::upperBound(RecordType type, double time) const {
    const std::vector<Entry>& entries = entries_[indexOf(type)];
    const auto it = std::upper_bound(entries.begin(), entries.end(), time,
                                     [](double t, const Entry& e) { return t < e.time; });
    return static_cast<std::size_t>(it - entries.begin());
}

// Each list is sorted, so its last entry is its newest and only the twelve tails need comparing.
std::optional<double> newestTime(const StoreTimeline& timeline) {
    std::optional<double> newest;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const auto& entries = timeline.entries(static_cast<RecordType>(t));
        if (!entries.empty() && (!newest || entries.back().time > *newest)) {
            newest = entries.back().time;
        }
    }
    return newest;
}

// The median of the positive steps between the newest 256 entry times of each type, merged.
// Example: times 0, 1, 1, 2, 4 give the steps 1, 1, 2 (the repeated 1 adds none), and the middle
// one is 1.
std::optional<double> usualSpacing(const StoreTimeline& timeline) {
    constexpr std::size_t newestRows = 256;
    std::vector<double> times;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const auto& entries = timeline.entries(static_cast<RecordType>(t));
        const std::size_t first = entries.size() > newestRows ? entries.size() - newestRows : 0;
        for (std::size_t i = first; i < entries.size(); ++i) times.push_back(entries[i].time);
    }
    std::sort(times.begin(), times.end());
    std::vector<double> spacings;
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i] > times[i - 1]) spacings.push_back(times[i] - times[i - 1]);
    }
    if (spacings.empty()) return std::nullopt;
    // For an even count this takes the upper of the two middle steps: steps {1, 3} give 3.
    const auto middle = spacings.begin() + static_cast<std::ptrdiff_t>(spacings.size() / 2);
    std::nth_element(spacings.begin(), middle, spacings.end());
    return *middle;
}

// Where two neighbouring entries are more than the gap apart, a NaN point is inserted halfway
// between them so that a chart line breaks there. Entries at 0 and 1000 with a 600-second gap get
// a NaN point at 500.
std::vector<TimedValue> fieldPoints(const TelemetryStore& store, const StoreTimeline& timeline,
                                    int field, double gapSeconds) {
    const FieldDescriptor& d = FieldCatalogue::descriptor(field);
    const std::vector<StoreTimeline::Entry>& entries = timeline.entries(d.recordType);
    std::vector<TimedValue> points;
    points.reserve(entries.size() + 16);
    const double noValue = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const StoreTimeline::Entry& e = entries[i];
        if (i > 0 && e.time - entries[i - 1].time > gapSeconds) {
            points.push_back({(e.time + entries[i - 1].time) / 2, noValue});
        }
        points.push_back({e.time, store.rowAt(d.recordType, e.row)->values[d.column]});
    }
    return points;
}

}  // namespace quernavil
