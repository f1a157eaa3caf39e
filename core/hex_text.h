// Bytes as hexadecimal digits, two a byte: the frames file, the frames window,
// the frame detail, the SIDS request and the share journal write them so.
#pragma once

#include <string>
#include <string_view>

namespace quernavil {

enum class HexCase : bool { Upper, Lower };

// The digit for a value 0 to 15.
constexpr char hexDigit(unsigned value, HexCase letters = HexCase::Upper) {
    return (letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 15];
}

inline void appendHexByte(std::string& out, unsigned char byte, HexCase letters = HexCase::Upper) {
    out.push_back(hexDigit(byte >> 4, letters));
    out.push_back(hexDigit(byte & 15, letters));
}

inline void appendHex(std::string& out, std::string_view bytes, HexCase letters = HexCase::Upper) {
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* hex = out.data() + at;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *hex++ = hexDigit(byte >> 4, letters);
        *hex++ = hexDigit(byte & 15, letters);
    }
}

}  // namespace quernavil
