#include "reception_time.h"

#include <optional>

#include "utc_text.h"

namespace quernavil {

namespace {

bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// The digits text[at..at+count) as a number, or -1 when one is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// "yyyy-MM-dd" at the start of `text`, a real date: its day from 1970-01-01.
std::optional<std::int64_t> dayAtStart(std::string_view text) {
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const int year = digitsAt(text, 0, 4);
    const int month = digitsAt(text, 5, 2);
    const int day = digitsAt(text, 8, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
        return std::nullopt;
    }
    return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

// " HH:mm:ss" behind the date at the start of `text`, a real time of day: the
// seconds since midnight, or -1.
int secondOfDayBehindDate(std::string_view text) {
    if (text.size() < 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':') return -1;
    const int hour = digitsAt(text, 11, 2);
    const int minute = digitsAt(text, 14, 2);
    const int second = digitsAt(text, 17, 2);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return -1;
    return hour * 3600 + minute * 60 + second;
}

// "yyyy-MM-dd HH:mm:ss" at the start of `text`, a real date and time of day.
ReceptionTime dateTimeAtStart(std::string_view text) {
    const int second = secondOfDayBehindDate(text);
    if (second < 0) return {};
    const std::optional<std::int64_t> day = dayAtStart(text);
    if (!day) return {};
    return {(*day * 86400 + second) * 1000, ReceptionTime::Seconds};
}

// The text form of a timestamp frame, "yyyy-MM-dd HH:mm:ss.zzz UTC", whose date
// has been read already as `day`.
ReceptionTime textTimestampOnDay(std::string_view payload, std::int64_t day) {
    if (payload.size() != 27 || payload[19] != '.' || payload.substr(23) != " UTC") return {};
    const int second = secondOfDayBehindDate(payload);
    const int fraction = digitsAt(payload, 20, 3);
    if (second < 0 || fraction < 0) return {};
    return {(day * 86400 + second) * 1000 + fraction, ReceptionTime::Milliseconds};
}

}  // namespace

ReceptionTime timestampFrameTime(std::string_view payload) {
    if (payload.size() == 8) {
        std::uint64_t count = 0;
        for (const char c : payload) count = (count << 8) | static_cast<unsigned char>(c);
        // A count beyond the year 9999 is no reception time.
        if (count > 253402300799999ull) return {};
        return {static_cast<std::int64_t>(count), ReceptionTime::Milliseconds};
    }
    if (payload.size() != 27) return {};
    const std::optional<std::int64_t> day = dayAtStart(payload);
    return day ? textTimestampOnDay(payload, *day) : ReceptionTime{};
}

ReceptionTime TimestampFrameReader::read(std::string_view payload) {
    if (payload.size() != 27) return timestampFrameTime(payload);
    const std::string_view date = payload.substr(0, dateLength);
    if (!dayKnown_ || date != std::string_view(date_, dateLength)) {
        const std::optional<std::int64_t> day = dayAtStart(payload);
        if (!day) return {};
        date.copy(date_, dateLength);
        day_ = *day;
        dayKnown_ = true;
    }
    return textTimestampOnDay(payload, day_);
}

ReceptionTime satnogsLineTime(std::string_view line) {
    return dateTimeAtStart(line);
}

ReceptionTime arrivalTime(std::chrono::system_clock::time_point now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch());
    return {ms.count(), ReceptionTime::Milliseconds};
}

void appendIsoUtc(std::string& out, ReceptionTime time) {
    if (!time.known()) return;
    appendUtcText(out, time.milliseconds,
                  time.precision == ReceptionTime::Milliseconds ? UtcDigits::Milliseconds
                                                                : UtcDigits::Seconds);
}

}  // namespace quernavil
