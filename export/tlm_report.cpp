/*
 * Lays out the report as fixed-width text and passes the writing on to writeFileAtomically.
 * appendField pads the caption, value and unit; reportFieldLine puts two fields around the
 * separator; reportText adds the heading lines and pairs the fields.
 */
#include "tlm_report.h"

#include "atomic_file.h"
#include "conversions.h"

namespace quernavil {

namespace {

constexpr std::string_view lineEnd = "\r\n";
constexpr std::string_view separator = " |  ";

void appendLine(std::string& text, std::string_view line) {
    text.append(line);
    text.append(lineEnd);
}

void appendField(std::string& line, const ReportField& field) {
    line += padRight(field.caption, 20);
    line += padRight(field.value, 8);
    line += padRight(field.unit, 4);
}

}  // namespace

// Each descriptor fills the slot of its own index; any slot that no descriptor names keeps empty
// strings.
ReportFields catalogueReportFields() {
    ReportFields fields;
    for (const FieldDescriptor& descriptor : FieldCatalogue::all()) {
        fields[descriptor.index] = {
            std::string(descriptor.caption), {}, std::string(descriptor.unit)};
    }
    return fields;
}

std::string reportFieldLine(const ReportField& left, const ReportField& right) {
    std::string line;
    appendField(line, left);
    line += separator;
    appendField(line, right);
    return line;
}

std::string reportText(const ReportFields& fields) {
    std::string text;
    appendLine(text, std::string(reportTitle) + "   " + std::string(reportAttribution));
    appendLine(text, std::string(55, '='));
    appendLine(text, "");
    for (int pair = 0; pair < reportFieldLineCount; ++pair) {
        // Pair k prints fields 2k and 2k+1, so the last line, pair 22, holds fields 44 and 45.
        appendLine(text, reportFieldLine(fields[2 * pair], fields[2 * pair + 1]));
    }
    return text;
}

std::optional<FileError> writeReportFile(const std::string& path, std::string_view text) {
    return writeFileAtomically(path, text);
}

}  // namespace quernavil
