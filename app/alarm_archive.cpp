#include "alarm_archive.h"

#include <cstdio>
#include <memory>

#include "alarm_command.h"
#include "alarm_texts.h"
#include "archive.h"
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
    const auto cannotRead = [&archivePath](const std::string& reason) {
        std::fprintf(stderr, "quernavil: cannot read archive %s: %s\n", archivePath.c_str(),
                     reason.c_str());
        return 1;
    };

    // One read transaction for all the fields, so that a station logger writing
    // meanwhile cannot make them disagree.
    if (!execute(archive->connection(), "BEGIN", error)) return cannotRead(error);
    std::vector<Alarm> alarms;
    for (int field = 0; field < fieldCount; ++field) {
        const std::optional<FieldLimits>& given = (*limits)[static_cast<std::size_t>(field)];
        if (!given) continue;
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        const std::unique_ptr<Archive::FieldCursor> cursor =
            archive->readFieldAsReceived(d.recordType, d.column, error);
        if (!cursor) return cannotRead(error);
        AlarmTracker tracker(field, *given);
        while (const std::optional<FieldSample> sample = cursor->next()) {
            const std::optional<AlarmEvent> event = tracker.add(sample->time, sample->value);
            if (event && event->kind == AlarmEventKind::Cleared) alarms.push_back(event->alarm);
        }
        if (!cursor->error().empty()) return cannotRead(cursor->error());
        if (const std::optional<Alarm> open = tracker.openAlarm()) alarms.push_back(*open);
    }
    sortAlarms(alarms);
    return printAlarms(alarms);
}

}  // namespace quernavil
