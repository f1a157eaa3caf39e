// The CRC-32 of zlib and PNG (reflected, polynomial 0xEDB88320), as the share
// journal seals each of its entries with it. Computed for every frame the live
// logger queues, so it takes the processor's carry-less multiplication where
// there is one, and eight bytes a step from tables where there is none.
#pragma once

#include <cstdint>
#include <string_view>

namespace quernavil {

std::uint32_t crc32(std::string_view bytes);

// The same, from the tables only: what the fast path is checked against.
std::uint32_t crc32ByTables(std::string_view bytes);

}  // namespace quernavil
