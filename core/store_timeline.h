// The rows of every series in satellite-time order. Rows of one series may come
// in any order (imports of old captures, several stations), so plots and passes
// read them through this index, which follows the store as rows are appended.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "record_type.h"
#include "telemetry_store.h"

namespace quernavil {

class StoreTimeline {
  public:
    struct Entry {
        double time;
        int row;
    };

    // Takes in the rows appended since the last call; true when there were any.
    bool update(const TelemetryStore& store);

    // The type's rows with a finite time, in time order; rows of one time stay
    // in row order. Rows whose time is not a number of seconds are left out.
    const std::vector<Entry>& entries(RecordType type) const { return entries_[indexOf(type)]; }

    // The first entry at or after `time`, and the first one after it.
    std::size_t lowerBound(RecordType type, double time) const;
    std::size_t upperBound(RecordType type, double time) const;

  private:
    std::array<std::vector<Entry>, recordTypeCount> entries_;
    std::array<int, recordTypeCount> rowsSeen_{};
};

// The latest row time of all types, if any.
std::optional<double> newestTime(const StoreTimeline& timeline);

// The usual time between consecutive rows of all types: the median of the
// positive spacings among the newest few hundred rows of each type; nothing
// while no two row times differ.
std::optional<double> usualSpacing(const StoreTimeline& timeline);

// A point of a plotted series: the row's time and the field's value.
struct TimedValue {
    double time;
    double value;
};

// The field's values in time order. Between two rows further apart than
// `gapSeconds` a point with a NaN value is put, so that a drawn line breaks there
// instead of joining across the gap.
std::vector<TimedValue> fieldPoints(const TelemetryStore& store, const StoreTimeline& timeline,
                                    int field, double gapSeconds);

}  // namespace quernavil
