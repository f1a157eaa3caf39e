// The analysis window: any number of fields on a true UTC time axis, stacked by
// unit, with zoom, a readout, the pass list, limit bands, the age of the newest
// record and exports. It observes the session and only reads its store; the
// main window stays as it is.
#pragma once

#include <QMainWindow>
#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "alarm_panel.h"
#include "archive_picture.h"
#include "dialogs.h"
#include "field_limits.h"
#include "session.h"
#include "store_alarm_feed.h"
#include "store_timeline.h"
#include "telemetry_store.h"

class QAction;
class QCPRange;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QSplitter;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QToolBar;

namespace quernavil {

class AnalysisPlot;
class ArchiveLoader;
class DesktopNotifier;
struct ArchiveOpening;
class PassList;

class AnalysisWindow : public QMainWindow, public SessionObserver {
    Q_OBJECT

  public:
    // Without `dialogs`, the window asks the user with real file dialogs and
    // message boxes over itself.
    AnalysisWindow(Session& session, const QString& settingsPath, Dialogs* dialogs = nullptr,
                   QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    // Now, in Unix seconds; tests set their own clock.
    using Clock = std::function<double()>;
    void setClock(Clock clock);

    // Rows were appended to the store: the window follows within a tenth of a
    // second, however many rows come, so it redraws at most ten times a second.
    void rowsAppended() override;
    // Takes in every row now, without waiting.
    void refreshNow();

    void setCheckedFields(const std::vector<int>& fields);
    std::vector<int> checkedFields() const;
    void setPassGapMinutes(double minutes);
    // Reads a limits file; its errors are told with the file name and line number.
    bool loadLimits(const QString& path);

    // Each writes the file whole or not at all; a failure gives a notice that says why.
    bool exportPng(const QString& path, double scale);
    bool exportPdf(const QString& path);
    bool exportCsv(const QString& path);

    // What the window shows: the session's records, or the whole mission archive.
    enum class Source { Session, Archive };
    // The archive the Archive source reads (conf.ini ARCHIVE, or the default
    // one). With a file there and an empty session, the window shows it.
    void setArchivePath(const QString& path);
    const QString& archivePath() const { return archivePath_; }
    void setSource(Source source);
    Source source() const { return source_; }
    // The archive's picture: the overview has the checked fields, and the
    // records of the range shown when it is narrow enough have arrived.
    const ArchivePicture& archivePicture() const { return picture_; }
    bool archiveReading() const { return reading_ > 0; }
    // Records asked for the range shown have not come yet.
    bool archiveRecordsPending() const;
    // At most this many records of the checked fields' types are read for the
    // range shown (and as much again either side); wider, the buckets alone.
    static constexpr std::uint64_t defaultMaxRecordsRead = 300000;
    void setMaxRecordsRead(std::uint64_t records) { maxRecordsRead_ = records; }

    // The choices of the time-range picker, in its order.
    enum class RangeChoice { All, LastPass, Last24h, Last7Days, FollowMinutes, Typed };
    void chooseRange(RangeChoice choice);
    // The name offered for an export: the fields and the UTC range, with `suffix`.
    QString exportName(const QString& suffix) const;
    // The title of an exported picture: fields, UTC range and source.
    QString exportTitle() const;
    int redrawCount() const { return redraws_; }
    bool freshnessStale() const { return stale_; }
    void updateFreshness();

    // The alarm list's alarms are being read from the archive.
    bool alarmsPending() const { return alarmsAnswered_ < alarmsAsked_; }
    // Red alarms raised while records came in live and not acknowledged yet:
    // the title names how many, and each was told as a desktop notification.
    int unacknowledgedRedAlarms() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildFieldTree();
    void buildToolBar();
    void onFieldItemChanged(QTreeWidgetItem* item);
    void applyFields();
    void showReadout(double time);
    void buildRangePicker(QToolBar* bar);
    void applyRangeChoice();
    void applyTypedRange();
    void showRangeInEdits(const QCPRange& range);
    void onUserMovedTime();
    void showFieldColours();
    void chooseAndExport(const QString& title, const QString& filter, const QString& suffix,
                         const std::function<bool(const QString&)>& write);
    void chooseLimits();
    void notice(const QString& text);
    void restoreSettings();
    void saveSettings() const;
    double gapSeconds() const;
    void onArchiveOpened(const ArchiveOpening& opening);
    void onArchiveRecords(std::shared_ptr<const RecordWindow> records, int request);
    void readRecordsInView();
    void showArchivePasses();
    void hidePassesOutOfView();
    QString archiveReadout(int field, double time, const QString& name, QString& span) const;
    void showArchiveStatus();
    void refreshAlarms();
    void showAlarmsOf(std::shared_ptr<const ArchiveAlarmReader::Result> result);
    void zoomToAlarm(const Alarm& alarm);
    void acknowledge(const Alarm& alarm);
    void readAcknowledgementsOfArchive();
    void followLiveAlarms();
    void raiseLiveAlarms();
    void showAlarmTitle();

    Session& session_;
    const TelemetryStore& store_;
    StoreTimeline timeline_;
    QString settingsPath_;
    std::array<std::optional<FieldLimits>, fieldCount> limits_{};
    QString limitsPath_;

    QTreeWidget* fieldTree_ = nullptr;
    std::array<QTreeWidgetItem*, fieldCount> fieldItems_{};
    AnalysisPlot* plot_ = nullptr;
    PassList* passes_ = nullptr;
    QLabel* freshness_ = nullptr;
    QLabel* readout_ = nullptr;
    QDoubleSpinBox* passGap_ = nullptr;
    QComboBox* rangePicker_ = nullptr;
    QSpinBox* followMinutes_ = nullptr;
    QLineEdit* rangeFrom_ = nullptr;
    QLineEdit* rangeTo_ = nullptr;
    QLabel* limitsLabel_ = nullptr;
    QComboBox* sourcePicker_ = nullptr;
    QLabel* archiveStatus_ = nullptr;
    Source source_ = Source::Session;
    QString archivePath_;
    ArchiveLoader* loader_ = nullptr;
    ArchivePicture picture_;
    PassList* archivePasses_ = nullptr;
    std::shared_ptr<const RecordWindow> passRecords_;  // what archivePasses_ reads
    int reading_ = 0;                                  // overview reads not yet answered
    int recordsAsked_ = 0;                             // the latest records request
    int recordsAnswered_ = 0;
    std::uint64_t maxRecordsRead_ = defaultMaxRecordsRead;
    QString archiveError_;
    QString exportFolder_;  // of the last export; empty before the first
    int selectedField_ = -1;
    QSplitter* mainSplitter_ = nullptr;
    QSplitter* plotSplitter_ = nullptr;
    QTimer* coalesce_ = nullptr;
    QTimer* freshnessTimer_ = nullptr;
    QTimer* recordsTimer_ = nullptr;
    bool pending_ = false;
    bool stale_ = false;
    int redraws_ = 0;
    double lastCursor_ = std::numeric_limits<double>::quiet_NaN();

    AlarmPanel* alarmPanel_ = nullptr;
    QSplitter* lowerSplitter_ = nullptr;  // the pass lists beside the alarm list
    Acknowledgements acknowledgements_;
    ArchiveAlarmReader* alarmReader_ = nullptr;
    int alarmsAsked_ = 0;
    int alarmsAnswered_ = 0;
    // Live alarms: a feed of the rows that come in after the limits were read,
    // the red ones it raised (field, start), and the newest live frame seen.
    std::unique_ptr<StoreAlarmFeed> liveFeed_;
    std::vector<AlarmEvent> liveEvents_;
    struct LiveRedAlarm {
        int field;
        double start;
        bool acknowledged;  // under a listed alarm whose run holds its start
    };
    std::vector<LiveRedAlarm> liveRed_;
    std::optional<std::chrono::steady_clock::time_point> lastLiveFrame_;
    QTimer* liveCheck_ = nullptr;  // once the frame being handled is done
    DesktopNotifier* notifier_ = nullptr;

    Clock clock_;
    QtDialogs ownDialogs_{this};
    Dialogs* dialogs_;
};

// "newest record 2 min ago" for a record `age` seconds old.
QString freshnessText(double age);

}  // namespace quernavil
