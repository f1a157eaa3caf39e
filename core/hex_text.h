// Bytes as hexadecimal digits, two a byte: the frames file, the frames window,
// the frame detail, the SIDS request and the share journal write them so.
#pragma once

#include <cstring>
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

namespace hex_detail {

// Both digits of every byte, so that a byte is written with one copy: the
// share journal writes every live frame so.
struct DigitPairs {
    char upper[512], lower[512];
    constexpr DigitPairs() : upper(), lower() {
        for (unsigned byte = 0; byte < 256; ++byte) {
            upper[2 * byte] = hexDigit(byte >> 4, HexCase::Upper);
            upper[2 * byte + 1] = hexDigit(byte & 15, HexCase::Upper);
            lower[2 * byte] = hexDigit(byte >> 4, HexCase::Lower);
            lower[2 * byte + 1] = hexDigit(byte & 15, HexCase::Lower);
        }
    }
};
inline constexpr DigitPairs digitPairs{};

}  // namespace hex_detail

inline void appendHex(std::string& out, std::string_view bytes, HexCase letters = HexCase::Upper) {
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* hex = out.data() + at;
    const char* pairs = letters == HexCase::Upper ? hex_detail::digitPairs.upper
                                                  : hex_detail::digitPairs.lower;
    for (const char c : bytes) {
        std::memcpy(hex, pairs + 2 * static_cast<unsigned char>(c), 2);
        hex += 2;
    }
}

}  // namespace quernavil
