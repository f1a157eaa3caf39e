/*
 * Gives the alarms their outside form: reads and checks a limits file for a command, writes record
 * times as UTC with milliseconds, names levels and event kinds, and builds the alarms command's
 * CSV and the live logger's one-line event text. alarmsCsvText and alarmEventText both rest on
 * alarmCaption, alarmLevelName and alarmTimeText, so the CSV and the live lines name fields and
 * times alike.
 */
#include "alarm_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "conversions.h"
#include "csv_export.h"
#include "file_access.h"

namespace quernavil {

std::optional<FieldLimitsArray> readLimitsFile(const std::string& path, std::FILE* err) {
    // Read as the window reads it: without waiting on a pipe, refusing what is not
    // a file, and bounded, since a limits file is small.
    const WholeFile file = readWholeFile(path, maxLimitsFileBytes);
    if (!file.content) {
        // A file too large gets its own reason; any other read error its own message; no content
        // without any error at all gives "unreadable".
        const std::string reason =
            file.error && file.error->error == FileError::tooLargeToRead
                ? "larger than 1 MiB, more than a limits file can hold"
                : (file.error ? file.error->message() : std::string("unreadable"));
        std::fprintf(err, "quernavil: cannot read the limits file %s: %s\n", path.c_str(),
                     reason.c_str());
        return std::nullopt;
    }
    const LimitsTable table = parseLimits(*file.content);
    if (table.faultyLines == 0) return table.fields;
    // The first few faulty lines as FILE:LINE and a count of the rest: a file of
    // nothing but faults must not flood the terminal.
    std::fprintf(err, "quernavil: %s\n", limitsErrorReport(path, table).c_str());
    return std::nullopt;
}

std::string alarmTimeText(double seconds) {
    if (!std::isfinite(seconds)) return {};
    // Milliseconds are floored before the whole seconds are split off, so a time never rounds up
    // into the next second: 1.9996 s gives 1999 ms, 1 whole second and ".999"; -0.0005 s gives -1
    // ms, -1 whole second and ".999", the last millisecond before the epoch.
    const double milliseconds = std::floor(seconds * 1000);
    const double whole = std::floor(milliseconds / 1000);
    const std::optional<DateTime> t = unixToDateTime(whole);
    if (!t) return {};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t->year, t->month,
                  t->day, t->hour, t->minute, t->second,
                  static_cast<int>(milliseconds - whole * 1000));
    return text;
}

std::string alarmCaption(int field) {
    const FieldDescriptor& d = FieldCatalogue::descriptor(field);
    return std::string(d.group) + ": " + std::string(d.caption);
}

std::string_view alarmLevelName(AlarmLevel level) {
    // Any level other than Red is named yellow.
    return level == AlarmLevel::Red ? "red" : "yellow";
}

std::string_view alarmEventName(AlarmEventKind kind) {
    switch (kind) {
        case AlarmEventKind::Raised:
            return "raised";
        case AlarmEventKind::Red:
            return "red";
        case AlarmEventKind::Cleared:
            return "cleared";
    }
    // Reached only for a value outside the three kinds, which gets an empty name.
    return "";
}

std::string alarmsCsvText(const std::vector<Alarm>& alarms) {
    // The header ends in '\n' and so does every line added below, which printAlarms relies on when
    // it splits the text into lines.
    std::string text(alarmsCsvHeader);
    long long number = 0;
    for (const Alarm& a : alarms) {
        text += std::to_string(++number);
        text += ',';
        text += limitsKey(a.field);
        text += ',';
        text += csvField(alarmCaption(a.field));
        text += ',';
        text += alarmLevelName(a.level);
        text += ',';
        text += alarmTimeText(a.startTime);
        text += ',';
        text += alarmTimeText(a.endTime);
        text += ',';
        text += std::to_string(a.samples);
        text += ',';
        text += valueText(a.worst);
        text += ',';
        text += valueText(a.limit);
        text += '\n';
    }
    return text;
}

std::string alarmEventText(const AlarmEvent& event) {
    std::string text = "alarm ";
    text += alarmEventName(event.kind);
    text += ": ";
    text += limitsKey(event.alarm.field);
    text += " (";
    text += alarmCaption(event.alarm.field);
    text += ") ";
    text += alarmLevelName(event.alarm.level);
    text += ", ";
    text += valueText(event.value);
    if (event.kind == AlarmEventKind::Cleared) {
        text += " back within the limit ";
    } else {
        // A value equal to the limit is told as above it; a value under a lower limit, as 3.9
        // against 4.0, is told as below.
        text += event.value < event.limit ? " below the limit " : " above the limit ";
    }
    text += valueText(event.limit);
    text += " at ";
    text += alarmTimeText(event.time);
    return text;
}

}  // namespace quernavil
