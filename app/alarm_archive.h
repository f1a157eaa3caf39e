// The alarms command over the mission archive instead of files.
#pragma once

#include <string>

namespace quernavil {

// Prints every alarm of the archive's records under the limits file's rules,
// exactly as the alarms command prints them for the files the records came from:
// each field's values in order of record time, records of one time in the order
// they came into the archive. A record's value missing from a partial frame is
// no sample. Returns 0, or 1 after telling on standard error why the limits file
// or the archive could not be read (the archive's path and the reason), with
// nothing printed.
int runArchiveAlarms(const std::string& limitsPath, const std::string& archivePath);

}  // namespace quernavil
