#include "sids_request.h"

#include <charconv>
#include <cmath>

#include "hex_text.h"

namespace quernavil {

namespace {

constexpr std::int64_t millisecondsPerDay = 86400000;
// 9999-12-31T23:59:59.999Z
constexpr std::int64_t lastMillisecond = 253402300799999;

void appendDigits(std::string& out, std::int64_t value, int width) {
    char digits[20];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string sidsDegrees(double degrees, char positive, char negative) {
    // Rounded first, so that the letter agrees with the digits shown.
    const double rounded = std::round(degrees * 100000) / 100000;
    char text[32];
    const auto [end, problem] =
        std::to_chars(text, text + sizeof text, std::fabs(rounded), std::chars_format::fixed, 5);
    std::string out(text, problem == std::errc() ? end : text);
    out.push_back(rounded < 0 ? negative : positive);
    return out;
}

bool appendSidsTimestamp(std::string& out, std::int64_t unixMilliseconds) {
    if (unixMilliseconds < 0 || unixMilliseconds > lastMillisecond) return false;
    const std::int64_t days = unixMilliseconds / millisecondsPerDay;
    const std::int64_t inDay = unixMilliseconds % millisecondsPerDay;
    // The civil date of a day number (days since 1970-01-01), in eras of 400 years.
    const std::int64_t z = days + 719468;
    const std::int64_t era = z / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    appendDigits(out, year, 4);
    out.push_back('-');
    appendDigits(out, month, 2);
    out.push_back('-');
    appendDigits(out, day, 2);
    out.push_back('T');
    appendDigits(out, inDay / 3600000, 2);
    out.push_back(':');
    appendDigits(out, inDay / 60000 % 60, 2);
    out.push_back(':');
    appendDigits(out, inDay / 1000 % 60, 2);
    out.push_back('.');
    appendDigits(out, inDay % 1000, 3);
    out.push_back('Z');
    return true;
}

void appendFormEncoded(std::string& out, std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            out.push_back(c);
        } else if (byte == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            appendHexByte(out, byte);
        }
    }
}

SidsRequestBuilder::SidsRequestBuilder(const SidsStation& station) {
    head_ = "noradID=" + std::to_string(station.noradId) + "&source=";
    appendFormEncoded(head_, station.callsign);
    head_ += "&timestamp=";
    tail_ = "&locator=longLat&longitude=" + sidsDegrees(station.longitude, 'E', 'W') +
            "&latitude=" + sidsDegrees(station.latitude, 'N', 'S');
}

bool SidsRequestBuilder::appendBody(std::string& out, std::int64_t receivedMilliseconds,
                                    std::string_view ax25) const {
    const std::size_t start = out.size();
    out += head_;
    std::string timestamp;
    if (!appendSidsTimestamp(timestamp, receivedMilliseconds)) {
        out.resize(start);
        return false;
    }
    appendFormEncoded(out, timestamp);
    out += "&frame=";
    appendHex(out, ax25);
    out += tail_;
    return true;
}

std::optional<std::string> sidsStationProblem(const SidsStation& station) {
    if (station.noradId < 1 || station.noradId > 999999999) {
        return "--norad takes the satellite's catalogue number, a whole number above 0";
    }
    if (station.callsign.empty()) return "--callsign needs the station's call sign";
    for (const char c : station.callsign) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F) {
            return "--callsign takes a call sign without blanks or control characters";
        }
    }
    if (!std::isfinite(station.latitude) || std::fabs(station.latitude) > 90) {
        return "--latitude takes degrees from -90 to 90, north positive";
    }
    if (!std::isfinite(station.longitude) || std::fabs(station.longitude) > 180) {
        return "--longitude takes degrees from -180 to 180, east positive";
    }
    return std::nullopt;
}

}  // namespace quernavil
