// Fuzzes the number and time conversions with properties that hold for any input:
// parsed values survive their display text, hexadecimal texts give the 16/32-bit
// two's-complement value, and date-time texts are 0, 10 or 19 characters that
// name the same second again.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>

#include "conversions.h"
#include "fuzz_check.h"

using namespace quernavil;

namespace {

bool isDigitAt(const std::string& s, std::size_t i) {
    return s[i] >= '0' && s[i] <= '9';
}

int twoDigits(const std::string& s, std::size_t i) {
    return (s[i] - '0') * 10 + (s[i + 1] - '0');
}

// The Unix second that a date-time text names, read back through the C library.
std::int64_t secondsOfText(const std::string& text) {
    FUZZ_CHECK(text.size() == 10 || text.size() == 19);
    for (const std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9}) FUZZ_CHECK(isDigitAt(text, i));
    FUZZ_CHECK(text[2] == '.' && text[5] == '.');
    std::tm tm{};
    tm.tm_mday = twoDigits(text, 0);
    tm.tm_mon = twoDigits(text, 3) - 1;
    tm.tm_year = twoDigits(text, 6) * 100 + twoDigits(text, 8) - 1900;
    if (text.size() == 19) {
        FUZZ_CHECK(text[10] == ' ' && text[13] == ':' && text[16] == ':');
        for (const std::size_t i : {11, 12, 14, 15, 17, 18}) FUZZ_CHECK(isDigitAt(text, i));
        tm.tm_hour = twoDigits(text, 11);
        tm.tm_min = twoDigits(text, 14);
        tm.tm_sec = twoDigits(text, 17);
        FUZZ_CHECK(tm.tm_hour < 24 && tm.tm_min < 60 && tm.tm_sec < 60);
        FUZZ_CHECK(tm.tm_hour + tm.tm_min + tm.tm_sec > 0);  // midnight is the date alone
    }
    FUZZ_CHECK(tm.tm_mon >= 0 && tm.tm_mon < 12 && tm.tm_mday >= 1 && tm.tm_mday <= 31);
    return static_cast<std::int64_t>(timegm(&tm));
}

// The display form: digits, at most one point, a leading minus, an exponent
// "E+nn"/"E-nn"; in plain form no trailing zero after the point.
void checkValueTextForm(const std::string& text) {
    FUZZ_CHECK(!text.empty());
    const std::size_t e = text.find('E');
    const std::string mantissa = text.substr(0, e);
    std::size_t i = mantissa[0] == '-' ? 1 : 0;
    FUZZ_CHECK(i < mantissa.size() && isDigitAt(mantissa, i));
    const std::size_t point = mantissa.find('.');
    for (; i < mantissa.size(); ++i) FUZZ_CHECK(isDigitAt(mantissa, i) || i == point);
    if (point != std::string::npos) {
        FUZZ_CHECK(mantissa.back() != '0' && mantissa.back() != '.');
        FUZZ_CHECK(mantissa.find('.', point + 1) == std::string::npos);
    }
    if (e != std::string::npos) {
        FUZZ_CHECK(text.size() >= e + 4 && (text[e + 1] == '+' || text[e + 1] == '-'));
        for (std::size_t k = e + 2; k < text.size(); ++k) FUZZ_CHECK(isDigitAt(text, k));
    }
}

// Values whose 15-digit text stays inside the range of normal doubles; beyond it the
// rounded text may name a value that a double cannot hold.
bool roundTripDomain(double x) {
    const double m = std::fabs(x);
    return x == 0.0 || (m >= 1e-300 && m <= 1.79769313486231e308);
}

void checkValue(double x) {
    const std::string text = valueText(x);
    if (!std::isfinite(x)) return;
    checkValueTextForm(text);
    if (!roundTripDomain(x)) return;
    const double back = numberFromText(text);
    // Rounding to 15 significant digits moves a value by at most 5E-15 of itself.
    FUZZ_CHECK(std::fabs(back - x) <= std::fabs(x) * 6e-15);
    FUZZ_CHECK(valueText(back) == text);
    const double m = std::fabs(back);
    if (m >= 1e-3 && m < 1e15) FUZZ_CHECK(text.find('E') == std::string::npos);
}

void checkNumberFromText(const std::string& text) {
    const double x = numberFromText(text);
    FUZZ_CHECK(std::isfinite(x));
    checkValue(x);
    // Blanks, tabs and line feeds never change the number.
    std::string squeezed;
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n') squeezed.push_back(c);
    FUZZ_CHECK(numberFromText(squeezed) == x ||
               (std::isnan(x) && std::isnan(numberFromText(squeezed))));
}

void checkHexToInteger(const std::string& text, FuzzedDataProvider& in) {
    const std::int32_t value = hexToInteger(text);
    const bool prefixed = text.size() >= 2 && ((text[0] == '0' && (text[1] | 0x20) == 'x') ||
                                               (text[0] == '&' && (text[1] | 0x20) == 'h'));
    if (!prefixed) {
        FUZZ_CHECK(hexToInteger("0x" + text) == value);
        FUZZ_CHECK(hexToInteger("&H" + text) == value);
    }

    // A generated hexadecimal text gives the two's-complement value of its width.
    const std::uint32_t v = in.ConsumeBool() ? in.ConsumeIntegral<std::uint16_t>()
                                             : in.ConsumeIntegral<std::uint32_t>();
    static const char* const prefixes[] = {"", "0x", "0X", "&H", "&h"};
    std::string hex = prefixes[in.ConsumeIntegralInRange<int>(0, 4)];
    char digits[16];
    std::snprintf(digits, sizeof digits, in.ConsumeBool() ? "%x" : "%X", v);
    const std::size_t zeros = in.ConsumeIntegralInRange<std::size_t>(0, 3);
    hex += std::string(zeros, '0');
    for (const char* p = digits; *p != '\0'; ++p) {
        hex.push_back(*p);
        if (in.ConsumeProbability<float>() < 0.1f)
            hex.push_back(" \t\n"[in.ConsumeIntegralInRange(0, 2)]);
    }
    hex += in.ConsumeBool() ? "" : "g";  // a non-digit ends the number
    const std::int32_t expected =
        v <= 0xFFFF ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
    FUZZ_CHECK(hexToInteger(hex) == expected);
}

void checkDateTime(double seconds) {
    const std::string text = dateTimeText(unixToDateTime(seconds));
    FUZZ_CHECK(text.empty() || text.size() == 10 || text.size() == 19);
    if (!text.empty())
        FUZZ_CHECK(secondsOfText(text) == static_cast<std::int64_t>(std::floor(seconds)));
}

void checkWholeSecond(std::int32_t second) {
    const std::string text = dateTimeText(unixToDateTime(second));
    FUZZ_CHECK(!text.empty());  // every 32-bit second converts
    FUZZ_CHECK(secondsOfText(text) == second);
    FUZZ_CHECK((text.size() == 10) == (((second % 86400) + 86400) % 86400 == 0));
}

void checkUtcTimeText(std::int64_t milliseconds) {
    const std::chrono::system_clock::time_point at{std::chrono::milliseconds(milliseconds)};
    const std::string text = utcTimeText(at);
    FUZZ_CHECK(text.size() == 23);
    FUZZ_CHECK(text[4] == '-' && text[7] == '-' && text[10] == ' ' && text[13] == ':' &&
               text[16] == ':' && text[19] == '.');
    std::int64_t second = milliseconds / 1000;
    std::int64_t millis = milliseconds % 1000;
    if (millis < 0) {
        millis += 1000;
        --second;
    }
    FUZZ_CHECK(std::stoi(text.substr(20)) == millis);
    // The same instant as the date-time text gives it (different layout).
    const std::string dt = dateTimeText(unixToDateTime(static_cast<double>(second)));
    FUZZ_CHECK(dt.substr(0, 2) == text.substr(8, 2) && dt.substr(3, 2) == text.substr(5, 2) &&
               dt.substr(6, 4) == text.substr(0, 4));
    FUZZ_CHECK(dt.size() == 10 ? text.substr(11, 8) == "00:00:00"
                               : dt.substr(11) == text.substr(11, 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    double raw = 0;
    if (size >= sizeof raw) std::memcpy(&raw, data, sizeof raw);
    const std::string text = in.ConsumeRandomLengthString(256);

    checkNumberFromText(text);
    checkValue(raw);
    checkDateTime(raw);
    checkDateTime(numberFromText(text));
    checkWholeSecond(in.ConsumeIntegral<std::int32_t>());
    // The system clock counts nanoseconds in 64 bits: about the years 1678 to 2262.
    checkUtcTimeText(in.ConsumeIntegralInRange<std::int64_t>(-9200000000000LL, 9200000000000LL));

    const auto width = in.ConsumeIntegral<std::int16_t>();
    const std::string padded = padRight(text, width);
    FUZZ_CHECK(padded.starts_with(text));
    FUZZ_CHECK(padded.size() == std::max<std::size_t>(text.size(), width > 0 ? width : 0));
    FUZZ_CHECK(padded.find_first_not_of(' ', text.size()) == std::string::npos);

    checkHexToInteger(text, in);
    return 0;
}
