/*
 * Builds the Frames window: a summary box of per-source counts, a row of result, source and search
 * filters, and a table over FrameLedgerModel split above a detail pane. Session news arrives as
 * framesAdded, which starts a single-shot timer whose timeout runs refresh, so a burst of frames
 * costs one redraw. Refresh takes the new frames into the model, then updates the source list,
 * summary, count and column widths. The filter widgets feed applyFilter, the search through its
 * own pause timer, and the current row's ledger index drives the detail pane. Window and splitter
 * sizes are read from the settings file at construction and written on close.
 */
#include "frames_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "frame_detail.h"
#include "text_bytes.h"
#include "window_look.h"

namespace quernavil {

namespace {

// Redraws follow the ledger at most this often, however fast frames come.
constexpr int followMilliseconds = 250;
// The search runs once typing pauses, not at every key.
constexpr int searchDelayMilliseconds = 200;

// Both keys are read in the constructor and written in closeEvent, so a renamed key drops the
// saved layout.
const QString geometryKey = QStringLiteral("frames/geometry");
const QString splitterKey = QStringLiteral("frames/splitter");

// Adds ", COUNT WORD" for a non-zero count and nothing for zero, so every entry, the first
// included, starts with a comma the caller strips: counts 3 and 1 give ", 3 A, 1 B", shown as "3
// A, 1 B".
void appendCount(std::string& line, std::uint64_t count, std::string_view what) {
    if (count == 0) return;
    line += ", ";
    line += std::to_string(count);
    line += " ";
    line += what;
}

}  // namespace

// Lines are joined by newlines, one per source in the ledger's order, and no sources give an empty
// text, which updateSummary replaces. Stored and partial are always written. The rejected part
// appears only when one of the six rejecting results is non-zero. Duplicates come last, even at
// zero.
std::string sourceSummaryText(const FrameLedger& ledger) {
    std::string text;
    for (const SourceSummary& source : ledger.sources()) {
        // byResult is indexed by the FrameResult value itself.
        const auto count = [&](FrameResult result) {
            return source.byResult[static_cast<std::size_t>(result)];
        };
        if (!text.empty()) text += "\n";
        text += source.name + ": " + std::to_string(source.frames) + " frames read, " +
                std::to_string(count(FrameResult::Stored)) + " stored, " +
                std::to_string(count(FrameResult::Partial)) + " partial";
        std::string rejected;
        for (const FrameResult result :
             {FrameResult::UnknownType, FrameResult::TooFewItems, FrameResult::SeriesFull,
              FrameResult::TooShort, FrameResult::TooLong, FrameResult::Repeat}) {
            appendCount(rejected, count(result), resultWord(result));
        }
        // substr(2) drops the ", " that appendCount put before the first entry.
        if (!rejected.empty()) text += "; rejected: " + rejected.substr(2);
        text += "; " + std::to_string(count(FrameResult::Duplicate)) + " duplicates";
    }
    return text;
}

// Widgets are made and laid out first. Then the saved geometry and splitter state are restored and
// the filters, summary and count are filled. Only last is the window registered with the session,
// so no framesAdded or shareStateChanged arrives before every member it uses exists; the
// destructor unregisters it.
FramesWindow::FramesWindow(Session& session, const QString& settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window),
      session_(session),
      ledger_(*session.frameLedger()),
      store_(session.store()),
      settingsPath_(settingsPath) {
    setObjectName(QStringLiteral("FramesWindow"));
    setWindowTitle(QStringLiteral("Frames"));
    const QFont fixed = fixedFont();

    summary_ = new QPlainTextEdit(this);
    summary_->setObjectName(QStringLiteral("SourceSummary"));
    summary_->setReadOnly(true);
    summary_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Four text lines plus 12 pixels for the frame, so four sources show before the box scrolls.
    summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * 4 + 12);

    auto* filters = new QWidget(this);
    buildFilters(filters);

    model_ = new FrameLedgerModel(ledger_, this);
    // Live frames sent to the network: what became of each.
    model_->setShareStates([this](std::uint64_t n) { return session_.shareState(n); });
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("FrameTable"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->verticalHeader()->hide();
    // Fixed row heights and no fitting to contents keep a million rows smooth.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setFont(fixed);
    // The ledger's order until a header is clicked; a third click returns to it.
    table_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    table_->horizontalHeader()->setSortIndicatorClearable(true);
    // Enabling sorting sorts at once by the indicator set just above, column -1, which the model
    // takes as the ledger's order, so the table opens unsorted.
    table_->setSortingEnabled(true);
    // Each change of current row rewrites the detail pane for that row's frame.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &FramesWindow::showDetail);

    auto* copy = new QAction(QStringLiteral("Copy Rows"), table_);
    copy->setObjectName(QStringLiteral("CopyFrameRows"));
    copy->setShortcut(QKeySequence::Copy);
    // The shortcut holds only while the table or a child has focus, so Ctrl+C in the search box
    // copies its own text rather than the rows.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, &FramesWindow::copySelectedRows);
    auto* selectAll = new QAction(QStringLiteral("Select All"), table_);
    selectAll->setObjectName(QStringLiteral("SelectAllFrames"));
    connect(selectAll, &QAction::triggered, table_, &QTableView::selectAll);
    table_->addAction(copy);
    table_->addAction(selectAll);
    // The two actions become the table's right-click menu.
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The view copies its current cell on Ctrl+C before any shortcut hears it.
    table_->installEventFilter(this);

    // A child of the viewport so it lies over the cells; updateCount sets its text, visibility and
    // geometry.
    empty_ = new QLabel(table_->viewport());
    empty_->setObjectName(QStringLiteral("EmptyTableNote"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    setTextColour(empty_, greyText);

    detail_ = new QPlainTextEdit(this);
    detail_->setObjectName(QStringLiteral("FrameDetail"));
    detail_->setReadOnly(true);
    detail_->setLineWrapMode(QPlainTextEdit::NoWrap);
    detail_->setFont(fixed);

    split_ = new QSplitter(Qt::Vertical, this);
    split_->addWidget(table_);
    split_->addWidget(detail_);
    split_->setStretchFactor(0, 3);
    split_->setStretchFactor(1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summary_);
    layout->addWidget(filters);
    layout->addWidget(split_, 1);

    follow_ = new QTimer(this);
    follow_->setSingleShot(true);
    follow_->setInterval(followMilliseconds);
    // Each timeout runs one refresh; framesAdded starts the timer only when idle, so frames
    // arriving within 250 ms share that refresh.
    connect(follow_, &QTimer::timeout, this, &FramesWindow::refresh);

    fitColumns();
    resize(sizeOnScreen({1000, 700}));
    const QSettings settings(settingsPath_, QSettings::IniFormat);
    restoreGeometryOnScreen(this, settings.value(geometryKey).toByteArray());
    split_->restoreState(settings.value(splitterKey).toByteArray());
    // Lists every source the ledger already has before the first refresh.
    updateSourceFilter();
    updateSummary();
    updateCount();
    session_.addObserver(this);
}

FramesWindow::~FramesWindow() {
    session_.removeObserver(this);
}

// A running timer means a refresh is already due, so later news is folded into it.
void FramesWindow::framesAdded() {
    if (!follow_->isActive()) follow_->start();
}

// Only the frame number is needed: the model reads the new state through the function set in the
// constructor.
void FramesWindow::shareStateChanged(std::uint64_t n, const ShareState& /*state*/) {
    model_->shareStateChanged(n);
}

// Item i+1 of the result box is FrameResult i, and item frameResultCount+1 is Rejected;
// applyFilter relies on that layout.
void FramesWindow::buildFilters(QWidget* row) {
    resultFilter_ = new QComboBox(row);
    resultFilter_->setObjectName(QStringLiteral("ResultFilter"));
    resultFilter_->addItem(QStringLiteral("All results"));
    for (std::size_t i = 0; i < frameResultCount; ++i) {
        resultFilter_->addItem(latin1(resultWord(static_cast<FrameResult>(i))));
    }
    // Every frame that yielded no row for a reason of its own (a duplicate's
    // record is there, from its first frame).
    resultFilter_->addItem(QStringLiteral("Rejected"));
    // Item 0 is "All sources"; item i+1 is ledger source i, appended by updateSourceFilter.
    sourceFilter_ = new QComboBox(row);
    sourceFilter_->setObjectName(QStringLiteral("SourceFilter"));
    sourceFilter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sourceFilter_->addItem(QStringLiteral("All sources"));
    search_ = new QLineEdit(row);
    search_->setObjectName(QStringLiteral("FrameSearch"));
    search_->setPlaceholderText(QStringLiteral("Search text or hex bytes (C0 DB ...)"));
    search_->setClearButtonEnabled(true);
    search_->setMinimumWidth(search_->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 24);
    searchDelay_ = new QTimer(this);
    searchDelay_->setSingleShot(true);
    searchDelay_->setInterval(searchDelayMilliseconds);

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("Result:"), row));
    layout->addWidget(resultFilter_);
    layout->addWidget(new QLabel(QStringLiteral("Source:"), row));
    layout->addWidget(sourceFilter_, 1);
    layout->addWidget(new QLabel(QStringLiteral("Search:"), row));
    layout->addWidget(search_, 1);
    count_ = new QLabel(row);
    count_->setObjectName(QStringLiteral("FrameCount"));
    layout->addWidget(count_);

    connect(resultFilter_, &QComboBox::currentIndexChanged, this, &FramesWindow::applyFilter);
    connect(sourceFilter_, &QComboBox::currentIndexChanged, this, &FramesWindow::applyFilter);
    // Each keystroke restarts the single-shot delay, so the search filter runs 200 ms after the
    // last key, while a combo change runs it at once.
    connect(search_, &QLineEdit::textChanged, searchDelay_, qOverload<>(&QTimer::start));
    connect(searchDelay_, &QTimer::timeout, this, &FramesWindow::applyFilter);
}

void FramesWindow::refresh() {
    // The scroll position and row count are read before the model grows, since afterwards the
    // maximum has moved and the table would never seem to be at its end.
    const QScrollBar* bar = table_->verticalScrollBar();
    // At the end of the table, the end follows the newest frames.
    const bool atEnd = bar->value() == bar->maximum();
    const int rows = model_->rowCount();
    model_->refresh();
    // Scrolls only when rows were added and the model shows newest last; in a sorted view new rows
    // land anywhere, so the view stays where it is.
    if (atEnd && model_->newestLast() && model_->rowCount() > rows) table_->scrollToBottom();
    updateSourceFilter();
    updateSummary();
    updateCount();
    // The numbers grow a digit, a new file's name is longer: the columns follow.
    if (ledger_.size() >= fittedFrames_ * 10 || ledger_.sources().size() != fittedSources_) {
        fitColumns();
    }
}

// An empty ledger gets a note on how to read frames; frames with no row shown get a note about the
// filters; otherwise the note is empty and the label hides.
void FramesWindow::updateCount() {
    const int shown = model_->rowCount();
    const auto all = static_cast<qulonglong>(ledger_.size());
    QString note;
    if (all == 0) {
        note = QStringLiteral(
            "No frames read yet: open files (File > Open KISS File, Open SatNOGS "
            "CSV) or check \"TCP client\".");
    } else if (shown == 0) {
        note = QStringLiteral("No frame matches the result, source and search chosen.");
    }
    // %L groups digits by the locale; "of" appears only while a filter is set.
    const QString count = model_->filtering()
                              ? QStringLiteral("%L1 of %L2 frames").arg(shown).arg(all)
                              : QStringLiteral("%L1 frames").arg(all);
    // Texts are set only on change, since refresh calls this for every batch of frames.
    if (count_->text() != count) count_->setText(count);
    if (empty_->text() != note) empty_->setText(note);
    empty_->setVisible(!note.isEmpty());
    // Kept 12 pixels inside the viewport and placed again each time the note shows, as the table
    // may have been resized since.
    if (!note.isEmpty()) empty_->setGeometry(table_->viewport()->rect().adjusted(12, 12, -12, -12));
}

void FramesWindow::fitColumns() {
    // A floor of 1000 gives the Number column four digits from the start.
    fittedFrames_ = std::max<std::size_t>(ledger_.size(), 1000);
    fittedSources_ = ledger_.sources().size();
    const QFontMetrics metrics(table_->font());
    const QFontMetrics headerMetrics(table_->horizontalHeader()->font());
    // Room for the cell's margins and, in the header, the sort arrow.
    const int margin = metrics.horizontalAdvance(QLatin1Char('0')) * 2 + 8;
    // A column gets the wider of its sample text and its title plus 16 pixels, then the margin on
    // top.
    const auto fit = [&](int column, const QString& widest) {
        const QString title = model_->headerData(column, Qt::Horizontal).toString();
        table_->setColumnWidth(column, std::max(metrics.horizontalAdvance(widest),
                                                headerMetrics.horizontalAdvance(title) + 16) +
                                           margin);
    };
    // As many zeros as fittedFrames_ has digits: 1000 gives "0000", 123456 gives "000000".
    const QString digits(QString::number(fittedFrames_).size(), QLatin1Char('0'));
    fit(FrameLedgerModel::Number, digits);
    QString widestSource;
    for (const SourceSummary& source : ledger_.sources()) {
        const QString name = QFileInfo(latin1(source.name)).fileName();
        if (name.size() > widestSource.size()) widestSource = name;
    }
    // A long file name is cut rather than push the other columns away; the
    // tooltip has the whole path.
    fit(FrameLedgerModel::Source, widestSource.left(28));
    // Two digits more than the frame numbers.
    fit(FrameLedgerModel::Position, digits + QStringLiteral("00"));
    fit(FrameLedgerModel::Received, QStringLiteral("2020-09-12T14:23:05.123Z"));
    fit(FrameLedgerModel::Length, QStringLiteral("000000"));
    fit(FrameLedgerModel::Result, QStringLiteral("too-few-items"));
    fit(FrameLedgerModel::Detail, QStringLiteral("no record type \"XX,XX\"; same as n 0000"));
    // The hexadecimal cell's bytes and mark; the Shared column takes the rest.
    fit(FrameLedgerModel::Hex, QString(99, QLatin1Char('0')));
}

int FramesWindow::usableWidth() const {
    // Adds the widths of Number through Result, the vertical scroll bar, the table's frame on both
    // sides and the layout's side margins; Detail, Hex and Shared are left out.
    int width = table_->verticalScrollBar()->sizeHint().width() + 2 * table_->frameWidth();
    for (int column = 0; column <= FrameLedgerModel::Result; ++column) {
        width += table_->columnWidth(column);
    }
    const QMargins margins = layout()->contentsMargins();
    return width + margins.left() + margins.right();
}

QString FramesWindow::selectedRowsTsv() const {
    // selectedRows lists fully selected rows in selection order; sorting them makes the copy
    // follow the table's order. No selection gives an empty string, which copySelectedRows keeps
    // off the clipboard.
    std::vector<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    if (rows.empty()) return {};
    std::sort(rows.begin(), rows.end());
    return latin1(model_->tsv(rows));
}

void FramesWindow::copySelectedRows() {
    const QString text = selectedRowsTsv();
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

void FramesWindow::applyFilter() {
    // Stops a pending search delay, so a combo change does not run the same filter again 200 ms
    // later.
    searchDelay_->stop();
    FrameLedgerModel::Filter filter;
    if (resultFilter_->currentIndex() > 0) {
        filter.result = static_cast<FrameResult>(resultFilter_->currentIndex() - 1);
    }
    if (sourceFilter_->currentIndex() > 0) {
        filter.source = static_cast<std::uint32_t>(sourceFilter_->currentIndex() - 1);
    }
    // The Rejected item's index becomes no valid FrameResult above, so the result is dropped and
    // the rejected flag set instead.
    if (resultFilter_->currentIndex() == static_cast<int>(frameResultCount) + 1) {
        filter.result.reset();
        filter.rejected = true;
    }
    // Converted to Latin-1 bytes, the encoding the window uses for ledger text throughout.
    filter.search = search_->text().toLatin1().toStdString();
    model_->setFilter(std::move(filter));
    // The detail pane is emptied along with the rebuilt rows and fills again on the next
    // current-row change.
    detail_->clear();
    updateCount();
}

void FramesWindow::showDetail() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        detail_->clear();
        return;
    }
    // The view row goes through the model, because filtering and sorting make rows and ledger
    // indices differ.
    const std::size_t index = model_->frameIndex(current.row());
    detail_->setPlainText(
        latin1(frameDetailText(ledger_.frame(index), store_, sameBytesSince(ledger_, index))));
}

void FramesWindow::updateSummary() {
    std::string text = sourceSummaryText(ledger_);
    if (text.empty()) text = "No frames read yet.";
    // Unchanged text is not written again, so the box is not rewritten on every refresh.
    if (text == summaryText_) return;
    summaryText_ = std::move(text);
    summary_->setPlainText(latin1(summaryText_));
}

void FramesWindow::updateSourceFilter() {
    const auto& sources = ledger_.sources();
    // Item 0 is "All sources", so count()-1 sources are listed already. Only those after them are
    // appended, and existing items keep the indices that applyFilter maps to source indices.
    for (std::size_t i = static_cast<std::size_t>(sourceFilter_->count() - 1); i < sources.size();
         ++i) {
        sourceFilter_->addItem(latin1(sources[i].name));
    }
}

// Ctrl+C on the table is handled here and consumed by returning true, so QTableView's own copy of
// the current cell never runs.
bool FramesWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == table_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        copySelectedRows();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void FramesWindow::closeEvent(QCloseEvent* event) {
    // Written under the keys the constructor reads, in the same INI file.
    QSettings settings(settingsPath_, QSettings::IniFormat);
    settings.setValue(geometryKey, saveGeometry());
    settings.setValue(splitterKey, split_->saveState());
    QWidget::closeEvent(event);
}

}  // namespace quernavil
