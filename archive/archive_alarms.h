// The alarms of the archive's records under a set of limits, and the
// acknowledgements of alarms the archive keeps.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "alarm_tracker.h"
#include "archive.h"
#include "field_limits.h"

namespace quernavil {

// Every alarm of the archive's records, each field's values in order of record
// time, records of one time in the order they came into the archive (a value
// missing from a partial frame is no sample): what the alarms command finds in
// the files the records came from, in the same order. All fields are read in one
// read transaction, so a logger writing meanwhile cannot make them disagree.
// Nothing, with `error` set, when the archive cannot be read.
std::optional<std::vector<Alarm>> findArchiveAlarms(
    Archive& archive, const std::array<std::optional<FieldLimits>, fieldCount>& limits,
    std::string& error);

// Who acknowledged an alarm, when (Unix seconds) and why.
struct AlarmAcknowledgement {
    int field = 0;
    AlarmLevel level = AlarmLevel::Yellow;
    double start = 0;  // the record time of the alarm's first sample
    std::string who;
    double time = 0;
    std::string comment;
};

// Keeps the acknowledgement, replacing an earlier one of the same alarm.
bool storeAcknowledgement(Archive& archive, const AlarmAcknowledgement& acknowledgement,
                          std::string& error);
// Every acknowledgement kept, of the fields this program knows.
std::optional<std::vector<AlarmAcknowledgement>> readAcknowledgements(Archive& archive,
                                                                      std::string& error);

}  // namespace quernavil
