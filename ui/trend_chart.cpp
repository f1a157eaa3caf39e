#include "trend_chart.h"

#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "conversions.h"
#include "field_catalogue.h"
#include "telemetry_store.h"
#include "window_look.h"

namespace quernavil {

namespace {

// Above this many rows, bars are drawn as impulses: QCPBars costs ten times more.
constexpr int maxRealBars = 1000;

const QColor barFill(70, 130, 200);
const QColor barOutline(20, 50, 110);

QString timeOfDay(double seconds) {
    // Characters 12 to 19 of the date-time text; the date alone at midnight gives none.
    const std::string text = dateTimeText(unixToDateTime(seconds));
    return text.size() > 11 ? QString::fromLatin1(text.substr(11, 8)) : QString();
}

}  // namespace

TrendChart::TrendChart(QWidget* parent) : QCustomPlot(parent), ticker_(new QCPAxisTickerText) {
    setObjectName(QStringLiteral("MSChart1"));
    setToolTip(QStringLiteral("graphical value"));
    setInteractions({});
    setNotAntialiasedElements(QCP::aeAll);
    setNoAntialiasingOnDrag(true);

    line_ = addGraph();
    line_->setSelectable(QCP::stNone);
    line_->setAdaptiveSampling(true);
    bars_ = new QCPBars(xAxis, yAxis);
    bars_->setSelectable(QCP::stNone);
    bars_->setWidth(0.8);
    bars_->setPen(QPen(barOutline, barPenWidth));
    bars_->setBrush(barFill);
    bars_->setAntialiased(false);
    bars_->setVisible(false);
    bars_->removeFromLegend();
    line_->setVisible(false);
    line_->removeFromLegend();

    const QFont font = sansFont(8.25);
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setTickLabelFont(font);
        axis->setLabelFont(font);
    }
    legend->setFont(font);
    ticker_->setSubTickCount(0);
    xAxis->setTicker(ticker_);
    xAxis->setTickLabelRotation(-90);
    xAxis->grid()->setVisible(false);
    legend->setVisible(false);
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);

    paintTimer_ = new QTimer(this);
    paintTimer_->setSingleShot(true);
    connect(paintTimer_, &QTimer::timeout, this, [this] {
        if (paintDue_) replot(QCustomPlot::rpQueuedReplot);
    });
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        sincePaint_.restart();
        paintDue_ = false;
        paintTimer_->stop();
    });
}

int TrendChart::manualTickSpacing(int rows) {
    // R / 50 with a half going to the even neighbour.
    return static_cast<int>(std::nearbyint(rows / 50.0));
}

int TrendChart::automaticTickSpacing(int rows) {
    return rows <= 50 ? 1 : (rows + 49) / 50;
}

void TrendChart::draw(const ChartDrawing& drawing, const TelemetryStore& store, bool paced) {
    const int rows = drawing.rows;
    const bool realBars = drawing.bars && rows <= maxRealBars;
    // Impulses and lines take the new rows only; real bars are few and redrawn.
    const bool adding = !realBars && drawn_ && drawnStore_ == &store &&
                        drawn_->field == drawing.field && drawn_->bars == drawing.bars &&
                        drawn_->rows <= rows && rowCount() == drawn_->rows &&
                        !(drawing.bars && drawn_->rows <= maxRealBars);
    readRows(drawing, store, adding ? drawn_->rows + 1 : 1);
    drawn_ = drawing;
    drawnStore_ = &store;

    automaticSpacing_ = rows <= 100;
    tickSpacing_ = automaticSpacing_ ? automaticTickSpacing(rows) : manualTickSpacing(rows);
    QMap<double, QString> labels;
    for (int i = 1; i <= rows; i += tickSpacing_) labels.insert(i, rowLabel(i));
    ticker_->setTicks(labels);

    type_ = drawing.bars ? Type::Bars : Type::Line;
    QCPAbstractPlottable* shown = realBars ? static_cast<QCPAbstractPlottable*>(bars_) : line_;
    QCPAbstractPlottable* hidden = realBars ? static_cast<QCPAbstractPlottable*>(line_) : bars_;
    hidden->setVisible(false);
    hidden->removeFromLegend();
    if (!realBars) {
        if (drawing.bars) {
            line_->setLineStyle(QCPGraph::lsImpulse);
            line_->setPen(QPen(barFill, barPenWidth));
        } else {
            line_->setLineStyle(QCPGraph::lsLine);
            line_->setPen(QPen(barOutline, linePenWidth));
        }
    }
    shown->setName(drawing.legend);
    shown->setVisible(true);
    shown->addToLegend();
    legend->setVisible(true);

    xAxis->setRange(0.5, rows + 0.5);
    // Real bars always report a range: their base line at zero.
    QCPRange valueRange = valueFound_ ? valueRange_ : QCPRange(0, 0);
    if (drawing.bars) valueRange.expand(0.0);  // bars stand on zero
    if (valueFound_ || realBars) {
        if (valueRange.size() == 0) valueRange.expand(valueRange.lower + 1);
        const double margin = valueRange.size() * 0.05;
        yAxis->setRange(valueRange.lower - margin, valueRange.upper + margin);
    }
    requestPaint(paced);
}

void TrendChart::readRows(const ChartDrawing& drawing, const TelemetryStore& store, int from) {
    const FieldDescriptor& field = FieldCatalogue::descriptor(drawing.field);
    const int rows = drawing.rows;
    const bool realBars = drawing.bars && rows <= maxRealBars;
    if (from == 1) valueFound_ = false;
    values_.resize(static_cast<std::size_t>(rows));
    times_.resize(static_cast<std::size_t>(rows));
    for (int i = from; i <= rows; ++i) {
        const TelemetryRow* row = store.rowAt(field.recordType, i);
        const double value = row ? row->values[field.column] : 0.0;
        values_[i - 1] = value;
        times_[i - 1] = row ? row->values[0] : 0.0;
        // The value range as the series reports it: NaN takes no part.
        if (std::isnan(value)) continue;
        if (!valueFound_) {
            valueRange_ = QCPRange(value, value);
            valueFound_ = true;
        } else {
            valueRange_.lower = std::min(valueRange_.lower, value);
            valueRange_.upper = std::max(valueRange_.upper, value);
        }
    }
    if (realBars) {
        QVector<QCPBarsData> data(rows);
        for (int i = 0; i < rows; ++i) data[i] = QCPBarsData(i + 1, values_[i]);
        bars_->data()->set(data, true);
        line_->data()->clear();
        return;
    }
    QVector<QCPGraphData> data(rows - from + 1);
    for (int i = from; i <= rows; ++i) data[i - from] = QCPGraphData(i, values_[i - 1]);
    if (from == 1) {
        line_->data()->set(data, true);
    } else {
        line_->data()->add(data, true);  // keys after the last: appended in place
    }
    bars_->data()->clear();
}

void TrendChart::requestPaint(bool paced) {
    if (!paced || !sincePaint_.isValid() || sincePaint_.elapsed() >= minPaintInterval) {
        replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    paintDue_ = true;
    if (!paintTimer_->isActive()) {
        paintTimer_->start(static_cast<int>(minPaintInterval - sincePaint_.elapsed()));
    }
}

void TrendChart::paintEvent(QPaintEvent* event) {
    // Painted for another reason (a snapshot, an expose) while a paced paint
    // waits: the new data goes in first.
    if (paintDue_) replot(QCustomPlot::rpQueuedRefresh);
    QCustomPlot::paintEvent(event);
}

QString TrendChart::legendText() const {
    if (type_ == Type::None) return {};
    return bars_->visible() ? bars_->name() : line_->name();
}

double TrendChart::penWidth() const {
    if (type_ == Type::None) return 0;
    return bars_->visible() ? bars_->pen().widthF() : line_->pen().widthF();
}

QMap<double, QString> TrendChart::axisLabels() const {
    return ticker_->ticks();
}

QString TrendChart::rowLabel(int row) const {
    if (row < 1 || row > rowCount()) return {};
    return timeOfDay(times_[row - 1]);
}

QString TrendChart::toolTipForRow(int row) const {
    if (row < 1 || row > rowCount()) return {};
    const std::string when = dateTimeText(unixToDateTime(times_[row - 1]));
    return QStringLiteral("Row %1\n%2\n%3")
        .arg(row)
        .arg(QString::fromLatin1(when))
        .arg(QString::fromStdString(valueText(values_[row - 1])));
}

int TrendChart::rowAt(const QPoint& position) const {
    if (rowCount() == 0 || !axisRect()->rect().contains(position)) return 0;
    const double key = xAxis->pixelToCoord(position.x());
    const int row = static_cast<int>(std::lround(key));
    return row >= 1 && row <= rowCount() && std::abs(key - row) <= 0.5 ? row : 0;
}

bool TrendChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const int row = rowAt(help->pos())) {
            QToolTip::showText(help->globalPos(), toolTipForRow(row), this);
            return true;
        }
    }
    return QCustomPlot::event(event);
}

}  // namespace quernavil
