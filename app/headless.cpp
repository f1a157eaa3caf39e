/*
 * Runs the command line without a window. runHeadless reads the arguments, hands Window back as
 * -1, and lets answerWithoutRunning answer help, version and wrong usage. Anything else goes by
 * command name to its runner, and any name not matched there goes to the archive commands. The
 * archive path comes from --archive, or from the program's data folder. Finding that folder takes
 * a QCoreApplication, so one is built just for that lookup.
 */
#include "headless.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <optional>
#include <string>

#include "alarm_archive.h"
#include "alarm_command.h"
#include "archive_commands.h"
#include "command_line.h"
#include "file_commands.h"
#include "live_command.h"
#include "program_paths.h"
#include "share_command.h"

namespace quernavil {

namespace {

// The archive named by --archive, or archive.sqlite in the program's data
// folder (beside the program, or per user), the folder made when asked.
enum class Folder { AsItIs, Made };

// Nothing only when the folder had to be made and could not be; the reason is already on stderr.
std::optional<std::string> archivePath(const Invocation& invocation, const char* program,
                                       Folder made) {
    // A path given with --archive is used as it is, and its folder is never made.
    if (invocation.archive) return *invocation.archive;
    int count = 1;
    // QCoreApplication needs argc and argv valid for its whole life; both live as long as `app` in
    // this function.
    char* names[] = {const_cast<char*>(program), nullptr};
    const QCoreApplication app(count, names);
    const QString folder = programPaths(QCoreApplication::applicationDirPath()).liveLogDirectory;
    if (made == Folder::Made) {
        if (const QString reason = makeDirectory(folder); !reason.isEmpty()) {
            std::fprintf(stderr, "quernavil: cannot make %s: %s\n",
                         QFile::encodeName(folder).constData(), reason.toLocal8Bit().constData());
            return std::nullopt;
        }
    }
    return QFile::encodeName(archiveFile(programPaths(QCoreApplication::applicationDirPath())))
        .toStdString();
}

int runArchiveCommand(const Invocation& run, const char* program) {
    // Only import makes the data folder, since it may create the archive. Info and queries read an
    // archive that must already exist.
    const bool import = run.command == "archive import";
    const std::optional<std::string> path =
        archivePath(run, program, import ? Folder::Made : Folder::AsItIs);
    if (!path) return 1;
    if (import) return runArchiveImport(*path, run.operands);
    if (run.command == "archive info") return runArchiveInfo(*path);
    // With --buckets the query is grouped. An empty --limits means no limits file.
    if (run.buckets) {
        const std::optional<std::string> limits =
            run.limits.empty() ? std::nullopt : std::optional<std::string>(run.limits);
        return runQueryBuckets(*path, run.from, run.to, run.fields, static_cast<int>(*run.buckets),
                               limits);
    }
    return runQuery(*path, run.from, run.to, run.fields);
}

// `run` is taken by value so that the live options can be moved into runLive.
int runCommand(Invocation run, int argc, char** argv) {
    const std::string& command = run.command;
    const bool merge = run.mergeDuplicates;
    if (command == "decode") return runDecode(run.operands, merge);
    if (command == "frames") return runFrames(run.operands, merge);
    if (command == "passes") return runPasses(run.gapMinutes, run.operands, merge);
    if (command == "export") return runExport(run.out, run.operands, merge);
    if (command == "report") return runReport(run.record, run.out, run.operands, merge);
    if (command == "live") return runLive(std::move(run.live), argc, argv);
    if (command == "share")
        return runShare(*run.share, run.queueDirectory, run.operands, argc, argv);
    if (command == "alarms") {
        // Files given: their alarms are checked. None given: the archive's alarms are checked
        // instead.
        if (!run.operands.empty()) return runAlarms(run.limits, run.operands);
        const std::optional<std::string> path = archivePath(run, argv[0], Folder::AsItIs);
        return path ? runArchiveAlarms(run.limits, *path) : 1;
    }
    // Every name not matched above is an archive subcommand.
    return runArchiveCommand(run, argv[0]);
}

}  // namespace

int runHeadless(int argc, char** argv) {
    Invocation invocation = readCommandLine(argc, argv);
    // -1 tells the caller to open the window.
    if (invocation.action == Invocation::Action::Window) return -1;
    if (const int status = answerWithoutRunning(invocation, stdout, stderr); status != -1) {
        return status;
    }
    return runCommand(std::move(invocation), argc, argv);
}

}  // namespace quernavil
