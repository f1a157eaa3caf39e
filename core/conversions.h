// Number and time conversions shared by the decoder, the window and the exports.
// All of them are pure, locale-independent and never fail: a text that is not a
// number reads as 0, a time that cannot be converted gives no date-time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quernavil {

// A calendar date and time of day to the second, no time zone attached.
struct DateTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The leading decimal number of a text. Blanks, tabs and line feeds are dropped
// wherever they stand; then the longest prefix of the form
// [+-] digits with at most one "." [(E|e) [+-] digits] is read. No digit gives 0,
// and so does a number too large for a double. The point is always the separator.
double numberFromText(std::string_view text);

// A hexadecimal text ("0x1F", "&H1F" or "1F") to a 32-bit integer. Values up to
// FFFF are read as 16-bit two's complement (FFFF gives -1), larger values up to
// FFFFFFFF as 32-bit two's complement; more than that gives 0.
std::int32_t hexToInteger(std::string_view text);

// The display text of a value: at most 15 significant digits, plain decimal form
// with "." for magnitudes from 1E-4 below 1E+15, exponent form (1E+16) beyond.
std::string valueText(double value);

// The text followed by blanks up to `width` characters; never cut.
std::string padRight(std::string_view text, std::int16_t width);

// 1970-01-01 00:00:00 plus `seconds` (fractions dropped towards the past), or no
// date-time when the result falls outside the years 100 to 9999 or is not a number.
std::optional<DateTime> unixToDateTime(double seconds);

// "dd.MM.yyyy HH:mm:ss", the date alone at exactly midnight, empty for none.
std::string dateTimeText(const std::optional<DateTime>& dateTime);
// The same appended to `out`, without a text of its own (for the decoder's hot path).
void appendDateTimeText(std::string& out, const std::optional<DateTime>& dateTime);

// "yyyy-MM-dd HH:mm:ss.zzz" of the given instant in UTC (23 characters).
std::string utcTimeText(std::chrono::system_clock::time_point now);
// The same for the system clock's current time.
std::string utcTimeText();

}  // namespace quernavil
