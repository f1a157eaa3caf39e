// UTC texts of Unix milliseconds, as the frames file, the archive commands and
// the SIDS form write them, at the ends of the range each of them can meet.
#include "utc_text.h"

#include <gtest/gtest.h>

namespace quernavil {
namespace {

TEST(UtcText, WritesEveryDateAndTimeOfDay) {
    const struct {
        std::int64_t ms;
        UtcDigits digits;
        const char* text;
    } cases[] = {
        {0, UtcDigits::Milliseconds, "1970-01-01T00:00:00.000Z"},
        {1599919407123, UtcDigits::Milliseconds, "2020-09-12T14:03:27.123Z"},
        {1599919407999, UtcDigits::Seconds, "2020-09-12T14:03:27Z"},  // cut, not rounded
        {-1, UtcDigits::Milliseconds, "1969-12-31T23:59:59.999Z"},
        {951782400000, UtcDigits::Milliseconds, "2000-02-29T00:00:00.000Z"},
        {253402300799999, UtcDigits::Milliseconds, "9999-12-31T23:59:59.999Z"},
        {253402300800000, UtcDigits::Seconds, "10000-01-01T00:00:00Z"},
        {-62167219200000, UtcDigits::Milliseconds, "0000-01-01T00:00:00.000Z"},
        {-62167219200001, UtcDigits::Seconds, "-001-12-31T23:59:59Z"},
    };
    for (const auto& c : cases) {
        std::string out = "<";
        appendUtcText(out, c.ms, c.digits);
        EXPECT_EQ(out, std::string("<") + c.text) << c.ms;
    }
}

TEST(UtcText, DayNumbersGoBothWays) {
    for (const std::int64_t days : {-719468LL, -1LL, 0LL, 11016LL, 59LL, 2932896LL}) {
        const CivilDate date = civilFromDays(days);
        EXPECT_EQ(daysFromCivil(date.year, date.month, date.day), days) << days;
    }
}

}  // namespace
}  // namespace quernavil
