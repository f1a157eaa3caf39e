#include "tlm_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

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

std::string systemReason(int error) {
    return error != 0 ? std::strerror(error) : "unknown error";
}

}  // namespace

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
        appendLine(text, reportFieldLine(fields[2 * pair], fields[2 * pair + 1]));
    }
    return text;
}

std::optional<FileError> writeReportFile(const std::string& path, std::string_view text) {
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return FileError{path, systemReason(errno)};

    errno = 0;
    const bool written =
        std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
    const int writeError = errno;
    // A full disk may show only when the buffered rest goes out at close.
    errno = 0;
    const bool closed = std::fclose(file) == 0;
    if (!written) return FileError{path, systemReason(writeError)};
    if (!closed) return FileError{path, systemReason(errno)};
    return std::nullopt;
}

}  // namespace quernavil
