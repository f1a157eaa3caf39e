/*
 * Builds the analysis window around the plot: a tree of checkable fields, two toolbars, a readout,
 * a freshness label, the pass list and the alarm panel. Session rows arrive through rowsAppended.
 * A single-shot timer gathers them into one refreshNow, which redraws the plot, the passes and the
 * alarms. Choosing the archive as the source hands reading to an ArchiveLoader and an
 * ArchiveAlarmReader. Their answers carry request numbers, so an answer to an older request is
 * dropped. Settings are restored once every widget and connection exists, and saved when the
 * window closes.
 */
#include "analysis_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

#include "analysis_plot.h"
#include "archive_loader.h"
#include "conversions.h"
#include "csv_export.h"
#include "desktop_notifier.h"
#include "export_files.h"
#include "field_catalogue.h"
#include "file_access.h"
#include "pass_grouping.h"
#include "pass_list.h"
#include "text_bytes.h"
#include "window_look.h"

namespace quernavil {

namespace {

constexpr int coalesceMs = 100;  // at most ten redraws a second
// The quiet time after the last time-range change before readRecordsInView runs. Each change
// restarts the single-shot timer, so changes less than 120 ms apart ask the archive only once.
constexpr int recordsDelayMs = 120;
// Prefix of every key this window keeps, so all its keys sit in one "analysis" group of the INI
// file and cannot clash with other windows' keys.
const QString group = QStringLiteral("analysis/");
// showRangeInEdits writes the edits in this format, and typedUtc tries it first, so text written
// by the window always reads back.
const QString typedFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The "#rrggbb" form, used in the readout's HTML style attributes to colour each field's square.
QString colourName(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

// A square of the field's colour, as the tree and the readout show it.
QIcon swatch(const QColor& colour) {
    // A 12 px transparent pixmap holding a square inset by one pixel, edged one shade darker
    // (darker(130)) so that a pale colour still stands out on a white tree.
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(colour.darker(130));
    painter.setBrush(colour);
    painter.drawRect(1, 1, 9, 9);
    return QIcon(pixmap);
}

// "2020-09-13 12:26:40", "2020-09-13 12:26" or "2020-09-13", read as UTC.
std::optional<double> typedUtc(const QString& text) {
    // The formats are tried in order and the first valid parse wins, after trimming. For example,
    // "2020-09-13 12:26" fails the first format, which needs seconds, and matches the second.
    // setTimeSpec keeps the parsed wall-clock fields and only reinterprets them as UTC, so
    // "2020-09-13" becomes midnight UTC whatever the local zone.
    for (const QString& format :
         {typedFormat, QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
          QStringLiteral("yyyy-MM-dd")}) {
        QDateTime time = QDateTime::fromString(text.trimmed(), format);
        if (!time.isValid()) continue;
        time.setTimeSpec(Qt::UTC);
        return static_cast<double>(time.toSecsSinceEpoch());
    }
    return std::nullopt;
}

// Spaces become hyphens, then every character other than letters, digits, '_', '.' and '-' is
// dropped. For example, "Battery voltage (V)" becomes "Battery-voltage-(V)" and then
// "Battery-voltage-V".
QString fileNamePart(QString text) {
    text.replace(QLatin1Char(' '), QLatin1Char('-'));
    text.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")));
    return text;
}

// Wall-clock time in seconds, with the milliseconds as a fraction. It is the default clock_, which
// setClock can replace.
double systemNow() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000;
}

}  // namespace

// age is in seconds. NaN or infinity means there is no newest record. The age is capped at 1e15
// before the cast, so the cast to long long cannot overflow. Each unit is truncated, not rounded.
// For example, 90 gives "1 min", 5400 gives "1 h", and 172800 (two days) gives "2 days".
QString freshnessText(double age) {
    if (!std::isfinite(age)) return QStringLiteral("no records yet");
    if (age < 0) return QStringLiteral("newest record is ahead of this clock");
    const auto whole = static_cast<long long>(std::min(age, 1e15));
    if (whole < 60) return QStringLiteral("newest record %1 s ago").arg(whole);
    if (whole < 3600) return QStringLiteral("newest record %1 min ago").arg(whole / 60);
    if (whole < 2 * 86400) return QStringLiteral("newest record %1 h ago").arg(whole / 3600);
    return QStringLiteral("newest record %1 days ago").arg(whole / 86400);
}

// dialogs_ falls back to the window's own ownDialogs_ when no Dialogs is passed, so every later
// dialogs_ call can go ahead without a null check.
AnalysisWindow::AnalysisWindow(Session& session, const QString& settingsPath, Dialogs* dialogs,
                               QWidget* parent)
    : QMainWindow(parent, Qt::Window),
      session_(session),
      store_(session.store()),
      settingsPath_(settingsPath),
      clock_(systemNow),
      dialogs_(dialogs != nullptr ? dialogs : &ownDialogs_) {
    setObjectName(QStringLiteral("AnalysisWindow"));
    setWindowTitle(QStringLiteral("Analysis - QUERNAVIL Telemetry Decoder"));  // see showAlarmTitle
    // The timeline is brought up to date before the plot and the pass list are made from it, so
    // they start from the rows the store already holds.
    timeline_.update(store_);

    // The plot and the pass list are made without a parent; the scroll area and the splitter below
    // take ownership of them.
    plot_ = new AnalysisPlot(store_, timeline_);
    passes_ = new PassList(store_, timeline_);
    // buildToolBar adds its export actions to plot_, so the plot must exist first. The tree must
    // exist before mainSplitter_ takes it.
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
    // The readout keeps at least two lines of room, so the plot below does not jump as the
    // readout's text appears and goes.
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
    // With a resizable widget, the scroll area stretches the plot over its viewport. Scroll bars
    // appear only once the viewport is smaller than the size the plot needs.
    plotScroll->setWidgetResizable(true);
    plotScroll->setWidget(plot_);
    plotLayout->addWidget(plotScroll, 1);

    plotSplitter_ = new QSplitter(Qt::Vertical);
    plotSplitter_->setObjectName(QStringLiteral("PlotSplitter"));
    plotSplitter_->addWidget(plotArea);
    // The alarm list beside the pass list, under the plot.
    alarmPanel_ = new AlarmPanel;
    lowerSplitter_ = new QSplitter(Qt::Horizontal);
    lowerSplitter_->setObjectName(QStringLiteral("PassAlarmSplitter"));
    lowerSplitter_->addWidget(passes_);
    lowerSplitter_->addWidget(alarmPanel_);
    lowerSplitter_->setStretchFactor(0, 1);
    lowerSplitter_->setStretchFactor(1, 1);
    plotSplitter_->addWidget(lowerSplitter_);
    plotSplitter_->setStretchFactor(0, 3);
    plotSplitter_->setStretchFactor(1, 1);
    // The first split gives the plot three parts and the lists one. restoreSettings later
    // overrides it with the saved state, if there is one.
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
    // The tree's width is both columns plus a vertical scroll bar plus a frame on each side. The
    // plot takes the rest of the 1200 px default width. A saved splitter state replaces this too.
    mainSplitter_->setSizes({treeWidth, 1200 - treeWidth});
    setCentralWidget(mainSplitter_);
    // 1200 x 800, or what the screen has room for.
    resize(sizeOnScreen({1200, 800}));

    coalesce_ = new QTimer(this);
    // Single-shot: rowsAppended starts it only when no refresh is pending, so a burst of rows
    // leads to one refreshNow after 100 ms.
    coalesce_->setSingleShot(true);
    coalesce_->setInterval(coalesceMs);
    connect(coalesce_, &QTimer::timeout, this, &AnalysisWindow::refreshNow);
    freshnessTimer_ = new QTimer(this);
    // Ticks every second even without new rows, so "newest record ... ago" keeps counting and the
    // stale shading turns on as time passes.
    freshnessTimer_->setInterval(1000);
    connect(freshnessTimer_, &QTimer::timeout, this, &AnalysisWindow::updateFreshness);
    freshnessTimer_->start();

    connect(plot_, &AnalysisPlot::cursorMoved, this, &AnalysisWindow::showReadout);
    connect(plot_, &AnalysisPlot::userMovedTime, this, &AnalysisWindow::onUserMovedTime);
    connect(plot_, &AnalysisPlot::timeRangeChanged, this, &AnalysisWindow::showRangeInEdits);
    // The records of a narrow range are asked for once the range rests: a
    // run of wheel steps asks once, not at every step.
    recordsTimer_ = new QTimer(this);
    recordsTimer_->setSingleShot(true);
    recordsTimer_->setInterval(recordsDelayMs);
    connect(recordsTimer_, &QTimer::timeout, this, &AnalysisWindow::readRecordsInView);
    // A second receiver of timeRangeChanged, for the archive only. It restarts the records delay
    // on every change, but hides out-of-view passes at once, so the list follows each zoom step.
    connect(plot_, &AnalysisPlot::timeRangeChanged, this, [this] {
        if (source_ != Source::Archive) return;
        recordsTimer_->start();
        hidePassesOutOfView();
    });
    // Hiding or showing a series redraws the readout at the last cursor time, so the hidden field
    // leaves it or comes back without a mouse move.
    connect(plot_, &AnalysisPlot::seriesVisibilityChanged, this,
            [this] { showReadout(lastCursor_); });
    // The pass gets a margin of 5% of its length, but at least 30 s. A 1000 s pass gets 50 s
    // either side; a 200 s pass gets 30 s, since 10 s is less. The picker is then set just as a
    // zoom of the user's sets it.
    connect(passes_, &PassList::passChosen, this, [this](double start, double end) {
        const double pad = std::max((end - start) * 0.05, 30.0);
        plot_->setTimeRange(QCPRange(start - pad, end + pad));
        onUserMovedTime();
    });

    liveCheck_ = new QTimer(this);
    liveCheck_->setSingleShot(true);
    // A zero-interval single-shot timer: raiseLiveAlarms runs once control returns to the event
    // loop, and several followLiveAlarms calls before then lead to one run.
    liveCheck_->setInterval(0);
    connect(liveCheck_, &QTimer::timeout, this, &AnalysisWindow::raiseLiveAlarms);
    alarmReader_ = new ArchiveAlarmReader(this);
    connect(alarmReader_, &ArchiveAlarmReader::done, this, &AnalysisWindow::showAlarmsOf);
    connect(alarmPanel_, &AlarmPanel::alarmChosen, this, &AnalysisWindow::zoomToAlarm);
    connect(alarmPanel_, &AlarmPanel::acknowledgeAsked, this, &AnalysisWindow::acknowledge);

    // Restoring sets the pass gap, the fields, the limits and the range through the handlers
    // connected above, so it comes after every connection.
    restoreSettings();
    refreshNow();
    refreshAlarms();
    // The window registers with the session last, so rowsAppended is never called on a half-built
    // window. The destructor unregisters it.
    session_.addObserver(this);
}

AnalysisWindow::~AnalysisWindow() {
    session_.removeObserver(this);
}

namespace {

// With ItemIsAutoTristate, a group's check state follows its children: checking the group checks
// them all, and a partial choice shows as partly checked.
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
    // Fields come in catalogue order. A new group item starts whenever a field's group differs
    // from the previous field's, so a group listed twice apart would get two items. Groups of tab
    // 0 go at the top level. Groups of any other tab go under one "Attitude and position" item,
    // made when the first of them appears.
    fieldTree_ = new QTreeWidget;
    fieldTree_->setObjectName(QStringLiteral("FieldTree"));
    fieldTree_->setHeaderLabels({QStringLiteral("Field"), QStringLiteral("Unit")});
    fieldTree_->header()->setStretchLastSection(false);
    QTreeWidgetItem* attitude = nullptr;
    QTreeWidgetItem* groupItem = nullptr;
    // Empty at first; the !groupItem test below, not this value, starts the first group.
    std::string_view current;
    for (const FieldDescriptor& d : FieldCatalogue::all()) {
        if (!groupItem || d.group != current) {
            current = d.group;
            if (d.tab == 0) {
                groupItem = addGroupItem(new QTreeWidgetItem(fieldTree_, {latin1(d.group)}));
            } else {
                if (!attitude) {
                    attitude = addGroupItem(
                        new QTreeWidgetItem(fieldTree_, {QStringLiteral("Attitude and position")}));
                }
                groupItem = addGroupItem(new QTreeWidgetItem(attitude, {latin1(d.group)}));
            }
        }
        auto* item = new QTreeWidgetItem(groupItem, {latin1(d.caption), latin1(d.unit)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        // Only field items carry a UserRole value (the field index). Group items have none, which
        // is how onFieldItemChanged and fieldOf tell fields from groups.
        item->setData(0, Qt::UserRole, d.index);
        // checkedFields, setCheckedFields and showFieldColours reach every slot from 0 to
        // fieldCount - 1, so the catalogue must give each index an item.
        fieldItems_[static_cast<std::size_t>(d.index)] = item;
    }
    fieldTree_->setIconSize(QSize(12, 12));
    // Room for the colour swatch a checked field shows before its caption.
    fieldItems_[0]->setIcon(0, swatch(Qt::white));
    fieldTree_->resizeColumnToContents(0);
    fieldItems_[0]->setIcon(0, QIcon());
    fieldTree_->resizeColumnToContents(1);
    // itemChanged also fires for the children an auto-tristate group changes, once per child;
    // applyFields returns early when the checked set is the same, so repeats are cheap.
    connect(fieldTree_, &QTreeWidget::itemChanged, this, &AnalysisWindow::onFieldItemChanged);
    // A field's limit bands are filled while it is hovered or selected here.
    fieldTree_->setMouseTracking(true);
    // itemEntered reports only items, so leaving the viewport is caught by eventFilter, which puts
    // the highlight back on the selected field.
    fieldTree_->viewport()->installEventFilter(this);
    // Returns -1 for no item and for a group item, so a group never highlights anything.
    const auto fieldOf = [](QTreeWidgetItem* item) {
        return item && item->data(0, Qt::UserRole).isValid() ? item->data(0, Qt::UserRole).toInt()
                                                             : -1;
    };
    connect(fieldTree_, &QTreeWidget::itemEntered, this, [this, fieldOf](QTreeWidgetItem* item) {
        const int field = fieldOf(item);
        // Hovering a group or empty space falls back to the field selected in the tree, or -1 if
        // none is selected.
        plot_->setHighlightedField(field >= 0 ? field : selectedField_);
    });
    connect(fieldTree_, &QTreeWidget::currentItemChanged, this,
            [this, fieldOf](QTreeWidgetItem* item) {
                // Selecting a group item clears the selection's highlight to -1.
                selectedField_ = fieldOf(item);
                plot_->setHighlightedField(selectedField_);
            });
}

void AnalysisWindow::buildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Analysis"));
    bar->setObjectName(QStringLiteral("AnalysisToolBar"));
    bar->setMovable(false);

    bar->addWidget(new QLabel(QStringLiteral(" Source ")));
    sourcePicker_ = new QComboBox;
    sourcePicker_->setObjectName(QStringLiteral("SourcePicker"));
    // setSource casts the index to Source, so these items must stay in the order of the enum's
    // values: Session first, then Archive.
    sourcePicker_->addItems({QStringLiteral("Session"), QStringLiteral("Archive")});
    sourcePicker_->setToolTip(
        QStringLiteral("Session: the records read or received since the program started; "
                       "Archive: the whole mission archive"));
    connect(sourcePicker_, &QComboBox::currentIndexChanged, this,
            [this](int index) { setSource(static_cast<Source>(index)); });
    bar->addWidget(sourcePicker_);
    bar->addSeparator();

    QAction* reset = bar->addAction(QStringLiteral("All data"));
    reset->setObjectName(QStringLiteral("ShowAllData"));
    reset->setToolTip(QStringLiteral("Show all data (Home, or a double-click on the plot)"));
    // Goes through chooseRange, so the plot shows all data again even when the picker already
    // reads "All" and setCurrentIndex would emit nothing.
    connect(reset, &QAction::triggered, this, [this] { chooseRange(RangeChoice::All); });
    buildRangePicker(bar);
    archiveStatus_ = new QLabel;
    archiveStatus_->setObjectName(QStringLiteral("ArchiveStatus"));
    archiveStatus_->setContentsMargins(6, 0, 6, 0);
    bar->addWidget(archiveStatus_);
    // The pass gap, limits and exports on a second row: on one, the exports
    // would hide behind the toolbar's overflow button at 1200 px or at scale 2.
    addToolBarBreak();
    bar = addToolBar(QStringLiteral("Analysis files"));
    bar->setObjectName(QStringLiteral("AnalysisFilesToolBar"));
    bar->setMovable(false);

    bar->addWidget(new QLabel(QStringLiteral(" Pass gap ")));
    passGap_ = new QDoubleSpinBox;
    passGap_->setObjectName(QStringLiteral("PassGap"));
    // From zero to one day, in minutes with one decimal. Without keyboard tracking, the value
    // changes on Enter, focus loss or the arrows, so typing "120" does not regroup the passes at 1
    // and at 12 on the way.
    passGap_->setRange(0, 24 * 60);
    passGap_->setDecimals(1);
    passGap_->setSuffix(QStringLiteral(" min"));
    passGap_->setValue(defaultPassGapSeconds / 60);
    passGap_->setKeyboardTracking(false);
    // A new gap changes where plot lines break and regroups the session's passes. It also rebuilds
    // the archive's pass list, if there is one.
    connect(passGap_, &QDoubleSpinBox::valueChanged, this, [this] {
        plot_->setGapSeconds(gapSeconds());
        passes_->refresh(gapSeconds());
        if (archivePasses_) showArchivePasses();
    });
    bar->addWidget(passGap_);
    bar->addSeparator();

    QAction* limits = bar->addAction(QStringLiteral("Limits..."));
    limits->setObjectName(QStringLiteral("OpenLimits"));
    limits->setToolTip(QStringLiteral("Read a limits file"));
    connect(limits, &QAction::triggered, this, &AnalysisWindow::chooseLimits);
    limitsLabel_ = new QLabel(QStringLiteral(" no limits file "));
    limitsLabel_->setObjectName(QStringLiteral("LimitsFile"));
    bar->addWidget(limitsLabel_);
    bar->addSeparator();

    const QString pngFilter = QStringLiteral("PNG Images (*.png);;All Files (*)");
    // One entry per export: the object name, the caption, the dialog's filter, the default suffix
    // and the writer. The loop below turns each entry into a toolbar action and a context-menu
    // action.
    const struct {
        const char* name;
        QString text;
        QString filter;
        QString suffix;
        std::function<bool(const QString&)> write;
    } exports[] = {
        {"ExportPng", QStringLiteral("Save PNG..."), pngFilter, QStringLiteral("png"),
         [this](const QString& path) { return exportPng(path, 1); }},
        {"ExportPng2x", QStringLiteral("Save PNG 2x..."), pngFilter, QStringLiteral("png"),
         [this](const QString& path) { return exportPng(path, 2); }},
        {"ExportPdf", QStringLiteral("Save PDF..."),
         QStringLiteral("PDF Files (*.pdf);;All Files (*)"), QStringLiteral("pdf"),
         [this](const QString& path) { return exportPdf(path); }},
        {"ExportCsv", QStringLiteral("Save CSV of visible range..."),
         QStringLiteral("CSV Files (*.csv);;All Files (*)"), QStringLiteral("csv"),
         [this](const QString& path) { return exportCsv(path); }},
    };
    for (const auto& e : exports) {
        QAction* action = bar->addAction(e.text);
        action->setObjectName(QLatin1String(e.name));
        connect(action, &QAction::triggered, this,
                [this, text = e.text, filter = e.filter, suffix = e.suffix, write = e.write] {
                    // The lambda captures copies of the entry's strings and writer, because the
                    // exports array lives only until this method returns.
                    chooseAndExport(text, filter, suffix, write);
                });
        // The same action is also added to the plot; with ActionsContextMenu, a right-click on the
        // plot lists the four exports.
        plot_->addAction(action);  // the plot's context menu
    }
    plot_->setContextMenuPolicy(Qt::ActionsContextMenu);
}

// The time-range picker: whole data, the last pass, a span up to the newest
// record that moves on with new records, or a typed UTC range. A zoom or pan of
// the user's shows its range as a typed one.
void AnalysisWindow::buildRangePicker(QToolBar* bar) {
    rangePicker_ = new QComboBox;
    rangePicker_->setObjectName(QStringLiteral("RangePicker"));
    // applyRangeChoice casts the index to RangeChoice, so these items must stay in that enum's
    // order, with Typed last as restoreSettings expects.
    rangePicker_->addItems({QStringLiteral("All"), QStringLiteral("Last pass"),
                            QStringLiteral("Last 24 h"), QStringLiteral("Last 7 days"),
                            QStringLiteral("Follow last N minutes"),
                            QStringLiteral("UTC from-to")});
    rangePicker_->setToolTip(
        QStringLiteral("Time range: + and - zoom, arrow keys pan, Home shows all"));
    bar->addWidget(rangePicker_);
    followMinutes_ = new QSpinBox;
    followMinutes_->setObjectName(QStringLiteral("FollowMinutes"));
    // N runs from one minute to seven days.
    followMinutes_->setRange(1, 7 * 24 * 60);
    followMinutes_->setValue(30);
    followMinutes_->setSuffix(QStringLiteral(" min"));
    followMinutes_->setKeyboardTracking(false);
    followMinutes_->setToolTip(QStringLiteral("N, the minutes the follow view shows"));
    bar->addWidget(followMinutes_);
    // Used only to measure a full timestamp's width, plus two wide letters of slack. The edits are
    // then held at exactly that width.
    const QString example = QStringLiteral("0000-00-00 00:00:00");
    for (QLineEdit** edit : {&rangeFrom_, &rangeTo_}) {
        *edit = new QLineEdit;
        (*edit)->setMinimumWidth((*edit)->fontMetrics().horizontalAdvance(example + "MM"));
        (*edit)->setMaximumWidth((*edit)->minimumWidth());
        (*edit)->setPlaceholderText(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Enter in either edit applies both edits together, so the second edit must already hold
        // its time.
        connect(*edit, &QLineEdit::returnPressed, this, &AnalysisWindow::applyTypedRange);
    }
    rangeFrom_->setObjectName(QStringLiteral("RangeFrom"));
    rangeFrom_->setToolTip(QStringLiteral("From, UTC; Enter shows the range"));
    rangeTo_->setObjectName(QStringLiteral("RangeTo"));
    rangeTo_->setToolTip(QStringLiteral("To, UTC; Enter shows the range"));
    bar->addWidget(rangeFrom_);
    bar->addWidget(new QLabel(QStringLiteral(" to ")));
    bar->addWidget(rangeTo_);
    bar->addWidget(new QLabel(QStringLiteral(" UTC ")));
    connect(rangePicker_, &QComboBox::currentIndexChanged, this, &AnalysisWindow::applyRangeChoice);
    // If the picker already follows, the new N is applied at once. Otherwise the picker switches
    // to following, and its index change applies N.
    connect(followMinutes_, &QSpinBox::valueChanged, this, [this] {
        if (rangePicker_->currentIndex() == static_cast<int>(RangeChoice::FollowMinutes))
            applyRangeChoice();
        else
            chooseRange(RangeChoice::FollowMinutes);
    });
}

void AnalysisWindow::chooseRange(RangeChoice choice) {
    // setCurrentIndex to the index already shown emits no signal, so that case applies the choice
    // directly. Either way applyRangeChoice runs exactly once.
    if (rangePicker_->currentIndex() == static_cast<int>(choice))
        applyRangeChoice();
    else
        rangePicker_->setCurrentIndex(static_cast<int>(choice));
}

void AnalysisWindow::applyRangeChoice() {
    switch (static_cast<RangeChoice>(rangePicker_->currentIndex())) {
        case RangeChoice::All:
            plot_->showAllData();
            break;
        case RangeChoice::LastPass:
            // With no passes, the view stays as it was. Otherwise the newest pass gets the same
            // 5%-or-30-s margin as a chosen pass.
            if (!passes_->passes().empty()) {
                const Pass& pass = passes_->passes().back();
                const double pad = std::max((pass.endTime - pass.startTime) * 0.05, 30.0);
                plot_->setTimeRange(QCPRange(pass.startTime - pad, pass.endTime + pad));
            }
            break;
        case RangeChoice::Last24h:
            // Each "Last ..." choice is a follow of a fixed span, so the view keeps moving with
            // new rows until the user zooms or pans.
            plot_->followLast(86400);
            break;
        case RangeChoice::Last7Days:
            plot_->followLast(7 * 86400);
            break;
        case RangeChoice::FollowMinutes:
            plot_->followLast(followMinutes_->value() * 60.0);
            break;
        case RangeChoice::Typed:
            applyTypedRange();
            break;
    }
}

void AnalysisWindow::applyTypedRange() {
    // Each edit is tinted red when its text fits none of typedUtc's formats. The style sheet is
    // set only when it changes, since a restyle is costly.
    const std::optional<double> from = typedUtc(rangeFrom_->text());
    const std::optional<double> to = typedUtc(rangeTo_->text());
    for (const auto& [edit, time] : {std::pair{rangeFrom_, from}, {rangeTo_, to}}) {
        const QString style = time ? QString() : QStringLiteral("background: #ffd0d0");
        if (edit->styleSheet() != style) edit->setStyleSheet(style);
    }
    // Nothing moves unless both times parse and "to" is strictly later; an empty or reversed range
    // keeps the view.
    if (!from || !to || *to <= *from) return;
    {
        // The picker is set with signals blocked, or its index change would call applyRangeChoice
        // and, from there, this method a second time.
        const QSignalBlocker quiet(rangePicker_);
        rangePicker_->setCurrentIndex(static_cast<int>(RangeChoice::Typed));
    }
    plot_->setTimeRange(QCPRange(*from, *to));
}

void AnalysisWindow::showRangeInEdits(const QCPRange& range) {
    // Empty edits when no row is shown, rather than the 1970 times that an empty range would give.
    if (!plot_->newestTime()) {  // no rows shown: no 1970 either
        rangeFrom_->clear();
        rangeTo_->clear();
        return;
    }
    for (const auto& [edit, time] : {std::pair{rangeFrom_, range.lower}, {rangeTo_, range.upper}}) {
        if (edit->hasFocus()) continue;  // not while the user types
        // floor, so a range starting at 12:26:40.7 shows 12:26:40; a plain cast would round a
        // negative time toward zero instead.
        edit->setText(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(time)), Qt::UTC)
                          .toString(typedFormat));
        if (!edit->styleSheet().isEmpty()) edit->setStyleSheet(QString());  // a restyle is dear
    }
}

// The user zoomed or panned: the picker says what the plot shows now.
void AnalysisWindow::onUserMovedTime() {
    // Signals are blocked so the new index only labels the view and does not apply its choice,
    // which would move away from what the user just zoomed to.
    const QSignalBlocker quiet(rangePicker_);
    rangePicker_->setCurrentIndex(
        static_cast<int>(plot_->showsAllData() ? RangeChoice::All : RangeChoice::Typed));
}

bool AnalysisWindow::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on, never swallowed, so the tree's own leave handling still runs.
    if (watched == fieldTree_->viewport() && event->type() == QEvent::Leave)
        plot_->setHighlightedField(selectedField_);
    return QMainWindow::eventFilter(watched, event);
}

void AnalysisWindow::setClock(Clock clock) {
    clock_ = std::move(clock);
    // The freshness text is recomputed at once with the new clock, not a second later.
    updateFreshness();
}

double AnalysisWindow::gapSeconds() const {
    return passGap_->value() * 60;
}

// followLiveAlarms runs for every batch of rows, even when a refresh is already pending, so no row
// escapes the live alarm feed.
void AnalysisWindow::rowsAppended() {
    followLiveAlarms();
    // Told after every decoded line: once a refresh is due, nothing more to do.
    if (pending_) return;
    pending_ = true;
    // A hidden window starts no timer and keeps pending_ set; showEvent then refreshes once when
    // the window is shown.
    if (isVisible() && !coalesce_->isActive()) coalesce_->start();
}

void AnalysisWindow::refreshNow() {
    // Stopping the timer covers a direct call (construction, showEvent, a source change), so the
    // timer does not fire a second refresh for the same rows.
    coalesce_->stop();
    pending_ = false;
    // When the timeline reports nothing new, this returns, except before the first redraw, so
    // construction always draws once, even over an empty store.
    if (!timeline_.update(store_) && redraws_ > 0) return;
    ++redraws_;
    plot_->refreshData();
    passes_->refresh(gapSeconds());
    // Over the archive, the alarms come from the reader and are left alone; only the session's are
    // found again here.
    if (source_ == Source::Session) refreshAlarms();
    // "Last pass" moves on to a pass that began since.
    if (rangePicker_->currentIndex() == static_cast<int>(RangeChoice::LastPass)) applyRangeChoice();
    updateFreshness();
}

void AnalysisWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (pending_) refreshNow();
}

void AnalysisWindow::onFieldItemChanged(QTreeWidgetItem* item) {
    // Group items carry no field index and are skipped; the children they check or uncheck report
    // themselves.
    if (item->data(0, Qt::UserRole).isValid()) applyFields();
}

std::vector<int> AnalysisWindow::checkedFields() const {
    // Field indices in ascending order, which is the order the plot and the lists receive them.
    std::vector<int> fields;
    for (int field = 0; field < fieldCount; ++field) {
        if (fieldItems_[static_cast<std::size_t>(field)]->checkState(0) == Qt::Checked)
            fields.push_back(field);
    }
    return fields;
}

void AnalysisWindow::setCheckedFields(const std::vector<int>& fields) {
    {
        // Blocking the tree's signals keeps each setCheckState from calling applyFields; the one
        // call below applies the whole set. Indices outside 0 to fieldCount - 1 are ignored, and a
        // duplicate only checks its item twice.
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
    // Returns when the checked set matches the plot's fields, which absorbs the repeated
    // itemChanged signals of one group click.
    if (fields == plot_->fields()) return;
    plot_->setFields(fields);
    plot_->setLimits(limits_);
    passes_->setFields(fields);
    if (archivePasses_) archivePasses_->setFields(fields);
    showFieldColours();
    // Unless the range is typed, the range choice is applied again, so "All" or a follow takes in
    // the data of the newly checked fields; a typed range stays as it was.
    if (rangePicker_->currentIndex() != static_cast<int>(RangeChoice::Typed)) applyRangeChoice();
}

// Each checked field shows its series' colour in the tree.
void AnalysisWindow::showFieldColours() {
    // setIcon emits itemChanged, which would run onFieldItemChanged for each field; the blocker
    // keeps this from feeding back into applyFields.
    const QSignalBlocker quiet(fieldTree_);
    for (int field = 0; field < fieldCount; ++field) {
        QTreeWidgetItem* item = fieldItems_[static_cast<std::size_t>(field)];
        const bool shown = item->checkState(0) == Qt::Checked;
        item->setIcon(0, shown ? swatch(plot_->colourOf(field)) : QIcon());
    }
}

void AnalysisWindow::setPassGapMinutes(double minutes) {
    // It goes through the spin box, so its valueChanged handler updates the plot and the pass
    // lists as a user's edit would.
    passGap_->setValue(minutes);
}

// Each shown field: its colour, its name with its group, the value of the row
// nearest the cursor and that row's time; "no data" when the nearest row is
// farther than the pass gap, since a value from another pass would mislead.
void AnalysisWindow::showReadout(double time) {
    // The time is kept so that a series toggle or new archive records can redraw the readout
    // without a mouse move. NaN, from the mouse leaving the plot, clears it.
    lastCursor_ = time;
    if (!std::isfinite(time) || plot_->fields().empty()) {
        readout_->clear();
        return;
    }
    // The cursor's date: a row time on that same day is shown by its clock part alone. For
    // example, a cursor at 2020-09-13 12:26:40 with its nearest row at 2020-09-13 12:26:30 shows
    // "at 12:26:30".
    const QString day = utcText(time).left(10);
    QStringList parts = {QStringLiteral("<b>%1 UTC</b>").arg(utcText(time))};
    // Each pair holds a field's index into parts and the bucket span that field was read from, for
    // the shared-or-own span text below.
    std::vector<std::pair<qsizetype, QString>> spans;  // of the buckets read, by part
    for (const int field : plot_->fields()) {
        if (plot_->seriesHidden(field)) continue;
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        const QString name = QStringLiteral("<span style='color:%1'>&#9632;</span> ")
                                 .arg(colourName(plot_->colourOf(field))) +
                             QString::fromLatin1(groupedFieldHeading(field)).toHtmlEscaped() +
                             QStringLiteral(" ");
        // An archive field drawn as an envelope shows its column's summary; a field drawn as
        // samples falls through to the nearest-record code below, which reads the archive's
        // records.
        if (source_ == Source::Archive && !plot_->drawsSamples(field)) {
            QString span;
            parts << archiveReadout(field, time, name, span);
            if (!span.isEmpty()) spans.push_back({parts.size() - 1, span});
            continue;
        }
        // The archive's records in view are read as the session's rows are.
        const bool archive = source_ == Source::Archive;
        const TelemetryStore& store = archive ? picture_.records->store : store_;
        const StoreTimeline& timeline = archive ? picture_.records->timeline : timeline_;
        const auto& entries = timeline.entries(d.recordType);
        // lowerBound gives the first entry at or after the time; the earlier entry wins only when
        // strictly closer. For example, with entries at 10 and 20, time 14 picks 10, since 4 < 6.
        // Time 15 keeps 20, since 5 < 5 is false. A time past the last entry takes the last.
        std::size_t i = entries.empty() ? 0 : timeline.lowerBound(d.recordType, time);
        // The row nearest in time: the first at or after it, or the one before.
        if (!entries.empty() &&
            (i == entries.size() || (i > 0 && time - entries[i - 1].time < entries[i].time - time)))
            --i;
        // A nearest row more than one pass gap away counts as no data. With a 10 min gap, a row 11
        // min from the cursor is not shown.
        if (entries.empty() || std::abs(entries[i].time - time) > gapSeconds()) {
            parts << QStringLiteral("<span style='white-space:nowrap'>%1<i>no data</i></span>")
                         .arg(name);
            continue;
        }
        // The row's value for this field is picked by the descriptor's column from the store that
        // matches the timeline used above.
        const double value = store.rowAt(d.recordType, entries[i].row)->values[d.column];
        const QString at = utcText(entries[i].time);
        const QString when = at.left(10) == day ? at.mid(11) : at;
        QString text = QString::fromLatin1(valueText(value)).toHtmlEscaped();
        const std::optional<FieldLimits>& limits = limits_[static_cast<std::size_t>(field)];
        // Without limits for the field, the state is Normal. Red and yellow values get a word as
        // well as a colour, so they read the same without colour.
        const LimitState state = limits ? limitState(*limits, value) : LimitState::Normal;
        if (state == LimitState::Red)
            text = QStringLiteral("<span style='color:#c00000'><b>%1 (red)</b></span>").arg(text);
        if (state == LimitState::Yellow)
            text =
                QStringLiteral("<span style='color:#a07000'><b>%1 (yellow)</b></span>").arg(text);
        parts << QStringLiteral(
                     "<span style='white-space:nowrap'>%1%2 <span "
                     "style='color:#606060'>at %3</span></span>")
                     .arg(name, text, when);
    }
    // The buckets' span once, after the time, when the fields share it.
    const auto grey = [](const QString& text) {
        return QStringLiteral("<span style='white-space:nowrap; color:#606060'>%1</span>")
            .arg(text);
    };
    // When every bucket field was read from the same span, it is shown once after the time as
    // "buckets ..."; otherwise each such field gets its own "in ...". With no bucket fields, no
    // span is shown.
    const bool shared = !spans.empty() && std::all_of(spans.begin(), spans.end(), [&](auto& s) {
        return s.second == spans.front().second;
    });
    if (shared) {
        parts[0] += QStringLiteral(" ") + grey(QStringLiteral("buckets ") + spans.front().second);
    } else {
        for (const auto& [part, span] : spans)
            parts[part] += QStringLiteral(" ") + grey(QStringLiteral("in ") + span);
    }
    // Each part is marked nowrap, so the label wraps only at the gaps between fields, never inside
    // one.
    readout_->setText(parts.join(QStringLiteral(" &nbsp; ")));
}

void AnalysisWindow::updateFreshness() {
    // Over the archive: its newest record.
    const std::optional<double> newest =
        source_ == Source::Archive ? picture_.lastTime : newestTime(timeline_);
    // With no newest time, age is NaN: the text says there are no records yet, and the label is
    // not shaded, since newest is empty.
    const double age = newest ? clock_() - *newest : NAN;
    freshness_->setText(freshnessText(age));
    // Old data must never look live: shaded once the newest record is older
    // than twice the usual spacing (or the pass gap while that is unknown).
    const std::optional<double> spacing =
        source_ == Source::Archive ? std::nullopt : usualSpacing(timeline_);
    // For example, rows every 10 s make the label stale once the newest is over 20 s old. The
    // archive never has a usual spacing here, so it always uses the pass gap.
    stale_ = newest && age > (spacing ? 2 * *spacing : gapSeconds());
    freshness_->setProperty("stale", stale_);
    QPalette palette = freshness_->palette();
    // The label fills its background (setAutoFillBackground in the constructor), so this Window
    // colour is what shows; transparent leaves the toolbar's background.
    palette.setColor(QPalette::Window, stale_ ? QColor(255, 200, 120) : QColor(Qt::transparent));
    freshness_->setPalette(palette);
}

bool AnalysisWindow::loadLimits(const QString& path) {
    // Read as the imports read: without waiting on a pipe, refusing what is not a
    // file, and bounded, since a limits file is small.
    const WholeFile file = readWholeFile(QFile::encodeName(path).toStdString(), maxLimitsFileBytes);
    // On a read failure, the earlier limits, label and feed stay as they were and false is
    // returned. The size limit is given in whole MiB; any other failure gives the error's own
    // message, or nothing if there is none.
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
    // A parsed table replaces every field's limits, even when some lines were faulty; only the
    // return value and the notice tell of those lines.
    limits_ = table.fields;
    limitsPath_ = path;
    limitsLabel_->setText(QStringLiteral(" limits: %1 ").arg(QFileInfo(path).fileName()));
    limitsLabel_->setToolTip(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    plot_->setLimits(limits_);
    passes_->setLimits(limits_);
    if (archivePasses_) archivePasses_->setLimits(limits_);
    // Live alarms from the records that come after the limits.
    liveFeed_ = std::make_unique<StoreAlarmFeed>(store_, limits_);
    // The alarm list is found anew under the new limits, and the feed, made anew, drops any run it
    // was following under the old ones.
    refreshAlarms();
    if (table.faultyLines > 0) {
        const QString name = QFileInfo(path).fileName();
        notice(QFile::decodeName(QByteArray::fromStdString(
            limitsErrorReport(QFile::encodeName(name).toStdString(), table))));
    }
    // True only when every line parsed. A file read with faulty lines still counts as loaded and
    // is remembered in limitsPath_.
    return table.faultyLines == 0;
}

void AnalysisWindow::chooseLimits() {
    const std::optional<QString> path =
        dialogs_->choosePath(Dialogs::PathUse::Open, QStringLiteral("Open limits file"),
                             QStringLiteral("Limits Files (*.txt *.limits);;All Files (*)"));
    // A cancelled dialog changes nothing.
    if (path) loadLimits(*path);
}

void AnalysisWindow::chooseAndExport(const QString& title, const QString& filter,
                                     const QString& suffix,
                                     const std::function<bool(const QString&)>& write) {
    const QString name = exportName(suffix);
    // The suggested file sits in the folder of the last successful export, or carries no folder
    // until there has been one.
    const QString suggested = exportFolder_.isEmpty() ? name : QDir(exportFolder_).filePath(name);
    std::optional<QString> path = dialogs_->chooseSavePath(title, filter, suggested, suffix);
    // A cancel or an empty path does nothing. "plot1" then gets the suffix, as "plot1.png", while
    // "plot1." is left as typed, its empty extension being the user's choice.
    if (!path || path->isEmpty()) return;
    // "plot1" is written as plot1.png: the extension the file's kind implies.
    if (QFileInfo(*path).suffix().isEmpty() && !path->endsWith(QLatin1Char('.')))
        *path += QLatin1Char('.') + suffix;
    if (write(*path))
        exportFolder_ = QFileInfo(*path).absolutePath();  // a failure gives its own notice
}

namespace {

// "2020-09-13 12:26:40" to "2020-09-13 14:00:00", or the day once for one day.
QString rangeText(const QCPRange& range) {
    // When both ends fall on the same date, the second end loses its date: "2020-09-13 12:26:40 to
    // 14:00:00".
    const QString from = utcText(range.lower), to = utcText(range.upper);
    return from.left(10) == to.left(10) ? from + QStringLiteral(" to ") + to.mid(11)
                                        : from + QStringLiteral(" to ") + to;
}

// The first `most` fields' names, three to a line (a title does not wrap by itself).
QString fieldList(const std::vector<int>& fields, std::size_t most) {
    QString list;
    for (std::size_t i = 0; i < fields.size() && i < most; ++i) {
        // A line break comes before the 4th and the 7th name (i = 3, 6). With eight fields and
        // most = 6, the result is two lines of three names, then " and 2 more".
        if (i > 0) list += i % 3 == 0 ? QStringLiteral(",\n") : QStringLiteral(", ");
        list += QString::fromLatin1(groupedFieldHeading(fields[i]));
    }
    if (fields.size() > most) list += QStringLiteral(" and %1 more").arg(fields.size() - most);
    return list;
}

}  // namespace

// Up to three field names made fit for file names, then "N-more", or "analysis" with no fields,
// then the shown range. For example, "A_B_20200913T122640Z-20200913T140000Z.png".
QString AnalysisWindow::exportName(const QString& suffix) const {
    const std::vector<int>& fields = plot_->fields();
    QStringList names;
    for (std::size_t i = 0; i < fields.size() && i < 3; ++i)
        names << fileNamePart(QString::fromLatin1(groupedFieldHeading(fields[i], false)));
    if (fields.size() > 3) names << QStringLiteral("%1-more").arg(fields.size() - 3);
    if (names.isEmpty()) names << QStringLiteral("analysis");
    const QCPRange range = plot_->timeRange();
    const auto stamp = [](double time) {
        return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(time)), Qt::UTC)
            .toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    };
    return names.join(QLatin1Char('_')) + QLatin1Char('_') + stamp(range.lower) + QLatin1Char('-') +
           stamp(range.upper) + QLatin1Char('.') + suffix;
}

// The fields, up to six, and the shown range on a second line. Then the sources and the limits
// file, each after "  |  ". Over the archive, the only source is the archive's file; over the
// session, the last file read and the live source, each shown only when not empty.
QString AnalysisWindow::exportTitle() const {
    QString title = fieldList(plot_->fields(), 6);
    if (title.isEmpty()) title = QStringLiteral("No fields");
    title += QStringLiteral("\n") + rangeText(plot_->timeRange()) + QStringLiteral(" UTC");
    QStringList sources;
    if (source_ == Source::Archive)
        sources << QStringLiteral("archive %1").arg(QFileInfo(archivePath_).fileName());
    const std::string& file =
        source_ == Source::Archive ? std::string() : session_.state().lastFilePath;
    if (!file.empty()) sources << QFileInfo(QString::fromLocal8Bit(file)).fileName();
    const std::string& live =
        source_ == Source::Archive ? std::string() : session_.liveHandler().source();
    if (!live.empty()) sources << QStringLiteral("live %1").arg(QString::fromLocal8Bit(live));
    if (!sources.isEmpty())
        title += QStringLiteral("  |  source: ") + sources.join(QStringLiteral(", "));
    if (!limitsPath_.isEmpty())
        title += QStringLiteral("  |  limits: ") + QFileInfo(limitsPath_).fileName();
    return title;
}

namespace {

QString exportFailure(const QString& path, const QString& reason) {
    // The notice text given for every export failure, with the writer's reason after the path.
    return QStringLiteral("Cannot write %1: %2\nAny earlier file of that name is as it was.")
        .arg(path, reason);
}

}  // namespace

bool AnalysisWindow::exportPng(const QString& path, double scale) {
    const QString title = exportTitle();
    // The title row is put on the plot only for the write, then removed, and a queued replot
    // redraws the window without it.
    plot_->setTitle(title);
    const std::optional<QString> failure = writePlotPng(*plot_, path, scale, title);
    plot_->setTitle(QString());
    plot_->replot(QCustomPlot::rpQueuedReplot);
    if (failure) notice(exportFailure(path, *failure));
    return !failure;
}

bool AnalysisWindow::exportPdf(const QString& path) {
    const QString title = exportTitle();
    // The same title-on, write, title-off order as the PNG export, so the PDF carries the title
    // and the window does not.
    plot_->setTitle(title);
    const std::optional<QString> failure = writePlotPdf(*plot_, path, title);
    plot_->setTitle(QString());
    plot_->replot(QCustomPlot::rpQueuedReplot);
    if (failure) notice(exportFailure(path, *failure));
    return !failure;
}

bool AnalysisWindow::exportCsv(const QString& path) {
    const QCPRange range = plot_->timeRange();
    std::string text;
    // Archive records are written only when there is a field and every shown field is drawn as
    // samples; one envelope field sends the whole export to the columns.
    bool samples = source_ == Source::Archive && !plot_->fields().empty();
    for (const int field : plot_->fields()) samples = samples && plot_->drawsSamples(field);
    if (source_ == Source::Session) {
        text = rangeCsvText(store_, timeline_, plot_->fields(), range.lower, range.upper);
    } else if (samples) {
        // Zoomed in: the records in view, as the session's are written.
        text = rangeCsvText(picture_.records->store, picture_.records->timeline, plot_->fields(),
                            range.lower, range.upper);
    } else {
        // Zoomed out: the columns drawn, one row per column and field.
        std::vector<const std::vector<EnvelopeColumn>*> columns;
        for (const int field : plot_->fields()) columns.push_back(&plot_->columnsOf(field));
        text = columnsCsvText(plot_->fields(), columns);
    }
    const std::optional<QString> failure = writeExportFile(
        path, QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    if (failure) notice(exportFailure(path, *failure));
    return !failure;
}

void AnalysisWindow::notice(const QString& text) {
    // The window's title heads every notice, so a notice from this window is told apart from the
    // main window's.
    dialogs_->showNotice(windowTitle(), text);  // never blocks the live display
}

void AnalysisWindow::restoreSettings() {
    const QSettings settings(settingsPath_, QSettings::IniFormat);
    // A missing key gives an empty byte array, which restoreGeometry and restoreState refuse,
    // leaving the sizes set in the constructor.
    restoreGeometry(settings.value(group + QStringLiteral("geometry")).toByteArray());
    mainSplitter_->restoreState(
        settings.value(group + QStringLiteral("mainSplitter")).toByteArray());
    plotSplitter_->restoreState(
        settings.value(group + QStringLiteral("plotSplitter")).toByteArray());
    lowerSplitter_->restoreState(
        settings.value(group + QStringLiteral("alarmSplitter")).toByteArray());
    const double gap =
        settings.value(group + QStringLiteral("passGapMinutes"), defaultPassGapSeconds / 60)
            .toDouble();
    // Set through the spin box, so its handler gives the gap to the plot and the pass lists.
    passGap_->setValue(gap);
    std::vector<int> fields;
    for (const QVariant& field : settings.value(group + QStringLiteral("fields")).toList())
        fields.push_back(field.toInt());
    // setCheckedFields calls applyFields, which draws the restored fields and applies the current
    // range choice once.
    setCheckedFields(fields);
    const QString limits = settings.value(group + QStringLiteral("limitsFile")).toString();
    // The limits file is read again only when a path was saved; a file gone since gives a notice
    // and leaves no limits.
    if (!limits.isEmpty()) loadLimits(limits);
    exportFolder_ = settings.value(group + QStringLiteral("exportFolder")).toString();
    {
        // Signals are blocked, so restoring N does not switch the picker to following through the
        // spin box's handler.
        const QSignalBlocker quiet(followMinutes_);
        followMinutes_->setValue(
            settings.value(group + QStringLiteral("followMinutes"), 30).toInt());
    }
    // The saved picker index is used only when it names a choice before Typed; a negative or
    // too-large value from an edited file also opens on all data.
    const int range = settings.value(group + QStringLiteral("timeRange"), 0).toInt();
    // A typed range was the data of that day: the window opens on all data instead.
    chooseRange(range >= 0 && range < static_cast<int>(RangeChoice::Typed)
                    ? static_cast<RangeChoice>(range)
                    : RangeChoice::All);
}

void AnalysisWindow::saveSettings() const {
    QSettings settings(settingsPath_, QSettings::IniFormat);
    settings.setValue(group + QStringLiteral("geometry"), saveGeometry());
    settings.setValue(group + QStringLiteral("mainSplitter"), mainSplitter_->saveState());
    settings.setValue(group + QStringLiteral("plotSplitter"), plotSplitter_->saveState());
    // The pass-and-alarm splitter is kept under "alarmSplitter", the key restoreSettings reads
    // back.
    settings.setValue(group + QStringLiteral("alarmSplitter"), lowerSplitter_->saveState());
    settings.setValue(group + QStringLiteral("passGapMinutes"), passGap_->value());
    QVariantList fields;
    for (const int field : checkedFields()) fields << field;
    settings.setValue(group + QStringLiteral("fields"), fields);
    settings.setValue(group + QStringLiteral("limitsFile"), limitsPath_);
    settings.setValue(group + QStringLiteral("exportFolder"), exportFolder_);
    settings.setValue(group + QStringLiteral("followMinutes"), followMinutes_->value());
    settings.setValue(group + QStringLiteral("timeRange"), rangePicker_->currentIndex());
}

void AnalysisWindow::closeEvent(QCloseEvent* event) {
    // Settings are saved before the base class handles the close, each time the window is closed.
    saveSettings();
    QMainWindow::closeEvent(event);
}

void AnalysisWindow::setArchivePath(const QString& path) {
    archivePath_ = path;
    // The archive's acknowledgements are read at once, whatever the source, so live red alarms
    // acknowledged before the program started do not count against the title.
    readAcknowledgementsOfArchive();
    // An empty session has nothing to show; the archive, if there is one, has.
    if (source_ == Source::Session && store_.totalRows() == 0 && QFileInfo(path).isFile())
        setSource(Source::Archive);
}

void AnalysisWindow::setSource(Source source) {
    // The picker follows a call from code without emitting, so this method does not run again from
    // its own change.
    if (sourcePicker_->currentIndex() != static_cast<int>(source)) {
        const QSignalBlocker quiet(sourcePicker_);
        sourcePicker_->setCurrentIndex(static_cast<int>(source));
    }
    if (source == source_) return;
    source_ = source;
    if (source == Source::Session) {
        delete loader_;  // waits for a read under way, drops what was asked
        loader_ = nullptr;
        reading_ = 0;
        // Answers that will never come are counted as answered, so archiveRecordsPending does not
        // report them.
        recordsAnswered_ = recordsAsked_;
        plot_->setArchivePicture(nullptr);
        picture_ = ArchivePicture{};
        if (archivePasses_) archivePasses_->hide();
        passes_->show();
        showArchiveStatus();
        plot_->setLimits(limits_);
        refreshNow();
        refreshAlarms();
        chooseRange(RangeChoice::All);
        return;
    }
    // A fresh, empty picture each time the archive is chosen; the plot draws from it by pointer
    // while the loader fills it.
    picture_ = ArchivePicture{};
    archiveError_.clear();
    plot_->setArchivePicture(&picture_);
    plot_->setLimits(limits_);
    // An empty record window, so the pass list made next has a store and a timeline before any
    // records are read.
    passRecords_ = std::make_shared<RecordWindow>();
    showArchivePasses();
    passes_->hide();
    loader_ = new ArchiveLoader(this);
    connect(loader_, &ArchiveLoader::opened, this, &AnalysisWindow::onArchiveOpened);
    connect(loader_, &ArchiveLoader::overviewRead, this,
            [this](std::shared_ptr<const BucketRead> read, std::vector<int> fields) {
                // Each overview answer takes one off reading_; the status reads "Reading the
                // archive..." until the last has come.
                --reading_;
                picture_.overview.take(*read, fields);
                plot_->dataChanged();
                showArchiveStatus();
                // Once the overview can count records, the records of the view may be few enough
                // to read, so the check is made after every overview answer.
                readRecordsInView();
            });
    connect(loader_, &ArchiveLoader::recordsRead, this, &AnalysisWindow::onArchiveRecords);
    connect(loader_, &ArchiveLoader::failed, this, [this](const QString& reason) {
        // A failure ends every read: nothing counts as under way or unanswered, and the status
        // shows the error from then on.
        reading_ = 0;
        recordsAnswered_ = recordsAsked_;
        archiveError_ = reason;
        showArchiveStatus();
        notice(QStringLiteral("Cannot read the archive %1: %2")
                   .arg(QDir::toNativeSeparators(archivePath_), reason));
    });
    // One read is under way, the open; onArchiveOpened resets the count and adds one for each
    // overview it asks for.
    reading_ = 1;
    showArchiveStatus();
    loader_->open(archivePath_);
    refreshAlarms();
    chooseRange(RangeChoice::All);
}

void AnalysisWindow::onArchiveOpened(const ArchiveOpening& opening) {
    picture_.firstTime = opening.firstTime;
    picture_.lastTime = opening.lastTime;
    picture_.archiveLimits = opening.limits;
    // The open's read is done. An archive with no first time holds no records, so no overview is
    // asked for, and the status says so.
    reading_ = 0;
    if (opening.firstTime) {
        // First every column of the checked fields' types, so the first picture
        // comes soon; then the other fields, so that checking one shows it at once.
        std::array<bool, recordTypeCount> checkedTypes{};
        // For example, with one field of type X checked, every field of type X goes into the first
        // request, and all other fields into the second; an empty list asks nothing.
        for (const int field : checkedFields())
            checkedTypes[indexOf(FieldCatalogue::descriptor(field).recordType)] = true;
        std::vector<int> first, rest;
        for (int field = 0; field < fieldCount; ++field) {
            (checkedTypes[indexOf(FieldCatalogue::descriptor(field).recordType)] ? first : rest)
                .push_back(field);
        }
        for (const std::vector<int>& fields : {first, rest}) {
            if (fields.empty()) continue;
            ++reading_;
            loader_->readOverview(fields);
        }
    }
    plot_->dataChanged();
    // Only "All" is applied again, now that the archive's first and last times are known; any
    // other choice keeps its range.
    if (rangePicker_->currentIndex() == static_cast<int>(RangeChoice::All)) plot_->showAllData();
    showArchiveStatus();
    updateFreshness();
}

// The records of the range in view, and as much again either side so a pan
// finds them there, once they are few enough to hold; until they come, the
// plot keeps drawing what it has.
void AnalysisWindow::readRecordsInView() {
    // Does nothing over the session, before the archive is opened, or when it holds no records.
    if (source_ != Source::Archive || !loader_ || !picture_.firstTime) return;
    std::array<bool, recordTypeCount> types{};
    bool any = false;
    for (const int field : plot_->fields()) {
        types[indexOf(FieldCatalogue::descriptor(field).recordType)] = true;
        // any turns true once a shown field has an overview, since the counts below rest on it.
        any = any || picture_.overview.has(field);
    }
    if (!any) return;
    const QCPRange range = plot_->timeRange();
    // The records of each type in a range, as the overview counts them.
    const auto recordsIn = [&](double from, double to) {
        // Fields of one record type share their records, so each type counts the largest of its
        // fields' counts, not their sum. For example, two type-A fields at 500 and 480 plus one
        // type-B field at 300 make 800.
        std::array<std::uint64_t, recordTypeCount> perType{};
        for (const int field : plot_->fields()) {
            std::uint64_t& n = perType[indexOf(FieldCatalogue::descriptor(field).recordType)];
            n = std::max(n, picture_.overview.samplesAround(field, from, to));
        }
        std::uint64_t total = 0;
        for (const std::uint64_t n : perType) total += n;
        return total;
    };
    const auto& held = picture_.records;
    // When the records held span the whole range and include every type needed, there is nothing
    // to read.
    bool heldCover = held && held->from <= range.lower && held->to >= range.upper;
    for (std::size_t t = 0; heldCover && t < recordTypeCount; ++t)
        heldCover = !types[t] || held->types[t];
    if (heldCover) return;
    // A span either side, else a quarter, else the range alone; wider: the buckets alone.
    double from = 0, to = 0;
    // For a one-hour range, the first try spans three hours and the second one and a half. The
    // third is the hour alone. When even the hour holds more than maxRecordsRead_, nothing is read
    // and the plot stays on its buckets.
    bool fits = false;
    for (const double margin : {1.0, 0.25, 0.0}) {
        from = range.lower - range.size() * margin;
        to = range.upper + range.size() * margin;
        fits = recordsIn(from, to) <= maxRecordsRead_;
        if (fits) break;
    }
    if (!fits) return;
    // Each request gets the next number; onArchiveRecords keeps only the answer to the newest one.
    loader_->readRecords(from, to, types, ++recordsAsked_);
    showArchiveStatus();
}

bool AnalysisWindow::archiveRecordsPending() const {
    // True while the delay timer waits, while the newest request is unanswered, or while the
    // archive pass list groups its passes.
    return recordsTimer_->isActive() || recordsAnswered_ < recordsAsked_ ||
           (archivePasses_ && archivePasses_->building());
}

void AnalysisWindow::onArchiveRecords(std::shared_ptr<const RecordWindow> records, int request) {
    // An answer to an older request, or one arriving after a return to the session, is dropped.
    if (request != recordsAsked_ || source_ != Source::Archive) return;
    recordsAnswered_ = request;
    picture_.records = records;
    passRecords_ = records;
    plot_->dataChanged();
    showArchivePasses();
    showArchiveStatus();
    // The new records can turn envelope fields into sample fields, so the readout at the cursor is
    // drawn again.
    if (std::isfinite(lastCursor_)) showReadout(lastCursor_);
}

// The passes of the records in view: a list made anew over the records read.
void AnalysisWindow::showArchivePasses() {
    // The archive's pass list is made anew over the records last read, replacing the earlier list,
    // which is deleted later rather than at once.
    auto* list = new PassList(passRecords_->store, passRecords_->timeline);
    list->setObjectName(QStringLiteral("ArchivePassList"));
    // Tens of thousands of passes are grouped off the window's thread.
    list->buildInBackground(passRecords_);
    // The passes exist only once the background build ends, so they are hidden out of view again
    // then.
    connect(list, &PassList::built, this, &AnalysisWindow::hidePassesOutOfView);
    list->setFields(checkedFields());
    list->setLimits(limits_);
    list->refresh(gapSeconds());
    // A chosen pass gets the same 5%-or-30-s margin as in the session's list.
    connect(list, &PassList::passChosen, this, [this](double start, double end) {
        const double pad = std::max((end - start) * 0.05, 30.0);
        plot_->setTimeRange(QCPRange(start - pad, end + pad));
        onUserMovedTime();
    });
    if (archivePasses_) {
        lowerSplitter_->replaceWidget(lowerSplitter_->indexOf(archivePasses_), list);
        archivePasses_->deleteLater();
    } else {
        // The first archive list goes between the session's list and the alarm panel.
        lowerSplitter_->insertWidget(1, list);
        lowerSplitter_->setSizes(lowerSplitter_->sizes());
    }
    archivePasses_ = list;
    list->setVisible(source_ == Source::Archive);
    if (source_ == Source::Archive) {
        // The pass list keeps the session's place in the splitter.
        QList<int> sizes = lowerSplitter_->sizes();
        // With three widgets (session list, archive list, alarm panel), the archive list takes the
        // wider of the two list widths and the hidden session list gets none.
        if (sizes.size() == 3) {
            sizes[1] = std::max(sizes[1], sizes[0]);
            sizes[0] = 0;
            lowerSplitter_->setSizes(sizes);
        }
    }
    hidePassesOutOfView();
}

// Only the passes that overlap the range shown are listed.
void AnalysisWindow::hidePassesOutOfView() {
    // No archive pass list yet: nothing to hide.
    if (!archivePasses_) return;
    const QCPRange range = plot_->timeRange();
    const std::vector<Pass>& passes = archivePasses_->passes();
    // Only the items whose state changes: a zoom step touches a few of thousands.
    archivePasses_->setUpdatesEnabled(false);
    // Item i stands for passes[i], so the list's items and its passes must stay in the same order
    // and count. A pass touching a range end counts as in view.
    for (int i = 0; i < archivePasses_->topLevelItemCount(); ++i) {
        const Pass& pass = passes[static_cast<std::size_t>(i)];
        const bool hidden = pass.endTime < range.lower || pass.startTime > range.upper;
        QTreeWidgetItem* item = archivePasses_->topLevelItem(i);
        if (item->isHidden() != hidden) item->setHidden(hidden);
    }
    archivePasses_->setUpdatesEnabled(true);
}

// The column's samples under the cursor after the field's `name`: their count,
// minimum, maximum, mean and how many were out of limits, on one line; `span`
// becomes their span in time.
QString AnalysisWindow::archiveReadout(int field, double time, const QString& name,
                                       QString& span) const {
    // Not in view, past the columns, or a column holding no samples: "no data".
    const int c = plot_->columnAt(time);
    const std::vector<EnvelopeColumn>& columns = plot_->columnsOf(field);
    if (c < 0 || static_cast<std::size_t>(c) >= columns.size() ||
        columns[static_cast<std::size_t>(c)].count == 0)
        return QStringLiteral("<span style='white-space:nowrap'>%1<i>no data</i></span>").arg(name);
    const EnvelopeColumn& column = columns[static_cast<std::size_t>(c)];
    const auto number = [](double value) {
        return QString::fromLatin1(valueText(value)).toHtmlEscaped();
    };
    // The count by default: "k of n" samples out of limits.
    QString out = QStringLiteral("%1 of %2").arg(column.outOfLimits).arg(column.count);
    // The window's limits differ from the archive's when the archive had none for the field or any
    // of the four thresholds differs. Then, for a bucket column only, the count gives way to the
    // mark. A column made from records is counted with the window's own limits, so its count
    // stands.
    const std::optional<FieldLimits>& own = limits_[static_cast<std::size_t>(field)];
    const std::optional<FieldLimits>& archived =
        picture_.archiveLimits[static_cast<std::size_t>(field)];
    // The archive counted its buckets with the limits it was given; the
    // window's own may differ (the mark follows the window's).
    const bool otherLimits =
        !column.fromRecords && own &&
        (!archived || own->redLow != archived->redLow || own->yellowLow != archived->yellowLow ||
         own->yellowHigh != archived->yellowHigh || own->redHigh != archived->redHigh);
    // Then the archive's count says nothing of the window's limits: the mark alone.
    if (otherLimits)
        out = column.mark == LimitState::Normal ? QStringLiteral("none")
                                                : QStringLiteral("some, not counted");
    // The mark's level colours the count as in the session's readout, with the word for readers
    // without colour.
    if (column.mark == LimitState::Red)
        out = QStringLiteral("<span style='color:#c00000'><b>%1 (red)</b></span>").arg(out);
    else if (column.mark == LimitState::Yellow)
        out = QStringLiteral("<span style='color:#a07000'><b>%1 (yellow)</b></span>").arg(out);
    const QString from = utcText(column.from), to = utcText(column.to);
    // The same shortening as rangeText: the date once when both ends fall on one day.
    span = from.left(10) == to.left(10) ? from + QStringLiteral(" to ") + to.mid(11)
                                        : from + QStringLiteral(" to ") + to;
    // The mean has six significant digits; the minimum and maximum use valueText, as session
    // values do.
    return QStringLiteral(
               "<span style='white-space:nowrap'>%1n %2, min %3, max %4, mean %5, out of limits "
               "%6</span>")
        .arg(name)
        .arg(column.count)
        .arg(number(column.min), number(column.max),
             QString::number(column.mean(), 'g', 6).toHtmlEscaped(), out);
}

void AnalysisWindow::showArchiveStatus() {
    QString text;
    if (source_ == Source::Archive) {
        const QString name = QFileInfo(archivePath_).fileName();
        // The first case that applies wins: an error, then a read under way, then an empty
        // archive, then records in view, and buckets last. Over the session, the text is empty.
        if (!archiveError_.isEmpty())
            text = QStringLiteral("Cannot read %1").arg(name);
        else if (reading_ > 0)
            text = QStringLiteral("Reading the archive...");
        else if (!picture_.firstTime)
            text = QStringLiteral("%1 holds no records").arg(name);
        else if (picture_.records)
            text = QStringLiteral("%1: records in view").arg(name);
        else
            text = QStringLiteral("%1: buckets of %2 h")
                       .arg(name)
                       .arg(picture_.overview.bucketWidth() / 3600);
    }
    archiveStatus_->setText(text);
    archiveStatus_->setToolTip(QDir::toNativeSeparators(archivePath_));
}

namespace {

// The title without alarms, the same text the constructor sets.
const QString plainTitle = QStringLiteral("Analysis - QUERNAVIL Telemetry Decoder");

bool anyLimits(const std::array<std::optional<FieldLimits>, fieldCount>& limits) {
    // True when any one field has limits; with none, there is nothing to find alarms against.
    return std::any_of(limits.begin(), limits.end(), [](const auto& l) { return l.has_value(); });
}

}  // namespace

// The alarms of what the window shows: the session's rows found here at once,
// the archive's on the reader's thread.
void AnalysisWindow::refreshAlarms() {
    // The acknowledgements are handed over first, so the list shows them whichever branch follows.
    alarmPanel_->setAcknowledgements(acknowledgements_);
    if (!anyLimits(limits_)) {
        // With no limits, no request is outstanding, the list is emptied, and the panel says why.
        alarmsAnswered_ = alarmsAsked_;
        alarmPanel_->setAlarms({});
        alarmPanel_->setStatus(QStringLiteral("no limits file"));
        return;
    }
    if (source_ == Source::Archive) {
        // Over the archive, the search runs on the reader's thread under a new request number;
        // showAlarmsOf fills the list when it is done.
        alarmReader_->read(archivePath_, limits_, ++alarmsAsked_);
        alarmPanel_->setStatus(QStringLiteral("reading the archive's alarms..."));
        return;
    }
    alarmsAnswered_ = alarmsAsked_;
    alarmPanel_->setAlarms(findAlarms(store_, timeline_, limits_));
    // Over the session, the search runs here at once, so the counts are ready on return.
    const std::vector<Alarm>& alarms = alarmPanel_->alarms();
    const auto open =
        std::count_if(alarms.begin(), alarms.end(), [](const Alarm& a) { return a.open; });
    alarmPanel_->setStatus(
        QStringLiteral("%1 in the session, %2 open").arg(alarms.size()).arg(open));
}

void AnalysisWindow::showAlarmsOf(std::shared_ptr<const ArchiveAlarmReader::Result> result) {
    // The counter is brought up even when the source changed meanwhile, so nothing counts as
    // unanswered any more.
    if (result->request != alarmsAsked_) return;  // a newer request is under way
    alarmsAnswered_ = result->request;
    if (source_ != Source::Archive) return;
    if (!result->error.isEmpty()) {
        alarmPanel_->setAlarms({});
        alarmPanel_->setStatus(
            QStringLiteral("cannot read the archive's alarms: %1").arg(result->error));
        return;
    }
    for (const auto& [key, acknowledgement] : result->acknowledgements)
        acknowledgements_[key] = acknowledgement;
    // The archive's acknowledgements were merged just above, each replacing any session one of the
    // same key, before the list is shown.
    alarmPanel_->setAcknowledgements(acknowledgements_);
    alarmPanel_->setAlarms(result->alarms);
    const auto open = std::count_if(result->alarms.begin(), result->alarms.end(),
                                    [](const Alarm& a) { return a.open; });
    alarmPanel_->setStatus(
        QStringLiteral("%1 in the archive, %2 open").arg(result->alarms.size()).arg(open));
    // Merged acknowledgements may cover live red alarms, so the title is counted again.
    showAlarmTitle();
}

// The alarm's run with a margin either side, its field shown.
void AnalysisWindow::zoomToAlarm(const Alarm& alarm) {
    std::vector<int> fields = checkedFields();
    // An alarm of an unchecked field checks it first. That may apply the range choice, so the
    // alarm's range is set after it.
    if (std::find(fields.begin(), fields.end(), alarm.field) == fields.end()) {
        fields.push_back(alarm.field);
        setCheckedFields(fields);
    }
    // A quarter of the run either side, but at least 60 s. A 120 s run gets 60 s; a 1000 s run
    // gets 250 s.
    const double pad = std::max((alarm.endTime - alarm.startTime) * 0.25, 60.0);
    plot_->setTimeRange(QCPRange(alarm.startTime - pad, alarm.endTime + pad));
    onUserMovedTime();
}

void AnalysisWindow::acknowledge(const Alarm& alarm) {
    const QString level =
        alarm.level == AlarmLevel::Red ? QStringLiteral("red") : QStringLiteral("yellow");
    const std::optional<QString> comment = dialogs_->askText(
        QStringLiteral("Acknowledge alarm"),
        QStringLiteral("The %1 alarm of %2 from %3 UTC\nComment:")
            .arg(level, QString::fromLatin1(groupedFieldHeading(alarm.field, false)),
                 utcText(alarm.startTime)));
    // A cancelled dialog leaves the alarm unacknowledged; the comment is kept trimmed.
    if (!comment) return;
    const AlarmKey key = keyOf(alarm);
    const Acknowledgement acknowledgement{loginName(), clock_(), comment->trimmed()};
    // Kept in the archive when there is one, so that the next start shows it;
    // else, or when the archive cannot take it, for this session.
    if (!archivePath_.isEmpty() && QFileInfo(archivePath_).isFile()) {
        // A failed store in the archive gives a notice, but the acknowledgement is still kept
        // below for this session.
        QString error;
        if (!storeArchiveAcknowledgement(archivePath_, key, acknowledgement, error)) {
            notice(QStringLiteral("Cannot keep the acknowledgement in the archive %1: %2\n"
                                  "It holds until the program ends.")
                       .arg(QDir::toNativeSeparators(archivePath_), error));
        }
    }
    acknowledgements_[key] = acknowledgement;
    alarmPanel_->setAcknowledgements(acknowledgements_);
    // A live alarm may have begun inside a run the list found from earlier
    // records too (read from a file before): acknowledging that run covers it.
    for (LiveRedAlarm& live : liveRed_) {
        // Only red acknowledgements count here, and only for a live alarm of the same field that
        // began within the run, ends included.
        if (alarm.level == AlarmLevel::Red && live.field == alarm.field &&
            live.start >= alarm.startTime && live.start <= alarm.endTime)
            live.acknowledged = true;
    }
    showAlarmTitle();
}

void AnalysisWindow::readAcknowledgementsOfArchive() {
    // Without an archive file there is nothing to read.
    if (archivePath_.isEmpty() || !QFileInfo(archivePath_).isFile()) return;
    // An archive that cannot be read says so when it is shown; the
    // acknowledgements kept in this session stay.
    QString error;
    // Read acknowledgements are merged, each replacing a kept one of the same key; an unreadable
    // archive leaves the kept ones as they are.
    const std::optional<Acknowledgements> read = readArchiveAcknowledgements(archivePath_, error);
    if (!read) return;
    for (const auto& [key, acknowledgement] : *read) acknowledgements_[key] = acknowledgement;
    alarmPanel_->setAcknowledgements(acknowledgements_);
    showAlarmTitle();
}

// Rows that came with a live frame raise their alarms as they come: a red one
// is named in the title until it is acknowledged and told as a desktop
// notification. Rows of an import are followed too (the runs go on across
// them) but raise nothing: they are history.
void AnalysisWindow::followLiveAlarms() {
    // With no limits file loaded, there is no feed and nothing to follow.
    if (!liveFeed_) return;
    std::vector<RecordType> full;  // its alarms stop: the list says what was found
    // The new rows' alarm events gather in liveEvents_ until raiseLiveAlarms decides whether they
    // came live.
    liveFeed_->takeNewRows(liveEvents_, full);
    // Rows are told while their frame is being handled; whether a live frame
    // brought them is known once it is done.
    if (!liveCheck_->isActive()) liveCheck_->start();
}

void AnalysisWindow::raiseLiveAlarms() {
    const std::optional<std::chrono::steady_clock::time_point> newest =
        session_.liveHandler().newestFrame();
    // The rows are taken as live only when the newest live frame changed since the last check. An
    // import adds rows without a new frame, so its events raise nothing.
    const bool live = newest && newest != lastLiveFrame_;
    lastLiveFrame_ = newest;
    bool raised = false;
    for (const AlarmEvent& event : liveEvents_) {
        const bool red =
            event.alarm.level == AlarmLevel::Red &&
            (event.kind == AlarmEventKind::Raised || event.kind == AlarmEventKind::Red);
        // Only red events are raised, the start of a red run or a turn to red, and only when live.
        // Every event is still cleared below, so none is raised later.
        if (!live || !red) continue;
        liveRed_.push_back({event.alarm.field, event.alarm.startTime, false});
        raised = true;
        // The notifier is made the first time a red alarm is raised.
        if (!notifier_) notifier_ = new DesktopNotifier(this);
        // The body says the value was "above" the limit when it was greater than it, and "below"
        // otherwise.
        notifier_->notify(
            QStringLiteral("Red alarm: %1").arg(alarmCaption(event.alarm.field)),
            QStringLiteral("%1 %2 %3 the limit %4 at %5 UTC")
                .arg(QString::fromStdString(limitsKey(event.alarm.field)),
                     QString::fromLatin1(valueText(event.value)),
                     event.value > event.limit ? QStringLiteral("above") : QStringLiteral("below"),
                     QString::fromLatin1(valueText(event.limit)), utcText(event.time)));
    }
    liveEvents_.clear();
    // The title is counted again only when a red alarm was raised.
    if (raised) showAlarmTitle();
}

int AnalysisWindow::unacknowledgedRedAlarms() const {
    int count = 0;
    // A live red alarm counts until it is marked acknowledged or an acknowledgement exists with
    // its exact field, red level and start time.
    for (const LiveRedAlarm& alarm : liveRed_) {
        const bool acknowledged =
            alarm.acknowledged ||
            acknowledgements_.count({alarm.field, AlarmLevel::Red, alarm.start}) > 0;
        count += acknowledged ? 0 : 1;
    }
    return count;
}

void AnalysisWindow::showAlarmTitle() {
    const int red = unacknowledgedRedAlarms();
    const QString title =
        red == 0 ? plainTitle
                 : plainTitle + (red == 1 ? QStringLiteral(" - 1 red alarm")
                                          : QStringLiteral(" - %1 red alarms").arg(red));
    // The title is set only when its text changes.
    if (windowTitle() != title) setWindowTitle(title);
}

}  // namespace quernavil
