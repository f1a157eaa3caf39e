/*
 * Provides the locale-free number parsing, hexadecimal reading, value display and date-time
 * formatting shared across the program. numberFromText walks the text with a cursor that skips
 * blanks and copies each accepted character into a PrefixBuffer, then hands that buffer to
 * std::from_chars. The time functions go through unixToDateTime, which bounds the seconds to the
 * years 100 to 9999 and splits them with civilFromDays. The text writers fill fixed stack buffers
 * through putDigits. No function keeps state between calls.
 */
#include "conversions.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "utc_text.h"

namespace quernavil {

namespace {

// A carriage return is not dropped; like any other non-digit, it ends a number.
bool isDroppedBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// -1 for any non-hex character, which the caller treats as the end of the digits.
int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Collects the characters of the number's prefix, blanks dropped, in a small
// buffer that only grows for absurdly long digit strings.
class PrefixBuffer {
  public:
    void push(char c) {
        if (size_ < sizeof(small_)) {
            small_[size_] = c;
        } else {
            // At the 65th character the 64 stored bytes move to large_ once, and every later push
            // appends there.
            if (size_ == sizeof(small_)) large_.assign(small_, size_);
            large_.push_back(c);
        }
        ++size_;
    }
    // The buffer is not null-terminated, so size() is what bounds it.
    const char* data() const { return size_ <= sizeof(small_) ? small_ : large_.data(); }
    std::size_t size() const { return size_; }

  private:
    char small_[64];
    std::string large_;
    std::size_t size_ = 0;
};

// Writes `value` as exactly `width` decimal digits (value is never negative here).
char* putDigits(char* out, int value, int width) {
    // Fills from the right, so digits beyond the width are lost. For example, 2024 at width 2
    // gives "24".
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The first second of the year 100 and the last second of the year 9999, counted from 1970; these
// bound unixToDateTime.
const std::int64_t firstSupportedSecond = daysFromCivil(100, 1, 1) * 86400;
const std::int64_t lastSupportedSecond = daysFromCivil(10000, 1, 1) * 86400 - 1;

}  // namespace

double numberFromText(std::string_view text) {
    PrefixBuffer prefix;
    std::size_t i = 0;
    // The lambda shares i with the loops, so blanks are skipped before every character is
    // examined. For example, "1 2.5" reads as 12.5.
    auto next = [&]() -> int {  // next character that is not a dropped blank, or -1
        while (i < text.size() && isDroppedBlank(text[i])) ++i;
        return i < text.size() ? static_cast<unsigned char>(text[i]) : -1;
    };

    bool negative = false;
    int c = next();
    // Only one sign is taken. "--5" has no digit after the first sign and gives 0.
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++i;
        c = next();
    }
    bool anyDigit = false;
    bool seenPoint = false;
    // A second point stops the prefix, so "1.2.3" reads as 1.2. A lone "." has no digit and gives
    // 0.
    while (c != -1 && (isDigit(static_cast<char>(c)) || (c == '.' && !seenPoint))) {
        if (c == '.')
            seenPoint = true;
        else
            anyDigit = true;
        prefix.push(static_cast<char>(c));
        ++i;
        c = next();
    }
    if (!anyDigit) return 0.0;

    // The exponent is built in its own buffer and copied over only when a digit follows. "2e" and
    // "2e+" therefore read as 2.
    if (c == 'e' || c == 'E') {
        // The exponent counts only when at least one digit follows its sign.
        PrefixBuffer exponent;
        exponent.push('e');
        ++i;
        c = next();
        if (c == '+' || c == '-') {
            exponent.push(static_cast<char>(c));
            ++i;
            c = next();
        }
        bool exponentDigit = false;
        while (c != -1 && isDigit(static_cast<char>(c))) {
            exponentDigit = true;
            exponent.push(static_cast<char>(c));
            ++i;
            c = next();
        }
        if (exponentDigit) {
            for (std::size_t k = 0; k < exponent.size(); ++k) prefix.push(exponent.data()[k]);
        }
    }

    // A number too large for a double reads as 0, as does one too small.
    double value = 0.0;
    const char* first = prefix.data();
    // from_chars never sees the sign, which is applied afterwards. Overflow and underflow both
    // report an error, and value is then set to 0.
    if (std::from_chars(first, first + prefix.size(), value, std::chars_format::general).ec !=
        std::errc{}) {
        value = 0.0;
    }
    // Negating after the parse makes "-0" give -0.0.
    return negative ? -value : value;
}

std::int32_t hexToInteger(std::string_view text) {
    std::string_view digits = text;
    // Only a leading "0x", "0X", "&h" or "&H" is stripped. An "x" anywhere else is not a hex digit
    // and ends the number.
    if (text.size() >= 2) {
        const char a = text[0];
        const char b = text[1];
        if ((a == '0' && (b == 'x' || b == 'X')) || (a == '&' && (b == 'h' || b == 'H'))) {
            digits = text.substr(2);
        }
    }
    std::uint64_t value = 0;
    for (const char c : digits) {
        // Blanks inside the digits are skipped, so "1F 00" reads as 1F00.
        if (isDroppedBlank(c)) continue;
        const int d = hexDigitValue(c);
        // For example, "1G" gives 1, and a text with no hex digit gives 0.
        if (d < 0) break;
        value = value * 16 + static_cast<unsigned>(d);
        // Checked after every digit, so the value never passes 36 bits and the 64-bit accumulator
        // cannot overflow.
        if (value > 0xFFFFFFFFu) return 0;  // more than 32 bits: no value
    }
    // For example, "8000" passes through int16_t to -32768, while "10000" stays 65536.
    if (value <= 0xFFFF) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::string valueText(double value) {
    if (value == 0.0) return "0";  // also for -0
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buffer[64];
    // General format at 15 digits picks plain or exponent form and drops trailing zeros. For
    // example, 0.1 + 0.2 prints "0.3".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    // Only the exponent letter is upper-cased; the output has at most one.
    if (e != std::string::npos) text[e] = 'E';
    return text;
}

std::string padRight(std::string_view text, std::int16_t width) {
    std::string result(text);
    // A width of 0 or less, or a text already that long, returns the text unchanged.
    if (width > 0 && result.size() < static_cast<std::size_t>(width)) result.resize(width, ' ');
    return result;
}

std::optional<DateTime> unixToDateTime(double seconds) {
    if (!std::isfinite(seconds)) return std::nullopt;
    // Fractions go towards the past, so -0.5 becomes -1, the last second before 1970.
    const double whole = std::floor(seconds);
    if (whole < static_cast<double>(firstSupportedSecond) ||
        whole > static_cast<double>(lastSupportedSecond)) {
        return std::nullopt;
    }
    const auto total = static_cast<std::int64_t>(whole);
    std::int64_t days = total / 86400;
    // Integer division truncates towards zero. For example, -1 gives days 0 and rest -1, which is
    // corrected to days -1 and rest 86399.
    std::int64_t rest = total % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    DateTime dt;
    const CivilDate date = civilFromDays(days);
    dt.year = static_cast<int>(date.year);
    dt.month = static_cast<int>(date.month);
    dt.day = static_cast<int>(date.day);
    dt.hour = static_cast<int>(rest / 3600);
    dt.minute = static_cast<int>(rest / 60 % 60);
    dt.second = static_cast<int>(rest % 60);
    return dt;
}

void appendDateTimeText(std::string& out, const std::optional<DateTime>& dateTime) {
    if (!dateTime) return;
    const DateTime& d = *dateTime;
    // 19 bytes hold "dd.MM.yyyy HH:mm:ss" exactly, because putDigits writes only the widths asked
    // for.
    char buffer[19];
    char* p = putDigits(buffer, d.day, 2);
    *p++ = '.';
    p = putDigits(p, d.month, 2);
    *p++ = '.';
    p = putDigits(p, d.year, 4);
    // At exact midnight the time part is left out and only the ten date characters are written.
    if (d.hour != 0 || d.minute != 0 || d.second != 0) {
        *p++ = ' ';
        p = putDigits(p, d.hour, 2);
        *p++ = ':';
        p = putDigits(p, d.minute, 2);
        *p++ = ':';
        p = putDigits(p, d.second, 2);
    }
    out.append(buffer, p);
}

std::string dateTimeText(const std::optional<DateTime>& dateTime) {
    std::string text;
    appendDateTimeText(text, dateTime);
    return text;
}

std::string utcTimeText(std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    // floor rather than a cast, so an instant before 1970 rounds down to the earlier millisecond.
    const auto ms = floor<milliseconds>(now).time_since_epoch().count();
    std::int64_t secs = ms / 1000;
    int millis = static_cast<int>(ms % 1000);
    // The same correction as in unixToDateTime: -1 ms becomes second -1 with 999 ms.
    if (millis < 0) {
        millis += 1000;
        --secs;
    }
    // An instant outside the supported years falls back to DateTime's defaults, 1970-01-01
    // 00:00:00, keeping its own milliseconds.
    const auto dt = unixToDateTime(static_cast<double>(secs)).value_or(DateTime{});
    // 23 bytes hold "yyyy-MM-dd HH:mm:ss.zzz" exactly.
    char buffer[23];
    char* p = putDigits(buffer, dt.year, 4);
    *p++ = '-';
    p = putDigits(p, dt.month, 2);
    *p++ = '-';
    p = putDigits(p, dt.day, 2);
    *p++ = ' ';
    p = putDigits(p, dt.hour, 2);
    *p++ = ':';
    p = putDigits(p, dt.minute, 2);
    *p++ = ':';
    p = putDigits(p, dt.second, 2);
    *p++ = '.';
    p = putDigits(p, millis, 3);
    return std::string(buffer, p);
}

std::string utcTimeText() {
    return utcTimeText(std::chrono::system_clock::now());
}

}  // namespace quernavil
