// Dates of the proleptic Gregorian calendar as day numbers, and Unix times in
// milliseconds as UTC texts ("2020-09-12T14:03:27.123Z"): the frames file, the
// archive commands and the SIDS form write times so.
#pragma once

#include <cstdint>
#include <string>

namespace quernavil {

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1 to 12
    unsigned day;    // 1 to 31
};

// Days from 1970-01-01 to the date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day);
CivilDate civilFromDays(std::int64_t days);

enum class UtcDigits : bool { Seconds, Milliseconds };

// "YYYY-MM-DDTHH:MM:SS.sssZ", or without ".sss" to the second (cut, not
// rounded). A year before 0 is written with its sign in the four places
// ("-001"), a year past 9999 with all its digits.
void appendUtcText(std::string& out, std::int64_t unixMilliseconds,
                   UtcDigits digits = UtcDigits::Milliseconds);

}  // namespace quernavil
