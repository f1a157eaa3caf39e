// The analysis window's alarm list: the alarms of what the window shows, the
// open ones first (red before yellow), each group newest first, with who
// acknowledged each and when; and the reader that finds an archive's alarms
// away from the window's thread.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "alarm_tracker.h"
#include "field_limits.h"

class QLabel;
class QPushButton;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;

namespace quernavil {

// An alarm as an acknowledgement names it: its field, level and start. A yellow
// alarm that turns red is another alarm, to be acknowledged again.
struct AlarmKey {
    int field = 0;
    AlarmLevel level = AlarmLevel::Yellow;
    double start = 0;
    auto operator<=>(const AlarmKey&) const = default;
};
inline AlarmKey keyOf(const Alarm& alarm) {
    return {alarm.field, alarm.level, alarm.startTime};
}

struct Acknowledgement {
    QString who;
    double time = 0;  // Unix seconds
    QString comment;
};
using Acknowledgements = std::map<AlarmKey, Acknowledgement>;

class AlarmPanel : public QWidget {
    Q_OBJECT

  public:
    explicit AlarmPanel(QWidget* parent = nullptr);

    // Shows the alarms in the list's order; the selected one stays selected
    // (without a new alarmChosen) while it is still there.
    void setAlarms(std::vector<Alarm> alarms);
    void setAcknowledgements(const Acknowledgements& acknowledgements);
    // In the list's order.
    const std::vector<Alarm>& alarms() const { return alarms_; }
    std::optional<Alarm> selectedAlarm() const;
    // A line under the list ("Reading the archive's alarms...", "no limits file").
    void setStatus(const QString& text);

  signals:
    void alarmChosen(const Alarm& alarm);
    void acknowledgeAsked(const Alarm& alarm);

  private:
    void fill();
    void mark(QTreeWidgetItem* item, const Alarm& alarm);

    QTreeWidget* list_ = nullptr;
    QPushButton* acknowledge_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<Alarm> alarms_;
    Acknowledgements acknowledgements_;
};

// The list's order: open alarms first, red before yellow; then newest first
// (by start, then end); of equals, the field's place in the catalogue.
void sortForList(std::vector<Alarm>& alarms);

// Finds the alarms of an archive and reads its acknowledgements on a thread of
// its own; one answer per request, in the window's thread.
class ArchiveAlarmReader : public QObject {
    Q_OBJECT

  public:
    explicit ArchiveAlarmReader(QObject* parent = nullptr);
    ~ArchiveAlarmReader() override;  // waits for a read under way

    struct Result {
        int request = 0;
        std::vector<Alarm> alarms;
        Acknowledgements acknowledgements;
        QString error;  // empty when both were read
    };
    void read(const QString& archivePath,
              const std::array<std::optional<FieldLimits>, fieldCount>& limits, int request);

  signals:
    void done(std::shared_ptr<const ArchiveAlarmReader::Result> result);

  private:
    std::vector<QThread*> threads_;
};

// Reads an archive's acknowledgements now: what a window shows before its
// alarms are found. Nothing, with `error` set, when they cannot be read.
std::optional<Acknowledgements> readArchiveAcknowledgements(const QString& archivePath,
                                                            QString& error);
// Keeps an acknowledgement in the archive (opened for writing, so an archive of
// an older version is brought up to date); false with `error` set when it cannot.
bool storeArchiveAcknowledgement(const QString& archivePath, const AlarmKey& key,
                                 const Acknowledgement& acknowledgement, QString& error);

// "Main power management subsystem: Voltage": the field's caption with its group.
QString alarmCaption(int field);

// The user's login name (the password database's, else $USER), never a setting.
QString loginName();

}  // namespace quernavil
