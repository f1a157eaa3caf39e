// When a frame was received, as far as its source tells: read from a KISS
// timestamp frame, from the start of a SatNOGS export line, or the arrival time
// of a live frame; written as ISO 8601 UTC.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quernavil {

struct ReceptionTime {
    enum Precision : std::uint8_t { Unknown, Seconds, Milliseconds };
    std::int64_t milliseconds = 0;  // since 1970-01-01 00:00:00 UTC
    Precision precision = Unknown;

    bool known() const { return precision != Unknown; }
};

// The payload of a timestamp frame (after its command byte, de-escaped): the text
// form "yyyy-MM-dd HH:mm:ss.zzz UTC" or eight bytes of big-endian milliseconds.
// Unknown for anything else.
ReceptionTime timestampFrameTime(std::string_view payload);

// Reads the timestamp frames of one file as timestampFrameTime does. They come
// with every frame and mostly share their date, so the day of the date read
// last is kept and only the time of day is worked out again.
class TimestampFrameReader {
  public:
    ReceptionTime read(std::string_view payload);

  private:
    static constexpr std::size_t dateLength = 10;  // "yyyy-MM-dd"
    char date_[dateLength] = {};
    std::int64_t day_ = 0;
    bool dayKnown_ = false;
};

// Characters 1 to 19 of an export line when they form "yyyy-MM-dd HH:mm:ss".
ReceptionTime satnogsLineTime(std::string_view line);

ReceptionTime arrivalTime(std::chrono::system_clock::time_point now);

// "2020-09-12T14:23:05.123Z", without the fraction for a time known to the
// second; nothing for an unknown time.
void appendIsoUtc(std::string& out, ReceptionTime time);

}  // namespace quernavil
