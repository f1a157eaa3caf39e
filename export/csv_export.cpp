/*
 * Builds CSV text for the store's rows: one table per record type, a table of passes, and a table
 * of chosen fields over a time range that merges several series by time. Headings come from the
 * field catalogue, times are written both as Unix seconds and as UTC text, and every line ends in
 * a bare LF. Any text that may hold a separator goes through appendField's quoting.
 */
#include "csv_export.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "field_catalogue.h"

namespace quernavil {

namespace {

// Text is quoted only when it holds a comma, a quote, CR or LF, and a quote inside is doubled: a"b
// becomes "a""b", while plain text is copied as it stands.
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
    // No date gives an empty cell rather than text.
    if (!dateTime) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", dateTime->year,
                  dateTime->month, dateTime->day, dateTime->hour, dateTime->minute,
                  dateTime->second);
    return text;
}

std::string fieldHeading(int field) {
    const FieldDescriptor& d = FieldCatalogue::descriptor(field);
    std::string heading(d.caption);
    if (!d.unit.empty()) {
        heading += " (";
        heading += d.unit;
        heading += ')';
    }
    return heading;
}

std::string_view shortGroupName(int field) {
    switch (FieldCatalogue::descriptor(field).recordType) {
        case RecordType::EM_MN:
            return "Main";
        case RecordType::ER_MN:
            return "Redundant";
        case RecordType::V1_RL:
            return "VHF comm";
        case RecordType::U2_RL:
            return "UHF comm";
        case RecordType::V1_MS:
            return "VHF modem";
        case RecordType::U2_MS:
            return "UHF modem";
        case RecordType::CU_L:
            return "CU 1";
        case RecordType::CU_R_LOG:
            return "CU 2";
        case RecordType::A1_FLAGS:
            return "AOCS";
        case RecordType::A1_MAG:
            return "Magnetometer";
        case RecordType::A1_GYRO:
            return "Gyro";
        case RecordType::A1_POSITION:
            return "Position";
    }
    // Reached only for a type the switch does not name: the catalogue's own group name is used
    // then.
    return FieldCatalogue::descriptor(field).group;
}

std::string groupedFieldHeading(int field, bool withUnit) {
    std::string heading(shortGroupName(field));
    heading += ": ";
    heading +=
        withUnit ? fieldHeading(field) : std::string(FieldCatalogue::descriptor(field).caption);
    return heading;
}

std::string csvHeader(RecordType type) {
    std::string header = "row,time_unix,time_utc";
    const FieldCatalogue::Range fields = FieldCatalogue::fieldsOf(type);
    // Fields appear in catalogue order, the same order csvText writes each row's values in, so
    // heading and value columns stay aligned.
    for (int field = fields.first; field <= fields.last; ++field) {
        header += ',';
        appendField(header, fieldHeading(field));
    }
    return header;
}

std::string csvText(const TelemetryStore& store, RecordType type) {
    std::string text = csvHeader(type);
    text += '\n';
    const FieldCatalogue::Range fields = FieldCatalogue::fieldsOf(type);
    const int rows = store.rowCount(type);
    // Rows are numbered from 1 as the store numbers them, so rowAt returns a row for every n up to
    // rowCount.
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

std::string passesCsvText(const std::vector<Pass>& passes) {
    std::string text = "pass,start_utc,end_utc,duration_s,records";
    // One count column per record type, in the order of recordTypeNames; each pass's recordsOfType
    // values fill them in the order they are held.
    for (const std::string_view name : recordTypeNames) {
        text += ',';
        text += name;
    }
    text += '\n';
    int number = 0;
    for (const Pass& pass : passes) {
        // Whole seconds rounded down; printed from the double, so that no time
        // however far off can overflow an integer.
        char duration[400];
        // Both ends are floored before subtracting: a pass from 100.9 to 160.2 gives 160 - 100 =
        // 60.
        std::snprintf(duration, sizeof duration, "%.0f",
                      std::floor(pass.endTime) - std::floor(pass.startTime));
        text += std::to_string(++number);
        text += ',';
        text += isoUtcText(unixToDateTime(pass.startTime));
        text += ',';
        text += isoUtcText(unixToDateTime(pass.endTime));
        text += ',';
        text += duration;
        text += ',';
        text += std::to_string(pass.records);
        for (const int count : pass.recordsOfType) {
            text += ',';
            text += std::to_string(count);
        }
        text += '\n';
    }
    return text;
}

std::string rangeCsvText(const TelemetryStore& store, const StoreTimeline& timeline,
                         const std::vector<int>& fields, double from, double to) {
    std::string text = "time_unix,time_utc";
    for (const int field : fields) {
        text += ',';
        appendField(text, groupedFieldHeading(field));
    }
    text += '\n';

    // Each field's rows in the range, in time order; the lines walk them together.
    struct Cursor {
        const FieldDescriptor* field;
        const std::vector<StoreTimeline::Entry>* entries;
        std::size_t next, end;
    };
    // Each cursor covers the entries with from <= time <= to: lowerBound of `from` up to
    // upperBound of `to`. When `from` is later than `to`, no cursor has entries and only the
    // header is written.
    std::vector<Cursor> cursors;
    for (const int field : fields) {
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        cursors.push_back({&d, &timeline.entries(d.recordType),
                           timeline.lowerBound(d.recordType, from),
                           timeline.upperBound(d.recordType, to)});
    }
    // Each line takes the smallest time still pending among all cursors, and INFINITY means every
    // cursor is used up. Each cursor whose next entries carry that time passes over all of them,
    // and the last row read (the highest row number of that time) gives the value; a field without
    // a row at that time leaves its cell empty. With field A at 10 and 20 and field B at 20, the
    // line at 10 has A alone and the line at 20 has both.
    for (;;) {
        double time = INFINITY;
        for (const Cursor& c : cursors) {
            if (c.next < c.end) time = std::min(time, (*c.entries)[c.next].time);
        }
        if (time == INFINITY) break;
        appendField(text, valueText(time));
        text += ',';
        text += isoUtcText(unixToDateTime(time));
        for (Cursor& c : cursors) {
            text += ',';
            const TelemetryRow* row = nullptr;
            while (c.next < c.end && (*c.entries)[c.next].time == time) {
                row = store.rowAt(c.field->recordType, (*c.entries)[c.next++].row);
            }
            if (row) appendField(text, valueText(row->values[c.field->column]));
        }
        text += '\n';
    }
    return text;
}

}  // namespace quernavil
