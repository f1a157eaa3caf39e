/*
 * Groups the timeline's rows into passes and lists each pass with its times, duration, record
 * count, each shown field's minimum and maximum, and its limit marks. With no owner set, refresh
 * regroups on the window's thread and keeps the items of unchanged leading passes. Once
 * buildInBackground has set an owner, setFields, setLimits and refresh all go through startBuild,
 * which queues one launchBuild. That runs the grouping and passRow on the global thread pool and
 * hands the result back to takeBuild as a queued call. A shared Build with its mutex ties each
 * pool task to the list, and passes_, rows_ and the top-level items stay index-aligned.
 */
#include "pass_list.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "conversions.h"
#include "csv_export.h"

namespace quernavil {

namespace {

// Column indices for setText and fit; FirstField is the first per-field range column, and there is
// one such column for each entry of fields_.
enum Column { Number, Start, End, Duration, Records, Limits, FirstField };

QString durationText(double seconds) {
    // Capping at 1e15 keeps the cast to long long from overflowing, and the fraction is dropped.
    // For example, 125 gives "2 min 5 s" and 3725 gives "1 h 2 min", since 3725/3600 is 1 and
    // 3725/60 % 60 is 2; the hour form leaves out the seconds.
    const auto whole = static_cast<long long>(std::min(seconds, 1e15));
    if (whole < 60) return QStringLiteral("%1 s").arg(whole);
    if (whole < 3600) return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole / 60 % 60);
}

bool sameRows(const Pass& a, const Pass& b) {
    // Only start, end and record count are compared; refresh uses this to count how many leading
    // items it can keep.
    return a.startTime == b.startTime && a.endTime == b.endTime && a.records == b.records;
}

// Only the fields shown count: a mark the plot does not show would send the
// user looking for nothing.
PassList::Row passRow(const TelemetryStore& store, const StoreTimeline& timeline, const Pass& pass,
                      const std::vector<int>& fields,
                      const std::array<std::optional<FieldLimits>, fieldCount>& limits) {
    PassList::Row row;
    QStringList marks;
    for (const int field : fields) {
        // A field with no range still gets an empty cell, so ranges stays aligned with fields and
        // with the header's columns.
        const std::optional<ValueRange> range = fieldRange(store, timeline, pass, field);
        row.ranges << (range ? QString::fromLatin1(valueText(range->min) + " / " +
                                                   valueText(range->max))
                             : QString());
        const std::optional<FieldLimits>& band = limits[static_cast<std::size_t>(field)];
        if (!band || !range) continue;
        // The worse of the two ends decides the field's level; std::max relies on a worse
        // LimitState comparing greater, as row.worst also does.
        const LimitState worst =
            std::max(limitState(*band, range->min), limitState(*band, range->max));
        if (worst == LimitState::Normal) continue;
        row.worst = std::max(row.worst, worst);
        // Any level other than Normal or Red is written as yellow.
        marks << QString::fromLatin1(groupedFieldHeading(field, false)) +
                     (worst == LimitState::Red ? QStringLiteral(" red")
                                               : QStringLiteral(" yellow"));
    }
    row.marks = marks.join(QStringLiteral(", "));
    return row;
}

}  // namespace

QString utcText(double seconds) {
    const std::string text = isoUtcText(unixToDateTime(seconds));
    if (text.empty()) return QStringLiteral("?");
    // Keeps the date (the first 10 characters) and hh:mm:ss (8 characters from offset 11), with a
    // space between them; an empty conversion shows "?".
    return QString::fromLatin1(text.substr(0, 10) + ' ' + text.substr(11, 8));
}

PassList::PassList(const TelemetryStore& store, const StoreTimeline& timeline, QWidget* parent)
    : QTreeWidget(parent), store_(store), timeline_(timeline) {
    setObjectName(QStringLiteral("PassList"));
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    rebuildHeader();
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (!item) return;
        // The item's row indexes passes_ directly, because items are kept in passes_ order; a null
        // item, as when the list is cleared, is ignored.
        const Pass& pass = passes_[static_cast<std::size_t>(indexOfTopLevelItem(item))];
        emit passChosen(pass.startTime, pass.endTime);
    });
}

void PassList::rebuildHeader() {
    QStringList labels = {QStringLiteral("Pass"),      QStringLiteral("Start (UTC)"),
                          QStringLiteral("End (UTC)"), QStringLiteral("Duration"),
                          QStringLiteral("Records"),   QStringLiteral("Limits")};
    for (const int field : fields_) {
        labels << QString::fromLatin1(groupedFieldHeading(field)) + QStringLiteral(" min / max");
    }
    setColumnCount(static_cast<int>(labels.size()));
    setHeaderLabels(labels);
    // Wide enough for the longest text each column holds, so no time is cut.
    const QFontMetrics metrics(font());
    // Two 'M' widths of slack, so that a column fitted to its longest sample is not cut by the
    // item's margins.
    const int padding = 2 * metrics.horizontalAdvance(QLatin1Char('M'));
    const auto fit = [&](int column, const QString& longest) {
        setColumnWidth(column, std::max(metrics.horizontalAdvance(longest),
                                        metrics.horizontalAdvance(labels[column])) +
                                   padding);
    };
    fit(Number, QStringLiteral("00000"));
    fit(Start, QStringLiteral("0000-00-00 00:00:00"));
    fit(End, QStringLiteral("0000-00-00 00:00:00"));
    fit(Duration, QStringLiteral("00 h 00 min"));
    fit(Records, QStringLiteral("000000"));
    fit(Limits, QStringLiteral("Redundant: CPU Voltage yellow"));
    for (int column = FirstField; column < columnCount(); ++column)
        fit(column, QStringLiteral("-32768 / -32768"));
}

// In background mode this restarts a build; otherwise it recomputes the rows of the existing
// passes in place without regrouping, and the caller then refills the items.
void PassList::restate() {
    if (owner_) {
        startBuild();
        return;
    }
    for (std::size_t i = 0; i < passes_.size(); ++i)
        rows_[i] = passRow(store_, timeline_, passes_[i], fields_, limits_);
}

void PassList::setFields(const std::vector<int>& fields) {
    fields_ = fields;
    rebuildHeader();
    restate();
    // In background mode takeBuild replaces every item, so refilling them here would only show
    // stale rows.
    if (owner_) return;
    for (int i = 0; i < topLevelItemCount(); ++i)
        fillItem(topLevelItem(i), static_cast<std::size_t>(i));
}

void PassList::setLimits(const std::array<std::optional<FieldLimits>, fieldCount>& limits) {
    limits_ = limits;
    restate();
    if (owner_) return;
    for (int i = 0; i < topLevelItemCount(); ++i)
        fillItem(topLevelItem(i), static_cast<std::size_t>(i));
}

void PassList::refresh(double gapSeconds) {
    if (owner_) {
        gapSeconds_ = gapSeconds;
        startBuild();
        return;
    }
    std::vector<Pass> passes = groupPasses(timeline_, gapSeconds);
    // Live rows change only the last pass or add new ones: earlier items stay.
    std::size_t same = 0;
    // Items are kept only while the gap is unchanged; a new gap regroups everything. For example,
    // with 10 old passes where a live row extends the 10th, 9 compare equal, the 10th item is
    // recreated, and new passes are appended.
    if (gapSeconds == gapSeconds_) {
        while (same < passes.size() && same < passes_.size() &&
               sameRows(passes[same], passes_[same])) {
            ++same;
        }
    }
    gapSeconds_ = gapSeconds;
    passes_ = std::move(passes);
    rows_.resize(passes_.size());
    const QSignalBlocker quiet(this);  // rebuilt items are not a choice of the user
    while (topLevelItemCount() > static_cast<int>(same))
        delete takeTopLevelItem(topLevelItemCount() - 1);
    for (std::size_t i = same; i < passes_.size(); ++i) {
        rows_[i] = passRow(store_, timeline_, passes_[i], fields_, limits_);
        auto* item = new QTreeWidgetItem(this);
        fillItem(item, i);
    }
}

void PassList::fillItem(QTreeWidgetItem* item, std::size_t index) {
    const Pass& pass = passes_[index];
    item->setText(Number, QString::number(index + 1));
    item->setText(Start, utcText(pass.startTime));
    item->setText(End, utcText(pass.endTime));
    // The duration is taken from the whole seconds of each end, so a start of 100.9 and an end of
    // 160.1 give 160 - 100 = 60 s.
    item->setText(Duration, durationText(std::floor(pass.endTime) - std::floor(pass.startTime)));
    item->setText(Records, QString::number(pass.records));
    const Row& row = rows_[index];
    const LimitState state = row.worst;
    item->setText(Limits, row.marks);
    item->setToolTip(Limits, row.marks);
    const QBrush mark = state == LimitState::Red      ? QBrush(QColor(255, 190, 190))
                        : state == LimitState::Yellow ? QBrush(QColor(255, 240, 160))
                                                      : QBrush();
    item->setBackground(Limits, mark);
    // There is one range per shown field, filling the columns from FirstField onward in header
    // order.
    for (int i = 0; i < row.ranges.size(); ++i) item->setText(FirstField + i, row.ranges[i]);
}

// A background build and the list it answers; the list forgets it when it
// goes, so a build that ends after the list answers no one.
struct PassList::Build {
    std::mutex mutex;
    PassList* list = nullptr;  // under mutex
};

// This only records the owner; the next setFields, setLimits or refresh starts the first build.
void PassList::buildInBackground(std::shared_ptr<const void> owner) {
    owner_ = std::move(owner);
}

PassList::~PassList() {
    if (!build_) return;
    // Detaches a running build, so its task posts nothing. A result already queued with this list
    // as its context is discarded by Qt when the list is destroyed.
    const std::lock_guard lock(build_->mutex);
    build_->list = nullptr;
}

// Fields, limits and gap set one after the other start one build, when the
// window's thread is next idle, with what was set last.
void PassList::startBuild() {
    if (build_) {
        // Clearing list under the same mutex that the task holds while posting means the old task
        // either has already posted, and the build_ != build check drops that result, or it posts
        // nothing.
        const std::lock_guard lock(build_->mutex);
        build_->list = nullptr;  // its answer is stale now
        build_.reset();
    }
    building_ = true;
    // Several calls before the event loop returns coalesce into one launchBuild, which reads
    // fields_, limits_ and gapSeconds_ as they stand at that point.
    if (launchQueued_) return;
    launchQueued_ = true;
    QMetaObject::invokeMethod(this, &PassList::launchBuild, Qt::QueuedConnection);
}

void PassList::launchBuild() {
    launchQueued_ = false;
    build_ = std::make_shared<Build>();
    build_->list = this;
    // Fields, limits and gap are copied and store and timeline are referenced; the captured owner
    // keeps the latter alive for the whole task.
    QThreadPool::globalInstance()->start([build = build_, owner = owner_, &store = store_,
                                          &timeline = timeline_, fields = fields_, limits = limits_,
                                          gap = gapSeconds_] {
        std::vector<Pass> passes = groupPasses(timeline, gap);
        std::vector<Row> rows;
        rows.reserve(passes.size());
        for (const Pass& pass : passes)
            rows.push_back(passRow(store, timeline, pass, fields, limits));
        // Holding the lock while posting stops the destructor or startBuild from detaching the
        // list between the check and the invoke.
        const std::lock_guard lock(build->mutex);
        if (!build->list) return;
        QMetaObject::invokeMethod(
            build->list,
            [list = build->list, build, passes = std::move(passes),
             rows = std::move(rows)]() mutable {
                // A result from a build that a newer startBuild has superseded is dropped.
                if (list->build_ != build) return;
                list->takeBuild(std::move(passes), std::move(rows));
            },
            Qt::QueuedConnection);
    });
}

// Replaces every item at once, with signals blocked and painting off, then emits built.
void PassList::takeBuild(std::vector<Pass> passes, std::vector<Row> rows) {
    building_ = false;
    build_.reset();
    passes_ = std::move(passes);
    rows_ = std::move(rows);
    const QSignalBlocker quiet(this);  // rebuilt items are not a choice of the user
    setUpdatesEnabled(false);
    clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(passes_.size()));
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        auto* item = new QTreeWidgetItem;
        fillItem(item, i);
        items.push_back(item);
    }
    // Adding all the items in one call avoids inserting them one at a time into a list that may
    // hold tens of thousands of passes.
    addTopLevelItems(items);
    setUpdatesEnabled(true);
    emit built();
}

}  // namespace quernavil
