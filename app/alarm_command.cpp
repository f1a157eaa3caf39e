/*
 * Imports files into a headless view, builds a timeline over the session's store and prints the
 * alarms findAlarms finds in it as CSV. printAlarms is shared with the archive's alarms command,
 * so both print the same table through a LogWriter and tell a write failure the same way.
 */
#include "alarm_command.h"

#include <cstdio>

#include "alarm_texts.h"
#include "alarm_tracker.h"
#include "headless_view.h"
#include "log_writer.h"
#include "store_timeline.h"

namespace quernavil {

int runAlarms(const std::string& limitsPath, const std::vector<std::string>& files) {
    const std::optional<FieldLimitsArray> limits = readLimitsFile(limitsPath, stderr);
    if (!limits) return 1;

    // Every row counts, beyond the window's record numbers too; a frame heard
    // twice would otherwise count as two samples in a row.
    HeadlessView view(nullptr, HeadlessView::ValueBoxes::Dropped, ".",
                      TelemetrySeries::unlimitedRows);
    view.session().keepFrameLedger(Session::Merging::On);
    if (!reportImportProblems(importForCommand(files, view))) return 1;

    // Updated once, after the whole import has been stored, so the timeline covers every row
    // findAlarms reads.
    StoreTimeline timeline;
    timeline.update(view.session().store());
    return printAlarms(findAlarms(view.session().store(), timeline, *limits));
}

int printAlarms(const std::vector<Alarm>& alarms) {
    const std::string table = alarmsCsvText(alarms);
    LogWriter out(stdout, LogWriter::Flush::WhenFull);
    // Every line of the table ends in '\n', the header included, so find always succeeds inside
    // the loop and start lands exactly on the size after the last line; each line goes to
    // writeLine without its '\n'.
    for (std::size_t start = 0; start < table.size();) {
        const std::size_t end = table.find('\n', start);
        out.writeLine(std::string_view(table).substr(start, end - start));
        start = end + 1;
    }
    if (const std::optional<FileError> error = out.finish()) {
        std::fprintf(stderr, "quernavil: cannot write %s: %s\n", error->path.c_str(),
                     error->message().c_str());
        return 1;
    }
    return 0;
}

}  // namespace quernavil
