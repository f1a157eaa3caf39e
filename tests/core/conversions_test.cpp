/*
 * Table-driven checks of the text and number helpers: reading decimal and hexadecimal text,
 * writing values as text, padding, and formatting Unix seconds and UTC clock times. Each loop
 * streams its input into the failure message, so a failing row names itself.
 */
#include "conversions.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quernavil;

// Blanks are skipped even between digits (" 1 2" is 12, "- 4" is -4). Reading stops at the first
// other character ("3,5" is 3), and an exponent with no digits is ignored ("1e" is 1). Text with
// no number, a doubled sign, or an overflow such as "1e999" gives 0.
TEST(NumberFromText, ReadsTheLeadingDecimalNumber) {
    const struct {
        std::string_view text;
        double expected;
    } cases[] = {
        {"4100", 4100}, {"-12.25", -12.25}, {"+7", 7},      {".5", 0.5},
        {"5.", 5},      {"1e3", 1000},      {"1E-2", 0.01}, {"1e", 1},
        {"1e+", 1},     {"2.5e+2x", 250},   {" 1 2", 12},   {"1\t2\n3", 123},
        {"3,5", 3},     {"-", 0},           {"", 0},        {"abc", 0},
        {"12abc", 12},  {"1.2.3", 1.2},     {"- 4", -4},    {"4100\r\n", 4100},
        {"1e999", 0},   {"0.1", 0.1},       {"+-1", 0},     {"1600000000", 1600000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberFromText(c.text), c.expected) << "text: '" << c.text << "'";
    }
}

// Text with no prefix is still read as hexadecimal ("31" is 49), and reading stops at the first
// non-hex character. Values 8000 to FFFF come out as 16-bit two's complement (8000 is -32768),
// while 10000 stays 65536 and FFFFFFFF is -1. Leading zeros don't count, but nine significant
// digits give 0.
TEST(HexToInteger, ReadsPrefixesAndTwosComplement) {
    const struct {
        std::string_view text;
        std::int32_t expected;
    } cases[] = {
        {"0x1F", 31},
        {"0X1F", 31},
        {"&H1F", 31},
        {"&h1F", 31},
        {"1F", 31},
        {"1f", 31},
        {"31", 49},
        {"", 0},
        {"0x", 0},
        {"1G", 1},
        {"7FFF", 32767},
        {"8000", -32768},
        {"FFFF", -1},
        {"10000", 65536},
        {"7FFFFFFF", 2147483647},
        {"FFFFFFFF", -1},
        {"1 F", 31},
        {"ZZ", 0},
        {"4Z", 4},
        {"00000000001F", 31},
        {"100000000", 0},
        {"x1", 0},
        {"FF", 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hexToInteger(c.text), c.expected) << "text: '" << c.text << "'";
    }
}

// At most 15 significant digits are written (1/3 gives fifteen threes). From 1E+15 up, and as low
// as 1e-7, the exponent form is used with at least two exponent digits. Negative zero is written
// as "0".
TEST(ValueText, WritesPlainDecimalUpTo15Digits) {
    const struct {
        double value;
        std::string_view expected;
    } cases[] = {
        {4.1, "4.1"},
        {120, "120"},
        {0.5, "0.5"},
        {-32768, "-32768"},
        {0, "0"},
        {-0.0, "0"},
        {3300.0 / 1000, "3.3"},
        {-1, "-1"},
        {1.0 / 3, "0.333333333333333"},
        {1e16, "1E+16"},
        {1e15, "1E+15"},
        {999999999999999, "999999999999999"},
        {0.001, "0.001"},
        {48.137154, "48.137154"},
        {1e-7, "1E-07"},
        {-12.25, "-12.25"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valueText(c.value), c.expected) << "value: " << c.value;
    }
}

TEST(ValueText, PlainFormHoldsFromOneThousandthUpward) {
    // Multiplying by 7.3 steps through every decade from 0.001 to below 1e15. Each value must be
    // written without an exponent and read back within a relative 1e-14.
    for (double v = 0.001; v < 1e15; v *= 7.3) {
        const std::string text = valueText(v);
        EXPECT_EQ(text.find('E'), std::string::npos) << text;
        EXPECT_NEAR(std::stod(text), v, v * 1e-14);
    }
}

TEST(PadRight, FillsButNeverCuts) {
    EXPECT_EQ(padRight("Voltage", 20), "Voltage" + std::string(13, ' '));
    EXPECT_EQ(padRight(std::string(25, 'x'), 20), std::string(25, 'x'));
    EXPECT_EQ(padRight("", 4), "    ");
    // A negative width leaves the text unchanged, as a width shorter than the text does.
    EXPECT_EQ(padRight("abc", -3), "abc");
}

TEST(DateTimeText, FromUnixSeconds) {
    const struct {
        double seconds;
        std::string_view expected;
    } cases[] = {
        {0, "01.01.1970"},
        {60, "01.01.1970 00:01:00"},
        {86399, "01.01.1970 23:59:59"},
        {1600000000, "13.09.2020 12:26:40"},
        {-1, "31.12.1969 23:59:59"},
        {2147483647, "19.01.2038 03:14:07"},
        {-2147483648.0, "13.12.1901 20:45:52"},
        {951782400, "29.02.2000"},
        {60.9, "01.01.1970 00:01:00"},
        {1e300, ""},
        {NAN, ""},
        {-1e13, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dateTimeText(unixToDateTime(c.seconds)), c.expected) << "seconds: " << c.seconds;
    }
}

TEST(UtcTimeText, FormatsAPinnedClock) {
    using namespace std::chrono;
    const auto at =
        sys_days{year{2020} / 9 / 12} + hours{14} + minutes{23} + seconds{5} + milliseconds{123};
    EXPECT_EQ(utcTimeText(at), "2020-09-12 14:23:05.123");
    EXPECT_EQ(utcTimeText(sys_days{year{2021} / 1 / 1}), "2021-01-01 00:00:00.000");
    // With no argument the current clock is used, so only the length of the fixed "YYYY-MM-DD
    // HH:MM:SS.mmm" form can be checked.
    EXPECT_EQ(utcTimeText().size(), 23u);
}
