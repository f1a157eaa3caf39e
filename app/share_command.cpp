/*
 * Runs the share command in two phases. First it imports the files through a HeadlessView whose
 * frame callback turns each usable frame into a request body, appends it to the server's journal
 * and counts every frame it passes over. Then it prints a summary and runs the Qt event loop while
 * a ShareSender sends the journal, until the journal is drained or a stop signal arrives. The
 * journal is synced after each phase. The exit status is 1 when any step failed, any frame was
 * rejected or a stop left frames waiting.
 */
#include "share_command.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <charconv>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <unordered_set>

#include "command_start.h"
#include "frame_ledger.h"
#include "headless_view.h"
#include "share_journal.h"
#include "share_sender.h"

namespace quernavil {

namespace {

std::string framesText(std::uint64_t n) {
    // 1 gives "1 frame"; 0 and 2 give "0 frames" and "2 frames".
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

}  // namespace

int runShare(const ShareSettings& settings, std::string queueDirectory,
             const std::vector<std::string>& files, int argc, char** argv) {
    // A closed standard output is an error to report, not a reason to die mid-request.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quernavil"));
    if (!prepareDataFolder(queueDirectory)) return 1;
    const int stopRead = catchStopSignals({SIGTERM, SIGINT}, Interrupted::Resumed);
    if (stopRead < 0) {
        std::perror("quernavil: cannot catch SIGTERM and SIGINT");
        return 1;
    }

    ShareJournal::Opened opened =
        ShareJournal::open(queueDirectory + "/" + ShareJournal::fileName(settings.url));
    if (!opened.journal) {
        std::fprintf(stderr, "quernavil: share queue %s\n", opened.error.c_str());
        return 1;
    }
    ShareJournal& journal = *opened.journal;
    // The zeros after the last entry are room made ahead by a run that was
    // killed: nothing torn.
    if (opened.bytesCut > opened.zerosCut) {
        std::fprintf(stderr, "quernavil: %s ended in a torn entry: cut %" PRIu64 " bytes\n",
                     journal.path().c_str(), opened.bytesCut - opened.zerosCut);
    }
    if (opened.damagedLines > 0) {
        std::fprintf(stderr, "quernavil: %s: %" PRIu64 " damaged entries skipped\n",
                     journal.path().c_str(), opened.damagedLines);
    }
    // This is counted before anything is queued, so it is what earlier runs left.
    const std::uint64_t leftOver = journal.waiting();

    // A run that was stopped or killed left its frames in the journal: given
    // the same files again, it queues only those not queued yet.
    const std::unordered_set<std::string> alreadyQueued = journal.bodies();
    const SidsRequestBuilder builder(settings.station);
    std::uint64_t queued = 0, withoutTime = 0, again = 0, empty = 0, repeats = 0, tooLong = 0;
    std::optional<FileError> queueError;
    std::string body;
    // No log, no value boxes and no row limit on any series.
    HeadlessView view(nullptr, HeadlessView::ValueBoxes::Dropped, ".",
                      TelemetrySeries::unlimitedRows);
    // The checks run in order and each frame lands in one counter: empty, repeated line, cut, no
    // reception time or no body built, already in the journal, then queued. After the first queue
    // error, no later frame is queued or counted.
    view.session().streamFrames(Session::Merging::Off).setOnFrame([&](const LedgerFrame& frame) {
        if (frame.bytes.empty()) {
            ++empty;
        } else if (frame.result == FrameResult::Repeat) {
            ++repeats;  // the line before it, again: that frame is shared already
        } else if (frame.cut()) {
            ++tooLong;
        } else if (body.clear();
                   !frame.received.known() ||
                   !builder.appendBody(body, frame.received.milliseconds, frame.bytes)) {
            ++withoutTime;
        } else if (alreadyQueued.count(body) != 0) {
            ++again;
        } else if (!queueError) {
            queueError = journal.enqueue(body);
            if (!queueError) ++queued;
        }
    });
    const ImportOutcome outcome = importForCommand(files, view);
    // Read errors and a stopped import still let the frames already queued be sent; they only turn
    // the exit status to 1.
    bool allWell = reportImportProblems(outcome);
    if (queueError) {
        std::fprintf(stderr, "quernavil: cannot queue frames in %s\n", queueError->text().c_str());
        allWell = false;
    }
    // The journal is synced before any send, so the queued frames survive a kill during sending.
    if (const auto error = journal.sync()) {
        std::fprintf(stderr, "quernavil: cannot sync %s\n", error->text().c_str());
        allWell = false;
    }

    std::string summary = "queued " + framesText(queued) + "; skipped " +
                          std::to_string(withoutTime) + " without a reception time";
    if (again > 0) summary += ", " + std::to_string(again) + " queued before";
    if (repeats > 0) summary += ", " + std::to_string(repeats) + " repeated lines";
    if (empty > 0) summary += ", " + std::to_string(empty) + " empty";
    if (tooLong > 0) summary += ", " + std::to_string(tooLong) + " longer than 65,536 bytes";
    if (leftOver > 0) summary += "; " + framesText(leftOver) + " from an earlier run go first";
    std::printf("%s\n", summary.c_str());
    std::fflush(stdout);

    ShareSender sender(journal, QUrl(QString::fromStdString(settings.url)), stderr);
    bool stopped = false;
    QSocketNotifier stopRequest(stopRead, QSocketNotifier::Read);
    // The signal pipe is emptied so the notifier does not fire again for the same signal.
    QObject::connect(&stopRequest, &QSocketNotifier::activated, &app, [&] {
        char bytes[16];
        while (::read(stopRead, bytes, sizeof bytes) > 0) {
        }
        stopped = true;
        sender.stop();
        QCoreApplication::exit(0);
    });
    QObject::connect(&sender, &ShareSender::drained, &app, [] { QCoreApplication::exit(0); });
    // Queued with a zero delay so that the first wake runs once exec has started the loop.
    QTimer::singleShot(0, &sender, [&sender] { sender.wake(); });
    QCoreApplication::exec();

    if (const auto error = journal.sync()) {
        std::fprintf(stderr, "quernavil: cannot sync %s\n", error->text().c_str());
        allWell = false;
    }
    std::printf("sent %s, %" PRIu64 " rejected\n", framesText(sender.sent()).c_str(),
                sender.rejected());
    // A stop that left frames waiting counts as a failure, and the message tells where they wait.
    if (stopped && journal.waiting() > 0) {
        std::fprintf(stderr,
                     "quernavil: stopped with %s queued in %s; the next share or live --share "
                     "to this server sends them first\n",
                     framesText(journal.waiting()).c_str(), journal.path().c_str());
        allWell = false;
    }
    if (sender.rejected() > 0) allWell = false;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "quernavil: cannot write standard output\n");
        allWell = false;
    }
    return allWell ? 0 : 1;
}

}  // namespace quernavil
