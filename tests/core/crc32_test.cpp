#include "crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace quernavil {
namespace {

// One bit at a time, as the polynomial's definition reads: shares nothing
// with the tables or the folding.
std::uint32_t crcBitByBit(std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        c ^= static_cast<unsigned char>(byte);
        for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

// Every length around the folding's edges (64 bytes, steps of 16 and 64) and
// every alignment of the start: the fast path agrees with the slow ones.
TEST(Crc32, AgreesWithTheDefinitionAtEveryLengthAndAlignment) {
    std::mt19937 random(7);
    std::string bytes(1200, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    for (std::size_t at = 0; at < 16; ++at) {
        for (std::size_t length = 0; length + at <= 700; ++length) {
            const std::string_view part(bytes.data() + at, length);
            const std::uint32_t expected = crcBitByBit(part);
            ASSERT_EQ(crc32(part), expected) << "at " << at << ", " << length << " bytes";
            ASSERT_EQ(crc32ByTables(part), expected) << "at " << at << ", " << length << " bytes";
        }
    }
    EXPECT_EQ(crc32(bytes), crcBitByBit(bytes));
}

}  // namespace
}  // namespace quernavil
