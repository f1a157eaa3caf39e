/*
 * Builds SIDS form bodies. SidsRequestBuilder encodes the station's fixed parts once, and
 * appendSidsForm joins them with each frame's timestamp and hexadecimal. Degrees are written
 * unsigned with a hemisphere letter, and times only from 1970 to 9999. sidsStationProblem checks
 * the station settings before they are used.
 */
#include "sids_request.h"

#include <charconv>
#include <cmath>

#include "hex_text.h"
#include "utc_text.h"

namespace quernavil {

namespace {

// 9999-12-31T23:59:59.999Z
constexpr std::int64_t lastMillisecond = 253402300799999;

// The unreserved characters of URI syntax, which the form writes as they are.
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
    // If to_chars fails, no digits are kept and only the letter remains.
    std::string out(text, problem == std::errc() ? end : text);
    out.push_back(rounded < 0 ? negative : positive);
    return out;
}

bool sidsTimeWritable(std::int64_t unixMilliseconds) {
    // From 0 up to 9999-12-31T23:59:59.999Z inclusive; negative times, before 1970, are refused.
    return unixMilliseconds >= 0 && unixMilliseconds <= lastMillisecond;
}

bool appendSidsTimestamp(std::string& out, std::int64_t unixMilliseconds) {
    if (!sidsTimeWritable(unixMilliseconds)) return false;
    appendUtcText(out, unixMilliseconds);
    return true;
}

void appendFormEncoded(std::string& out, std::string_view value) {
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte)) {
            out.push_back(c);
        } else if (byte == ' ') {
            // A blank goes as "+", so a literal "+" falls to the percent branch.
            out.push_back('+');
        } else {
            out.push_back('%');
            appendHexByte(out, byte);
        }
    }
}

bool appendSidsForm(std::string& out, std::string_view stationHead, std::string_view stationTail,
                    std::int64_t receivedMilliseconds, std::string_view frameHex) {
    std::string stamp;
    // The stamp is built separately first, so `out` stays unchanged when the time is refused.
    if (!appendSidsTimestamp(stamp, receivedMilliseconds)) return false;
    out += stationHead;
    out += "&timestamp=";
    // The timestamp's colons are not unreserved, so they go out percent-encoded.
    appendFormEncoded(out, stamp);
    out += "&frame=";
    // Hexadecimal digits need no encoding, so the frame goes in as it is.
    out += frameHex;
    out += '&';
    out += stationTail;
    return true;
}

SidsRequestBuilder::SidsRequestBuilder(const SidsStation& station) {
    head_ = "noradID=" + std::to_string(station.noradId) + "&source=";
    appendFormEncoded(head_, station.callsign);
    tail_ = "locator=longLat&longitude=" + sidsDegrees(station.longitude, 'E', 'W') +
            "&latitude=" + sidsDegrees(station.latitude, 'N', 'S');
}

bool SidsRequestBuilder::appendBody(std::string& out, std::int64_t receivedMilliseconds,
                                    std::string_view ax25) const {
    std::string hex;
    appendHex(hex, ax25);
    return appendSidsForm(out, head_, tail_, receivedMilliseconds, hex);
}

std::optional<std::string> sidsStationProblem(const SidsStation& station) {
    if (station.noradId < 1 || station.noradId > 999999999) {
        return "--norad takes the satellite's catalogue number, a whole number above 0";
    }
    if (station.callsign.empty()) return "--callsign needs the station's call sign";
    for (const char c : station.callsign) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, the blank and DEL are refused; bytes above 0x7F pass and are
        // percent-encoded in the form.
        if (byte <= ' ' || byte == 0x7F) {
            return "--callsign takes a call sign without blanks or control characters";
        }
    }
    // isfinite is checked first because NaN fails every comparison and would otherwise pass the
    // range check.
    if (!std::isfinite(station.latitude) || std::fabs(station.latitude) > 90) {
        return "--latitude takes degrees from -90 to 90, north positive";
    }
    if (!std::isfinite(station.longitude) || std::fabs(station.longitude) > 180) {
        return "--longitude takes degrees from -180 to 180, east positive";
    }
    return std::nullopt;
}

}  // namespace quernavil
