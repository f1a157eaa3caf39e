// What the alarms look like outside the program: the limits file read for a
// command, the alarms command's CSV, and the line and times the live logger
// gives for each alarm event. Standard C++ only.
#pragma once

#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "alarm_tracker.h"
#include "field_limits.h"

namespace quernavil {

using FieldLimitsArray = std::array<std::optional<FieldLimits>, fieldCount>;

// The limits of the file at `path`. A file that cannot be read or has a faulty
// line gives nothing, after each fault has been told on `err` with the file's
// name and the line's number: a field left out by a typing error would never
// raise its alarm, so a command does not run on half a file.
std::optional<FieldLimitsArray> readLimitsFile(const std::string& path, std::FILE* err);

// "YYYY-MM-DDTHH:MM:SS.sssZ" of Unix seconds (milliseconds towards the past);
// empty outside the years 100 to 9999.
std::string alarmTimeText(double seconds);

// "Main power management subsystem: Voltage": the field's group and caption.
std::string alarmCaption(int field);

std::string_view alarmLevelName(AlarmLevel level);     // "yellow", "red"
std::string_view alarmEventName(AlarmEventKind kind);  // "raised", "red", "cleared"

inline constexpr std::string_view alarmsCsvHeader =
    "alarm,field,caption,level,start_utc,end_utc,samples,worst,limit\n";

// The header and one line per alarm, numbered from 1 in the order given.
std::string alarmsCsvText(const std::vector<Alarm>& alarms);

// "alarm raised: EM_MN.1 (Main power management subsystem: Voltage) yellow,
// 4.2 above the limit 4.15 at 2026-...Z": what happened, the value and the
// threshold, and the sample's record time.
std::string alarmEventText(const AlarmEvent& event);

}  // namespace quernavil
