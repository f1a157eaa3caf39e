#include "frames_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "frame_detail.h"
#include "window_look.h"

namespace quernavil {

namespace {

// Redraws follow the ledger at most this often, however fast frames come.
constexpr int followMilliseconds = 250;
// The search runs once typing pauses, not at every key.
constexpr int searchDelayMilliseconds = 200;

const QString geometryKey = QStringLiteral("frames/geometry");
const QString splitterKey = QStringLiteral("frames/splitter");

QString latin1(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

void appendCount(std::string& line, std::uint64_t count, std::string_view what) {
    if (count == 0) return;
    line += ", ";
    line += std::to_string(count);
    line += " ";
    line += what;
}

}  // namespace

std::string sourceSummaryText(const FrameLedger& ledger) {
    std::string text;
    for (const SourceSummary& source : ledger.sources()) {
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
        if (!rejected.empty()) text += "; rejected: " + rejected.substr(2);
        text += "; " + std::to_string(count(FrameResult::Duplicate)) + " duplicates";
    }
    return text;
}

FramesWindow::FramesWindow(const FrameLedger& ledger, const TelemetryStore& store,
                           const QString& settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window), ledger_(ledger), store_(store), settingsPath_(settingsPath) {
    setObjectName(QStringLiteral("FramesWindow"));
    setWindowTitle(QStringLiteral("Frames"));
    const QFont fixed = fixedFont();

    summary_ = new QPlainTextEdit(this);
    summary_->setObjectName(QStringLiteral("SourceSummary"));
    summary_->setReadOnly(true);
    summary_->setLineWrapMode(QPlainTextEdit::NoWrap);
    summary_->setMaximumHeight(summary_->fontMetrics().lineSpacing() * 4 + 12);

    auto* filters = new QWidget(this);
    buildFilters(filters);

    model_ = new FrameLedgerModel(ledger_, this);
    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("FrameTable"));
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->verticalHeader()->hide();
    // Fixed row heights and no fitting to contents keep a million rows smooth.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setColumnWidth(FrameLedgerModel::Source, 180);
    table_->setColumnWidth(FrameLedgerModel::Received, 190);
    table_->setColumnWidth(FrameLedgerModel::Result, 110);
    table_->setColumnWidth(FrameLedgerModel::Detail, 110);
    table_->setFont(fixed);
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &FramesWindow::showDetail);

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
    follow_->setInterval(followMilliseconds);
    connect(follow_, &QTimer::timeout, this, &FramesWindow::refresh);
    follow_->start();

    resize(sizeOnScreen({1000, 700}));
    const QSettings settings(settingsPath_, QSettings::IniFormat);
    restoreGeometryOnScreen(this, settings.value(geometryKey).toByteArray());
    split_->restoreState(settings.value(splitterKey).toByteArray());
    updateSourceFilter();
    updateSummary();
}

void FramesWindow::buildFilters(QWidget* row) {
    resultFilter_ = new QComboBox(row);
    resultFilter_->setObjectName(QStringLiteral("ResultFilter"));
    resultFilter_->addItem(QStringLiteral("All results"));
    for (std::size_t i = 0; i < frameResultCount; ++i) {
        resultFilter_->addItem(latin1(resultWord(static_cast<FrameResult>(i))));
    }
    sourceFilter_ = new QComboBox(row);
    sourceFilter_->setObjectName(QStringLiteral("SourceFilter"));
    sourceFilter_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sourceFilter_->addItem(QStringLiteral("All sources"));
    search_ = new QLineEdit(row);
    search_->setObjectName(QStringLiteral("FrameSearch"));
    search_->setPlaceholderText(QStringLiteral("Search text or hex bytes (C0 DB ...)"));
    search_->setClearButtonEnabled(true);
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

    connect(resultFilter_, &QComboBox::currentIndexChanged, this, &FramesWindow::applyFilter);
    connect(sourceFilter_, &QComboBox::currentIndexChanged, this, &FramesWindow::applyFilter);
    connect(search_, &QLineEdit::textChanged, searchDelay_, qOverload<>(&QTimer::start));
    connect(searchDelay_, &QTimer::timeout, this, &FramesWindow::applyFilter);
}

void FramesWindow::refresh() {
    model_->refresh();
    updateSourceFilter();
    updateSummary();
}

void FramesWindow::applyFilter() {
    searchDelay_->stop();
    FrameLedgerModel::Filter filter;
    if (resultFilter_->currentIndex() > 0) {
        filter.result = static_cast<FrameResult>(resultFilter_->currentIndex() - 1);
    }
    if (sourceFilter_->currentIndex() > 0) {
        filter.source = static_cast<std::uint32_t>(sourceFilter_->currentIndex() - 1);
    }
    filter.search = search_->text().toLatin1().toStdString();
    model_->setFilter(std::move(filter));
    detail_->clear();
}

void FramesWindow::showDetail() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        detail_->clear();
        return;
    }
    const LedgerFrame frame = ledger_.frame(model_->frameIndex(current.row()));
    detail_->setPlainText(latin1(frameDetailText(frame, store_)));
}

void FramesWindow::updateSummary() {
    std::string text = sourceSummaryText(ledger_);
    if (text.empty()) text = "No frames read yet.";
    if (text == summaryText_) return;
    summaryText_ = std::move(text);
    summary_->setPlainText(latin1(summaryText_));
}

void FramesWindow::updateSourceFilter() {
    const auto& sources = ledger_.sources();
    for (std::size_t i = static_cast<std::size_t>(sourceFilter_->count() - 1); i < sources.size();
         ++i) {
        sourceFilter_->addItem(latin1(sources[i].name));
    }
}

void FramesWindow::closeEvent(QCloseEvent* event) {
    QSettings settings(settingsPath_, QSettings::IniFormat);
    settings.setValue(geometryKey, saveGeometry());
    settings.setValue(splitterKey, split_->saveState());
    QWidget::closeEvent(event);
}

}  // namespace quernavil
