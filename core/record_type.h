// The twelve record types of the satellite's housekeeping telemetry.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quernavil {

// In the order of the field groups, which is also the order the decoder compares in.
enum class RecordType : std::size_t {
    EM_MN,
    ER_MN,
    V1_RL,
    U2_RL,
    V1_MS,
    U2_MS,
    CU_L,
    CU_R_LOG,
    A1_FLAGS,
    A1_MAG,
    A1_GYRO,
    A1_POSITION,
};

inline constexpr std::size_t recordTypeCount = 12;

inline constexpr std::array<std::string_view, recordTypeCount> recordTypeNames = {
    "EM_MN", "ER_MN",    "V1_RL",    "U2_RL",  "V1_MS",   "U2_MS",
    "CU_L",  "CU_R_LOG", "A1_FLAGS", "A1_MAG", "A1_GYRO", "A1_POSITION",
};

// How many value columns (after the time column 0) each type fills.
inline constexpr std::array<int, recordTypeCount> recordTypeColumns = {7, 7, 5, 5, 3, 3,
                                                                       3, 3, 3, 3, 3, 2};

constexpr std::size_t indexOf(RecordType type) {
    return static_cast<std::size_t>(type);
}
constexpr std::string_view nameOf(RecordType type) {
    return recordTypeNames[indexOf(type)];
}
constexpr int columnsUsed(RecordType type) {
    return recordTypeColumns[indexOf(type)];
}

// The record type with exactly this name (case matters), if any.
std::optional<RecordType> recordTypeNamed(std::string_view name);

}  // namespace quernavil
