// Follows a store's rows as they are appended and turns them into alarm events:
// what a live logger and the analysis window's live mode share. A record heard
// again (by a second modem: the same type, time and values as one of the last
// few of its type) is one sample, not two in a row.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "alarm_tracker.h"
#include "field_limits.h"
#include "telemetry_store.h"

namespace quernavil {

class StoreAlarmFeed {
  public:
    // The rows the store holds now are not fed: the feed starts after them.
    StoreAlarmFeed(const TelemetryStore& store,
                   const std::array<std::optional<FieldLimits>, fieldCount>& limits);

    // Feeds the rows appended since the last call and appends the events they
    // caused to `events`. A type whose series reached its most rows since the
    // last call (it takes no more, so its alarms stop) is appended to `full`,
    // once in the feed's life.
    void takeNewRows(std::vector<AlarmEvent>& events, std::vector<RecordType>& full);

    // The alarms raised and still open, in the catalogue's order.
    std::vector<Alarm> openAlarms() const { return watch_.openAlarms(); }

  private:
    static constexpr std::size_t recentRows = 16;
    bool seenRecently(RecordType type, const TelemetryRow& row);

    const TelemetryStore& store_;
    AlarmWatch watch_;
    std::array<int, recordTypeCount> rowsSeen_{};
    std::array<std::array<TelemetryRow, recentRows>, recordTypeCount> recent_{};
    std::array<std::size_t, recordTypeCount> recentCount_{};
    std::array<bool, recordTypeCount> fullTold_{};
};

}  // namespace quernavil
