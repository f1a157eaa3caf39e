// The trend chart: one field over all rows of its series, as bars or as a line,
// with a time-of-day label under every n-th row. Drawn with QCustomPlot; tests
// read what it shows through the small interface below, never its pixels.
#pragma once

#include <qcustomplot.h>

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <optional>
#include <vector>

namespace quernavil {

class TelemetryStore;
class ScaledTicker;

// What one drawing shows: field k over rows 1..rows of its series.
struct ChartDrawing {
    int field = 0;
    int rows = 0;
    QString legend;
    bool bars = true;
    friend bool operator==(const ChartDrawing&, const ChartDrawing&) = default;
};

class TrendChart : public QCustomPlot {
  public:
    enum class Type { None, Bars, Line };

    explicit TrendChart(QWidget* parent = nullptr);
    ~TrendChart() override;

    // Keeps the plot, and so every row label, clear of `corner` (in the chart's
    // coordinates), where the bars check box stands.
    void reserveCorner(const QRect& corner);

    // Replaces data, labels, legend, axis spacing and type in one go. The rows
    // are read from the store; rows never change once written, so a drawing of
    // the same field with more rows only adds the new ones. The chart is
    // painted again once events run; `paced` paints it at most every
    // minPaintInterval while drawings keep coming (an import that lets events
    // run between files), and whenever it paints for any other reason.
    void draw(const ChartDrawing& drawing, const TelemetryStore& store, bool paced = false);
    static constexpr int minPaintInterval = 50;  // ms

    Type type() const { return type_; }
    int rowCount() const { return static_cast<int>(values_.size()); }
    const std::vector<double>& values() const { return values_; }
    const std::vector<double>& times() const { return times_; }
    QString legendText() const;
    // The pen of the shown series: 1 outlines bars; a line is drawn clearly thicker.
    double penWidth() const;
    bool automaticSpacing() const { return automaticSpacing_; }
    int tickSpacing() const { return tickSpacing_; }
    // The labels the category axis holds: row number -> time of day.
    QMap<double, QString> axisLabels() const;
    // The time of day under row `row` (1-based): empty at exactly midnight.
    QString rowLabel(int row) const;
    // "Row n", the full date-time text and the value text of row `row`.
    QString toolTipForRow(int row) const;
    // The row under a point of the widget, or 0.
    int rowAt(const QPoint& position) const;
    // Where the legend and the plot stand in the widget; no legend gives an empty rectangle.
    QRect legendRect() const;
    QRect plotArea() const;
    // The value axis as it reads, and the height in the widget at which it shows `value`.
    QCPRange valueRange() const;
    int valuePixel(double value) const;

    // Above 100 rows every round-half-even(R/50)-th row is labelled; up to 100
    // rows the chart picks the spacing itself, never more than 50 labels.
    static int manualTickSpacing(int rows);
    static int automaticTickSpacing(int rows);

    static constexpr double barPenWidth = 1;
    static constexpr double linePenWidth = 3;

  protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void placeLegendAbovePlot();
    // Reads values_ and times_ from row `from` (1-based) on and widens the
    // range of the finite values.
    void readRows(const ChartDrawing& drawing, const TelemetryStore& store, int from);
    // Fills the shown series from row `from` on, each value divided by `scale`.
    void fillSeries(bool realBars, int from, double scale);
    void requestPaint(bool paced);

    QCPGraph* line_ = nullptr;  // a line, or impulses for many bars
    QCPBars* bars_ = nullptr;   // real bars while they are few enough to stay fast
    QSharedPointer<QCPAxisTickerText> ticker_;
    QSharedPointer<ScaledTicker> valueTicker_;  // values beyond what an axis holds are scaled
    Type type_ = Type::None;
    bool automaticSpacing_ = true;
    int tickSpacing_ = 1;
    std::vector<double> values_;
    std::vector<double> times_;
    // What the data in the series came from, to add only new rows next time.
    std::optional<ChartDrawing> drawn_;
    const TelemetryStore* drawnStore_ = nullptr;
    double finiteLow_ = 0;  // the range of the finite values read; empty when low > high
    double finiteHigh_ = -1;
    double seriesScale_ = 1;  // what the values in the series are divided by
    QTimer* paintTimer_ = nullptr;
    QElapsedTimer sincePaint_;
    bool paintDue_ = false;  // new data waits for the paced paint
};

}  // namespace quernavil
