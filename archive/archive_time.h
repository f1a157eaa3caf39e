// Record times as the archive commands write and read them:
// "2020-09-12T14:23:05.123Z", to the millisecond, in UTC.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quernavil {

// The record times that have a date of four digits: from 0000-01-01 up to, not
// including, 10000-01-01. A time outside (or not finite) has none.
inline constexpr double earliestDatedSeconds = -62167219200.0;
inline constexpr double endOfDatedSeconds = 253402300800.0;

inline bool hasDate(double seconds) {
    return seconds >= earliestDatedSeconds && seconds < endOfDatedSeconds;
}

// "YYYY-MM-DDTHH:MM:SS.sssZ" of a dated time, cut (not rounded) to the
// millisecond: the text names the last millisecond at or before the time, so a
// time is never shown at or past a bound that excludes it.
void appendUtcMilliseconds(std::string& out, double seconds);

// "YYYY-MM-DDTHH:MM:SSZ" or "YYYY-MM-DDTHH:MM:SS.sssZ" to Unix seconds (the
// double nearest to the exact time); nothing for any other text or for a date
// or time of day that does not exist.
std::optional<double> parseUtc(std::string_view text);

}  // namespace quernavil
