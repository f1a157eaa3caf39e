#include "csv_export.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(isoUtcText(unixToDateTime(1600000000)), "2020-09-13T12:26:40Z");
    EXPECT_EQ(isoUtcText(unixToDateTime(0)), "1970-01-01T00:00:00Z");
    EXPECT_EQ(isoUtcText(unixToDateTime(-1)), "1969-12-31T23:59:59Z");
    EXPECT_EQ(isoUtcText(unixToDateTime(1e15)), "");
}

TEST(CsvExport, HeaderNamesTheTypesFieldsWithTheirUnits) {
    EXPECT_EQ(csvHeader(RecordType::A1_POSITION), "row,time_unix,time_utc,Latitude,Longitude");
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
    EXPECT_EQ(csvText(store, RecordType::A1_POSITION),
              "row,time_unix,time_utc,Latitude,Longitude\n"
              "1,1600000000,2020-09-13T12:26:40Z,48.137154,-0.5\n"
              "2,1E+15,,48.137154,-0.5\n");
    EXPECT_EQ(csvText(store, RecordType::A1_MAG),
              "row,time_unix,time_utc,Magnetometer X,Magnetometer Y,Magnetometer Z\n");
}

}  // namespace
}  // namespace quernavil
