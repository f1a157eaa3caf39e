/*
 * Shows alarms in a sorted list that flags each one as red or yellow and whether it is
 * acknowledged. It emits a signal when an alarm is picked or an acknowledgement is asked for.
 * AlarmPanel keeps alarms_ in the same order as the list's top-level items, and selectedAlarm and
 * setAcknowledgements look alarms up by item index. ArchiveAlarmReader scans an archive on a
 * worker thread and posts a Result back to its own thread, tagged with the caller's request
 * number. The free functions read or store acknowledgements in one synchronous call, build a field
 * caption, and find the login name.
 */
#include "alarm_panel.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "archive.h"
#include "archive_alarms.h"
#include "conversions.h"
#include "csv_export.h"
#include "field_catalogue.h"
#include "pass_list.h"
#include "text_bytes.h"

namespace quernavil {

namespace {

// The order matches the header labels given in the constructor, and ColumnCount, which comes last,
// is the number of columns that mark loops over.
enum Column {
    LevelColumn,
    FieldColumn,
    StartColumn,
    EndColumn,
    SamplesColumn,
    WorstColumn,
    LimitColumn,
    AcknowledgedColumn,
    ColumnCount
};

QString number(double value) {
    return QString::fromLatin1(valueText(value));
}

// Returns true only for lists of equal length whose alarms match on every compared member, in
// order. Both lists must already be sorted the same way for a match to mean "unchanged".
bool sameAlarms(const std::vector<Alarm>& a, const std::vector<Alarm>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Alarm& x, const Alarm& y) {
        return x.field == y.field && x.level == y.level && x.startTime == y.startTime &&
               x.endTime == y.endTime && x.samples == y.samples && x.worst == y.worst &&
               x.limit == y.limit && x.open == y.open;
    });
}

}  // namespace

// Open alarms come first, and among them red ones come before yellow. Then come later starts, then
// later ends, then lower field numbers. For example, an open yellow alarm that started at 50
// precedes a closed red one that started at 100. stable_sort keeps alarms that tie on every key in
// their incoming order.
void sortForList(std::vector<Alarm>& alarms) {
    std::stable_sort(alarms.begin(), alarms.end(), [](const Alarm& a, const Alarm& b) {
        if (a.open != b.open) return a.open;
        // Level is compared only when both alarms are open, so closed alarms are ordered by time
        // and field alone.
        if (a.open && a.level != b.level) return a.level == AlarmLevel::Red;
        if (a.startTime != b.startTime) return a.startTime > b.startTime;
        if (a.endTime != b.endTime) return a.endTime > b.endTime;
        return a.field < b.field;
    });
}

AlarmPanel::AlarmPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("AlarmPanel"));
    // These widgets are made without a parent; adding them to the layout below places them under
    // this panel, which then owns them.
    list_ = new QTreeWidget;
    list_->setObjectName(QStringLiteral("AlarmList"));
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({QStringLiteral("Alarm"), QStringLiteral("Field"),
                            QStringLiteral("Start UTC"), QStringLiteral("End UTC"),
                            QStringLiteral("Samples"), QStringLiteral("Worst"),
                            QStringLiteral("Limit"), QStringLiteral("Acknowledged")});
    list_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list_->header()->setStretchLastSection(true);
    acknowledge_ = new QPushButton(QStringLiteral("Acknowledge..."));
    acknowledge_->setObjectName(QStringLiteral("AcknowledgeAlarm"));
    acknowledge_->setToolTip(
        QStringLiteral("Acknowledge the selected alarm with a comment, under your login name"));
    acknowledge_->setEnabled(false);
    status_ = new QLabel;
    status_->setObjectName(QStringLiteral("AlarmStatus"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("<b>Alarms</b>")));
    row->addWidget(status_, 1);
    row->addWidget(acknowledge_);
    layout->addLayout(row);
    layout->addWidget(list_, 1);

    // The button follows whether any item is current, and moving the current item emits
    // alarmChosen for the alarm at that row.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        acknowledge_->setEnabled(item != nullptr);
        if (const std::optional<Alarm> alarm = selectedAlarm()) emit alarmChosen(*alarm);
    });
    // A click on the selected alarm zooms to it again.
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        // A click on the item that is already current does not change the current item, so without
        // this handler the same alarm could not be chosen again.
        if (item == list_->currentItem() && selectedAlarm()) emit alarmChosen(*selectedAlarm());
    });
    connect(acknowledge_, &QPushButton::clicked, this, [this] {
        if (const std::optional<Alarm> alarm = selectedAlarm()) emit acknowledgeAsked(*alarm);
    });
}

// Maps the current item to alarms_ by its top-level index. If that index is outside alarms_, there
// is no alarm to return.
std::optional<Alarm> AlarmPanel::selectedAlarm() const {
    const QTreeWidgetItem* item = list_->currentItem();
    if (!item) return std::nullopt;
    const int i = list_->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
    if (i < 0 || static_cast<std::size_t>(i) >= alarms_.size()) return std::nullopt;
    return alarms_[static_cast<std::size_t>(i)];
}

void AlarmPanel::setStatus(const QString& text) {
    // The text is set only when it differs, so a repeated status leaves the label alone.
    if (status_->text() != text) status_->setText(text);
}

void AlarmPanel::setAlarms(std::vector<Alarm> alarms) {
    // Sorting comes before the comparison so that it matches the sorted list already held. An
    // unchanged list returns early and keeps the items, the selection and the scroll position.
    sortForList(alarms);
    if (sameAlarms(alarms, alarms_)) return;
    alarms_ = std::move(alarms);
    fill();
}

// Re-marks the existing items in place without rebuilding them. Item i is paired with alarms_[i],
// which holds only while fill has built the list from the current alarms_.
void AlarmPanel::setAcknowledgements(const Acknowledgements& acknowledgements) {
    acknowledgements_ = acknowledgements;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        mark(list_->topLevelItem(i), alarms_[static_cast<std::size_t>(i)]);
}

void AlarmPanel::fill() {
    // The selected alarm by its field and start: it may have turned red meanwhile.
    const std::optional<Alarm> selected = selectedAlarm();
    // The blocker silences currentItemChanged through the clear and the re-selection, so a rebuild
    // emits no alarmChosen. Because of this, the button state is set by hand at the end.
    const QSignalBlocker quiet(list_);
    // Repainting stays off while the list is emptied and refilled; the items are added in one
    // batch below.
    list_->setUpdatesEnabled(false);
    list_->clear();
    QList<QTreeWidgetItem*> items;
    QTreeWidgetItem* current = nullptr;
    for (const Alarm& alarm : alarms_) {
        auto* item = new QTreeWidgetItem;
        item->setText(FieldColumn,
                      QStringLiteral("%1 %2").arg(
                          QString::fromStdString(limitsKey(alarm.field)),
                          QString::fromLatin1(groupedFieldHeading(alarm.field, false))));
        item->setText(StartColumn, utcText(alarm.startTime));
        // An open alarm's last sample so far is the field's newest.
        item->setText(EndColumn, alarm.open
                                     ? QStringLiteral("open, at %1").arg(utcText(alarm.endTime))
                                     : utcText(alarm.endTime));
        item->setText(SamplesColumn, QString::number(alarm.samples));
        item->setText(WorstColumn, number(alarm.worst));
        item->setText(LimitColumn, number(alarm.limit));
        for (const int c : {SamplesColumn, WorstColumn, LimitColumn})
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        mark(item, alarm);
        // The old selection is found again by field and start time alone, so it survives a change
        // of level or end time.
        if (selected && selected->field == alarm.field && selected->startTime == alarm.startTime)
            current = item;
        items << item;
    }
    list_->addTopLevelItems(items);
    if (current) list_->setCurrentItem(current);
    acknowledge_->setEnabled(list_->currentItem() != nullptr);
    list_->setUpdatesEnabled(true);
}

// The level as a coloured cell; an acknowledged alarm is greyed, with who,
// when and the comment in its last column and in the tooltip.
void AlarmPanel::mark(QTreeWidgetItem* item, const Alarm& alarm) {
    const bool red = alarm.level == AlarmLevel::Red;
    // The alarm is looked up by keyOf, whose entries match the {field, level, start} keys that the
    // readers build. An alarm that is not in the map counts as not acknowledged.
    const auto found = acknowledgements_.find(keyOf(alarm));
    const bool acknowledged = found != acknowledgements_.end();
    QString level = red ? QStringLiteral("red") : QStringLiteral("yellow");
    if (alarm.open) level += QStringLiteral(", open");
    item->setText(LevelColumn, level);
    // There are four fills: strong red or yellow while unacknowledged, and a pale version of each
    // once acknowledged.
    const QColor background = acknowledged ? (red ? QColor(240, 200, 200) : QColor(240, 232, 190))
                                           : (red ? QColor(230, 60, 50) : QColor(250, 215, 60));
    item->setBackground(LevelColumn, background);
    item->setForeground(LevelColumn, red && !acknowledged ? QColor(Qt::white) : QColor(Qt::black));
    // One font, taken from column 0, is used for every column: italic when acknowledged, and bold
    // only for an open alarm not yet acknowledged.
    QFont font = item->font(0);
    font.setItalic(acknowledged);
    font.setBold(!acknowledged && alarm.open);
    QString tip;
    if (acknowledged) {
        const Acknowledgement& a = found->second;
        const QString when = utcText(a.time) + QStringLiteral(" UTC");
        item->setText(AcknowledgedColumn,
                      a.comment.isEmpty()
                          ? QStringLiteral("%1, %2").arg(a.who, when)
                          : QStringLiteral("%1, %2: %3").arg(a.who, when, a.comment));
        tip = QStringLiteral("Acknowledged by %1 at %2").arg(a.who, when);
        if (!a.comment.isEmpty()) tip += QStringLiteral("\n") + a.comment;
    } else {
        item->setText(AcknowledgedColumn, QString());
        tip = QStringLiteral("Not acknowledged");
    }
    for (int c = 0; c < ColumnCount; ++c) {
        item->setFont(c, font);
        item->setToolTip(c, tip);
        // The level column keeps the foreground set above; every other column turns grey once the
        // alarm is acknowledged.
        if (c != LevelColumn)
            item->setForeground(c, acknowledged ? QColor(110, 110, 110) : QColor(Qt::black));
    }
}

ArchiveAlarmReader::ArchiveAlarmReader(QObject* parent) : QObject(parent) {}

ArchiveAlarmReader::~ArchiveAlarmReader() {
    // Waits for every thread still listed, finished or not, before deleting it. No thread's lambda
    // outlives the reader whose this it uses.
    for (QThread* thread : threads_) {
        thread->wait();
        delete thread;
    }
}

void ArchiveAlarmReader::read(const QString& archivePath,
                              const std::array<std::optional<FieldLimits>, fieldCount>& limits,
                              int request) {
    // Threads that ended are let go; one still reading finishes unheard.
    std::erase_if(threads_, [](QThread* thread) {
        if (!thread->isFinished()) return false;
        delete thread;
        return true;
    });
    // encodeName turns the path into the local file-name bytes that Archive::open is given.
    const std::string path = QFile::encodeName(archivePath).toStdString();
    // The lambda copies the path, the limits array and the request number, so the caller's values
    // may change or vanish once read returns.
    QThread* thread = QThread::create([this, path, limits, request] {
        // The shared pointer keeps the result alive from this thread into the queued call that
        // emits done.
        auto result = std::make_shared<Result>();
        result->request = request;
        std::string error;
        if (const std::unique_ptr<Archive> archive =
                Archive::open(path, Archive::Access::ReadUpToDate, error)) {
            if (std::optional<std::vector<Alarm>> alarms =
                    findArchiveAlarms(*archive, limits, error)) {
                // Alarms are kept even if reading the acknowledgements then fails; in that case
                // the map stays empty and error holds the reason.
                result->alarms = std::move(*alarms);
                if (const auto acks = readAcknowledgements(*archive, error)) {
                    for (const AlarmAcknowledgement& a : *acks) {
                        // Entries are keyed by field, level and start. A later entry with the same
                        // key replaces an earlier one.
                        result->acknowledgements[{a.field, a.level, a.start}] = {
                            QString::fromStdString(a.who), a.time,
                            QString::fromStdString(a.comment)};
                    }
                }
            }
        }
        result->error = QString::fromLocal8Bit(error);
        // Queued with this as the context, the emission runs on the reader's own thread, not on
        // the worker thread.
        QMetaObject::invokeMethod(
            this, [this, result] { emit done(result); }, Qt::QueuedConnection);
    });
    threads_.push_back(thread);
    thread->start();
}

std::optional<Acknowledgements> readArchiveAcknowledgements(const QString& archivePath,
                                                            QString& error) {
    std::string reason;
    const std::unique_ptr<Archive> archive =
        Archive::open(QFile::encodeName(archivePath).toStdString(), Archive::Access::Read, reason);
    std::optional<std::vector<AlarmAcknowledgement>> read;
    if (archive) read = readAcknowledgements(*archive, reason);
    // A failure to open and a failure to read both end here, with error set from the same reason
    // text.
    if (!read) {
        error = QString::fromLocal8Bit(reason);
        return std::nullopt;
    }
    Acknowledgements acknowledgements;
    for (const AlarmAcknowledgement& a : *read) {
        acknowledgements[{a.field, a.level, a.start}] = {QString::fromStdString(a.who), a.time,
                                                         QString::fromStdString(a.comment)};
    }
    return acknowledgements;
}

bool storeArchiveAcknowledgement(const QString& archivePath, const AlarmKey& key,
                                 const Acknowledgement& acknowledgement, QString& error) {
    std::string reason;
    const std::unique_ptr<Archive> archive =
        Archive::open(QFile::encodeName(archivePath).toStdString(), Archive::Access::Write, reason);
    if (!archive ||
        !storeAcknowledgement(*archive,
                              {key.field, key.level, key.start, acknowledgement.who.toStdString(),
                               acknowledgement.time, acknowledgement.comment.toStdString()},
                              reason)) {
        error = QString::fromLocal8Bit(reason);
        return false;
    }
    return true;
}

QString alarmCaption(int field) {
    const FieldDescriptor& d = FieldCatalogue::descriptor(field);
    // The caption reads as the group, a colon and a space, then the field's caption.
    return latin1(d.group) + QStringLiteral(": ") + latin1(d.caption);
}

QString loginName() {
    // The password-database entry of the real user ID comes first, and an empty name there counts
    // as none. Next comes $USER, and "unknown" is used when both are empty.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QStringLiteral("unknown") : user;
}

}  // namespace quernavil
