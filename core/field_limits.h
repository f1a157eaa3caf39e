// Limit bands per field from a small text file, one field per line:
//   EM_MN.1 = 3.3, 3.5, 4.3, 4.5   # red-low, yellow-low, yellow-high, red-high
//   EM_MN.2 = -, -, 5.6, 6.0 after 3
// The field is named by its record type and column; "-" leaves a limit out; "#"
// starts a comment; "after N" raises an alarm only after N samples out in a row
// (1 when not given). A faulty line is reported with its number and skipped.
#pragma once

#include <array>
#include <cstddef>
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

// A limits file holds a line per field: a file larger than this is not one, and
// is refused rather than read.
inline constexpr std::size_t maxLimitsFileBytes = 1024 * 1024;
// The faulty lines a report names; the others are only counted, so that a file
// of nothing but faults still gives a few lines to read.
inline constexpr std::size_t limitsErrorsNamed = 10;

struct LimitsTable {
    std::array<std::optional<FieldLimits>, fieldCount> fields;
    std::vector<LimitsError> errors;  // the first limitsErrorsNamed faulty lines
    std::size_t faultyLines = 0;      // every faulty line
};

// Quoted text from the file is cut short and shows only printable ASCII, so that
// a binary file gives messages of a sensible size.
LimitsTable parseLimits(std::string_view text);

// "Lines of the limits file that were skipped:" and one "NAME:LINE: message" per
// named faulty line, then how many more there were; empty without faulty lines.
std::string limitsErrorReport(std::string_view fileName, const LimitsTable& table);

// "EM_MN.1": how the file names a field.
std::string limitsKey(int field);

}  // namespace quernavil
