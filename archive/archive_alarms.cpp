/*
 * Finds the alarms in an archive by feeding each limited field's samples through an AlarmTracker,
 * and keeps alarm acknowledgements in the archive's alarm_acknowledgements table.
 * findArchiveAlarms wraps every field's cursor in one BEGIN…COMMIT so that all fields read the
 * same state. Acknowledgements are stored under the field's limits key and a level name, and are
 * turned back into field indexes on reading.
 */
#include "archive_alarms.h"

#include <memory>

#include "sqlite_handles.h"

namespace quernavil {

namespace {

// Only Red is written as "red"; every other level is written as "yellow", the second of the two
// names readAcknowledgements accepts.
const char* levelName(AlarmLevel level) {
    return level == AlarmLevel::Red ? "red" : "yellow";
}

// The field of a key "EM_MN.1", or -1 for one this program does not know.
int fieldOfKey(std::string_view key) {
    for (int field = 0; field < fieldCount; ++field)
        if (limitsKey(field) == key) return field;
    return -1;
}

}  // namespace

std::optional<std::vector<Alarm>> findArchiveAlarms(
    Archive& archive, const std::array<std::optional<FieldLimits>, fieldCount>& limits,
    std::string& error) {
    // The explicit BEGIN keeps one snapshot across all the cursors below; end() commits on every
    // return path, and its error is ignored because this function only reads.
    if (!execute(archive.connection(), "BEGIN", error)) return std::nullopt;
    const auto end = [&archive] {
        std::string ignored;
        execute(archive.connection(), "COMMIT", ignored);
    };
    std::vector<Alarm> alarms;
    for (int field = 0; field < fieldCount; ++field) {
        const std::optional<FieldLimits>& given = limits[static_cast<std::size_t>(field)];
        // A field without limits gets no read and no alarms.
        if (!given) continue;
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        const std::unique_ptr<Archive::FieldCursor> cursor =
            archive.readFieldAsReceived(d.recordType, d.column, error);
        if (!cursor) {
            end();
            return std::nullopt;
        }
        AlarmTracker tracker(field, *given);
        while (const std::optional<FieldSample> sample = cursor->next()) {
            const std::optional<AlarmEvent> event = tracker.add(sample->time, sample->value);
            // Only Cleared events are collected here; an alarm still open after the last sample is
            // taken from openAlarm() after the loop.
            if (event && event->kind == AlarmEventKind::Cleared) alarms.push_back(event->alarm);
        }
        // next() answers nothing both at the end and on an error, so the cursor's error string
        // tells the two apart.
        if (!cursor->error().empty()) {
            error = cursor->error();
            end();
            return std::nullopt;
        }
        if (const std::optional<Alarm> open = tracker.openAlarm()) alarms.push_back(*open);
    }
    end();
    // Alarms are gathered field by field, so they are sorted together only at the end.
    sortAlarms(alarms);
    return alarms;
}

bool storeAcknowledgement(Archive& archive, const AlarmAcknowledgement& acknowledgement,
                          std::string& error) {
    SqliteStatement insert(
        archive.connection(),
        "INSERT OR REPLACE INTO alarm_acknowledgements"
        "(field, level, start, who, time, comment) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert) {
        error = lastError(archive.connection());
        return false;
    }
    const std::string key = limitsKey(acknowledgement.field);
    insert.bindText(1, key)
        .bindText(2, levelName(acknowledgement.level))
        .bind(3, acknowledgement.start)
        .bindText(4, acknowledgement.who)
        .bind(5, acknowledgement.time)
        .bindText(6, acknowledgement.comment);
    if (insert.step() != SQLITE_DONE) {
        error = lastError(archive.connection());
        return false;
    }
    return true;
}

std::optional<std::vector<AlarmAcknowledgement>> readAcknowledgements(Archive& archive,
                                                                      std::string& error) {
    SqliteStatement select(archive.connection(),
                           "SELECT field, level, start, who, time, comment "
                           "FROM alarm_acknowledgements");
    if (!select) {
        error = lastError(archive.connection());
        return std::nullopt;
    }
    std::vector<AlarmAcknowledgement> found;
    int step = SQLITE_ROW;
    while ((step = select.step()) == SQLITE_ROW) {
        AlarmAcknowledgement a;
        a.field = fieldOfKey(select.blob(0));
        // A row with a field key or level name this program does not know is skipped, not reported
        // as an error.
        if (a.field < 0) continue;
        const std::string_view level = select.blob(1);
        if (level != "red" && level != "yellow") continue;
        a.level = level == "red" ? AlarmLevel::Red : AlarmLevel::Yellow;
        a.start = select.real(2);
        a.who = std::string(select.blob(3));
        a.time = select.real(4);
        a.comment = std::string(select.blob(5));
        found.push_back(std::move(a));
    }
    // The loop stops at the first result that is not a row; anything but SQLITE_DONE discards what
    // was read so far.
    if (step != SQLITE_DONE) {
        error = lastError(archive.connection());
        return std::nullopt;
    }
    return found;
}

}  // namespace quernavil
