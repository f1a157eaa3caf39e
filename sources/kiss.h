// KISS framing as used by the capture files and the live receiver: the special
// bytes, de-escaping, the telemetry text of an AX.25 frame and timestamp frames.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace quernavil {

// The KISS special bytes, as char because byte strings are std::string here
// (compare with bytes of a std::string directly).
inline constexpr char FEND = static_cast<char>(0xC0);
inline constexpr char FESC = static_cast<char>(0xDB);
inline constexpr char TFEND = static_cast<char>(0xDC);
inline constexpr char TFESC = static_cast<char>(0xDD);

// The KISS command byte of a timestamp frame written by the live logger.
inline constexpr char timestampCommand = 9;

// The frame with FESC TFEND turned into FEND and FESC TFESC into FESC; any other
// byte, a FESC before another byte or at the end included, is kept as it stands.
std::string unescapeKiss(std::string_view raw);
// The same into `out` (replacing its content), so a reader can reuse one buffer.
void unescapeKiss(std::string_view raw, std::string& out);

// The telemetry text of an AX.25 frame: its bytes from index 31 on; empty when
// the frame has no more than 31 bytes.
std::string_view cutTelemetryText(std::string_view ax25Frame);

// The 30 bytes FEND, 9, "yyyy-MM-dd HH:mm:ss.zzz UTC", FEND for the instant `now`.
std::string timestampFrame(std::chrono::system_clock::time_point now);

// Writes timestampFrame(now) to an open file; false when not all 30 bytes were written.
bool writeTimestampFrame(std::FILE* file, std::chrono::system_clock::time_point now);

}  // namespace quernavil
