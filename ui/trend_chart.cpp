/*
 * Draws one field of the store as a trend over its rows. draw() reads the rows into values_ and
 * times_, reading only the new ones when the same field and store have grown. It then picks a
 * power-of-ten scale for the value axis and fills either real bars or a graph. Every
 * tickSpacing_-th row is labelled with its time of day, and a paint is requested. Above 1000 rows
 * the graph draws impulses, and TrendGraph gives them a bar icon in the legend. A paced paint
 * waits on a single-shot timer until minPaintInterval has passed since the last replot, and
 * paintEvent flushes one that is still waiting.
 */
#include "trend_chart.h"

#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <limits>

#include "conversions.h"
#include "field_catalogue.h"
#include "telemetry_store.h"
#include "window_look.h"

namespace quernavil {

namespace {

// Above this many rows, bars are drawn as impulses: QCPBars costs ten times more.
constexpr int maxRealBars = 1000;

// Axis ranges of QCustomPlot hold magnitudes from about 1e-280 to 1e250; values
// outside these are drawn divided by a power of ten.
constexpr double largestPlainMagnitude = 1e200;
constexpr double smallestPlainMagnitude = 1e-200;

// substr clamps at the end, so a text of 12 to 18 characters gives what is left after index 11,
// and one of 11 or fewer gives an empty label.
QString timeOfDay(double seconds) {
    // Characters 12 to 19 of the date-time text; the date alone at midnight gives none.
    const std::string text = dateTimeText(unixToDateTime(seconds));
    return text.size() > 11 ? QString::fromLatin1(text.substr(11, 8)) : QString();
}

// A graph whose legend icon shows a bar while it draws bars as impulses.
class TrendGraph : public QCPGraph {
  public:
    using QCPGraph::QCPGraph;

  protected:
    // Only impulses get the drawn bar, and any other line style keeps QCPGraph's icon. The bar is
    // two thirds of the icon rectangle and centred in it: a 30x18 icon gives a bar of about
    // 20.1x12.1.
    void drawLegendIcon(QCPPainter* painter, const QRectF& rect) const override {
        if (lineStyle() != lsImpulse) {
            QCPGraph::drawLegendIcon(painter, rect);
            return;
        }
        // As QCPBars draws its own icon.
        applyDefaultAntialiasingHint(painter);
        painter->setBrush(barFill);
        painter->setPen(QPen(barOutline, TrendChart::barPenWidth));
        QRectF bar(0, 0, rect.width() * 0.67, rect.height() * 0.67);
        bar.moveCenter(rect.center());
        painter->drawRect(bar);
    }
};

// The power of ten that brings the finite values lo..hi into the range an axis can hold.
double valueScale(double lo, double hi) {
    // The caller passes finite values only. For example, lo -3e250 and hi 5 give largest 3e250,
    // which lies outside the plain band, so the scale is 1e250 and the axis spans -3 to 5e-250.
    // All zeros, or a largest magnitude strictly between 1e-200 and 1e200, keep the scale at 1.
    const double largest = std::max(std::abs(lo), std::abs(hi));
    if (largest == 0 || (largest < largestPlainMagnitude && largest > smallestPlainMagnitude)) {
        return 1;
    }
    return std::pow(10.0, std::floor(std::log10(largest)));
}

}  // namespace

// Tick labels of values drawn divided by `scale`.
class ScaledTicker : public QCPAxisTicker {
  public:
    // draw() sets this before each fill; at 1 the labels are the axis values unchanged.
    double scale = 1;

  protected:
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                         int precision) override {
        // The tick is multiplied back by the scale, so the label reads the stored value while
        // spacing and format still come from the base ticker.
        return QCPAxisTicker::getTickLabel(tick * scale, locale, formatChar, precision);
    }
};

// Both series exist from the start but stay hidden and out of the legend until the first draw()
// shows one of them.
TrendChart::TrendChart(QWidget* parent)
    : QCustomPlot(parent), ticker_(new QCPAxisTickerText), valueTicker_(new ScaledTicker) {
    setObjectName(QStringLiteral("MSChart1"));
    setToolTip(QStringLiteral("graphical value"));
    setInteractions({});
    setNotAntialiasedElements(QCP::aeAll);
    setNoAntialiasingOnDrag(true);

    // Adaptive sampling keeps a line of many thousands of rows cheap to draw.
    line_ = new TrendGraph(xAxis, yAxis);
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
    // Time labels stand vertically under each row, so that up to 50 of them fit side by side.
    xAxis->setTickLabelRotation(-90);
    xAxis->grid()->setVisible(false);
    yAxis->setTicker(valueTicker_);
    setBackground(panelGrey);
    axisRect()->setBackground(Qt::white);
    placeLegendAbovePlot();

    paintTimer_ = new QTimer(this);
    paintTimer_->setSingleShot(true);
    // The timer replots only if a paced paint is still pending. afterReplot clears that flag and
    // stops the timer, so any replot, paced or not, serves a waiting paint and starts the interval
    // anew.
    connect(paintTimer_, &QTimer::timeout, this, [this] {
        if (paintDue_) replot(QCustomPlot::rpQueuedReplot);
    });
    connect(this, &QCustomPlot::afterReplot, this, [this] {
        sincePaint_.restart();
        paintDue_ = false;
        paintTimer_->stop();
    });
}

TrendChart::~TrendChart() = default;

void TrendChart::placeLegendAbovePlot() {
    // A row of its own above the plot, at the right, level with the frame's
    // caption: the legend never covers a data point.
    auto* row = new QCPLayoutGrid;
    // Row 0 of the layout gets a nested grid. The tiny stretch factors keep the row at the
    // legend's height, and the empty element in column 0 pushes the legend to the right.
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, row);
    plotLayout()->setRowStretchFactor(0, 0.001);
    plotLayout()->setRowSpacing(0);
    row->addElement(0, 0, new QCPLayoutElement(this));
    row->addElement(0, 1, legend);
    row->setColumnStretchFactor(1, 0.001);
    row->setMargins(QMargins(0, 0, 0, 0));
    legend->setFillOrder(QCPLegend::foColumnsFirst);
    legend->setBrush(panelGrey);
    legend->setBorderPen(Qt::NoPen);
    legend->setMargins(QMargins(4, 1, 2, 1));
    // Hidden until draw() shows a series in it.
    legend->setVisible(false);
}

void TrendChart::reserveCorner(const QRect& corner) {
    // Rotated row labels stand half a text line either side of their tick.
    const int halfLabel = (QFontMetrics(xAxis->tickLabelFont()).height() + 1) / 2;
    // The right margin spans from the corner's left edge to the widget's right edge, plus half a
    // label and 2 pixels. For example, a 600-pixel-wide chart with the corner at x 520 and
    // 13-pixel text lines gives 80 + 7 + 2 = 89.
    axisRect()->setMinimumMargins(QMargins(0, 0, width() - corner.left() + halfLabel + 2, 0));
}

QRect TrendChart::legendRect() const {
    return legend->visible() ? legend->outerRect() : QRect();
}

QRect TrendChart::plotArea() const {
    return axisRect()->rect();
}

int TrendChart::valuePixel(double value) const {
    // The value is divided by the current scale first, because the axis holds scaled values.
    return static_cast<int>(std::lround(yAxis->coordToPixel(value / valueTicker_->scale)));
}

QCPRange TrendChart::valueRange() const {
    // Multiplied back by the scale, so the range reads in stored units.
    return QCPRange(yAxis->range().lower * valueTicker_->scale,
                    yAxis->range().upper * valueTicker_->scale);
}

int TrendChart::manualTickSpacing(int rows) {
    // R / 50 with a half going to the even neighbour.
    return static_cast<int>(std::nearbyint(rows / 50.0));
}

int TrendChart::automaticTickSpacing(int rows) {
    // For rows above 50 this is the ceiling of rows / 50: 51 rows give 2 and 100 give 2, so there
    // are never more than 50 labels.
    return rows <= 50 ? 1 : (rows + 49) / 50;
}

void TrendChart::draw(const ChartDrawing& drawing, const TelemetryStore& store, bool paced) {
    const int rows = drawing.rows;
    // More rows than maxRealBars fall back to impulses on line_.
    const bool realBars = drawing.bars && rows <= maxRealBars;
    // Impulses and lines take the new rows only; real bars are few and redrawn.
    const bool adding = !realBars && drawn_ && drawnStore_ == &store &&
                        drawn_->field == drawing.field && drawn_->bars == drawing.bars &&
                        drawn_->rows <= rows && rowCount() == drawn_->rows &&
                        !(drawing.bars && drawn_->rows <= maxRealBars);
    // Only new rows are read when the same store and field, in the same style, now have at least
    // as many rows as were drawn and the graph still holds that count. With 300 rows drawn and 350
    // now, rows 301..350 are read. An earlier drawing of real bars forces a full read, because the
    // graph then holds no data.
    int from = adding ? drawn_->rows + 1 : 1;
    readRows(drawing, store, from);
    // Recorded after the read, so the next draw() compares against this drawing.
    drawn_ = drawing;
    drawnStore_ = &store;

    // The value range of the finite values; NaN and infinities are not drawn.
    double lo = finiteLow_;
    double hi = finiteHigh_;
    // When adding, the range covers old and new rows. With bars, values 3..8 give the range 0..8.
    if (drawing.bars) {  // bars stand on zero
        lo = std::min(lo, 0.0);
        hi = std::max(hi, 0.0);
    }
    // With no finite value, lo stays +inf and hi stays -inf, and the value axis keeps its old
    // range.
    const bool anyFinite = lo <= hi;
    const double scale = anyFinite ? valueScale(lo, hi) : 1.0;
    valueTicker_->scale = scale;
    // Earlier rows would still be divided by the old scale, so the whole series is refilled;
    // readRows has already read only the new rows.
    if (scale != seriesScale_) from = 1;  // every value is divided anew
    fillSeries(realBars, from, scale);

    // 100 rows give spacing 2 by the automatic rule, and 300 rows give 6 by the manual one.
    automaticSpacing_ = rows <= 100;
    tickSpacing_ = automaticSpacing_ ? automaticTickSpacing(rows) : manualTickSpacing(rows);
    QMap<double, QString> labels;
    // 300 rows at spacing 6 label rows 1, 7, ..., 295, which is 50 labels.
    for (int i = 1; i <= rows; i += tickSpacing_) labels.insert(i, rowLabel(i));
    ticker_->setTicks(labels);

    type_ = drawing.bars ? Type::Bars : Type::Line;
    QCPAbstractPlottable* shown = realBars ? static_cast<QCPAbstractPlottable*>(bars_) : line_;
    QCPAbstractPlottable* hidden = realBars ? static_cast<QCPAbstractPlottable*>(line_) : bars_;
    hidden->setVisible(false);
    hidden->removeFromLegend();
    // Impulses are drawn in the bar fill colour, so they read as bars; a line uses the outline
    // colour at linePenWidth.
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

    // Row n sits at key n, with half a row on either side.
    xAxis->setRange(0.5, rows + 0.5);
    if (anyFinite) {
        QCPRange range(lo / scale, hi / scale);
        // A flat range is widened to include lower + 1: all values 4 give 4..5, and with 5 %
        // margins the axis spans 3.95..5.05.
        if (range.size() == 0) range.expand(range.lower + 1);
        const double margin = range.size() * 0.05;
        yAxis->setRange(range.lower - margin, range.upper + margin);
    }
    requestPaint(paced);
}

void TrendChart::readRows(const ChartDrawing& drawing, const TelemetryStore& store, int from) {
    const FieldDescriptor& field = FieldCatalogue::descriptor(drawing.field);
    const int rows = drawing.rows;
    // The range is reset only for a full read, so an added read widens the range left by earlier
    // rows.
    if (from == 1) {
        finiteLow_ = std::numeric_limits<double>::infinity();
        finiteHigh_ = -finiteLow_;
    }
    // resize keeps the entries for rows before `from`.
    values_.resize(static_cast<std::size_t>(rows));
    times_.resize(static_cast<std::size_t>(rows));
    for (int i = from; i <= rows; ++i) {
        const TelemetryRow* row = store.rowAt(field.recordType, i);
        // A row the store lacks reads as value 0 at time 0. NaN and infinities stay in values_ but
        // are kept out of the finite range.
        const double value = row ? row->values[field.column] : 0.0;
        values_[i - 1] = value;
        times_[i - 1] = row ? row->values[0] : 0.0;
        if (std::isfinite(value)) {
            finiteLow_ = std::min(finiteLow_, value);
            finiteHigh_ = std::max(finiteHigh_, value);
        }
    }
}

void TrendChart::fillSeries(bool realBars, int from, double scale) {
    seriesScale_ = scale;
    const int rows = rowCount();
    // A non-finite value becomes NaN in the graph and is not drawn; real bars skip such values
    // altogether.
    const auto plotted = [this, scale](int i) {
        const double value = values_[i];
        return std::isfinite(value) ? value / scale : std::numeric_limits<double>::quiet_NaN();
    };
    if (realBars) {
        QVector<QCPBarsData> data;
        data.reserve(rows);
        for (int i = 0; i < rows; ++i) {
            if (std::isfinite(values_[i])) data.append(QCPBarsData(i + 1, plotted(i)));
        }
        // The true flag tells the container that the keys are already sorted.
        bars_->data()->set(data, true);
        line_->data()->clear();
        return;
    }
    // Key i is the 1-based row, and plotted(i - 1) gives its value.
    QVector<QCPGraphData> data(rows - from + 1);
    for (int i = from; i <= rows; ++i) data[i - from] = QCPGraphData(i, plotted(i - 1));
    if (from == 1) {
        line_->data()->set(data, true);
    } else {
        line_->data()->add(data, true);  // keys after the last: appended in place
    }
    // The other series is emptied, so only the shown one holds data.
    bars_->data()->clear();
}

void TrendChart::requestPaint(bool paced) {
    // Paints at once unless the paint is paced and less than minPaintInterval has passed since the
    // last replot. Otherwise it marks the paint due and waits for the remainder: 20 ms after a
    // paint, it waits 30 ms.
    if (!paced || !sincePaint_.isValid() || sincePaint_.elapsed() >= minPaintInterval) {
        replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    paintDue_ = true;
    // A timer that is already running is left alone, so every drawing within one wait shares a
    // single paint.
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
    // Empty until the first draw(); after that, the name of the visible series.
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
    // The label comes from times_, which holds column 0 of each row.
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
    // The key is rounded to the nearest row: 3.4 gives row 3. Keys outside rows 1..rowCount give
    // 0.
    const int row = static_cast<int>(std::lround(key));
    return row >= 1 && row <= rowCount() && std::abs(key - row) <= 0.5 ? row : 0;
}

bool TrendChart::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Over a row the tooltip shows that row; anywhere else the event goes on to QCustomPlot.
        if (const int row = rowAt(help->pos())) {
            QToolTip::showText(help->globalPos(), toolTipForRow(row), this);
            return true;
        }
    }
    return QCustomPlot::event(event);
}

}  // namespace quernavil
