/*
 * Runs the alarms command over the mission archive instead of files: reads the limits file, opens
 * the archive read-only, lets findArchiveAlarms gather the alarms under those limits and prints
 * them with printAlarms, the same printer the file command uses. Each failure is told on standard
 * error and gives 1 before anything is printed.
 */
#include "alarm_archive.h"

#include <cstdio>
#include <memory>

#include "alarm_command.h"
#include "alarm_texts.h"
#include "archive.h"
#include "archive_alarms.h"
#include "sqlite_handles.h"

namespace quernavil {

int runArchiveAlarms(const std::string& limitsPath, const std::string& archivePath) {
    const std::optional<FieldLimitsArray> limits = readLimitsFile(limitsPath, stderr);
    if (!limits) return 1;

    std::string error;
    const std::unique_ptr<Archive> archive =
        Archive::open(archivePath, Archive::Access::Read, error);
    if (!archive) {
        std::fprintf(stderr, "quernavil: cannot open archive %s: %s\n", archivePath.c_str(),
                     error.c_str());
        return 1;
    }
    // Puts the archive's path before the reason, and returns 1 so the caller can return it as the
    // exit status.
    const auto cannotRead = [&archivePath](const std::string& reason) {
        std::fprintf(stderr, "quernavil: cannot read archive %s: %s\n", archivePath.c_str(),
                     reason.c_str());
        return 1;
    };

    const std::optional<std::vector<Alarm>> alarms = findArchiveAlarms(*archive, *limits, error);
    if (!alarms) return cannotRead(error);
    return printAlarms(*alarms);
}

}  // namespace quernavil
