/*
 * Tests CSV export. csvField quotes a text only when it holds a comma, a quote, a LF or a CR, and
 * doubles any inner quotes. csvText writes one line per row of a type under csvHeader.
 * passesCsvText tabulates the output of groupPasses. rangeCsvText merges chosen fields of several
 * types onto shared times taken from a StoreTimeline. Times appear both as the raw Unix number and
 * as ISO UTC text, and the UTC text is empty when the time cannot be written.
 */
#include "csv_export.h"

#include <gtest/gtest.h>

#include <set>

#include "field_catalogue.h"
#include "telemetry_store.h"

namespace quernavil {
namespace {

TEST(CsvExport, FieldsAreQuotedOnlyWhenTheyMustBe) {
    const struct {
        std::string_view text;
        std::string_view field;
    } cases[] = {
        {"Voltage (V)", "Voltage (V)"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
    };
    for (const auto& c : cases) EXPECT_EQ(csvField(c.text), c.field) << c.text;
}

TEST(CsvExport, UtcTimeHasTheIsoFormOrIsEmpty) {
    // 1e15 seconds cannot be written as UTC text, so the result is an empty string rather than a
    // wrong date.
    EXPECT_EQ(isoUtcText(unixToDateTime(1600000000)), "2020-09-13T12:26:40Z");
    EXPECT_EQ(isoUtcText(unixToDateTime(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(isoUtcText(unixToDateTime(-1)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(isoUtcText(unixToDateTime(1e15)), "");
}

TEST(CsvExport, HeaderNamesTheTypesFieldsWithTheirUnits) {
    EXPECT_EQ(csvHeader(RecordType::A1_POSITION), "row,time_unix,time_utc,Latitude,Longitude");
    // A field heading carries its unit in parentheses.
    EXPECT_TRUE(csvHeader(RecordType::EM_MN).starts_with("row,time_unix,time_utc,Voltage (V),"));
}

TEST(CsvExport, RowsFollowTheHeaderInRowOrder) {
    TelemetryStore store;
    for (const double time : {1600000000.0, 1e15}) {
        const int row = *store.appendRow(RecordType::A1_POSITION);
        store.setColumn(RecordType::A1_POSITION, row, 0, time);
        store.setColumn(RecordType::A1_POSITION, row, 1, 48.137154);
        store.setColumn(RecordType::A1_POSITION, row, 2, -0.5);
    }
    // Rows are numbered from 1. The 1e15 time is written in exponent form, and its UTC cell is
    // left empty.
    EXPECT_EQ(csvText(store, RecordType::A1_POSITION),
              "row,time_unix,time_utc,Latitude,Longitude\n"
              "1,1600000000,2020-09-13T12:26:40Z,48.137154,-0.5\n"
              "2,1E+15,,48.137154,-0.5\n");
    // A type with no rows gives only the header.
    EXPECT_EQ(csvText(store, RecordType::A1_MAG),
              "row,time_unix,time_utc,Magnetometer X,Magnetometer Y,Magnetometer Z\n");
}

// appendRow's result is dereferenced without a check, so the series must have room.
void addRow(TelemetryStore& store, RecordType type, double time, double value) {
    const int row = *store.appendRow(type);
    store.setColumn(type, row, 0, time);
    store.setColumn(type, row, 1, value);
}

TEST(CsvExport, PassTableCountsRowsByTypeWithWholeSeconds) {
    TelemetryStore store;
    addRow(store, RecordType::EM_MN, 1600000000.9, 1);
    addRow(store, RecordType::A1_POSITION, 1600000301.2, 1);
    addRow(store, RecordType::EM_MN, 1e15, 1);
    // Pass times are cut to whole seconds: 1600000000.9 and 1600000301.2 give 12:26:40 to 12:31:41
    // and 301 s, where rounding 300.3 would give 300. The 1e15 row forms its own pass, with empty
    // UTC cells and duration 0.
    EXPECT_EQ(passesCsvText(groupPasses(store, 600)),
              "pass,start_utc,end_utc,duration_s,records,EM_MN,ER_MN,V1_RL,U2_RL,V1_MS,U2_MS,"
              "CU_L,CU_R_LOG,A1_FLAGS,A1_MAG,A1_GYRO,A1_POSITION\n"
              "1,2020-09-13T12:26:40Z,2020-09-13T12:31:41Z,301,2,1,0,0,0,0,0,0,0,0,0,0,1\n"
              "2,,,0,1,1,0,0,0,0,0,0,0,0,0,0,0\n");
}

TEST(CsvExport, RangeHasOneLinePerRowTimeWithEmptyFieldsWithoutARow) {
    TelemetryStore store;
    addRow(store, RecordType::EM_MN, 100, 4.5);
    addRow(store, RecordType::A1_POSITION, 100, 48);
    addRow(store, RecordType::A1_POSITION, 160, 49);
    addRow(store, RecordType::EM_MN, 130, 4.25);
    addRow(store, RecordType::EM_MN, 130, 4.75);  // a later row of the same time
    addRow(store, RecordType::EM_MN, 400, 9);     // outside the range
    StoreTimeline timeline;
    timeline.update(store);
    // There is one line for each distinct row time of the chosen fields' types within 100 to 160,
    // both ends included. At 130 the later EM_MN row's 4.75 wins, a type with no row at a time
    // leaves its cell empty, and 400 lies outside the range.
    EXPECT_EQ(rangeCsvText(store, timeline, {0, 45}, 100, 160),
              "time_unix,time_utc,Main: Voltage (V),Position: Latitude\n"
              "100,1970-01-01T00:01:40Z,4.5,48\n"
              "130,1970-01-01T00:02:10Z,4.75,\n"
              "160,1970-01-01T00:02:40Z,,49\n");
    // With no fields, only the two time columns are written.
    EXPECT_EQ(rangeCsvText(store, timeline, {}, 0, 1000), "time_unix,time_utc\n");
}

// Four fields are captioned "Voltage" or "CPU Voltage": with their group each
// heading names one field, and the range header never repeats a column.
TEST(CsvExport, GroupedHeadingsNameEveryFieldOnce) {
    std::set<std::string> headings;
    std::vector<int> every;
    for (int field = 0; field < fieldCount; ++field) {
        // No two fields share a grouped heading.
        EXPECT_TRUE(headings.insert(groupedFieldHeading(field)).second) << field;
        every.push_back(field);
    }
    EXPECT_EQ(groupedFieldHeading(13), "Redundant: CPU Voltage (C)");
    // Passing false leaves the unit out.
    EXPECT_EQ(groupedFieldHeading(30, false), "CU 1: CPU Voltage");
    TelemetryStore store;
    StoreTimeline timeline;
    timeline.update(store);
    // An empty store gives just the header, with a column for every field.
    const std::string header = rangeCsvText(store, timeline, every, 0, 1);
    EXPECT_EQ(header.rfind("time_unix,time_utc,Main: Voltage (V),Main: Solar Voltage (V),", 0), 0u);
    EXPECT_NE(header.find(",VHF comm: CPU Voltage (V),"), std::string::npos);
}

}  // namespace
}  // namespace quernavil
