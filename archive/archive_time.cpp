/*
 * Converts record times between Unix seconds and UTC text. parseUtc checks the fixed layout, reads
 * each field with digitsAt, checks its range with daysInMonth, then counts milliseconds through
 * daysFromCivil. appendUtcMilliseconds turns seconds into whole milliseconds for appendUtcText.
 */
#include "archive_time.h"

#include <cmath>
#include <cstdint>

#include "utc_text.h"

namespace quernavil {

namespace {

// Exactly `width` decimal digits at `at`, or nothing.
std::optional<unsigned> digitsAt(std::string_view text, std::size_t at, std::size_t width) {
    unsigned value = 0;
    // A field that runs past the end of the text, or holds any non-digit, gives nothing.
    for (std::size_t i = at; i < at + width; ++i) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

bool isLeapYear(unsigned year) {
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

unsigned daysInMonth(unsigned year, unsigned month) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Month must be 1 to 12, which parseUtc checks before it calls this.
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

}  // namespace

void appendUtcMilliseconds(std::string& out, double seconds) {
    // The nearest millisecond, stepped back when it lies after the time itself.
    auto ms = static_cast<std::int64_t>(std::llround(seconds * 1000));
    // Example: 1.9996 s rounds to 2000 ms, but 2.000 > 1.9996, so it becomes 1999 ms.
    if (static_cast<double>(ms) / 1000 > seconds) --ms;
    appendUtcText(out, ms);
}

std::optional<double> parseUtc(std::string_view text) {
    // YYYY-MM-DDTHH:MM:SS then Z or .sssZ
    if (text.size() != 20 && text.size() != 24) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text.back() != 'Z') {
        return std::nullopt;
    }
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2),
               day = digitsAt(text, 8, 2), hour = digitsAt(text, 11, 2),
               minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
    std::optional<unsigned> millisecond = 0u;
    // In the long form, a character other than '.' at 19 makes millisecond empty, and the parse
    // fails below.
    if (text.size() == 24) millisecond = text[19] == '.' ? digitsAt(text, 20, 3) : std::nullopt;
    if (!year || !month || !day || !hour || !minute || !second || !millisecond) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
        *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    const std::int64_t ms =
        ((daysFromCivil(*year, *month, *day) * 24 + *hour) * 60 + *minute) * 60000 +
        std::int64_t{*second} * 1000 + *millisecond;
    // One division of the exact integer count gives the double nearest to the time.
    return static_cast<double>(ms) / 1000;
}

}  // namespace quernavil
