// The CSV form of one record type's series: a header of captions and units,
// then one line per row with its time as Unix seconds and as UTC.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "conversions.h"
#include "record_type.h"
#include "telemetry_store.h"

namespace quernavil {

// "row,time_unix,time_utc," and the captions of the type's fields, each with
// " (unit)" when it has a unit.
std::string csvHeader(RecordType type);

// The header and every row of the type's series, in row order, each line ended by LF.
std::string csvText(const TelemetryStore& store, RecordType type);

// "YYYY-MM-DDTHH:MM:SSZ", or empty for no date-time.
std::string isoUtcText(const std::optional<DateTime>& dateTime);

// The text as one CSV field: as it is, or quoted with inner quotes doubled when it
// holds a comma, a quote or a line end.
std::string csvField(std::string_view text);

}  // namespace quernavil
