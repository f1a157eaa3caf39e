#include "csv_export.h"

#include <cstdio>

#include "field_catalogue.h"

namespace quernavil {

namespace {

void appendField(std::string& line, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += text;
        return;
    }
    line += '"';
    for (const char c : text) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

}  // namespace

std::string csvField(std::string_view text) {
    std::string field;
    appendField(field, text);
    return field;
}

std::string isoUtcText(const std::optional<DateTime>& dateTime) {
    if (!dateTime) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", dateTime->year,
                  dateTime->month, dateTime->day, dateTime->hour, dateTime->minute,
                  dateTime->second);
    return text;
}

std::string csvHeader(RecordType type) {
    std::string header = "row,time_unix,time_utc";
    const FieldCatalogue::Range fields = FieldCatalogue::fieldsOf(type);
    for (int field = fields.first; field <= fields.last; ++field) {
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        std::string caption(d.caption);
        if (!d.unit.empty()) {
            caption += " (";
            caption += d.unit;
            caption += ')';
        }
        header += ',';
        appendField(header, caption);
    }
    return header;
}

std::string csvText(const TelemetryStore& store, RecordType type) {
    std::string text = csvHeader(type);
    text += '\n';
    const FieldCatalogue::Range fields = FieldCatalogue::fieldsOf(type);
    const int rows = store.rowCount(type);
    for (int n = 1; n <= rows; ++n) {
        const TelemetryRow& row = *store.rowAt(type, n);
        text += std::to_string(n);
        text += ',';
        appendField(text, valueText(row.values[0]));
        text += ',';
        text += isoUtcText(unixToDateTime(row.values[0]));
        for (int field = fields.first; field <= fields.last; ++field) {
            text += ',';
            appendField(text, valueText(row.values[FieldCatalogue::descriptor(field).column]));
        }
        text += '\n';
    }
    return text;
}

}  // namespace quernavil
