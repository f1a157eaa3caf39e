/*
 * Checks AlarmTracker, findAlarms, AlarmWatch and StoreAlarmFeed by turning each alarm and event
 * into a line of text and comparing lists of lines. The track helper feeds one tracker samples at
 * times 1, 2, 3 and so on. It gathers a line per event, a line per cleared alarm, and lastly the
 * alarm still open. The case table mostly uses limits 1, 2, 8, 9 with a varying sample count. The
 * store test compares the alarms findAlarms returns against those an AlarmWatch raises when fed
 * row by row in timeline order, and the feed test checks that rows added after dropRows still
 * raise an event.
 */
#include "alarm_tracker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "conversions.h"
#include "store_alarm_feed.h"

namespace quernavil {
namespace {

// In the not-a-number case, NaN and both infinities are all skipped: the run 2-7 counts only the
// three samples 8.5, 8.6 and 8.7.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Gives lines such as "red 2-3 n=2 worst 0.5 beyond 1": level, first and last sample time, sample
// count, worst value and the limit it passed.
std::string alarmText(const Alarm& a) {
    return std::string(a.level == AlarmLevel::Red ? "red " : "yellow ") + valueText(a.startTime) +
           "-" + valueText(a.endTime) + " n=" + std::to_string(a.samples) + " worst " +
           valueText(a.worst) + " beyond " + valueText(a.limit);
}

// The array is indexed by the enum's value, so its order has to follow AlarmEventKind: Raised,
// Red, Cleared. It gives lines such as "raised@4 yellow 8.7/8": the sample's time, the alarm's
// level, and the sample's value against a limit.
std::string eventText(const AlarmEvent& e) {
    const char* kinds[] = {"raised", "red", "cleared"};
    return std::string(kinds[static_cast<int>(e.kind)]) + "@" + valueText(e.time) + " " +
           (e.alarm.level == AlarmLevel::Red ? "red" : "yellow") + " " + valueText(e.value) + "/" +
           valueText(e.limit);
}

struct Outcome {
    std::vector<std::string> alarms;  // the cleared ones, then the one still open
    std::vector<std::string> events;
};

// The samples at times 1, 2, 3...
Outcome track(const FieldLimits& limits, const std::vector<double>& values) {
    AlarmTracker tracker(0, limits);
    Outcome outcome;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (const auto event = tracker.add(static_cast<double>(i + 1), values[i])) {
            outcome.events.push_back(eventText(*event));
            // Only a cleared event carries a finished alarm, so the alarm list is built from these
            // events.
            if (event->kind == AlarmEventKind::Cleared) {
                outcome.alarms.push_back(alarmText(event->alarm));
            }
        }
    }
    // The " open" suffix keeps an alarm that never cleared apart from a cleared one over the same
    // samples.
    if (const auto open = tracker.openAlarm()) outcome.alarms.push_back(alarmText(*open) + " open");
    return outcome;
}

// The braces fill red-low 1, yellow-low 2, yellow-high 8 and red-high 9; after is the number of
// samples in a row that must be out before an alarm is raised.
FieldLimits bands(int after) {
    FieldLimits limits{1, 2, 8, 9};
    limits.after = after;
    return limits;
}

TEST(AlarmTracker, RunsAtTheEdges) {
    FieldLimits partial;  // no red-low, no yellow-high
    partial.yellowLow = 2;
    partial.redHigh = 9;

    // Example, "N samples out are one": with after 3, the values 8.5, 8.6 and 8.7 at times 2 to 4
    // are above 8. The third one raises at time 4, the alarm starts back at 2, and the 5 at time 5
    // clears it. In "red before the Nth sample", the alarm is red because its worst sample was,
    // while the raising event shows its own sample, 8.5 against 8. Between two samples of the same
    // level, the one further beyond its limit is the worst (8.8 beats 1.6), but any red sample
    // beats a yellow one.
    const struct {
        const char* name;
        FieldLimits limits;
        std::vector<double> values;
        std::vector<std::string> alarms;
        std::vector<std::string> events;
    } cases[] = {
        {"N-1 samples out are no alarm", bands(3), {5, 8.5, 8.6, 5}, {}, {}},
        {"N samples out are one",
         bands(3),
         {5, 8.5, 8.6, 8.7, 5},
         {"yellow 2-4 n=3 worst 8.7 beyond 8"},
         {"raised@4 yellow 8.7/8", "cleared@5 yellow 5/8"}},
        {"a run at the start",
         bands(2),
         {8.5, 8.2, 5},
         {"yellow 1-2 n=2 worst 8.5 beyond 8"},
         {"raised@2 yellow 8.2/8", "cleared@3 yellow 5/8"}},
        {"a run at the end stays open",
         bands(2),
         {5, 0.5, 1.5},
         {"red 2-3 n=2 worst 0.5 beyond 1 open"},
         {"raised@3 red 1.5/2"}},
        {"a value on a limit is within",
         bands(1),
         {1, 2, 8, 9, 5},
         {"yellow 1-1 n=1 worst 1 beyond 2", "yellow 4-4 n=1 worst 9 beyond 8"},
         {"raised@1 yellow 1/2", "cleared@2 yellow 2/2", "raised@4 yellow 9/8",
          "cleared@5 yellow 5/8"}},
        {"one sample within breaks the run",
         bands(2),
         {8.5, 5, 8.5, 8.5},
         {"yellow 3-4 n=2 worst 8.5 beyond 8 open"},
         {"raised@4 yellow 8.5/8"}},
        {"after 1 makes each run an alarm",
         bands(1),
         {8.5, 5, 1.5},
         {"yellow 1-1 n=1 worst 8.5 beyond 8", "yellow 3-3 n=1 worst 1.5 beyond 2 open"},
         {"raised@1 yellow 8.5/8", "cleared@2 yellow 5/8", "raised@3 yellow 1.5/2"}},
        {"yellow turning red",
         bands(2),
         {8.5, 8.6, 9.5, 8.7, 5},
         {"red 1-4 n=4 worst 9.5 beyond 9"},
         {"raised@2 yellow 8.6/8", "red@3 red 9.5/9", "cleared@5 red 5/9"}},
        {"red before the Nth sample raises a red alarm",
         bands(3),
         {9.5, 8.5, 8.5, 9.6, 5},
         {"red 1-4 n=4 worst 9.6 beyond 9"},
         {"raised@3 red 8.5/8", "cleared@5 red 5/9"}},
        {"not-a-number neither starts nor breaks a run",
         bands(3),
         {nan, 8.5, nan, 8.6, inf, -inf, 8.7, nan, 5, nan},
         {"yellow 2-7 n=3 worst 8.7 beyond 8"},
         {"raised@7 yellow 8.7/8", "cleared@9 yellow 5/8"}},
        {"a red value is worse than a yellow one further out",
         bands(1),
         {8.95, 0.9, 1.5},
         {"red 1-3 n=3 worst 0.9 beyond 1 open"},
         {"raised@1 yellow 8.95/8", "red@2 red 0.9/1"}},
        {"the worst of either side",
         bands(1),
         {1.6, 8.8, 1.9},
         {"yellow 1-3 n=3 worst 8.8 beyond 8 open"},
         {"raised@1 yellow 1.6/2"}},
        {"a missing limit is no limit",
         partial,
         {1.5, 50, 8.5, 0, -1e300, 5},
         {"red 1-2 n=2 worst 50 beyond 9", "yellow 4-5 n=2 worst -1E+300 beyond 2"},
         {"raised@1 yellow 1.5/2", "red@2 red 50/9", "cleared@3 red 8.5/9", "raised@4 yellow 0/2",
          "cleared@6 yellow 5/2"}},
        {"no limits, no alarm", FieldLimits{}, {-1e300, 1e300}, {}, {}},
    };
    // Streaming the name after each check tells which row of the table failed.
    for (const auto& c : cases) {
        const Outcome outcome = track(c.limits, c.values);
        EXPECT_EQ(outcome.alarms, c.alarms) << c.name;
        EXPECT_EQ(outcome.events, c.events) << c.name;
    }
}

// Column 0 of a row holds the record time; the values go into columns 1 onward.
void addRow(TelemetryStore& store, RecordType type, double time, std::vector<double> values) {
    const int row = *store.appendRow(type);
    store.setColumn(type, row, 0, time);
    for (std::size_t i = 0; i < values.size(); ++i) {
        store.setColumn(type, row, static_cast<int>(i + 1), values[i]);
    }
}

// EM_MN rows sorted by time read 10:5, 20:8.5, 20:5, 30:8.6, 40:8.5 for field 0. The later row at
// 20 breaks the run at 8.5, so with after 2 only 30-40 is an alarm. Field 1, with after 1, reads
// 9.5 and 8.5 at 30 and 40. The ER_MN values 0.5, 5, 0.5 at times 5, 20, 30 give two separate red
// alarms.
TEST(AlarmTracker, FindsTheAlarmsOfAStoreInRecordTimeOrder) {
    TelemetryStore store;
    // EM_MN.1 is field 0, EM_MN.2 field 1; ER_MN.1 is the first of the next group.
    using enum RecordType;
    addRow(store, EM_MN, 40, {8.5, 8.5});
    addRow(store, EM_MN, 10, {5, 5});
    addRow(store, EM_MN, 20, {8.5, 5});
    addRow(store, EM_MN, 20, {5, 5});       // of the same time, received later: after the row above
    addRow(store, EM_MN, nan, {8.5, 8.5});  // of no time: left out
    addRow(store, EM_MN, 30, {8.6, 9.5});
    addRow(store, ER_MN, 30, {0.5});
    addRow(store, ER_MN, 5, {0.5});
    addRow(store, ER_MN, 20, {5});
    StoreTimeline timeline;
    // The timeline is built from the store, and findAlarms below goes by it.
    timeline.update(store);

    // Indexed by field number; a field left empty has no limits and never alarms.
    std::array<std::optional<FieldLimits>, fieldCount> limits{};
    limits[0] = bands(2);
    limits[1] = bands(1);
    // The first field of the ER_MN group, which its first column EM value maps to.
    const int erMain = FieldCatalogue::fieldsOf(ER_MN).first;
    limits[static_cast<std::size_t>(erMain)] = bands(1);

    std::vector<std::string> found;
    for (const Alarm& a : findAlarms(store, timeline, limits)) {
        found.push_back(std::to_string(a.field) + " " + alarmText(a));
    }
    // The list is ordered by start time, so the ER_MN alarm at 5 comes before those starting at
    // 30. It also holds the alarms still open at the end.
    EXPECT_EQ(found, (std::vector<std::string>{
                         std::to_string(erMain) + " red 5-5 n=1 worst 0.5 beyond 1",
                         "0 yellow 30-40 n=2 worst 8.6 beyond 8",
                         "1 red 30-40 n=2 worst 9.5 beyond 9",
                         std::to_string(erMain) + " red 30-30 n=1 worst 0.5 beyond 1",
                     }));

    // Fed record by record in the same order, the watch raises the same alarms.
    AlarmWatch watch(limits);
    std::vector<AlarmEvent> events;
    // All EM_MN rows go in before any ER_MN row, so the events are not in overall time order; that
    // is why both lists are sorted before they are compared.
    for (const RecordType type : {EM_MN, ER_MN}) {
        for (const StoreTimeline::Entry& entry : timeline.entries(type)) {
            watch.addRecord(type, *store.rowAt(type, entry.row),
                            store.columnsGiven(type, entry.row), events);
        }
    }
    std::vector<std::string> fed;
    for (const AlarmEvent& e : events) {
        if (e.kind == AlarmEventKind::Cleared) {
            fed.push_back(std::to_string(e.alarm.field) + " " + alarmText(e.alarm));
        }
    }
    // Three of the four alarms never clear, so they are only found among the watch's open alarms.
    for (const Alarm& a : watch.openAlarms()) {
        fed.push_back(std::to_string(a.field) + " " + alarmText(a));
    }
    std::sort(fed.begin(), fed.end());
    std::sort(found.begin(), found.end());
    EXPECT_EQ(fed, found);
    EXPECT_EQ(events.size(), 5U) << "two raised for EM_MN, raised, cleared, raised for ER_MN";
}

// A store emptied after its rows were handed on (to an archive) and filled
// again: the feed follows it from its start, so the new rows still raise alarms.
TEST(StoreAlarmFeed, FollowsAStoreEmptiedAndFilledAgain) {
    using enum RecordType;
    TelemetryStore store;
    std::array<std::optional<FieldLimits>, fieldCount> limits{};
    limits[0] = bands(1);
    StoreAlarmFeed feed(store, limits);
    std::vector<AlarmEvent> events;
    std::vector<RecordType> full;
    addRow(store, EM_MN, 10, {5});
    addRow(store, EM_MN, 20, {5});
    // Both rows are within the limits, so this first take adds no event.
    feed.takeNewRows(events, full);
    EXPECT_TRUE(events.empty());

    store.dropRows();
    // The only row after the store is emptied; it is above red-high 9 with after 1.
    addRow(store, EM_MN, 30, {9.5});
    feed.takeNewRows(events, full);
    // ASSERT stops the test here, so events[0] is never read from an empty vector.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, AlarmEventKind::Raised);
    EXPECT_EQ(events[0].alarm.level, AlarmLevel::Red);
}

}  // namespace
}  // namespace quernavil
