// The form that shares one received frame with a SIDS server (the Simple
// Downlink Share Convention of the SatNOGS DB and mission servers): catalogue
// number, station, reception time, the AX.25 frame in hexadecimal and where the
// station stands, as application/x-www-form-urlencoded text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quernavil {

struct SidsStation {
    long long noradId = 0;  // the satellite's catalogue number
    std::string callsign;   // the station's call sign, the form's "source"
    double latitude = 0;    // degrees, north positive
    double longitude = 0;   // degrees, east positive
};

// Where and as whom a station shares its frames.
struct ShareSettings {
    std::string url;  // the SIDS server's http:// or https:// URL
    SidsStation station;
};

// "8.95564E", "49.73145N": the degrees rounded to 5 decimals without a sign,
// then `positive` or `negative`; a value that rounds to 0 takes `positive`.
std::string sidsDegrees(double degrees, char positive, char negative);

// Appends "2020-09-12T14:23:05.123Z"; false (nothing appended) for a time
// outside the years 1970 to 9999, which no server would take.
bool appendSidsTimestamp(std::string& out, std::int64_t unixMilliseconds);

// Appends `value` form-encoded: letters, digits and "-._~" as they are, a
// blank as "+", every other byte as "%XX".
void appendFormEncoded(std::string& out, std::string_view value);

// Whether a reception time can be written in a form: the years 1970 to 9999.
bool sidsTimeWritable(std::int64_t unixMilliseconds);

// Appends the whole form of one frame from the station's parts (as
// SidsRequestBuilder makes them), the reception time and the frame already in
// upper-case hexadecimal. False, with `out` unchanged, when the time cannot be
// written.
bool appendSidsForm(std::string& out, std::string_view stationHead, std::string_view stationTail,
                    std::int64_t receivedMilliseconds, std::string_view frameHex);

// Builds the form bodies for one station; what is the same for every frame is
// encoded once.
class SidsRequestBuilder {
  public:
    explicit SidsRequestBuilder(const SidsStation& station);

    // The station's parts of every form, each form-encoded: "noradID=N&source=CALL"
    // and "locator=longLat&longitude=...&latitude=...".
    const std::string& stationHead() const { return head_; }
    const std::string& stationTail() const { return tail_; }

    // noradID, source, timestamp, frame (upper-case hexadecimal of the AX.25
    // frame, without KISS framing or command byte), locator=longLat, longitude,
    // latitude. False, with `out` unchanged, when the time cannot be written.
    bool appendBody(std::string& out, std::int64_t receivedMilliseconds,
                    std::string_view ax25) const;

  private:
    std::string head_;  // "noradID=N&source=CALL"
    std::string tail_;  // "locator=longLat&longitude=...&latitude=..."
};

// What the station settings lack or get wrong, as a usage error names it, or
// nothing when they are complete and sound.
std::optional<std::string> sidsStationProblem(const SidsStation& station);

}  // namespace quernavil
