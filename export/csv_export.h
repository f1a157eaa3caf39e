// CSV texts: one record type's series (a header of captions and units, then one
// line per row with its time as Unix seconds and as UTC), the pass table, and a
// time range of chosen fields.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversions.h"
#include "pass_grouping.h"
#include "record_type.h"
#include "telemetry_store.h"

namespace quernavil {

// "row,time_unix,time_utc," and the captions of the type's fields, each with
// " (unit)" when it has a unit.
std::string csvHeader(RecordType type);

// The header and every row of the type's series, in row order, each line ended by LF.
std::string csvText(const TelemetryStore& store, RecordType type);

// The field's caption, followed by " (unit)" when it has a unit.
std::string fieldHeading(int field);

// A short name of the field's group, where room is scarce: "Main", "CU 1".
std::string_view shortGroupName(int field);
// The field named with its group, for wherever it stands without the group
// beside it: "Main: Voltage (V)"; without the unit, "Main: Voltage".
std::string groupedFieldHeading(int field, bool withUnit = true);

// "pass,start_utc,end_utc,duration_s,records," and the record type names, then
// one line per pass.
std::string passesCsvText(const std::vector<Pass>& passes);

// One line per distinct row time from `from` to `to` (both included) among the
// fields' rows: "time_unix,time_utc," and each field's grouped heading, then its value at that
// time, empty when its series has no row then (the last row of that time when several).
std::string rangeCsvText(const TelemetryStore& store, const StoreTimeline& timeline,
                         const std::vector<int>& fields, double from, double to);

// "YYYY-MM-DDTHH:MM:SSZ", or empty for no date-time.
std::string isoUtcText(const std::optional<DateTime>& dateTime);

// The text as one CSV field: as it is, or quoted with inner quotes doubled when it
// holds a comma, a quote or a line end.
std::string csvField(std::string_view text);

}  // namespace quernavil
