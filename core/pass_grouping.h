// Passes: the rows of all record types grouped by satellite time. A pass ends
// where the time to the next row (over all types) is more than the pass gap.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "record_type.h"
#include "store_timeline.h"
#include "telemetry_store.h"

namespace quernavil {

inline constexpr double defaultPassGapSeconds = 600;

struct Pass {
    double startTime = 0;  // of the pass's first and last row
    double endTime = 0;
    int records = 0;
    std::array<int, recordTypeCount> recordsOfType{};
    // Where the pass's rows of each type begin in the timeline's entries of that
    // type; they run on for recordsOfType entries.
    std::array<std::size_t, recordTypeCount> firstEntry{};
};

// The passes in time order. A gap strictly greater than `gapSeconds` starts a
// new pass; rows whose time is not a finite number are left out.
std::vector<Pass> groupPasses(const StoreTimeline& timeline, double gapSeconds);
std::vector<Pass> groupPasses(const TelemetryStore& store, double gapSeconds);

struct ValueRange {
    double min;
    double max;
};

// The smallest and largest value of the field in the pass, or nothing when the
// pass holds no row of the field's type.
std::optional<ValueRange> fieldRange(const TelemetryStore& store, const StoreTimeline& timeline,
                                     const Pass& pass, int field);

}  // namespace quernavil
