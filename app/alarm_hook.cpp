/*
 * Reacts to alarm events while the live logger runs. AlarmMonitor observes the session; on each
 * append it pulls new events from its StoreAlarmFeed and hands each to AlarmHook. AlarmHook tells
 * the event on its error stream and, when a program is set, starts it as a QProcess with the event
 * in its environment. A started process stays owned in running_ until its finished or
 * failed-to-start signal calls ended, which releases it and deletes it later; the destructor waits
 * out or ends the rest.
 */
#include "alarm_hook.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>

#include "conversions.h"

namespace quernavil {

// An empty command leaves program_ empty, which handle takes as no program; otherwise the first
// word is the program and the rest its arguments, decoded in the local 8-bit encoding.
AlarmHook::AlarmHook(std::vector<std::string> command, std::FILE* err, QObject* parent)
    : QObject(parent), err_(err) {
    if (!command.empty()) {
        program_ = QString::fromLocal8Bit(command.front());
        for (std::size_t i = 1; i < command.size(); ++i) {
            arguments_ << QString::fromLocal8Bit(command[i]);
        }
    }
}

AlarmHook::~AlarmHook() {
    // Each program that ends in time is told of as it ends (and leaves running_).
    const QDeadlineTimer deadline(endWaitMs);
    // All waits share one deadline, so the loop as a whole waits at most endWaitMs; once it has
    // passed, remainingTime is 0 and each process left is ended without waiting.
    while (!running_.empty()) {
        QProcess* process = running_.front().get();
        if (process->waitForFinished(static_cast<int>(deadline.remainingTime()))) continue;
        // A wait that gives false may still have run the process's signals and so called ended,
        // taking it out of running_; only a process still at the front is ended here.
        if (!running_.empty() && running_.front().get() != process) continue;
        tell("alarm program " + program_.toStdString() + " still running at the end; ended");
        // Disconnecting first keeps this process's signals from calling back into the hook while
        // the erase destroys it.
        process->disconnect(this);
        running_.erase(running_.begin());  // ends it
    }
}

void AlarmHook::tell(const std::string& text) {
    // Only the first 19 characters of utcTimeText stamp the line; the flush makes each line appear
    // as it happens, even when err_ is buffered.
    const std::string time = utcTimeText(std::chrono::system_clock::now()).substr(0, 19);
    std::fprintf(err_, "%s UTC quernavil: %s\n", time.c_str(), text.c_str());
    std::fflush(err_);
}

void AlarmHook::handle(const AlarmEvent& event) {
    tell(alarmEventText(event));
    if (program_.isEmpty()) return;
    // At mostRunning (4) programs still running the event is only told and counted: with 3
    // running, a fourth starts; with 4, the next is counted in notRun_.
    if (running() >= mostRunning) {
        ++notRun_;
        tell("alarm program not run: " + std::to_string(mostRunning) + " still running (" +
             std::to_string(notRun_) + " not run so far)");
        return;
    }

    // The program gets this process's whole environment, with the seven QUERNAVIL_ALARM_ variables
    // added or replaced.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto set = [&environment](const char* name, std::string_view value) {
        environment.insert(QString::fromLatin1(name),
                           QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
    };
    set("QUERNAVIL_ALARM_EVENT", alarmEventName(event.kind));
    set("QUERNAVIL_ALARM_FIELD", limitsKey(event.alarm.field));
    set("QUERNAVIL_ALARM_CAPTION", alarmCaption(event.alarm.field));
    set("QUERNAVIL_ALARM_LEVEL", alarmLevelName(event.alarm.level));
    set("QUERNAVIL_ALARM_VALUE", valueText(event.value));
    set("QUERNAVIL_ALARM_LIMIT", valueText(event.limit));
    set("QUERNAVIL_ALARM_TIME_UTC", alarmTimeText(event.time));

    auto process = std::make_unique<QProcess>();
    QProcess* p = process.get();
    p->setProgram(program_);
    p->setArguments(arguments_);
    p->setProcessEnvironment(environment);
    // Its output must not mix with the output log; what it says on standard
    // error is the operator's to see.
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Only FailedToStart ends the process here; other errors are left to the finished signal.
    // ended does nothing for a process no longer in running_, so a second call for one is
    // harmless.
    connect(p, &QProcess::errorOccurred, this, [this, p](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        tell("alarm program " + program_.toStdString() +
             " could not start: " + p->errorString().toStdString());
        ended(p);
    });
    connect(p, &QProcess::finished, this, [this, p](int code, QProcess::ExitStatus status) {
        if (status == QProcess::CrashExit) {
            tell("alarm program " + program_.toStdString() + " ended abnormally");
        } else if (code != 0) {
            tell("alarm program " + program_.toStdString() + " failed with exit status " +
                 std::to_string(code));
        }
        ended(p);
    });
    // The process joins running_ before start, so a failure to start that is signalled at once
    // still finds it there.
    running_.push_back(std::move(process));
    p->start();
}

void AlarmHook::ended(QProcess* process) {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        if (it->get() != process) continue;
        // Released before the erase so the unique_ptr does not delete the process while its own
        // signal is being handled; deleteLater deletes it once control returns to the event loop.
        it->release();
        running_.erase(it);
        process->deleteLater();  // not within its own signal
        emit programEnded();
        return;
    }
}

// The feed is built over the session's store before the monitor registers as an observer, so
// rowsAppended never runs before the feed exists.
AlarmMonitor::AlarmMonitor(Session& session, const FieldLimitsArray& limits, AlarmHook& hook)
    : session_(session), feed_(session.store(), limits), hook_(hook) {
    session_.addObserver(this);
}

AlarmMonitor::~AlarmMonitor() {
    session_.removeObserver(this);
}

void AlarmMonitor::rowsAppended() {
    // events_ and full_ are buffers kept between calls: the feed fills them, and both are cleared
    // after each call so nothing is told twice.
    feed_.takeNewRows(events_, full_);
    for (const RecordType type : full_) {
        hook_.tell("the " + std::string(nameOf(type)) + " series holds its " +
                   std::to_string(session_.store().rowCount(type)) +
                   " rows: no alarms of its fields from here on");
    }
    full_.clear();
    for (const AlarmEvent& event : events_) hook_.handle(event);
    events_.clear();
}

}  // namespace quernavil
