/*
 * Tests TelemetryStore and FieldCatalogue. The store keeps one series per record type, with rows
 * numbered from 1, and each row holds eight columns with the time in column 0. fieldValue and
 * fieldTime look up a catalogue field by index and a record number, and return empty when the
 * field's type has no such row or the index is out of range. The catalogue maps each field to its
 * record type, column, item position, group and tab, and numbers the fields of one type
 * contiguously.
 */
#include "telemetry_store.h"

#include <gtest/gtest.h>

#include <set>

#include "field_catalogue.h"

using namespace quernavil;

// appendRow's first row is number 1, so record 0 never resolves for any field.
TEST(TelemetryStore, StartsEmptyWithAbsentRecords) {
    TelemetryStore store;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        EXPECT_EQ(store.rowCount(static_cast<RecordType>(t)), 0);
    }
    for (int f = 0; f < fieldCount; ++f) {
        EXPECT_FALSE(store.fieldValue(f, 1));
        EXPECT_FALSE(store.fieldValue(f, 0)) << "the placeholder row is never a record";
        EXPECT_FALSE(store.fieldTime(f, 0));
    }
    EXPECT_EQ(store.decodedCount(), 0);
}

// With two A1_GYRO rows and one EM_MN row, record 2 exists only for A1_GYRO, whose fields are 42
// to 44.
TEST(TelemetryStore, RecordNumbersSelectRowsOfEverySeries) {
    TelemetryStore store;
    for (int i = 1; i <= 2; ++i) {
        const int row = *store.appendRow(RecordType::A1_GYRO);
        store.setColumn(RecordType::A1_GYRO, row, 0, 100 + i);
        store.setColumn(RecordType::A1_GYRO, row, 3, 10 * i);
    }
    store.appendRow(RecordType::EM_MN);
    for (int f = 0; f < fieldCount; ++f) {
        EXPECT_EQ(store.fieldValue(f, 2).has_value(), f >= 42 && f <= 44) << "field " << f;
    }
    // Field 44 is the third A1_GYRO field, so it reads column 3, written as 10 * 2 = 20. Its time
    // comes from column 0 of the same row, 100 + 2.
    EXPECT_EQ(store.fieldValue(44, 2), 20.0) << "Gyro Z reads column 3";
    EXPECT_EQ(store.fieldTime(44, 2), 102.0);
    // An appended EM_MN row counts as present even with no column set.
    EXPECT_TRUE(store.fieldValue(0, 1));
    // Field 7 belongs to a type that has no rows.
    EXPECT_FALSE(store.fieldValue(7, 1));
    EXPECT_FALSE(store.fieldValue(42, 3));
    // Indexes outside the catalogue return empty instead of failing.
    EXPECT_FALSE(store.fieldValue(-1, 1));
    EXPECT_FALSE(store.fieldValue(47, 1));
}

// The default limit is maxRows, 32767. appendRow returns each new row number until the series is
// full, then empty, and the limit holds per series.
TEST(TelemetryStore, SeriesStopsAt32767Rows) {
    TelemetryStore store;
    for (int i = 1; i <= TelemetrySeries::maxRows; ++i) {
        ASSERT_EQ(store.appendRow(RecordType::CU_L), i);
    }
    EXPECT_FALSE(store.appendRow(RecordType::CU_L));
    EXPECT_EQ(store.rowCount(RecordType::CU_L), 32767);
    EXPECT_EQ(store.appendRow(RecordType::CU_R_LOG), 1) << "other series still accept rows";
    EXPECT_TRUE(store.rowAt(RecordType::CU_L, 32767));
    EXPECT_FALSE(store.rowAt(RecordType::CU_L, 32768));
}

// A limit given to the constructor replaces the default, and unlimitedRows removes it, shown here
// with rows well past 32767.
TEST(TelemetryStore, RowLimitIsTheStoresOwn) {
    TelemetryStore small(3);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(small.appendRow(RecordType::EM_MN), i);
    EXPECT_FALSE(small.appendRow(RecordType::EM_MN));
    EXPECT_EQ(small.appendRow(RecordType::ER_MN), 1);
    // This is three EM_MN rows plus one ER_MN row; the refused fourth EM_MN row adds nothing.
    EXPECT_EQ(small.totalRows(), 4) << "a refused row is not counted";

    // Without a window's record numbers every row is kept.
    TelemetryStore every(TelemetrySeries::unlimitedRows);
    for (int i = 1; i <= 40000; ++i) ASSERT_EQ(every.appendRow(RecordType::EM_MN), i);
    every.setColumn(RecordType::EM_MN, 40000, 1, 4.2);
    EXPECT_EQ(every.rowCount(RecordType::EM_MN), 40000);
    // Field 0 reads EM_MN column 1 of row 40000.
    EXPECT_EQ(every.fieldValue(0, 40000), 4.2);
}

// nextDecodedCount stays at INT32_MAX instead of wrapping to a negative value.
TEST(TelemetryStore, DecodedCountSaturatesInsteadOfOverflowing) {
    TelemetryStore store;
    store.incrementDecodedCount();
    EXPECT_EQ(store.decodedCount(), 1);
    store.resetDecodedCount();
    EXPECT_EQ(store.decodedCount(), 0);
    EXPECT_EQ(nextDecodedCount(INT32_MAX - 1), INT32_MAX);
    EXPECT_EQ(nextDecodedCount(INT32_MAX), INT32_MAX);
}

// For each type, the field range has one field per used column. Field f sits at column f - first +
// 1, and its item is column + 2 because the two type items come before the time. All of a type's
// fields share one group that no other type uses, and the first six types go on tab 0, the rest on
// tab 1.
TEST(FieldCatalogue, GroupsAreContiguousAndColumnsFollowTheIndex) {
    std::set<std::string_view> seenGroups;
    for (std::size_t t = 0; t < recordTypeCount; ++t) {
        const auto type = static_cast<RecordType>(t);
        const auto range = FieldCatalogue::fieldsOf(type);
        EXPECT_EQ(range.last - range.first + 1, columnsUsed(type)) << nameOf(type);
        for (int f = range.first; f <= range.last; ++f) {
            const FieldDescriptor& d = FieldCatalogue::descriptor(f);
            EXPECT_EQ(d.index, f);
            EXPECT_EQ(d.recordType, type);
            EXPECT_EQ(d.column, f - range.first + 1);
            EXPECT_EQ(d.item, d.column + 2);
            EXPECT_EQ(d.group, FieldCatalogue::descriptor(range.first).group);
            EXPECT_EQ(d.tab, t < 6 ? 0 : 1);
        }
        EXPECT_TRUE(seenGroups.insert(FieldCatalogue::descriptor(range.first).group).second);
    }
    EXPECT_EQ(FieldCatalogue::fieldsOf(RecordType::A1_POSITION).last, 46);
}

TEST(FieldCatalogue, FieldsThatDifferFromTheirNeighbours) {
    // These spot checks hold the catalogue's captions, units, decodings and groups as they stand.
    const auto& d = FieldCatalogue::descriptor;
    EXPECT_EQ(d(6).caption, "CPU Voltage");
    EXPECT_EQ(d(6).unit, "C");
    EXPECT_EQ(d(13).unit, "C");
    EXPECT_EQ(d(6).decoding, Decoding::Thousandths);
    EXPECT_EQ(d(14).unit, "V");
    EXPECT_EQ(d(30).unit, "V");
    EXPECT_EQ(d(37).caption, "Flags");
    EXPECT_EQ(d(37).decoding, Decoding::Decimal);
    for (int f : {18, 23, 32, 35, 38}) EXPECT_EQ(d(f).decoding, Decoding::Hexadecimal) << f;
    EXPECT_EQ(d(30).group, "first redundant CU");
    EXPECT_EQ(d(30).recordType, RecordType::CU_L);
    EXPECT_EQ(d(33).group, "second redundant CU");
    EXPECT_EQ(d(33).recordType, RecordType::CU_R_LOG);
    EXPECT_EQ(d(45).caption, "Latitude");
    EXPECT_EQ(d(46).caption, "Longitude");
    EXPECT_EQ(d(2).unit, "mA");
    const std::set<int> withoutUnit = {18, 23, 24, 25, 26, 27, 28, 29, 32, 35, 36,
                                       37, 38, 39, 40, 41, 42, 43, 44, 45, 46};
    // Every field has a unit except those in the listed set.
    for (int f = 0; f < fieldCount; ++f) EXPECT_EQ(d(f).unit.empty(), withoutUnit.contains(f)) << f;
}
