// Tells the operator of limit alarms while the live logger runs: each event as a
// UTC-stamped line on standard error, and the operator's program run for it,
// without a shell, with the event in its environment:
//   QUERNAVIL_ALARM_EVENT     raised, red or cleared
//   QUERNAVIL_ALARM_FIELD     EM_MN.1
//   QUERNAVIL_ALARM_CAPTION   Main power management subsystem: Voltage
//   QUERNAVIL_ALARM_LEVEL     yellow or red
//   QUERNAVIL_ALARM_VALUE     the sample's value
//   QUERNAVIL_ALARM_LIMIT     the limit it broke (for cleared: came back within)
//   QUERNAVIL_ALARM_TIME_UTC  the sample's record time, 2026-12-13T03:00:00.000Z
// The program starts at once and is never waited for: at most four run at a
// time, and an event that finds four running is told but not run, and counted.
#pragma once

#include <QObject>
#include <QProcess>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "alarm_texts.h"
#include "alarm_tracker.h"
#include "session.h"
#include "store_alarm_feed.h"

namespace quernavil {

class AlarmHook : public QObject {
    Q_OBJECT

  public:
    static constexpr int mostRunning = 4;
    // At the end of a run, how long the programs still running may take before
    // they are ended.
    static constexpr int endWaitMs = 5000;

    // `command` is the program and its arguments, empty for none; lines go to `err`.
    AlarmHook(std::vector<std::string> command, std::FILE* err, QObject* parent = nullptr);
    // Waits up to endWaitMs for the programs still running, then ends them.
    ~AlarmHook() override;

    void handle(const AlarmEvent& event);
    // A UTC-stamped line on standard error.
    void tell(const std::string& text);

    int running() const { return static_cast<int>(running_.size()); }
    long long notRun() const { return notRun_; }

  signals:
    void programEnded();

  private:
    void ended(QProcess* process);

    QString program_;
    QStringList arguments_;
    std::FILE* err_;
    std::vector<std::unique_ptr<QProcess>> running_;
    long long notRun_ = 0;
};

// Follows the session's rows as they are stored (from its construction to its
// end), turns them into alarm events under the limits and hands each to the hook
// (see StoreAlarmFeed: a record heard again is one sample). A series that holds
// its most rows takes no more, so its alarms stop then; that is told once.
class AlarmMonitor : public SessionObserver {
  public:
    AlarmMonitor(Session& session, const FieldLimitsArray& limits, AlarmHook& hook);
    ~AlarmMonitor() override;
    AlarmMonitor(const AlarmMonitor&) = delete;
    AlarmMonitor& operator=(const AlarmMonitor&) = delete;

    void rowsAppended() override;

  private:
    Session& session_;
    StoreAlarmFeed feed_;
    AlarmHook& hook_;
    std::vector<AlarmEvent> events_;
    std::vector<RecordType> full_;
};

}  // namespace quernavil
