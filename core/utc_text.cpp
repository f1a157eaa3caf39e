/*
 * Converts between proleptic Gregorian dates and day counts from 1970-01-01, and writes Unix
 * millisecond times as UTC text. appendUtcText splits the time into whole days and milliseconds
 * within the day, turns the days into a date with civilFromDays, and writes each part zero-padded
 * through appendDigits.
 */
#include "utc_text.h"

namespace quernavil {

namespace {

constexpr std::int64_t millisecondsPerDay = 86400000;

// Digits go into the buffer lowest first and are then copied out reversed, padded with leading
// zeros to at least `width`; the do-while writes one "0" for zero. Every caller passes a
// non-negative value.
void appendDigits(std::string& out, std::int64_t value, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 || n < width);
    while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at a year's end.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

void appendUtcText(std::string& out, std::int64_t unixMilliseconds, UtcDigits digits) {
    std::int64_t days = unixMilliseconds / millisecondsPerDay;
    std::int64_t inDay = unixMilliseconds % millisecondsPerDay;
    // Division truncates toward zero, so a time before 1970 needs the day moved back: -1 ms gives
    // days 0 and inDay -1, corrected to day -1 and 86399999, written 1969-12-31T23:59:59.999Z.
    if (inDay < 0) {
        inDay += millisecondsPerDay;
        --days;
    }
    const CivilDate date = civilFromDays(days);
    if (date.year < 0) {
        out.push_back('-');
        appendDigits(out, -date.year, 3);
    } else {
        appendDigits(out, date.year, 4);
    }
    out.push_back('-');
    appendDigits(out, date.month, 2);
    out.push_back('-');
    appendDigits(out, date.day, 2);
    out.push_back('T');
    appendDigits(out, inDay / 3600000, 2);
    out.push_back(':');
    appendDigits(out, inDay / 60000 % 60, 2);
    out.push_back(':');
    appendDigits(out, inDay / 1000 % 60, 2);
    if (digits == UtcDigits::Milliseconds) {
        out.push_back('.');
        appendDigits(out, inDay % 1000, 3);
    }
    out.push_back('Z');
}

}  // namespace quernavil
