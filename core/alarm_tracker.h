// Limit alarms. A sample is out when its value is beyond a yellow or a red limit;
// an alarm is a maximal run of at least N consecutive out samples of one field
// (N is the field's "after"), red when any sample of the run is beyond a red
// limit, yellow otherwise. Samples whose value is not a finite number are passed
// over: they neither start nor break a run.
//
// The tracker is fed one sample at a time and tells what changed, so a live
// logger and a command reading files share one rule: the command's alarms are
// exactly those the tracker reports when fed the samples in record-time order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "field_catalogue.h"
#include "field_limits.h"
#include "store_timeline.h"
#include "telemetry_store.h"

namespace quernavil {

enum class AlarmLevel { Yellow, Red };

struct Alarm {
    int field = 0;
    AlarmLevel level = AlarmLevel::Yellow;
    double startTime = 0;  // the record time of the run's first and last sample
    double endTime = 0;
    std::int64_t samples = 0;
    // The run's value farthest beyond the limit it broke (a red limit before a
    // yellow one), the first of equals; and that limit.
    double worst = 0;
    double limit = 0;
    // The run reaches the field's last sample: nothing has cleared it yet.
    bool open = false;
};

enum class AlarmEventKind {
    Raised,   // the run reached N samples
    Red,      // a raised yellow alarm got a sample beyond a red limit
    Cleared,  // a raised alarm's run ended with a sample within the limits
};

struct AlarmEvent {
    AlarmEventKind kind;
    // The sample that caused the event, and for a raised or red event the limit
    // it broke. A cleared event gives the limit the alarm's worst value broke:
    // the threshold the field came back within.
    double time;
    double value;
    double limit;
    // The alarm as it stands after the sample; a cleared one ends at its last
    // out sample, not at the sample that cleared it.
    Alarm alarm;
};

// One field's runs.
class AlarmTracker {
  public:
    AlarmTracker(int field, const FieldLimits& limits);

    // The next sample in record-time order; the event it caused, if any. A sample
    // causes at most one: the Nth sample of a run that already holds a red one
    // raises a red alarm, without a separate red event.
    std::optional<AlarmEvent> add(double time, double value);

    // The alarm of the run in progress, when it has reached N samples.
    std::optional<Alarm> openAlarm() const;

    int field() const { return field_; }
    // The field's column in its record type's rows.
    int column() const { return column_; }

  private:
    int field_;
    FieldLimits limits_;
    int column_;
    std::int64_t run_ = 0;  // out samples in the current run, 0 when none
    Alarm alarm_;           // the run so far, valid while run_ > 0
    bool worstRed_ = false;
    double worstBeyond_ = 0;  // how far the worst value lies beyond its limit
};

// A tracker for every field with limits, fed whole records.
class AlarmWatch {
  public:
    explicit AlarmWatch(const std::array<std::optional<FieldLimits>, fieldCount>& limits);

    // Feeds the fields of the record type from the row (its time in column 0) and
    // appends the events caused, in the catalogue's order, to `events`. A row
    // whose time is not a finite number is passed over.
    // Columns from `columnsGiven` on were never received (a record cut short):
    // they are no samples.
    void addRecord(RecordType type, const TelemetryRow& row, int columnsGiven,
                   std::vector<AlarmEvent>& events);

    // The alarms raised and still open, in the catalogue's order.
    std::vector<Alarm> openAlarms() const;

    bool empty() const { return trackers_.empty(); }

  private:
    std::vector<AlarmTracker> trackers_;  // in the catalogue's order
    // Where each record type's trackers start and end in trackers_: a type's
    // fields stand together in the catalogue.
    std::array<std::size_t, recordTypeCount> begin_{};
    std::array<std::size_t, recordTypeCount> end_{};
};

// Every alarm of the store's rows, each series read in record-time order (rows of
// one time in the order they were stored; rows whose time is not a number are
// left out). A run still open at the last sample ends there. Sorted by start
// time, then the field's place in the catalogue.
std::vector<Alarm> findAlarms(const TelemetryStore& store, const StoreTimeline& timeline,
                              const std::array<std::optional<FieldLimits>, fieldCount>& limits);

// Puts alarms found field by field in the order findAlarms gives: by start time,
// then the field's place in the catalogue, a field's alarms in the order found.
void sortAlarms(std::vector<Alarm>& alarms);

}  // namespace quernavil
