/*
 * Tests how rows of every record type are split into passes by time gaps, and how StoreTimeline
 * indexes rows by time for later range and point queries. Each test fills a TelemetryStore through
 * addRow, which puts the time in column 0 and one value in column 1. groupPasses is called on a
 * store directly and also on a timeline. fieldRange, fieldPoints, newestTime and usualSpacing read
 * only the timeline, so update(store) must run after rows are added before the timeline shows
 * them.
 */
#include "pass_grouping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "field_catalogue.h"

namespace quernavil {
namespace {

// Dereferences appendRow's optional row number without a check, so the series must still have
// room; the row is filled through setColumn with that number.
void addRow(TelemetryStore& store, RecordType type, double time, double value = 0) {
    const int row = *store.appendRow(type);
    store.setColumn(type, row, 0, time);
    store.setColumn(type, row, 1, value);
}

// Rows with a finite time, sorted, are 1000, 1600, 1600, 2201 and 2201.5, with gaps of 600, 0, 601
// and 0.5. With limit 600 only the 601 s gap exceeds it, so there are two passes.
TEST(PassGrouping, AGapStrictlyGreaterThanTheLimitStartsAPass) {
    TelemetryStore store;
    // Rows of several types, not in time order; gaps of 600 s (the limit itself,
    // same pass), 601 s (new pass) and 0 s.
    addRow(store, RecordType::EM_MN, 1000);
    addRow(store, RecordType::A1_MAG, 2201);
    addRow(store, RecordType::EM_MN, 1600);
    addRow(store, RecordType::CU_L, 1600);
    addRow(store, RecordType::A1_MAG, 2201.5);
    // Neither the NaN row nor the infinite row joins a pass, so pass 0 holds only the 1000 and two
    // 1600 rows.
    addRow(store, RecordType::EM_MN, std::numeric_limits<double>::quiet_NaN());
    addRow(store, RecordType::EM_MN, std::numeric_limits<double>::infinity());

    const std::vector<Pass> passes = groupPasses(store, 600);

    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].startTime, 1000);
    EXPECT_EQ(passes[0].endTime, 1600);
    EXPECT_EQ(passes[0].records, 3);
    EXPECT_EQ(passes[0].recordsOfType[indexOf(RecordType::EM_MN)], 2)
        << "rows whose time is not finite are left out";
    EXPECT_EQ(passes[0].recordsOfType[indexOf(RecordType::CU_L)], 1);
    EXPECT_EQ(passes[1].startTime, 2201);
    EXPECT_EQ(passes[1].endTime, 2201.5);
    EXPECT_EQ(passes[1].records, 2);
    EXPECT_EQ(passes[1].recordsOfType[indexOf(RecordType::A1_MAG)], 2);

    // A limit of 600.5 is still below the 601 s gap, so the split remains.
    EXPECT_EQ(groupPasses(store, 600.5).size(), 2u);
    EXPECT_EQ(groupPasses(store, 601).size(), 1u) << "601 s is not more than 601 s";
    // With limit 0 every nonzero gap splits, giving {1000}, {1600, 1600}, {2201} and {2201.5}:
    // four passes.
    EXPECT_EQ(groupPasses(store, 0).size(), 4u) << "rows of one time stay together";
    // An empty store gives no passes at all, not one empty pass.
    EXPECT_TRUE(groupPasses(TelemetryStore(), 600).empty());
}

// fieldRange gives the min and max of one field's column over the rows of that field's type that
// lie inside the pass. It finds those rows through the timeline, not through the append order.
TEST(PassGrouping, FieldRangeCoversOnlyThePassRows) {
    TelemetryStore store;
    addRow(store, RecordType::EM_MN, 5000, 7);  // second pass, decoded first
    addRow(store, RecordType::EM_MN, 100, 3);
    addRow(store, RecordType::EM_MN, 200, -2);
    addRow(store, RecordType::A1_MAG, 150, 1);
    StoreTimeline timeline;
    timeline.update(store);
    // Times 100, 150 and 200 form the first pass and 5000 the second, so passes follow time order,
    // not decode order.
    const std::vector<Pass> passes = groupPasses(timeline, 600);
    ASSERT_EQ(passes.size(), 2u);

    // Field 0 reads EM_MN column 1, so the first pass's EM_MN values 3 and -2 give min -2 and max
    // 3. The A1_MAG row at 150 does not count.
    const auto first = fieldRange(store, timeline, passes[0], 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->min, -2);
    EXPECT_EQ(first->max, 3);
    const auto second = fieldRange(store, timeline, passes[1], 0);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->min, 7);
    EXPECT_EQ(second->max, 7);
    // The result is empty, not a zero range, when the pass has no row of the field's record type.
    EXPECT_FALSE(fieldRange(store, timeline, passes[1], 39)) << "no A1_MAG row in that pass";
}

// update returns true only when rows were appended since its last call. Entries stay sorted by
// time, and rows with equal times keep their row order, even across separate updates.
TEST(StoreTimeline, FollowsAppendedRowsInTimeOrder) {
    TelemetryStore store;
    StoreTimeline timeline;
    EXPECT_FALSE(timeline.update(store));
    addRow(store, RecordType::V1_RL, 30);
    addRow(store, RecordType::V1_RL, 10);
    EXPECT_TRUE(timeline.update(store));
    EXPECT_FALSE(timeline.update(store));
    addRow(store, RecordType::V1_RL, 20);
    addRow(store, RecordType::V1_RL, 10);
    addRow(store, RecordType::V1_RL, 40);
    EXPECT_TRUE(timeline.update(store));

    std::vector<std::pair<double, int>> order;
    for (const auto& e : timeline.entries(RecordType::V1_RL)) order.emplace_back(e.time, e.row);
    // Rows 2 and 4 share time 10 and stay in row order, though row 4 came in a later update.
    const std::vector<std::pair<double, int>> expected = {
        {10, 2}, {10, 4}, {20, 3}, {30, 1}, {40, 5}};
    EXPECT_EQ(order, expected);
    // The bounds act on the sorted entries: the first entry not before 10 is index 0, the first
    // after 10 is index 2, and 25 falls before index 3, the time 30 entry.
    EXPECT_EQ(timeline.lowerBound(RecordType::V1_RL, 10), 0u);
    EXPECT_EQ(timeline.upperBound(RecordType::V1_RL, 10), 2u);
    EXPECT_EQ(timeline.lowerBound(RecordType::V1_RL, 25), 3u);
}

// fieldPoints lists one field's (time, value) points in time order. Where the gap between two rows
// exceeds the limit, it inserts a NaN point between them so a drawn line breaks there.
TEST(StoreTimeline, FieldPointsBreakTheLineAtGapsLongerThanTheLimit) {
    TelemetryStore store;
    addRow(store, RecordType::EM_MN, 0, 1);
    addRow(store, RecordType::EM_MN, 600, 2);   // exactly the limit: joined
    addRow(store, RecordType::EM_MN, 1300, 3);  // 700 s later: a break
    StoreTimeline timeline;
    timeline.update(store);

    const std::vector<TimedValue> points = fieldPoints(store, timeline, 0, 600);

    // Three rows plus one NaN break between 600 and 1300 make four points.
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[1].value, 2);
    EXPECT_TRUE(std::isnan(points[2].value));
    EXPECT_GT(points[2].time, 600);
    EXPECT_LT(points[2].time, 1300);
    EXPECT_EQ(points[3].value, 3);
}

// newestTime is empty when the timeline has no rows. usualSpacing is empty when every time is the
// same.
TEST(StoreTimeline, NewestTimeAndUsualSpacing) {
    TelemetryStore store;
    StoreTimeline timeline;
    EXPECT_FALSE(newestTime(timeline));
    addRow(store, RecordType::EM_MN, 100);
    addRow(store, RecordType::EM_MN, 100);
    timeline.update(store);
    EXPECT_EQ(newestTime(timeline), 100);
    EXPECT_FALSE(usualSpacing(timeline)) << "no two times differ";
    // Beacons 15 s apart, one long gap: the gap is not the usual spacing.
    for (const double time : {115.0, 130.0, 145.0, 5000.0, 5015.0}) {
        addRow(store, RecordType::A1_MAG, time);
    }
    timeline.update(store);
    EXPECT_EQ(newestTime(timeline), 5015);
    // The differences are 0, 15, 15, 15, 4855 and 15. The expected 15 shows that the single 4855 s
    // gap does not set the spacing.
    EXPECT_EQ(usualSpacing(timeline), 15);
}

}  // namespace
}  // namespace quernavil
