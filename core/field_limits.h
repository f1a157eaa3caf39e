// Limit bands per field from a small text file, one field per line:
//   EM_MN.1 = 3.3, 3.5, 4.3, 4.5   # red-low, yellow-low, yellow-high, red-high
//   EM_MN.2 = -, -, 5.6, 6.0 after 3
// The field is named by its record type and column; "-" leaves a limit out; "#"
// starts a comment; "after N" raises an alarm only after N samples out in a row
// (1 when not given). A faulty line is reported with its number and skipped.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "field_catalogue.h"

namespace quernavil {

struct FieldLimits {
    std::optional<double> redLow, yellowLow, yellowHigh, redHigh;
    int after = 1;  // the samples out in a row that make an alarm
};

// Inside both yellow limits, between a yellow and a red limit, or beyond a red one.
enum class LimitState { Normal, Yellow, Red };
LimitState limitState(const FieldLimits& limits, double value);

struct LimitsError {
    int line;  // from 1
    std::string message;
};

struct LimitsTable {
    std::array<std::optional<FieldLimits>, fieldCount> fields;
    std::vector<LimitsError> errors;
};

LimitsTable parseLimits(std::string_view text);

// "EM_MN.1": how the file names a field.
std::string limitsKey(int field);

}  // namespace quernavil
