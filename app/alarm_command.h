// The alarms command: the limit alarms of the records in files, as CSV.
#pragma once

#include <string>
#include <vector>

#include "alarm_tracker.h"

namespace quernavil {

// Imports the files as decode does and prints every alarm of their records
// under the limits file's rules, one CSV line each, numbered in the order of
// their start time, then the field's place in the catalogue. A record received
// more than once (the same telemetry text) is one sample. Returns 0, or 1 after
// telling on standard error why the limits file or a file could not be read
// (nothing is printed then, since some alarms would be missing).
int runAlarms(const std::string& limitsPath, const std::vector<std::string>& files);

// The alarms as the command's CSV on standard output; 0, or 1 after telling on
// standard error that it could not be written.
int printAlarms(const std::vector<Alarm>& alarms);

}  // namespace quernavil
