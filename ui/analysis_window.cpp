#include "analysis_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "analysis_plot.h"
#include "conversions.h"
#include "csv_export.h"
#include "export_files.h"
#include "field_catalogue.h"
#include "file_access.h"
#include "pass_grouping.h"
#include "pass_list.h"
#include "window_look.h"

namespace quernavil {

namespace {

constexpr int coalesceMs = 100;  // at most ten redraws a second
const QString group = QStringLiteral("analysis/");

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

double systemNow() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
}

}  // namespace

QString freshnessText(double age) {
    if (!std::isfinite(age)) return QStringLiteral("no records yet");
    if (age < 0) return QStringLiteral("newest record is ahead of this clock");
    const auto whole = static_cast<long long>(std::min(age, 1e15));
    if (whole < 60) return QStringLiteral("newest record %1 s ago").arg(whole);
    if (whole < 3600) return QStringLiteral("newest record %1 min ago").arg(whole / 60);
    if (whole < 2 * 86400) return QStringLiteral("newest record %1 h ago").arg(whole / 3600);
    return QStringLiteral("newest record %1 days ago").arg(whole / 86400);
}

AnalysisWindow::AnalysisWindow(Session& session, const QString& settingsPath, Dialogs* dialogs,
                               QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      session_(session),
      store_(session.store()),
      settingsPath_(settingsPath),
      clock_(systemNow),
      dialogs_(dialogs != nullptr ? dialogs : &ownDialogs_) {
    setObjectName(QStringLiteral("AnalysisWindow"));
    setWindowTitle(QStringLiteral("Analysis - QUERNAVIL Telemetry Decoder"));
    timeline_.update(store_);

    plot_ = new AnalysisPlot(store_, timeline_);
    passes_ = new PassList(store_, timeline_);
    buildFieldTree();
    buildToolBar();

    freshness_ = new QLabel;
    freshness_->setObjectName(QStringLiteral("Freshness"));
    freshness_->setAutoFillBackground(true);
    freshness_->setContentsMargins(6, 2, 6, 2);
    readout_ = new QLabel;
    readout_->setObjectName(QStringLiteral("Readout"));
    readout_->setWordWrap(true);
    readout_->setTextFormat(Qt::RichText);
    readout_->setMinimumHeight(36);
    readout_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* plotArea = new QWidget;
    auto* plotLayout = new QVBoxLayout(plotArea);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    auto* topRow = new QHBoxLayout;
    topRow->addWidget(readout_, 1);
    topRow->addWidget(freshness_, 0, Qt::AlignTop);
    plotLayout->addLayout(topRow);
    // Panels keep a usable height under their legends: when the window is too
    // small for them all, the plot scrolls.
    auto* plotScroll = new QScrollArea;
    plotScroll->setObjectName(QStringLiteral("PlotScroll"));
    plotScroll->setFrameShape(QFrame::NoFrame);
    plotScroll->setWidgetResizable(true);
    plotScroll->setWidget(plot_);
    plotLayout->addWidget(plotScroll, 1);

    plotSplitter_ = new QSplitter(Qt::Vertical);
    plotSplitter_->setObjectName(QStringLiteral("PlotSplitter"));
    plotSplitter_->addWidget(plotArea);
    plotSplitter_->addWidget(passes_);
    plotSplitter_->setStretchFactor(0, 3);
    plotSplitter_->setStretchFactor(1, 1);
    plotSplitter_->setSizes({600, 200});
    mainSplitter_ = new QSplitter(Qt::Horizontal);
    mainSplitter_->setObjectName(QStringLiteral("MainSplitter"));
    mainSplitter_->addWidget(fieldTree_);
    mainSplitter_->addWidget(plotSplitter_);
    mainSplitter_->setStretchFactor(1, 1);
    // The tree as wide as its captions need, the plot the rest.
    const int treeWidth = fieldTree_->columnWidth(0) + fieldTree_->columnWidth(1) +
                          fieldTree_->verticalScrollBar()->sizeHint().width() +
                          2 * fieldTree_->frameWidth();
    mainSplitter_->setSizes({treeWidth, 1200 - treeWidth});
    setCentralWidget(mainSplitter_);
    // 1200 x 800, or what the screen has room for.
    resize(sizeOnScreen({1200, 800}));

    coalesce_ = new QTimer(this);
    coalesce_->setSingleShot(true);
    coalesce_->setInterval(coalesceMs);
    connect(coalesce_, &QTimer::timeout, this, &AnalysisWindow::refreshNow);
    freshnessTimer_ = new QTimer(this);
    freshnessTimer_->setInterval(1000);
    connect(freshnessTimer_, &QTimer::timeout, this, &AnalysisWindow::updateFreshness);
    freshnessTimer_->start();

    connect(plot_, &AnalysisPlot::cursorMoved, this, &AnalysisWindow::showReadout);
    connect(passes_, &PassList::passChosen, this, [this](double start, double end) {
        const double pad = std::max((end - start) * 0.05, 30.0);
        plot_->setTimeRange(QCPRange(start - pad, end + pad));
    });

    restoreSettings();
    refreshNow();
    session_.addObserver(this);
}

AnalysisWindow::~AnalysisWindow() {
    session_.removeObserver(this);
}

namespace {

QTreeWidgetItem* addGroupItem(QTreeWidgetItem* item) {
    item->setFlags(item->flags() | Qt::ItemIsAutoTristate | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    item->setExpanded(true);
    return item;
}

}  // namespace

// The groups of the first tab at the top; the attitude and position groups of
// the second tab under one item, as the main window's tabs have them.
void AnalysisWindow::buildFieldTree() {
    fieldTree_ = new QTreeWidget;
    fieldTree_->setObjectName(QStringLiteral("FieldTree"));
    fieldTree_->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Unit")});
    fieldTree_->header()->setStretchLastSection(false);
    QTreeWidgetItem* attitude = nullptr;
    QTreeWidgetItem* groupItem = nullptr;
    std::string_view current;
    for (const FieldDescriptor& d : FieldCatalogue::all()) {
        if (!groupItem || d.group != current) {
            current = d.group;
            if (d.tab == 0) {
                groupItem = addGroupItem(new QTreeWidgetItem(fieldTree_, {latin1(d.group)}));
            } else {
                if (!attitude) {
                    attitude = addGroupItem(new QTreeWidgetItem(
                        fieldTree_, {QStringLiteral("Attitude and position")}));
                }
                groupItem = addGroupItem(new QTreeWidgetItem(attitude, {latin1(d.group)}));
            }
        }
        auto* item = new QTreeWidgetItem(groupItem, {latin1(d.caption), latin1(d.unit)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        item->setData(0, Qt::UserRole, d.index);
        fieldItems_[static_cast<std::size_t>(d.index)] = item;
    }
    fieldTree_->resizeColumnToContents(0);
    fieldTree_->resizeColumnToContents(1);
    connect(fieldTree_, &QTreeWidget::itemChanged, this, &AnalysisWindow::onFieldItemChanged);
}

void AnalysisWindow::buildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Analysis"));
    bar->setObjectName(QStringLiteral("AnalysisToolBar"));
    bar->setMovable(false);

    QAction* reset = bar->addAction(QStringLiteral("All data"));
    reset->setObjectName(QStringLiteral("ShowAllData"));
    reset->setToolTip(QStringLiteral("Show all data (Home, or a double-click on the plot)"));
    connect(reset, &QAction::triggered, plot_, &AnalysisPlot::showAllData);
    bar->addSeparator();

    bar->addWidget(new QLabel(QStringLiteral(" Pass gap ")));
    passGap_ = new QDoubleSpinBox;
    passGap_->setObjectName(QStringLiteral("PassGap"));
    passGap_->setRange(0, 24 * 60);
    passGap_->setDecimals(1);
    passGap_->setSuffix(QStringLiteral(" min"));
    passGap_->setValue(defaultPassGapSeconds / 60);
    passGap_->setKeyboardTracking(false);
    connect(passGap_, &QDoubleSpinBox::valueChanged, this, [this] {
        plot_->setGapSeconds(gapSeconds());
        passes_->refresh(gapSeconds());
    });
    bar->addWidget(passGap_);
    bar->addSeparator();

    QAction* limits = bar->addAction(QStringLiteral("Limits..."));
    limits->setObjectName(QStringLiteral("OpenLimits"));
    limits->setToolTip(QStringLiteral("Read a limits file"));
    connect(limits, &QAction::triggered, this, &AnalysisWindow::chooseLimits);
    bar->addSeparator();

    const QString pngFilter = QStringLiteral("PNG Images (*.png);;All Files (*)");
    const struct {
        const char* name;
        QString text;
        QString filter;
        std::function<bool(const QString&)> write;
    } exports[] = {
        {"ExportPng", QStringLiteral("Save PNG..."), pngFilter,
         [this](const QString& path) { return exportPng(path, 1); }},
        {"ExportPng2x", QStringLiteral("Save PNG 2x..."), pngFilter,
         [this](const QString& path) { return exportPng(path, 2); }},
        {"ExportPdf", QStringLiteral("Save PDF..."),
         QStringLiteral("PDF Files (*.pdf);;All Files (*)"),
         [this](const QString& path) { return exportPdf(path); }},
        {"ExportCsv", QStringLiteral("Save CSV of visible range..."),
         QStringLiteral("CSV Files (*.csv);;All Files (*)"),
         [this](const QString& path) { return exportCsv(path); }},
    };
    for (const auto& e : exports) {
        QAction* action = bar->addAction(e.text);
        action->setObjectName(QLatin1String(e.name));
        connect(action, &QAction::triggered, this,
                [this, text = e.text, filter = e.filter, write = e.write] {
                    chooseAndExport(text, filter, write);
                });
        plot_->addAction(action);  // the plot's context menu
    }
    plot_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void AnalysisWindow::setClock(Clock clock) {
    clock_ = std::move(clock);
    updateFreshness();
}

double AnalysisWindow::gapSeconds() const {
    return passGap_->value() * 60;
}

void AnalysisWindow::rowsAppended() {
    // Told after every decoded line: once a refresh is due, nothing more to do.
    if (pending_) return;
    pending_ = true;
    if (isVisible() && !coalesce_->isActive()) coalesce_->start();
}

void AnalysisWindow::refreshNow() {
    coalesce_->stop();
    pending_ = false;
    if (!timeline_.update(store_) && redraws_ > 0) return;
    ++redraws_;
    plot_->refreshData();
    passes_->refresh(gapSeconds());
    updateFreshness();
}

void AnalysisWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (pending_) refreshNow();
}

void AnalysisWindow::onFieldItemChanged(QTreeWidgetItem* item) {
    if (item->data(0, Qt::UserRole).isValid()) applyFields();
}

std::vector<int> AnalysisWindow::checkedFields() const {
    std::vector<int> fields;
    for (int field = 0; field < fieldCount; ++field) {
        if (fieldItems_[static_cast<std::size_t>(field)]->checkState(0) == Qt::Checked)
            fields.push_back(field);
    }
    return fields;
}

void AnalysisWindow::setCheckedFields(const std::vector<int>& fields) {
    {
        const QSignalBlocker quiet(fieldTree_);
        for (QTreeWidgetItem* item : fieldItems_) item->setCheckState(0, Qt::Unchecked);
        for (const int field : fields) {
            if (field >= 0 && field < fieldCount) {
                fieldItems_[static_cast<std::size_t>(field)]->setCheckState(0, Qt::Checked);
            }
        }
    }
    applyFields();
}

void AnalysisWindow::applyFields() {
    const std::vector<int> fields = checkedFields();
    if (fields == plot_->fields()) return;
    plot_->setFields(fields);
    plot_->setLimits(limits_);
    passes_->setFields(fields);
}

void AnalysisWindow::setPassGapMinutes(double minutes) {
    passGap_->setValue(minutes);
}

void AnalysisWindow::showReadout(double time) {
    if (!std::isfinite(time) || plot_->fields().empty()) {
        readout_->clear();
        return;
    }
    QStringList parts = {QStringLiteral("<b>%1 UTC</b>").arg(utcText(time))};
    for (const int field : plot_->fields()) {
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        const auto& entries = timeline_.entries(d.recordType);
        if (entries.empty()) continue;
        // The row nearest in time: the first at or after it, or the one before.
        std::size_t i = timeline_.lowerBound(d.recordType, time);
        if (i == entries.size() || (i > 0 && time - entries[i - 1].time < entries[i].time - time))
            --i;
        const double value = store_.rowAt(d.recordType, entries[i].row)->values[d.column];
        QString text = QString::fromLatin1(valueText(value)).toHtmlEscaped();
        const std::optional<FieldLimits>& limits = limits_[static_cast<std::size_t>(field)];
        const LimitState state = limits ? limitState(*limits, value) : LimitState::Normal;
        if (state == LimitState::Red)
            text = QStringLiteral("<span style='color:#c00000'><b>%1 (red)</b></span>").arg(text);
        if (state == LimitState::Yellow)
            text =
                QStringLiteral("<span style='color:#a07000'><b>%1 (yellow)</b></span>").arg(text);
        parts << QString::fromLatin1(fieldHeading(field)).toHtmlEscaped() + QStringLiteral(" ") +
                     text;
    }
    readout_->setText(parts.join(QStringLiteral(" &nbsp; ")));
}

void AnalysisWindow::updateFreshness() {
    const std::optional<double> newest = newestTime(timeline_);
    const double age = newest ? clock_() - *newest : NAN;
    freshness_->setText(freshnessText(age));
    // Old data must never look live: shaded once the newest record is older
    // than twice the usual spacing (or the pass gap while that is unknown).
    const std::optional<double> spacing = usualSpacing(timeline_);
    stale_ = newest && age > (spacing ? 2 * *spacing : gapSeconds());
    freshness_->setProperty("stale", stale_);
    QPalette palette = freshness_->palette();
    palette.setColor(QPalette::Window, stale_ ? QColor(255, 200, 120) : QColor(Qt::transparent));
    freshness_->setPalette(palette);
}

bool AnalysisWindow::loadLimits(const QString& path) {
    // Read as the imports read: without waiting on a pipe, refusing what is not a
    // file, and bounded, since a limits file is small.
    const WholeFile file = readWholeFile(QFile::encodeName(path).toStdString(), maxLimitsFileBytes);
    if (!file.content) {
        const QString reason =
            file.error && file.error->error == FileError::tooLargeToRead
                ? QStringLiteral("it is larger than %1 MiB, more than a limits file can hold")
                      .arg(maxLimitsFileBytes / (1024 * 1024))
                : QString::fromLocal8Bit(file.error ? file.error->message() : std::string());
        notice(QStringLiteral("Cannot read the limits file %1: %2").arg(path, reason));
        return false;
    }
    const LimitsTable table = parseLimits(*file.content);
    limits_ = table.fields;
    limitsPath_ = path;
    plot_->setLimits(limits_);
    passes_->setLimits(limits_);
    if (table.faultyLines > 0) {
        const QString name = QFileInfo(path).fileName();
        notice(QFile::decodeName(QByteArray::fromStdString(
            limitsErrorReport(QFile::encodeName(name).toStdString(), table))));
    }
    return table.faultyLines == 0;
}

void AnalysisWindow::chooseLimits() {
    const std::optional<QString> path =
        dialogs_->choosePath(Dialogs::PathUse::Open, QStringLiteral("Open limits file"),
                             QStringLiteral("Limits Files (*.txt *.limits);;All Files (*)"));
    if (path) loadLimits(*path);
}

void AnalysisWindow::chooseAndExport(const QString& title, const QString& filter,
                                     const std::function<bool(const QString&)>& write) {
    const std::optional<QString> path = dialogs_->choosePath(Dialogs::PathUse::Save, title, filter);
    if (path) write(*path);  // a failure gives its own notice
}

namespace {

QString exportFailure(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot write %1: %2\nAny earlier file of that name is as it was.")
        .arg(path, reason);
}

}  // namespace

bool AnalysisWindow::exportPng(const QString& path, double scale) {
    const std::optional<QString> failure = writePlotPng(*plot_, path, scale);
    if (failure) notice(exportFailure(path, *failure));
    return !failure;
}

bool AnalysisWindow::exportPdf(const QString& path) {
    const std::optional<QString> failure = writePlotPdf(*plot_, path);
    if (failure) notice(exportFailure(path, *failure));
    return !failure;
}

bool AnalysisWindow::exportCsv(const QString& path) {
    const QCPRange range = plot_->timeRange();
    const std::string text =
        rangeCsvText(store_, timeline_, plot_->fields(), range.lower, range.upper);
    const std::optional<QString> failure = writeExportFile(
        path, QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    if (failure) notice(exportFailure(path, *failure));
    return !failure;
}

void AnalysisWindow::notice(const QString& text) {
    dialogs_->showNotice(windowTitle(), text);  // never blocks the live display
}

void AnalysisWindow::restoreSettings() {
    const QSettings settings(settingsPath_, QSettings::IniFormat);
    restoreGeometry(settings.value(group + QStringLiteral("geometry")).toByteArray());
    mainSplitter_->restoreState(
        settings.value(group + QStringLiteral("mainSplitter")).toByteArray());
    plotSplitter_->restoreState(
        settings.value(group + QStringLiteral("plotSplitter")).toByteArray());
    const double gap =
        settings.value(group + QStringLiteral("passGapMinutes"), defaultPassGapSeconds / 60)
            .toDouble();
    passGap_->setValue(gap);
    std::vector<int> fields;
    for (const QVariant& field : settings.value(group + QStringLiteral("fields")).toList())
        fields.push_back(field.toInt());
    setCheckedFields(fields);
    const QString limits = settings.value(group + QStringLiteral("limitsFile")).toString();
    if (!limits.isEmpty()) loadLimits(limits);
}

void AnalysisWindow::saveSettings() const {
    QSettings settings(settingsPath_, QSettings::IniFormat);
    settings.setValue(group + QStringLiteral("geometry"), saveGeometry());
    settings.setValue(group + QStringLiteral("mainSplitter"), mainSplitter_->saveState());
    settings.setValue(group + QStringLiteral("plotSplitter"), plotSplitter_->saveState());
    settings.setValue(group + QStringLiteral("passGapMinutes"), passGap_->value());
    QVariantList fields;
    for (const int field : checkedFields()) fields << field;
    settings.setValue(group + QStringLiteral("fields"), fields);
    settings.setValue(group + QStringLiteral("limitsFile"), limitsPath_);
}

void AnalysisWindow::closeEvent(QCloseEvent* event) {
    saveSettings();
    QMainWindow::closeEvent(event);
}

}  // namespace quernavil
