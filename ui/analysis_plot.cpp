#include "analysis_plot.h"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>

#include "csv_export.h"
#include "field_catalogue.h"
#include "window_look.h"

namespace quernavil {

namespace {

constexpr double secondsPerDay = 86400;
constexpr double smallestSpan = 1;  // seconds; zooming stops there
constexpr double zoomPerWheelStep = 0.8;

constexpr double keyZoom = 0.8;
constexpr double keyPan = 0.1;  // of the shown span per arrow key

// Tableau 10, a qualitative palette: ten colours told apart at a glance, given
// to the checked fields in their order; beyond ten, the colours come again with
// a dashed line.
const QColor seriesColours[] = {{31, 119, 180},  {255, 127, 14}, {44, 160, 44},   {214, 39, 40},
                                {148, 103, 189}, {140, 86, 75},  {227, 119, 194}, {127, 127, 127},
                                {188, 189, 34},  {23, 190, 207}};
const QColor redBand(220, 40, 40, 45);
const QColor yellowBand(240, 200, 0, 60);

QString unitLabel(const QString& unit) {
    return unit.isEmpty() ? QStringLiteral("(no unit)") : unit;
}

const QColor redMark(210, 0, 0);
const QColor yellowMark(235, 175, 0);
constexpr int markHeight = 6;      // pixels, along the panel's time axis
constexpr int leastMarkWidth = 3;  // a single sample's mark is seen at any zoom
// A column with at most this many samples is drawn as its samples.
constexpr std::uint64_t fewSamples = 2;

// The painter draws the envelopes of each panel as one image of spans
// (EnvelopeImage), not one rectangle a column: it paints pixels (a buffer or a
// picture) without scaling. A vector painter (PDF) or a scaled one (a picture
// at twice the size) is given the rectangles.
bool envelopesAsImage(const QCPPainter* painter) {
    return !painter->modes().testFlag(QCPPainter::pmVectorized) &&
           painter->worldTransform().type() <= QTransform::TxTranslate;
}

// A linear axis's coordToPixel, inline and in the same arithmetic (the same
// pixels): a call a value cost a tenth of a step with 47 fields.
struct LinearPixels {
    double lower = 0, size = 1, length = 0, start = 0;
    bool down = false;  // a vertical axis counts pixels down from its bottom

    static std::optional<LinearPixels> of(const QCPAxis* axis) {
        if (axis->scaleType() != QCPAxis::stLinear || axis->rangeReversed()) return std::nullopt;
        const QCPAxisRect* rect = axis->axisRect();
        const bool horizontal = axis->orientation() == Qt::Horizontal;
        return LinearPixels{axis->range().lower, axis->range().size(),
                            static_cast<double>(horizontal ? rect->width() : rect->height()),
                            static_cast<double>(horizontal ? rect->left() : rect->bottom()),
                            !horizontal};
    }
    double operator()(double value) const {
        const double along = (value - lower) / size * length;
        return down ? start - along : along + start;
    }
};

// std::round, std::floor and std::ceil of a pixel coordinate as an int, without
// a library call: far beyond any device, a coordinate is held at a billion.
constexpr double farPixel = 1e9;
long long truncatedPixel(double x) {
    return static_cast<long long>(std::clamp(x, -farPixel, farPixel));
}
int roundedPixel(double x) {
    const long long t = truncatedPixel(x);
    const double rest = std::clamp(x, -farPixel, farPixel) - static_cast<double>(t);
    return static_cast<int>(t + (rest >= 0.5 ? 1 : 0) - (rest <= -0.5 ? 1 : 0));
}
int floorPixel(double x) {
    const long long t = truncatedPixel(x);
    return static_cast<int>(t - (std::clamp(x, -farPixel, farPixel) < static_cast<double>(t)));
}
int ceilPixel(double x) {
    const long long t = truncatedPixel(x);
    return static_cast<int>(t + (std::clamp(x, -farPixel, farPixel) > static_cast<double>(t)));
}

// A column's rectangle in whole logical pixels: [x0, x1) by [y0, y1).
struct ColumnSpan {
    int x0, x1, y0, y1;
};

// The upper edge of a field's envelope, filled down to its channel graph (the
// minima) as one rectangle per pixel column, from the column's maximum to its
// minimum. A polygon through the column centres costs the rasterizer a crossing
// per column on every scanline once the envelope is ragged, as a year of
// records is (47 fields: ~200 ms a paint); a rectangle is one span a scanline.
class EnvelopeGraph : public QCPGraph {
  public:
    using QCPGraph::QCPGraph;
    void setColumnWidth(double seconds) { columnWidth_ = seconds; }

    // Each column's rectangle in pixels, whole pixels, at least one pixel
    // each way; false when the graph is no envelope (no minima to fill to).
    template <typename Take>
    bool forEachColumn(Take take) const {
        const QCPAxis* key = keyAxis();
        const QCPAxis* value = valueAxis();
        const std::optional<LinearPixels> x = LinearPixels::of(key);
        const std::optional<LinearPixels> y = LinearPixels::of(value);
        if (x && y) return forEachSpan(*x, *y, take);
        return forEachSpan([key](double t) { return key->coordToPixel(t); },
                           [value](double v) { return value->coordToPixel(v); }, take);
    }

  protected:
    template <typename X, typename Y, typename Take>
    bool forEachSpan(X x, Y y, Take take) const {
        const QCPGraph* low = channelFillGraph();
        // The containers held once: data() hands out a shared pointer, counted
        // atomically at each call.
        const QSharedPointer<QCPGraphDataContainer> highData = data();
        const QSharedPointer<QCPGraphDataContainer> lowData = low ? low->data() : nullptr;
        if (!low || !(columnWidth_ > 0) || lowData->size() != highData->size()) return false;
        const QCPRange shown = keyAxis()->range();
        const double half = columnWidth_ / 2;
        auto lowPoint = lowData->constBegin();
        for (auto highPoint = highData->constBegin(), end = highData->constEnd(); highPoint != end;
             ++highPoint, ++lowPoint) {
            if (std::isnan(highPoint->value) || std::isnan(lowPoint->value)) continue;
            if (highPoint->key + half < shown.lower || highPoint->key - half > shown.upper)
                continue;
            const int a = roundedPixel(x(highPoint->key - half));
            const int b = roundedPixel(x(highPoint->key + half));
            const double top = y(highPoint->value);
            const double bottom = y(lowPoint->value);
            const int y0 = floorPixel(std::min(top, bottom));
            // A column of one value is still a pixel tall.
            take(ColumnSpan{std::min(a, b), std::max({a, b, std::min(a, b) + 1}), y0,
                            std::max(ceilPixel(std::max(top, bottom)), y0 + 1)});
        }
        return true;
    }

  protected:
    // Without a pen and with the panel's image holding its fill, the graph has
    // nothing to draw: its lines are not made (94 graphs of 47 fields a step).
    void draw(QCPPainter* painter) override {
        if (envelopesAsImage(painter) && channelFillGraph() && pen().style() == Qt::NoPen) return;
        QCPGraph::draw(painter);
    }
    void drawFill(QCPPainter* painter, QVector<QPointF>* lines) const override {
        if (painter->brush().style() == Qt::NoBrush || painter->brush().color().alpha() == 0)
            return;
        if (envelopesAsImage(painter) && channelFillGraph()) return;  // the panel's image has it
        QVector<QRectF> rects;
        rects.reserve(data()->size());
        if (!forEachColumn([&](const ColumnSpan& c) {
                rects.push_back(QRectF(QPointF(c.x0, c.y0), QPointF(c.x1, c.y1)));
            })) {
            QCPGraph::drawFill(painter, lines);
            return;
        }
        const bool antialiased = painter->testRenderHint(QPainter::Antialiasing);
        painter->setAntialiasing(false);
        painter->drawRects(rects);
        painter->setAntialiasing(antialiased);
    }

  private:
    double columnWidth_ = 0;
};

// The minima of a field's envelope: the edge its EnvelopeGraph fills down to,
// with neither a pen nor a fill of its own, so it draws nothing.
class EnvelopeEdge : public QCPGraph {
  public:
    using QCPGraph::QCPGraph;

  protected:
    void draw(QCPPainter*) override {}
};

// A legend entry that keeps its size: the entry's text is measured once per
// name, font and icon, not at every layout of a step (47 entries).
class LegendEntry : public QCPPlottableLegendItem {
  public:
    using QCPPlottableLegendItem::QCPPlottableLegendItem;
    QSize minimumOuterSizeHint() const override {
        if (!mPlottable) return QSize();
        const Key key{mPlottable->name(), getFont(), parentLegend()->iconSize(),
                      parentLegend()->iconTextPadding(), margins()};
        if (!(key == key_) || !size_.isValid()) {
            size_ = QCPPlottableLegendItem::minimumOuterSizeHint();
            key_ = key;
        }
        return size_;
    }

  private:
    struct Key {
        QString name;
        QFont font;
        QSize icon;
        int padding = 0;
        QMargins margins;
        bool operator==(const Key& o) const {
            return name == o.name && font == o.font && icon == o.icon && padding == o.padding &&
                   margins == o.margins;
        }
    };
    mutable Key key_;
    mutable QSize size_;
};

// A field drawn as its samples: the line through them, and a disc on every
// sample that stands alone (no finite neighbour it is joined to). A line breaks
// at every gap longer than a pass's, so on a sparse archive (records hours
// apart) every sample is alone and a line alone would draw nothing at all.
//
// Discs are stamped: one is drawn into a small image with the graph's pen and
// the painter's modes, and that image is copied onto every sample. A month of
// 47 fields holds ten thousand discs, and an ellipse costs the rasterizer a
// curve flattened anew each time (a fifth of a step); a copy is a few spans.
// A vector painter (PDF) or a scaled one draws real ellipses as before.
class SampleGraph : public QCPGraph {
  public:
    using QCPGraph::QCPGraph;
    void setLoneDots(bool on) { loneDots_ = on; }

  protected:
    void draw(QCPPainter* painter) override {
        QCPGraph::draw(painter);
        if (!loneDots_ || scatterStyle().shape() != QCPScatterStyle::ssNone) return;
        const QCPAxis* key = keyAxis();
        const QCPAxis* value = valueAxis();
        if (!key || !value || data()->isEmpty()) return;
        const QCPRange shown = key->range();
        const auto first = data()->constBegin(), end = data()->constEnd();
        auto it = data()->findBegin(shown.lower);
        const auto stop = data()->findEnd(shown.upper);
        const auto finite = [](double v) { return std::isfinite(v); };
        QVector<QPointF> lone;
        for (; it != stop; ++it) {
            if (!finite(it->value)) continue;
            if (it != first && finite((it - 1)->value)) continue;
            if (it + 1 != end && finite((it + 1)->value)) continue;
            lone.push_back(QPointF(key->coordToPixel(it->key), value->coordToPixel(it->value)));
        }
        if (!lone.isEmpty()) drawDiscs(painter, lone, QCPScatterStyle(QCPScatterStyle::ssDisc, 4));
    }

    void drawScatterPlot(QCPPainter* painter, const QVector<QPointF>& scatters,
                         const QCPScatterStyle& style) const override {
        if (style.shape() != QCPScatterStyle::ssDisc) {
            QCPGraph::drawScatterPlot(painter, scatters, style);
            return;
        }
        applyScattersAntialiasingHint(painter);
        drawDiscs(painter, scatters, style);
    }

  private:
    void drawDiscs(QCPPainter* painter, const QVector<QPointF>& centres,
                   const QCPScatterStyle& style) const {
        const bool stampable = !painter->modes().testFlag(QCPPainter::pmVectorized) &&
                               painter->worldTransform().type() <= QTransform::TxTranslate &&
                               !painter->testRenderHint(QPainter::Antialiasing);
        if (!stampable) {
            style.applyTo(painter, pen());
            for (const QPointF& c : centres) style.drawShape(painter, c.x(), c.y());
            return;
        }
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = static_cast<int>(std::ceil(style.size())) + 4;  // the disc and its pen
        const Stamp key{ratio, style.size(), pen().color().rgba(), pen().style(), painter->modes()};
        if (!(key == stampKey_) || stamp_.isNull()) {
            stamp_ = QImage(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
            stamp_.setDevicePixelRatio(ratio);
            stamp_.fill(Qt::transparent);
            QCPPainter stampPainter(&stamp_);
            stampPainter.setModes(painter->modes());
            stampPainter.setAntialiasing(false);
            style.applyTo(&stampPainter, pen());
            style.drawShape(&stampPainter, side / 2.0, side / 2.0);
            stampPainter.end();
            stampKey_ = key;
        }
        // The stamp's centre on the device pixel nearest each sample's.
        const double half = side / 2.0;
        for (const QPointF& c : centres) {
            painter->drawImage(QPointF(std::round(c.x() * ratio) / ratio - half,
                                       std::round(c.y() * ratio) / ratio - half),
                               stamp_);
        }
    }

    struct Stamp {
        double ratio = 0, size = 0;
        QRgb colour = 0;
        Qt::PenStyle style = Qt::NoPen;
        QCPPainter::PainterModes modes;
        bool operator==(const Stamp& o) const {
            return ratio == o.ratio && size == o.size && colour == o.colour && style == o.style &&
                   modes == o.modes;
        }
    };
    bool loneDots_ = false;
    mutable QImage stamp_;
    mutable Stamp stampKey_;
};

}  // namespace

// The envelopes of one panel's fields, in the order of its graphs, as one
// image: each column's span is written into the image's pixels and the image
// drawn once. The same pixels as a rectangle a column through the painter,
// which cost ~0.25 us a rectangle, a third of a wheel step with 47 fields.
// The image is kept from paint to paint.
class EnvelopeImage : public QCPLayerable {
  public:
    EnvelopeImage(QCustomPlot* plot, QCPAxisRect* rect) : QCPLayerable(plot), rect_(rect) {
        setLayer(QStringLiteral("grid"));
    }

  protected:
    QRect clipRect() const override { return rect_ ? rect_->rect() : QRect(); }
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        painter->setAntialiasing(false);
    }
    void draw(QCPPainter* painter) override {
        if (!rect_ || !envelopesAsImage(painter)) return;
        const QRect area = rect_->rect();
        const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QSize size(static_cast<int>(std::ceil(area.width() * ratio)),
                         static_cast<int>(std::ceil(area.height() * ratio)));
        if (size.isEmpty()) return;
        bool filled = false;
        for (QCPGraph* graph : rect_->graphs()) {
            const auto* envelope = dynamic_cast<const EnvelopeGraph*>(graph);
            if (!envelope || !envelope->realVisibility()) continue;
            const QColor colour = envelope->brush().color();
            if (envelope->brush().style() == Qt::NoBrush || colour.alpha() == 0) continue;
            if (!filled) {
                if (image_.size() != size)
                    image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
                image_.fill(Qt::transparent);
                filled = true;
            }
            const QRgb pixel = qPremultiply(colour.rgba());
            // One detach check for the image, not one a row.
            uchar* const bits = image_.bits();
            const qsizetype stride = image_.bytesPerLine();
            // Whole logical pixels are whole device pixels at a whole ratio.
            const int wholeRatio = ratio == std::floor(ratio) ? static_cast<int>(ratio) : 0;
            const auto device = [&](int logical, int origin, int limit) {
                const long long away = static_cast<long long>(logical) - origin;
                const long long pixels =
                    wholeRatio > 0 ? away * wholeRatio
                                   : std::llround(static_cast<double>(away) * ratio);
                return static_cast<int>(std::clamp<long long>(pixels, 0, limit));
            };
            envelope->forEachColumn([&](const ColumnSpan& c) {
                const int x0 = device(c.x0, area.left(), size.width());
                const int x1 = device(c.x1, area.left(), size.width());
                const int y0 = device(c.y0, area.top(), size.height());
                const int y1 = device(c.y1, area.top(), size.height());
                if (x1 - x0 == 1) {  // a column one device pixel wide, as most are
                    uchar* at = bits + y0 * stride + x0 * static_cast<qsizetype>(sizeof(QRgb));
                    for (int y = y0; y < y1; ++y, at += stride)
                        *reinterpret_cast<QRgb*>(at) = pixel;
                    return;
                }
                for (int y = y0; y < y1; ++y) {
                    auto* line = reinterpret_cast<QRgb*>(bits + y * stride);
                    std::fill(line + x0, line + std::max(x0, x1), pixel);
                }
            });
        }
        if (!filled) return;
        image_.setDevicePixelRatio(ratio);
        painter->drawImage(QPointF(area.topLeft()), image_);
    }

  private:
    QPointer<QCPAxisRect> rect_;
    QImage image_;
};

// Red and yellow marks along the bottom of a panel, over the columns that hold
// a sample beyond a limit; never narrower than a few pixels.
class LimitMarks : public QCPLayerable {
  public:
    LimitMarks(QCustomPlot* plot, QCPAxisRect* rect) : QCPLayerable(plot), rect_(rect) {
        setLayer(QStringLiteral("main"));
    }
    std::vector<TimeMark> marks;

  protected:
    QRect clipRect() const override { return rect_ ? rect_->rect() : QRect(); }
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        painter->setAntialiasing(false);
    }
    void draw(QCPPainter* painter) override {
        if (!rect_) return;
        QCPAxis* time = rect_->axis(QCPAxis::atBottom);
        const int bottom = rect_->bottom();
        painter->setPen(Qt::NoPen);
        // Yellow first, so a red mark beside it stays whole.
        for (const LimitState state : {LimitState::Yellow, LimitState::Red}) {
            painter->setBrush(state == LimitState::Red ? redMark : yellowMark);
            for (const TimeMark& mark : marks) {
                if (mark.state != state) continue;
                double x0 = time->coordToPixel(mark.from), x1 = time->coordToPixel(mark.to);
                if (x1 - x0 < leastMarkWidth) {
                    const double centre = (x0 + x1) / 2;
                    x0 = centre - leastMarkWidth / 2.0;
                    x1 = x0 + leastMarkWidth;
                }
                painter->drawRect(QRectF(x0, bottom - markHeight, x1 - x0, markHeight));
            }
        }
    }

  private:
    QPointer<QCPAxisRect> rect_;
};

AnalysisPlot::AnalysisPlot(const TelemetryStore& store, const StoreTimeline& timeline,
                           QWidget* parent)
    : QCustomPlot(parent), store_(store), timeline_(timeline), ticker_(new QCPAxisTickerDateTime) {
    setObjectName(QStringLiteral("AnalysisPlot"));
    setInteractions({});
    setNotAntialiasedElements(QCP::aeAll);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // Each panel has its own legend; none of them collects every graph.
    setAutoAddPlottableToLegend(false);
    ticker_->setDateTimeSpec(Qt::UTC);
    margins_ = new QCPMarginGroup(this);
    rubberBand_ = new QRubberBand(QRubberBand::Rectangle, this);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Margins are known once laid out; the height needed may then differ.
    connect(this, &QCustomPlot::afterLayout, this, &AnalysisPlot::checkNeededHeight);
    rebuildPanels();
}

QCPGraph* AnalysisPlot::graphOf(int field) const {
    return field >= 0 && field < fieldCount ? graphs_[static_cast<std::size_t>(field)] : nullptr;
}

int AnalysisPlot::bandCount() const {
    return static_cast<int>(bands_.size());
}

int AnalysisPlot::limitLineCount() const {
    return static_cast<int>(limitLines_.size());
}

QColor AnalysisPlot::colourOf(int field) const {
    const auto at = std::find(fields_.begin(), fields_.end(), field);
    if (at == fields_.end()) return QColor(Qt::gray);
    return seriesColours[static_cast<std::size_t>(at - fields_.begin()) % std::size(seriesColours)];
}

void AnalysisPlot::setHighlightedField(int field) {
    if (field == highlighted_) return;
    highlighted_ = field;
    drawBands();
    replot(rpQueuedReplot);
}

bool AnalysisPlot::seriesHidden(int field) const {
    return field >= 0 && field < fieldCount && hidden_[static_cast<std::size_t>(field)];
}

void AnalysisPlot::setSeriesHidden(int field, bool hidden) {
    if (field < 0 || field >= fieldCount || seriesHidden(field) == hidden) return;
    hidden_[static_cast<std::size_t>(field)] = hidden;
    for (QCPGraph* envelope : {lowGraphs_[static_cast<std::size_t>(field)],
                               highGraphs_[static_cast<std::size_t>(field)]}) {
        if (envelope) envelope->setVisible(!hidden);
    }
    if (QCPGraph* graph = graphOf(field)) {
        graph->setVisible(!hidden);
        for (const Panel& panel : panels_) {
            if (QCPPlottableLegendItem* entry = panel.legend->itemWithPlottable(graph))
                entry->setTextColor(hidden ? QColor(160, 160, 160) : QColor(Qt::black));
        }
    }
    rescaleValueAxes();
    drawBands();
    emit seriesVisibilityChanged(field, hidden);
    replot(rpQueuedReplot);
}

QString AnalysisPlot::emptyMessage() const {
    if (fields_.empty()) return QStringLiteral("Check fields on the left to plot them");
    if (archive_) {
        if (!archive_->firstTime) return QStringLiteral("The archive holds no records yet");
        for (const int field : fields_) {
            if (archive_->overview.has(field)) return QString();
        }
        return QStringLiteral("Reading the archive...");
    }
    bool anyRows = false;
    for (std::size_t type = 0; type < recordTypeCount && !anyRows; ++type)
        anyRows = !timeline_.entries(static_cast<RecordType>(type)).empty();
    if (!anyRows)
        return QStringLiteral("No records yet: open files (File > Open) or start the TCP client");
    for (const int field : fields_) {
        if (!timeline_.entries(FieldCatalogue::descriptor(field).recordType).empty())
            return QString();
    }
    return QStringLiteral("No records of the checked fields yet");
}

void AnalysisPlot::setTitle(const QString& title) {
    if (title_) {
        plotLayout()->remove(title_);
        plotLayout()->simplify();
    }
    if (title.isEmpty()) return;
    plotLayout()->insertRow(0);
    title_ = new QCPTextElement(this, title, sansFont(9));
    title_->setTextFlags(Qt::AlignLeft | Qt::TextWordWrap);
    plotLayout()->addElement(0, 0, title_);
    plotLayout()->setRowStretchFactor(0, 0.001);
}

std::optional<double> AnalysisPlot::newestTime() const {
    if (archive_) return fields_.empty() ? std::nullopt : archive_->lastTime;
    std::optional<double> newest;
    for (const int field : fields_) {
        const auto& entries = timeline_.entries(FieldCatalogue::descriptor(field).recordType);
        if (!entries.empty()) newest = std::max(newest.value_or(-INFINITY), entries.back().time);
    }
    return newest;
}

bool AnalysisPlot::userZoomedY(int panel) const {
    return panels_[static_cast<std::size_t>(panel)].userZoomedY;
}

QString AnalysisPlot::timeFormat() const {
    return ticker_->dateTimeFormat();
}

void AnalysisPlot::setFields(const std::vector<int>& fields) {
    fields_ = fields;
    rebuildPanels();
}

void AnalysisPlot::setLimits(const std::array<std::optional<FieldLimits>, fieldCount>& limits) {
    limits_ = limits;
    if (archive_) drawArchive();  // the marks follow the limits
    drawBands();
    replot(rpQueuedReplot);
}

void AnalysisPlot::setGapSeconds(double seconds) {
    gapSeconds_ = seconds;
    refreshData();
}

void AnalysisPlot::rebuildPanels() {
    for (Panel& panel : panels_) {
        delete panel.marks;
        delete panel.envelopes;
    }
    lowGraphs_.fill(nullptr);
    highGraphs_.fill(nullptr);
    for (auto& columns : columns_) columns.clear();
    samples_.fill(false);
    clearGraphs();
    clearItems();
    bands_.clear();
    limitLines_.clear();
    graphs_.fill(nullptr);
    panels_.clear();
    plotLayout()->clear();

    const QFont font = sansFont(8.25);
    for (const int field : fields_) {
        const FieldDescriptor& d = FieldCatalogue::descriptor(field);
        const QString unit = QString::fromLatin1(d.unit.data(), static_cast<int>(d.unit.size()));
        auto panel = std::find_if(panels_.begin(), panels_.end(),
                                  [&](const Panel& p) { return p.unit == unit; });
        if (panel == panels_.end()) {
            Panel added;
            added.unit = unit;
            added.rect = new QCPAxisRect(this, false);
            added.rect->addAxes(QCPAxis::atBottom | QCPAxis::atLeft);
            added.rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins_);
            added.rect->setMinimumSize(minimumPanelWidth, minimumPanelHeight);
            // A legend row above each panel: a legend inside would hide data.
            const int row = 2 * static_cast<int>(panels_.size());
            added.legend = new QCPLegend;
            plotLayout()->addElement(row, 0, added.legend);
            plotLayout()->addElement(row + 1, 0, added.rect);
            plotLayout()->setRowStretchFactor(row, 0.001);
            added.legend->setLayer(QStringLiteral("legend"));
            added.legend->setFont(font);
            added.legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
            added.legend->setBorderPen(Qt::NoPen);
            added.legend->setBrush(Qt::NoBrush);
            added.legend->setMargins(QMargins(0, 0, 0, 0));
            QCPAxis* time = added.rect->axis(QCPAxis::atBottom);
            time->setTicker(ticker_);
            time->setTickLabelFont(font);
            time->setLabelFont(font);
            QCPAxis* value = added.rect->axis(QCPAxis::atLeft);
            value->setLabel(unitLabel(unit));
            value->setTickLabelFont(font);
            value->setLabelFont(font);
            added.cursor = new QCPItemStraightLine(this);
            added.cursor->setClipAxisRect(added.rect);
            for (QCPItemPosition* p : {added.cursor->point1, added.cursor->point2}) {
                p->setAxes(time, value);
                p->setAxisRect(added.rect);
            }
            added.cursor->setPen(QPen(QColor(90, 90, 90), 0, Qt::DashLine));
            added.cursor->setVisible(false);
            if (archive_) {
                added.envelopes = new EnvelopeImage(this, added.rect);
                added.marks = new LimitMarks(this, added.rect);
            }
            panels_.push_back(added);
            panel = panels_.end() - 1;
        }
        QCPAxisRect* rect = panel->rect;
        QCPGraph* graph =
            archive_ ? new SampleGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft))
                     : addGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
        graph->setName(QString::fromLatin1(groupedFieldHeading(field, false)));
        const std::size_t place = graphs_.size() - static_cast<std::size_t>(std::count(
                                                       graphs_.begin(), graphs_.end(), nullptr));
        graph->setPen(QPen(colourOf(field), 1,
                           place < std::size(seriesColours) ? Qt::SolidLine : Qt::DashLine));
        graph->setVisible(!seriesHidden(field));
        graph->setAdaptiveSampling(true);
        graph->setSelectable(QCP::stNone);
        panel->legend->addItem(new LegendEntry(panel->legend, graph));
        if (archive_) {
            // The envelope: the column maxima filled down to the minima in a
            // light tint of the field's colour, under the mean's line. Opaque
            // and without edges: a translucent fill of 47 fields cost ten
            // times the drawing.
            const QColor colour = colourOf(field);
            const QColor fill((colour.red() + 3 * 255) / 4, (colour.green() + 3 * 255) / 4,
                              (colour.blue() + 3 * 255) / 4);
            QCPGraph* low =
                new EnvelopeEdge(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            QCPGraph* high =
                new EnvelopeGraph(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft));
            for (QCPGraph* g : {low, high}) {
                g->setPen(Qt::NoPen);
                g->setSelectable(QCP::stNone);
                g->setAdaptiveSampling(false);
                g->setVisible(!seriesHidden(field));
                g->setLayer(QStringLiteral("grid"));
            }
            high->setBrush(fill);
            high->setChannelFillGraph(low);
            lowGraphs_[static_cast<std::size_t>(field)] = low;
            highGraphs_[static_cast<std::size_t>(field)] = high;
            graph->setAdaptiveSampling(false);
        }
        if (seriesHidden(field))
            panel->legend->itemWithPlottable(graph)->setTextColor(QColor(160, 160, 160));
        graphs_[static_cast<std::size_t>(field)] = graph;
    }
    // Only the lowest panel labels the shared time axis.
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        QCPAxis* time = panels_[i].rect->axis(QCPAxis::atBottom);
        const bool lowest = i + 1 == panels_.size();
        time->setTickLabels(lowest);
        time->setLabel(lowest ? QStringLiteral("UTC") : QString());
    }
    fitLegends(width());
    updateGeometry();
    drawBands();
    refreshData();
}

namespace {

// The entries of a panel's legend, in the order of its graphs. Not the legend's
// cells: a legend folded into columns has empty cells in its last row.
std::vector<QCPAbstractLegendItem*> legendEntries(const QCPLegend& legend,
                                                  const QCPAxisRect& rect) {
    std::vector<QCPAbstractLegendItem*> entries;
    for (QCPGraph* graph : rect.graphs()) {
        if (QCPAbstractLegendItem* entry = legend.itemWithPlottable(graph))
            entries.push_back(entry);
    }
    return entries;
}

}  // namespace

int AnalysisPlot::widestLegendEntry(const Panel& panel) const {
    int widest = 0;
    for (QCPAbstractLegendItem* entry : legendEntries(*panel.legend, *panel.rect))
        widest = std::max(widest, entry->minimumOuterSizeHint().width());
    return widest;
}

// As many entries side by side as `width` holds whole, so that names never
// overlap; one column at the least, however narrow.
int AnalysisPlot::legendColumns(const Panel& panel, int width) const {
    const int entries = static_cast<int>(legendEntries(*panel.legend, *panel.rect).size());
    const QMargins margins = panel.legend->margins() + plotLayout()->margins();
    const int room = width - margins.left() - margins.right();
    const int spacing = panel.legend->columnSpacing();
    const int columns = (room + spacing) / std::max(1, widestLegendEntry(panel) + spacing);
    return std::clamp(columns, 1, std::max(1, entries));
}

void AnalysisPlot::fitLegends(int width) {
    for (const Panel& panel : panels_) {
        const int columns = legendColumns(panel, width);
        if (columns == panel.legend->wrap()) continue;
        panel.legend->setWrap(columns);
        panel.legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);  // re-lays the entries
    }
}

int AnalysisPlot::heightForWidth(int width) const {
    const QCPLayoutGrid* layout = plotLayout();
    const QFontMetrics metrics(sansFont(8.25));
    int height = layout->margins().top() + layout->margins().bottom();
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        const Panel& panel = panels_[i];
        const std::vector<QCPAbstractLegendItem*> entries =
            legendEntries(*panel.legend, *panel.rect);
        int entryHeight = 0;
        for (QCPAbstractLegendItem* entry : entries)
            entryHeight = std::max(entryHeight, entry->minimumOuterSizeHint().height());
        const int columns = legendColumns(panel, width);
        const int rows = (static_cast<int>(entries.size()) + columns - 1) / columns;
        height += rows * entryHeight + std::max(0, rows - 1) * panel.legend->rowSpacing() +
                  panel.legend->margins().top() + panel.legend->margins().bottom();
        // The panel's margins hold its axes' labels; until it is first laid out,
        // as much as the lowest one's two lines of time and its label take.
        QMargins margins = panel.rect->margins();
        if (margins.isNull()) margins.setBottom(4 * metrics.height());
        height += minimumPanelHeight + margins.top() + margins.bottom();
    }
    if (!panels_.empty())
        height += (2 * static_cast<int>(panels_.size()) - 1) * layout->rowSpacing();
    return height;
}

QSize AnalysisPlot::minimumSizeHint() const {
    int width = 0;
    for (const Panel& panel : panels_) {
        QMargins margins = panel.rect->margins();
        if (margins.isNull())
            margins.setLeft(QFontMetrics(sansFont(8.25)).horizontalAdvance("-00000.0") * 2);
        width = std::max({width, widestLegendEntry(panel),
                          minimumPanelWidth + margins.left() + margins.right()});
    }
    return {width + plotLayout()->margins().left() + plotLayout()->margins().right(), 0};
}

void AnalysisPlot::checkNeededHeight() {
    fitValueTicks();
    // The archive's columns follow the panels' width once they are laid out.
    if (archive_ && !fields_.empty() && !panels_.empty()) {
        const int width = panels_.front().rect->width();
        if (width > 10 &&
            static_cast<int>(columns_[static_cast<std::size_t>(fields_[0])].size()) != width) {
            drawArchive();
            rescaleValueAxes();
            replot(rpQueuedReplot);
        }
    }
    const QSize needed(minimumSizeHint().width(), heightForWidth(width()));
    if (needed == neededSize_) return;
    neededSize_ = needed;
    updateGeometry();
}

void AnalysisPlot::resizeEvent(QResizeEvent* event) {
    fitLegends(event->size().width());
    QCustomPlot::resizeEvent(event);
}

void AnalysisPlot::fillGraph(QCPGraph* graph, int field) {
    const std::vector<TimedValue> points = fieldPoints(store_, timeline_, field, gapSeconds_);
    QVector<QCPGraphData> data(static_cast<qsizetype>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i) {
        data[static_cast<qsizetype>(i)] = QCPGraphData(points[i].time, points[i].value);
    }
    graph->data()->set(data, true);
}

void AnalysisPlot::refreshData() {
    if (!archive_) {
        for (const int field : fields_) fillGraph(graphs_[static_cast<std::size_t>(field)], field);
    }
    const std::optional<double> newest = follows() ? newestTime() : std::nullopt;
    if (newest) {
        applyTimeRange(QCPRange(*newest - followSeconds_, *newest + followSeconds_ * 0.02), false);
    } else {
        applyTimeRange(showsAll_ ? allDataRange() : timeRange_, showsAll_);
    }
}

QCPRange AnalysisPlot::allDataRange() const {
    std::optional<QCPRange> all;
    if (archive_ && archive_->firstTime && !fields_.empty())
        all = QCPRange(*archive_->firstTime, *archive_->lastTime);
    for (const int field : archive_ ? std::vector<int>() : fields_) {
        const auto& entries = timeline_.entries(FieldCatalogue::descriptor(field).recordType);
        if (entries.empty()) continue;
        const QCPRange range(entries.front().time, entries.back().time);
        all = all ? QCPRange(std::min(all->lower, range.lower), std::max(all->upper, range.upper))
                  : range;
    }
    if (!all) return timeRange_;
    // A little room either side, so the first and last rows are not on the frame.
    const double pad = std::max(all->size() * 0.02, 30.0);
    return QCPRange(all->lower - pad, all->upper + pad);
}

void AnalysisPlot::setTimeRange(const QCPRange& range) {
    followSeconds_ = 0;
    applyTimeRange(range, false);
}

void AnalysisPlot::followLast(double seconds) {
    followSeconds_ = std::max(seconds, 0.0);
    if (follows()) refreshData();
}

void AnalysisPlot::userRange(const QCPRange& range) {
    followSeconds_ = 0;
    applyTimeRange(range, false);
    emit userMovedTime();
}

void AnalysisPlot::showAllData() {
    followSeconds_ = 0;
    for (Panel& panel : panels_) panel.userZoomedY = false;
    applyTimeRange(allDataRange(), true);
}

void AnalysisPlot::applyTimeRange(const QCPRange& wanted, bool showsAll) {
    QCPRange range = wanted;
    range.normalize();
    if (!std::isfinite(range.lower) || !std::isfinite(range.upper)) return;
    if (range.size() < smallestSpan) {
        const double centre = range.center();
        range = QCPRange(centre - smallestSpan / 2, centre + smallestSpan / 2);
    }
    timeRange_ = range;
    showsAll_ = showsAll;
    // The date is shown once the range reaches into a second day.
    const bool spansDays =
        std::floor(range.lower / secondsPerDay) != std::floor(range.upper / secondsPerDay);
    ticker_->setDateTimeFormat(spansDays ? QStringLiteral("yyyy-MM-dd\nHH:mm:ss")
                                         : QStringLiteral("HH:mm:ss"));
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        QCPAxis* time = panels_[i].rect->axis(QCPAxis::atBottom);
        time->setRange(range);
        if (i + 1 == panels_.size()) {
            time->setLabel(spansDays ? QStringLiteral("UTC")
                                     : QStringLiteral("UTC ") +
                                           QDateTime::fromSecsSinceEpoch(
                                               static_cast<qint64>(range.lower), Qt::UTC)
                                               .toString(QStringLiteral("yyyy-MM-dd")));
        }
    }
    if (archive_) drawArchive();
    rescaleValueAxes();
    emit timeRangeChanged(timeRange_);
    replot(rpQueuedReplot);
}

void AnalysisPlot::rescaleValueAxes() {
    for (Panel& panel : panels_) {
        if (panel.userZoomedY) continue;
        std::optional<QCPRange> values;
        for (QCPGraph* graph : panel.rect->graphs()) {
            if (!graph->visible()) continue;
            bool found = false;
            const QCPRange range = graph->getValueRange(found, QCP::sdBoth, timeRange_);
            if (!found) continue;
            values = values ? QCPRange(std::min(values->lower, range.lower),
                                       std::max(values->upper, range.upper))
                            : range;
        }
        if (!values) continue;
        const double pad = values->size() > 0 ? values->size() * 0.05
                                              : std::max(std::abs(values->lower) * 0.05, 0.5);
        panel.rect->axis(QCPAxis::atLeft)->setRange(values->lower - pad, values->upper + pad);
    }
}

void AnalysisPlot::drawBands() {
    for (QCPAbstractItem* band : bands_) removeItem(band);
    bands_.clear();
    for (QCPAbstractItem* line : limitLines_) removeItem(line);
    limitLines_.clear();
    const int filled = hoveredLegend_ >= 0 ? hoveredLegend_ : highlighted_;
    for (const Panel& panel : panels_) {
        QCPAxis* time = panel.rect->axis(QCPAxis::atBottom);
        QCPAxis* value = panel.rect->axis(QCPAxis::atLeft);
        // A band from `low` to `high`; no value stands for the panel's edge.
        const auto addBand = [&](std::optional<double> low, std::optional<double> high,
                                 const QColor& colour) {
            auto* band = new QCPItemRect(this);
            band->setClipAxisRect(panel.rect);
            band->setLayer(QStringLiteral("grid"));
            band->setPen(Qt::NoPen);
            band->setBrush(colour);
            const std::pair<QCPItemPosition*, std::optional<double>> corners[] = {
                {band->topLeft, high}, {band->bottomRight, low}};
            for (const auto& [corner, y] : corners) {
                corner->setAxes(time, value);
                corner->setAxisRect(panel.rect);
                corner->setTypeX(QCPItemPosition::ptAxisRectRatio);
                corner->setTypeY(y ? QCPItemPosition::ptPlotCoords
                                   : QCPItemPosition::ptAxisRectRatio);
            }
            band->topLeft->setCoords(0, high.value_or(0));
            band->bottomRight->setCoords(1, low.value_or(1));
            bands_.push_back(band);
        };
        // A thin line in the field's colour at each limit: red limits dashed,
        // yellow ones dotted.
        const auto addLine = [&](double y, const QColor& colour, Qt::PenStyle style) {
            auto* line = new QCPItemStraightLine(this);
            line->setClipAxisRect(panel.rect);
            line->setLayer(QStringLiteral("grid"));
            line->setPen(QPen(colour, 0, style));
            for (QCPItemPosition* p : {line->point1, line->point2}) {
                p->setAxes(time, value);
                p->setAxisRect(panel.rect);
                p->setTypeX(QCPItemPosition::ptAxisRectRatio);
                p->setTypeY(QCPItemPosition::ptPlotCoords);
            }
            line->point1->setCoords(0, y);
            line->point2->setCoords(1, y);
            limitLines_.push_back(line);
        };
        for (QCPGraph* graph : panel.rect->graphs()) {
            const auto field = std::find(graphs_.begin(), graphs_.end(), graph) - graphs_.begin();
            if (field >= fieldCount) continue;  // an envelope's edge
            const std::optional<FieldLimits>& limits = limits_[static_cast<std::size_t>(field)];
            if (!limits || !graph->visible()) continue;
            if (field != filled) {
                const QColor colour = colourOf(static_cast<int>(field));
                for (const auto& [limit, style] : {std::pair{limits->redLow, Qt::DashLine},
                                                   {limits->yellowLow, Qt::DotLine},
                                                   {limits->yellowHigh, Qt::DotLine},
                                                   {limits->redHigh, Qt::DashLine}}) {
                    if (limit) addLine(*limit, colour, style);
                }
                continue;
            }
            if (limits->redLow) addBand(std::nullopt, limits->redLow, redBand);
            if (limits->yellowLow) addBand(limits->redLow, limits->yellowLow, yellowBand);
            if (limits->yellowHigh) addBand(limits->yellowHigh, limits->redHigh, yellowBand);
            if (limits->redHigh) addBand(limits->redHigh, std::nullopt, redBand);
        }
    }
}

int AnalysisPlot::panelAt(const QPointF& pos) const {
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        if (panels_[i].rect->outerRect().contains(pos.toPoint())) return static_cast<int>(i);
    }
    return -1;
}

int AnalysisPlot::legendFieldAt(const QPointF& pos) const {
    for (const Panel& panel : panels_) {
        if (!panel.legend->outerRect().contains(pos.toPoint())) continue;
        for (QCPAbstractLegendItem* entry : legendEntries(*panel.legend, *panel.rect)) {
            if (!entry->outerRect().contains(pos.toPoint())) continue;
            auto* item = static_cast<QCPPlottableLegendItem*>(entry);
            const auto at = std::find(graphs_.begin(), graphs_.end(), item->plottable());
            if (at != graphs_.end()) return static_cast<int>(at - graphs_.begin());
        }
    }
    return -1;
}

double AnalysisPlot::timeAt(double x) const {
    if (panels_.empty()) return NAN;
    return panels_.front().rect->axis(QCPAxis::atBottom)->pixelToCoord(x);
}

void AnalysisPlot::wheelEvent(QWheelEvent* event) {
    const QPointF pos = event->position();
    const double factor = std::pow(zoomPerWheelStep, event->angleDelta().y() / 120.0);
    const int index = panelAt(pos);
    if (index < 0) {
        // Over a legend the wheel scrolls the plot, in the scroll area it lies
        // in (QCustomPlot keeps mouse events from its parents).
        for (QWidget* up = parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* area = qobject_cast<QAbstractScrollArea*>(up)) {
                QCoreApplication::sendEvent(area->verticalScrollBar(), event);
                break;
            }
        }
        return;
    }
    if (factor == 1) return;
    Panel& panel = panels_[static_cast<std::size_t>(index)];
    if (pos.x() < panel.rect->left()) {  // over the y axis: zoom that axis only
        QCPAxis* value = panel.rect->axis(QCPAxis::atLeft);
        value->scaleRange(factor, value->pixelToCoord(pos.y()));
        panel.userZoomedY = true;
        replot(rpQueuedReplot);
        return;
    }
    const double centre = timeAt(pos.x());
    userRange(QCPRange(centre + (timeRange_.lower - centre) * factor,
                       centre + (timeRange_.upper - centre) * factor));
    event->accept();
}

void AnalysisPlot::mousePressEvent(QMouseEvent* event) {
    QCustomPlot::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || panels_.empty()) return;
    pressPos_ = event->position().toPoint();
    pressRange_ = timeRange_;
    if (event->modifiers() & Qt::ControlModifier) {
        drag_ = Drag::Band;
        rubberBand_->setGeometry(QRect(pressPos_, QSize()));
        rubberBand_->show();
    } else {
        drag_ = Drag::Pan;
    }
}

void AnalysisPlot::mouseMoveEvent(QMouseEvent* event) {
    QCustomPlot::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    // A pan starts once the mouse moved a few pixels: a click stays a click.
    if (drag_ == Drag::Pan && (pos - pressPos_).manhattanLength() >= 3) {
        QCPAxis* time = panels_.front().rect->axis(QCPAxis::atBottom);
        const double shift = time->pixelToCoord(pressPos_.x()) - time->pixelToCoord(pos.x()) +
                             pressRange_.lower - time->range().lower;
        if (shift != 0)
            userRange(QCPRange(time->range().lower + shift, time->range().upper + shift));
    } else if (drag_ == Drag::Band) {
        rubberBand_->setGeometry(QRect(pressPos_, pos).normalized());
    }
    const int legendField = legendFieldAt(pos);
    if (legendField != hoveredLegend_) {
        hoveredLegend_ = legendField;
        drawBands();
        emit legendHovered(legendField);
    }
    const double time = timeAt(pos.x());
    for (Panel& panel : panels_) {
        panel.cursor->point1->setCoords(time, 0);
        panel.cursor->point2->setCoords(time, 1);
        panel.cursor->setVisible(true);
    }
    emit cursorMoved(time);
    replot(rpQueuedReplot);
}

void AnalysisPlot::mouseReleaseEvent(QMouseEvent* event) {
    QCustomPlot::mouseReleaseEvent(event);
    if (drag_ == Drag::Band) {
        rubberBand_->hide();
        const int x = event->position().toPoint().x();
        if (std::abs(x - pressPos_.x()) >= 3) userRange(QCPRange(timeAt(pressPos_.x()), timeAt(x)));
    } else if (drag_ == Drag::Pan &&
               (event->position().toPoint() - pressPos_).manhattanLength() < 3) {
        // A click on a legend entry hides or shows its series.
        const int field = legendFieldAt(event->position());
        if (field >= 0) setSeriesHidden(field, !seriesHidden(field));
    }
    drag_ = Drag::None;
}

void AnalysisPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    QCustomPlot::mouseDoubleClickEvent(event);
    if (legendFieldAt(event->position()) >= 0) return;  // the second click of a toggle
    showAllData();
    emit userMovedTime();
}

void AnalysisPlot::keyPressEvent(QKeyEvent* event) {
    const double span = timeRange_.size();
    const double centre = timeRange_.center();
    switch (event->key()) {
        case Qt::Key_Home:
            showAllData();
            emit userMovedTime();
            return;
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            userRange(QCPRange(centre - span * keyZoom / 2, centre + span * keyZoom / 2));
            return;
        case Qt::Key_Minus:
            userRange(QCPRange(centre - span / keyZoom / 2, centre + span / keyZoom / 2));
            return;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const double shift = (event->key() == Qt::Key_Left ? -keyPan : keyPan) * span;
            userRange(QCPRange(timeRange_.lower + shift, timeRange_.upper + shift));
            return;
        }
        default:
            QCustomPlot::keyPressEvent(event);
    }
}

void AnalysisPlot::leaveEvent(QEvent* event) {
    QCustomPlot::leaveEvent(event);
    for (Panel& panel : panels_) panel.cursor->setVisible(false);
    if (hoveredLegend_ >= 0) {
        hoveredLegend_ = -1;
        drawBands();
        emit legendHovered(-1);
    }
    emit cursorMoved(NAN);
    replot(rpQueuedReplot);
}

// Instead of empty axes and a time of 1970, the plot says what to do.
void AnalysisPlot::paintEvent(QPaintEvent* event) {
    const QString message = emptyMessage();
    if (message.isEmpty()) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.setFont(sansFont(10));
    painter.drawText(rect().adjusted(12, 12, -12, -12), Qt::AlignCenter | Qt::TextWordWrap,
                     message);
}

void AnalysisPlot::setArchivePicture(const ArchivePicture* picture) {
    if (picture == archive_) return;
    archive_ = picture;
    showsAll_ = true;
    rebuildPanels();
}

void AnalysisPlot::dataChanged() {
    if (!archive_) return;
    refreshData();
}

int AnalysisPlot::columnAt(double time) const {
    if (!archive_ || fields_.empty()) return -1;
    const std::vector<EnvelopeColumn>& columns = columns_[static_cast<std::size_t>(fields_[0])];
    if (columns.empty() || !(time >= timeRange_.lower && time < timeRange_.upper)) return -1;
    // A cursor on a column's first pixel is in that column, whatever the rounding.
    const auto c = static_cast<int>(std::floor((time - timeRange_.lower) / timeRange_.size() *
                                                   static_cast<double>(columns.size()) +
                                               1e-6));
    return std::clamp(c, 0, static_cast<int>(columns.size()) - 1);
}

std::vector<TimeMark> AnalysisPlot::limitMarks() const {
    std::vector<TimeMark> all;
    for (const Panel& panel : panels_) {
        if (panel.marks)
            all.insert(all.end(), panel.marks->marks.begin(), panel.marks->marks.end());
    }
    std::sort(all.begin(), all.end(),
              [](const TimeMark& a, const TimeMark& b) { return a.from < b.from; });
    return all;
}

// Each shown field's columns over the range shown, one per pixel of the panel's
// width; few samples a column: the samples themselves, with points; otherwise
// the envelope, the mean inside it. Every column holding a sample beyond a limit
// gets its panel's mark.
void AnalysisPlot::drawArchive() {
    if (!archive_ || panels_.empty()) return;
    const int width = panels_.front().rect->width();
    const int pixels = std::max(width > 10 ? width : this->width() - 80, 50);
    const double from = timeRange_.lower, to = timeRange_.upper;
    const double dx = (to - from) / pixels;
    for (Panel& panel : panels_) panel.marks->marks.clear();
    QVector<QCPGraphData> low, high, mean;
    archive_->columns(fields_, from, to, pixels, limits_, columns_);
    for (const int field : fields_) {
        const auto f = static_cast<std::size_t>(field);
        const std::vector<EnvelopeColumn>& columns = columns_[f];
        std::uint64_t most = 0;
        for (const EnvelopeColumn& c : columns) most = std::max(most, c.count);
        samples_[f] = most <= fewSamples && archive_->recordsCover(field, from, to);
        low.resize(0);
        high.resize(0);
        mean.resize(0);
        if (samples_[f]) {
            const RecordWindow& records = *archive_->records;
            std::uint64_t shown = 0;
            for (const EnvelopeColumn& c : columns) shown += c.count;
            // The samples in view and two either side (the lines leave the plot
            // as they would with every record; a lone sample at an edge stays
            // lone), with a break at every gap longer than a pass's.
            const FieldDescriptor& d = FieldCatalogue::descriptor(field);
            const auto& entries = records.timeline.entries(d.recordType);
            const std::size_t begin =
                records.timeline.lowerBound(d.recordType, from) -
                std::min<std::size_t>(records.timeline.lowerBound(d.recordType, from), 2);
            const std::size_t end =
                std::min(records.timeline.lowerBound(d.recordType, to) + 2, entries.size());
            mean.reserve(static_cast<qsizetype>(end - begin) + 16);
            for (std::size_t i = begin; i < end; ++i) {
                const StoreTimeline::Entry& e = entries[i];
                if (i > begin && e.time - entries[i - 1].time > gapSeconds_)
                    mean.push_back(QCPGraphData((e.time + entries[i - 1].time) / 2, NAN));
                mean.push_back(QCPGraphData(
                    e.time, records.store.rowAt(d.recordType, e.row)->values[d.column]));
            }
            // Points where they stand apart; a dense line is its own picture.
            graphs_[f]->setScatterStyle(shown * 4 <= static_cast<std::uint64_t>(pixels)
                                            ? QCPScatterStyle(QCPScatterStyle::ssDisc, 4)
                                            : QCPScatterStyle());
        } else {
            low.reserve(pixels);
            high.reserve(pixels);
            mean.reserve(pixels);
            for (int c = 0; c < pixels; ++c) {
                const EnvelopeColumn& column = columns[static_cast<std::size_t>(c)];
                const double x = from + (c + 0.5) * dx;
                if (column.count == 0) {
                    // An empty column breaks the lines, as a gap between passes does.
                    if (!mean.isEmpty() && !std::isnan(mean.back().value)) {
                        low.push_back(QCPGraphData(x, NAN));
                        high.push_back(QCPGraphData(x, NAN));
                        mean.push_back(QCPGraphData(x, NAN));
                    }
                    continue;
                }
                low.push_back(QCPGraphData(x, column.min));
                high.push_back(QCPGraphData(x, column.max));
                mean.push_back(QCPGraphData(x, column.mean()));
            }
            graphs_[f]->setScatterStyle(QCPScatterStyle());
        }
        static_cast<SampleGraph*>(graphs_[f])->setLoneDots(samples_[f]);
        graphs_[f]->data()->set(mean, true);
        lowGraphs_[f]->data()->set(low, true);
        highGraphs_[f]->data()->set(high, true);
        static_cast<EnvelopeGraph*>(highGraphs_[f])->setColumnWidth(dx);
        if (seriesHidden(field)) continue;
        QCPAxisRect* rect = graphs_[f]->keyAxis()->axisRect();
        for (Panel& panel : panels_) {
            if (panel.rect != rect) continue;
            for (int c = 0; c < pixels; ++c) {
                const LimitState mark = columns[static_cast<std::size_t>(c)].mark;
                if (mark == LimitState::Normal) continue;
                const double a = from + c * dx, b = from + (c + 1) * dx;
                auto& marks = panel.marks->marks;
                if (!marks.empty() && marks.back().to >= a && marks.back().state == mark &&
                    marks.back().from <= a) {
                    marks.back().to = b;  // a run of columns is one mark
                    continue;
                }
                marks.push_back(TimeMark{a, b, mark});
            }
        }
    }
}

// Room for a tick label every two and a half text lines, so that labels of
// short panels never print over each other.
void AnalysisPlot::fitValueTicks() {
    const int lineHeight = QFontMetrics(sansFont(8.25)).height();
    bool changed = false;
    for (const Panel& panel : panels_) {
        const int ticks = std::clamp(panel.rect->height() / (lineHeight * 5 / 2), 2, 5);
        QCPAxisTicker* ticker = panel.rect->axis(QCPAxis::atLeft)->ticker().data();
        if (ticker->tickCount() == ticks) continue;
        ticker->setTickCount(ticks);
        changed = true;
    }
    if (changed) replot(rpQueuedReplot);
}

}  // namespace quernavil
