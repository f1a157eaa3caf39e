// The TLM report: a fixed-width text copy of what the window shows for fields
// 0 to 45, two fields to a line, and the writing of it to a file.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "field_catalogue.h"
#include "file_error.h"
#include "quernavil_version.h"

namespace quernavil {

// What the window shows for one field: selector caption, value-box text and
// unit-label text, as bytes (one character per byte).
struct ReportField {
    std::string caption;
    std::string value;
    std::string unit;
};

// Indexed like the field catalogue. Field 46 is carried but never printed: the
// pairs stop at (44, 45).
using ReportFields = std::array<ReportField, fieldCount>;

// Captions and units from the catalogue with every value empty, as the window
// shows them before any record.
ReportFields catalogueReportFields();

inline constexpr std::string_view reportTitle = "QUERNAVIL Telemetry Decoder";
inline constexpr std::string_view reportAttribution = "quernavil " QUERNAVIL_VERSION ", QX7ZB housekeeping";
inline constexpr int reportFieldLineCount = 23;

// One field line: caption, value and unit of each field padded to 20, 8 and 4
// characters around " |  ". A longer text shifts the rest; nothing is cut.
std::string reportFieldLine(const ReportField& left, const ReportField& right);

// The whole report: title line, 55 "=", an empty line and 23 field lines,
// every line ending in CR LF.
std::string reportText(const ReportFields& fields);

// Creates or replaces the file at `path` with exactly `text`, never leaving it
// half written. Nothing on success; the path and the system's error otherwise.
std::optional<FileError> writeReportFile(const std::string& path, std::string_view text);

}  // namespace quernavil
