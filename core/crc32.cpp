#include "crc32.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quernavil {

namespace {

constexpr std::array<std::array<std::uint32_t, 256>, 8> crcTables = [] {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][i] = c;
    }
    for (std::size_t t = 1; t < 8; ++t) {
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t previous = tables[t - 1][i];
            tables[t][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}();

// Carries the running value `c` (not yet inverted at the end) over `n` bytes.
std::uint32_t updateByTables(std::uint32_t c, const unsigned char* p, std::size_t n) {
    const auto& t = crcTables;
    for (; n >= 8; p += 8, n -= 8) {
        const std::uint32_t low = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                       std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^
            t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; n > 0; ++p, --n) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)

#define QUERNAVIL_FOLDING __attribute__((target("pclmul,sse4.1")))

QUERNAVIL_FOLDING inline __m128i load16(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// `x` carried 64 bytes on (with k1k2) or 16 (with k3k4) and added to `next`.
QUERNAVIL_FOLDING inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Folding by carry-less multiplication (Gopal et al., "Fast CRC computation
// for generic polynomials using PCLMULQDQ", Intel 2009), with the constants
// of the reflected polynomial that Linux's crc32-pclmul uses. Takes n >= 64
// bytes, a multiple of 16, and the running value; gives the running value.
QUERNAVIL_FOLDING std::uint32_t updateByFolding(std::uint32_t c, const unsigned char* p,
                                                 std::size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
    const __m128i polynomial = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    // Four lanes of 16 bytes, folded 64 bytes ahead at a time.
    __m128i x1 = _mm_xor_si128(load16(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x2 = load16(p + 16);
    __m128i x3 = load16(p + 32);
    __m128i x4 = load16(p + 48);
    p += 64;
    n -= 64;
    for (; n >= 64; p += 64, n -= 64) {
        x1 = fold(x1, k1k2, load16(p));
        x2 = fold(x2, k1k2, load16(p + 16));
        x3 = fold(x3, k1k2, load16(p + 32));
        x4 = fold(x4, k1k2, load16(p + 48));
    }
    // The four lanes into one, then the rest 16 bytes at a time.
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; n >= 16; p += 16, n -= 16) x1 = fold(x1, k3k4, load16(p));

    // 128 bits to 64, then Barrett's reduction to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
    __m128i x2b = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), polynomial, 0x10);
    x2b = _mm_clmulepi64_si128(_mm_and_si128(x2b, low32), polynomial, 0x00);
    x1 = _mm_xor_si128(x1, x2b);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool hasFolding() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#undef QUERNAVIL_FOLDING

#endif

}  // namespace

std::uint32_t crc32ByTables(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return updateByTables(0xFFFFFFFFu, p, bytes.size()) ^ 0xFFFFFFFFu;
}

std::uint32_t crc32(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    std::uint32_t c = 0xFFFFFFFFu;
#if defined(__x86_64__)
    if (n >= 64 && hasFolding()) {
        const std::size_t folded = n & ~std::size_t{15};
        c = updateByFolding(c, p, folded);
        p += folded;
        n -= folded;
    }
#endif
    return updateByTables(c, p, n) ^ 0xFFFFFFFFu;
}

}  // namespace quernavil
