#include "pass_list.h"

#include <QDateTime>
#include <QFontMetrics>
#include <algorithm>
#include <cmath>

#include "conversions.h"
#include "csv_export.h"

namespace quernavil {

namespace {

enum Column { Number, Start, End, Duration, Records, Limits, FirstField };

QString durationText(double seconds) {
    const auto whole = static_cast<long long>(std::min(seconds, 1e15));
    if (whole < 60) return QStringLiteral("%1 s").arg(whole);
    if (whole < 3600) return QStringLiteral("%1 min %2 s").arg(whole / 60).arg(whole % 60);
    return QStringLiteral("%1 h %2 min").arg(whole / 3600).arg(whole / 60 % 60);
}

bool sameRows(const Pass& a, const Pass& b) {
    return a.startTime == b.startTime && a.endTime == b.endTime && a.records == b.records;
}

}  // namespace

QString utcText(double seconds) {
    const std::string text = isoUtcText(unixToDateTime(seconds));
    if (text.empty()) return QStringLiteral("?");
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

void PassList::restate() {
    for (std::size_t i = 0; i < passes_.size(); ++i) states_[i] = stateOf(passes_[i]);
}

void PassList::setFields(const std::vector<int>& fields) {
    fields_ = fields;
    rebuildHeader();
    restate();
    for (int i = 0; i < topLevelItemCount(); ++i)
        fillItem(topLevelItem(i), static_cast<std::size_t>(i));
}

void PassList::setLimits(const std::array<std::optional<FieldLimits>, fieldCount>& limits) {
    limits_ = limits;
    restate();
    for (int i = 0; i < topLevelItemCount(); ++i)
        fillItem(topLevelItem(i), static_cast<std::size_t>(i));
}

void PassList::refresh(double gapSeconds) {
    std::vector<Pass> passes = groupPasses(timeline_, gapSeconds);
    // Live rows change only the last pass or add new ones: earlier items stay.
    std::size_t same = 0;
    if (gapSeconds == gapSeconds_) {
        while (same < passes.size() && same < passes_.size() &&
               sameRows(passes[same], passes_[same])) {
            ++same;
        }
    }
    gapSeconds_ = gapSeconds;
    passes_ = std::move(passes);
    states_.resize(passes_.size());
    const QSignalBlocker quiet(this);  // rebuilt items are not a choice of the user
    while (topLevelItemCount() > static_cast<int>(same))
        delete takeTopLevelItem(topLevelItemCount() - 1);
    for (std::size_t i = same; i < passes_.size(); ++i) {
        states_[i] = stateOf(passes_[i]);
        auto* item = new QTreeWidgetItem(this);
        fillItem(item, i);
    }
}

// Only the fields shown count: a mark the plot does not show would send the
// user looking for nothing.
PassList::PassState PassList::stateOf(const Pass& pass) const {
    PassState state;
    QStringList marks;
    for (const int field : fields_) {
        const std::optional<FieldLimits>& limits = limits_[static_cast<std::size_t>(field)];
        if (!limits) continue;
        const std::optional<ValueRange> range = fieldRange(store_, timeline_, pass, field);
        if (!range) continue;
        const LimitState worst =
            std::max(limitState(*limits, range->min), limitState(*limits, range->max));
        if (worst == LimitState::Normal) continue;
        state.worst = std::max(state.worst, worst);
        marks << QString::fromLatin1(groupedFieldHeading(field, false)) +
                     (worst == LimitState::Red ? QStringLiteral(" red")
                                               : QStringLiteral(" yellow"));
    }
    state.marks = marks.join(QStringLiteral(", "));
    return state;
}

void PassList::fillItem(QTreeWidgetItem* item, std::size_t index) {
    const Pass& pass = passes_[index];
    item->setText(Number, QString::number(index + 1));
    item->setText(Start, utcText(pass.startTime));
    item->setText(End, utcText(pass.endTime));
    item->setText(Duration, durationText(std::floor(pass.endTime) - std::floor(pass.startTime)));
    item->setText(Records, QString::number(pass.records));
    const LimitState state = states_[index].worst;
    item->setText(Limits, states_[index].marks);
    item->setToolTip(Limits, states_[index].marks);
    const QBrush mark = state == LimitState::Red      ? QBrush(QColor(255, 190, 190))
                        : state == LimitState::Yellow ? QBrush(QColor(255, 240, 160))
                                                      : QBrush();
    item->setBackground(Limits, mark);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::optional<ValueRange> range = fieldRange(store_, timeline_, pass, fields_[i]);
        item->setText(
            FirstField + static_cast<int>(i),
            range ? QString::fromLatin1(valueText(range->min) + " / " + valueText(range->max))
                  : QString());
    }
}

}  // namespace quernavil
