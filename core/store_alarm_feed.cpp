/*
 * Feeds an AlarmWatch only the store rows appended since the last call, keeping a per-type count
 * of rows already taken. A ring of the last 16 non-repeat rows of each type lets a repeated
 * record, same values including time, count once. Rows present at construction are counted as seen
 * and never fed.
 */
#include "store_alarm_feed.h"

#include <algorithm>

namespace quernavil {

StoreAlarmFeed::StoreAlarmFeed(const TelemetryStore& store,
                               const std::array<std::optional<FieldLimits>, fieldCount>& limits)
    : store_(store), watch_(limits) {
    for (std::size_t i = 0; i < recordTypeCount; ++i)
        rowsSeen_[i] = store.rowCount(static_cast<RecordType>(i));
}

void StoreAlarmFeed::takeNewRows(std::vector<AlarmEvent>& events, std::vector<RecordType>& full) {
    for (std::size_t i = 0; i < recordTypeCount; ++i) {
        const auto type = static_cast<RecordType>(i);
        const int rows = store_.rowCount(type);
        // The store was emptied (its rows handed on): follow it from its start.
        if (rows < rowsSeen_[i]) rowsSeen_[i] = 0;
        while (rowsSeen_[i] < rows) {
            const int n = ++rowsSeen_[i];
            const TelemetryRow& row = *store_.rowAt(type, n);
            if (!seenRecently(type, row))
                watch_.addRecord(type, row, store_.columnsGiven(type, n), events);
        }
        // fullTold_ makes each type's full report happen at most once.
        if (rows >= TelemetrySeries::maxRows && !fullTold_[i]) {
            fullTold_[i] = true;
            full.push_back(type);
        }
    }
}

// recentCount_ counts every row stored. The slot is that count modulo 16, so the seventeenth row
// overwrites the first. A repeat is not stored again.
bool StoreAlarmFeed::seenRecently(RecordType type, const TelemetryRow& row) {
    const std::size_t t = indexOf(type);
    const std::size_t held = std::min(recentCount_[t], recentRows);
    for (std::size_t i = 0; i < held; ++i) {
        if (recent_[t][i].values == row.values) return true;
    }
    recent_[t][recentCount_[t]++ % recentRows] = row;
    return false;
}

}  // namespace quernavil
