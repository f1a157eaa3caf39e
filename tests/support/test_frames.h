// Small builders for AX.25 frames and telemetry lines, so each fixture shows its case.
#pragma once

#include <string>
#include <string_view>

namespace quernavil::test {

// Six characters of a call sign, blank-padded, each shifted left by one bit.
inline std::string encodedCallSign(std::string_view call) {
    std::string out;
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = i < call.size() ? call[i] : ' ';
        out.push_back(static_cast<char>(static_cast<unsigned char>(c) << 1));
    }
    return out;
}

// An AX.25 UI frame from `source` to `destination` whose information field
// (byte 31 on) is `text`: 31 header bytes, then the text.
inline std::string ax25Frame(std::string_view text, std::string_view source = "QX7ZB",
                             std::string_view destination = "CQ") {
    std::string frame = encodedCallSign(destination);
    frame.push_back('\x60');  // destination SSID
    frame += encodedCallSign(source);
    frame.push_back('\x61');  // source SSID, last address
    frame.push_back('\x03');  // UI
    frame.push_back('\xF0');  // no layer 3
    frame += std::string(15, '\0');
    frame += text;
    return frame;
}

// The telemetry text that a frame built by ax25Frame carries.
inline constexpr std::size_t ax25HeaderSize = 31;

}  // namespace quernavil::test
