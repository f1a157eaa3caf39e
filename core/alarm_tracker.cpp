/*
 * Turns one field's samples, fed one at a time in record-time order, into alarm events, and
 * collects whole alarms either live or from stored series. AlarmTracker holds a single run of
 * consecutive out samples. Its add method extends, upgrades or ends that run and reports Raised,
 * Red or Cleared, while openAlarm reports a run that has raised and is still going. AlarmWatch
 * keeps trackers only for fields with limits, grouped by record type, so that a record feeds only
 * its own type's trackers. findAlarms replays each field's timeline through a fresh tracker, keeps
 * the cleared and open alarms, and orders them with sortAlarms.
 */
#include "alarm_tracker.h"

#include <algorithm>
#include <cmath>

namespace quernavil {

AlarmTracker::AlarmTracker(int field, const FieldLimits& limits)
    : field_(field), limits_(limits), column_(FieldCatalogue::descriptor(field).column) {
    // An after of 0 or less becomes 1, so a single out sample raises an alarm. With 0, run_ is
    // incremented before the comparison and could never equal after, so no Raised event would ever
    // come.
    limits_.after = std::max(limits_.after, 1);
}

std::optional<AlarmEvent> AlarmTracker::add(double time, double value) {
    // Returns before run_ is touched, so a non-finite value neither extends nor clears a run.
    if (!std::isfinite(value)) return std::nullopt;

    // Which limit the value broke, a red one before a yellow one.
    bool red = false;
    double limit = 0;
    // Red limits are tested before yellow ones, so a value past both counts as red. For each
    // colour the low limit is tested before the high one.
    if (limits_.redLow && value < *limits_.redLow) {
        red = true;
        limit = *limits_.redLow;
    } else if (limits_.redHigh && value > *limits_.redHigh) {
        red = true;
        limit = *limits_.redHigh;
    } else if (limits_.yellowLow && value < *limits_.yellowLow) {
        limit = *limits_.yellowLow;
    } else if (limits_.yellowHigh && value > *limits_.yellowHigh) {
        limit = *limits_.yellowHigh;
    } else {
        // Back within limits. With no run there is nothing to end. A run shorter than after ends
        // silently, because it never raised and so has nothing to clear.
        if (run_ == 0) return std::nullopt;
        const bool raised = run_ >= limits_.after;
        run_ = 0;
        if (!raised) return std::nullopt;
        // endTime is not updated here, so the cleared alarm still ends at its last out sample.
        return AlarmEvent{AlarmEventKind::Cleared, time, value, alarm_.limit, alarm_};
    }
    // Distance past the broken limit, used to rank the worst value. For example, 105 over a high
    // limit of 100 gives 5.
    const double beyond = std::abs(value - limit);

    if (run_ == 0) {
        // A new run starts Yellow even for a red sample. The promotion below then makes it Red.
        alarm_ = Alarm{field_, AlarmLevel::Yellow, time, time, 0, value, limit};
        worstRed_ = red;
        worstBeyond_ = beyond;
    } else if (red > worstRed_ || (red == worstRed_ && beyond > worstBeyond_)) {
        alarm_.worst = value;
        alarm_.limit = limit;
        worstRed_ = red;
        worstBeyond_ = beyond;
    }
    ++run_;
    alarm_.endTime = time;
    alarm_.samples = run_;
    // Taken before the promotion, so it is true only for the first red sample of a run.
    const bool turnsRed = red && alarm_.level == AlarmLevel::Yellow;
    if (red) alarm_.level = AlarmLevel::Red;

    // Raised fires once, at the Nth sample. The alarm may already be Red at that point.
    if (run_ == limits_.after)
        return AlarmEvent{AlarmEventKind::Raised, time, value, limit, alarm_};
    // Red is reported only after the alarm has raised. A red sample at or before N shows up in the
    // Raised alarm's level instead.
    if (run_ > limits_.after && turnsRed) {
        return AlarmEvent{AlarmEventKind::Red, time, value, limit, alarm_};
    }
    return std::nullopt;
}

std::optional<Alarm> AlarmTracker::openAlarm() const {
    // The copy is marked open; alarm_ itself stays unmarked.
    if (run_ < limits_.after) return std::nullopt;
    Alarm open = alarm_;
    open.open = true;
    return open;
}

AlarmWatch::AlarmWatch(const std::array<std::optional<FieldLimits>, fieldCount>& limits) {
    // A type's fields stand together in the catalogue, so its trackers do too.
    for (int field = 0; field < fieldCount; ++field) {
        const std::size_t type = indexOf(FieldCatalogue::descriptor(field).recordType);
        // begin_ is set at a type's first catalogue field even when that field has no limits. end_
        // is rewritten at every field of the type, so a type with no limited field gets an empty
        // range.
        if (field == FieldCatalogue::fieldsOf(static_cast<RecordType>(type)).first) {
            begin_[type] = trackers_.size();
        }
        if (const std::optional<FieldLimits>& given = limits[static_cast<std::size_t>(field)]) {
            trackers_.emplace_back(field, *given);
        }
        end_[type] = trackers_.size();
    }
}

void AlarmWatch::addRecord(RecordType type, const TelemetryRow& row, int columnsGiven,
                           std::vector<AlarmEvent>& events) {
    const double time = row.values[0];
    // A row without a finite time feeds no tracker at all.
    if (!std::isfinite(time)) return;
    const std::size_t t = indexOf(type);
    for (std::size_t i = begin_[t]; i < end_[t]; ++i) {
        AlarmTracker& tracker = trackers_[i];
        // A column the record never delivered is no sample, so it neither extends nor clears the
        // field's run.
        if (tracker.column() >= columnsGiven) continue;
        if (std::optional<AlarmEvent> event =
                tracker.add(time, row.values[static_cast<std::size_t>(tracker.column())])) {
            events.push_back(*event);
        }
    }
}

std::vector<Alarm> AlarmWatch::openAlarms() const {
    std::vector<Alarm> alarms;
    for (const AlarmTracker& tracker : trackers_) {
        if (std::optional<Alarm> alarm = tracker.openAlarm()) alarms.push_back(*alarm);
    }
    return alarms;
}

std::vector<Alarm> findAlarms(const TelemetryStore& store, const StoreTimeline& timeline,
                              const std::array<std::optional<FieldLimits>, fieldCount>& limits) {
    std::vector<Alarm> alarms;
    for (int field = 0; field < fieldCount; ++field) {
        const std::optional<FieldLimits>& given = limits[static_cast<std::size_t>(field)];
        if (!given) continue;
        const RecordType type = FieldCatalogue::descriptor(field).recordType;
        AlarmTracker tracker(field, *given);
        // Each field gets its own tracker walking only its record type's timeline. Raised and Red
        // events are ignored, because the Cleared event carries the finished alarm.
        for (const StoreTimeline::Entry& entry : timeline.entries(type)) {
            if (tracker.column() >= store.columnsGiven(type, entry.row)) continue;
            const TelemetryRow* row = store.rowAt(type, entry.row);
            const std::optional<AlarmEvent> event =
                tracker.add(entry.time, row->values[static_cast<std::size_t>(tracker.column())]);
            if (event && event->kind == AlarmEventKind::Cleared) alarms.push_back(event->alarm);
        }
        // A run that reached N and never cleared is kept as an open alarm ending at the series'
        // last sample.
        if (const std::optional<Alarm> open = tracker.openAlarm()) alarms.push_back(*open);
    }
    // Alarms arrive grouped field by field, so they must be sorted into start-time order.
    sortAlarms(alarms);
    return alarms;
}

void sortAlarms(std::vector<Alarm>& alarms) {
    // stable_sort keeps a field's alarms in the order found when both start time and field tie.
    std::stable_sort(alarms.begin(), alarms.end(), [](const Alarm& a, const Alarm& b) {
        return a.startTime != b.startTime ? a.startTime < b.startTime : a.field < b.field;
    });
}

}  // namespace quernavil
