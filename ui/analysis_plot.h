// The analysis window's plot: one panel per unit, stacked, on one UTC time axis.
// The wheel zooms time around the cursor (over a y axis: that axis), a drag pans,
// Ctrl+drag zooms to the dragged range, a double-click or Home shows all data.
#pragma once

#include <qcustomplot.h>

#include <QVector>
#include <array>
#include <optional>
#include <vector>

#include "field_limits.h"
#include "store_timeline.h"
#include "telemetry_store.h"

class QRubberBand;

namespace quernavil {

class AnalysisPlot : public QCustomPlot {
    Q_OBJECT

  public:
    // The least a panel's data area keeps, in pixels. The plot asks for the
    // height its panels and folded legends need at a width (heightForWidth) and
    // lies in a scroll area, which scrolls rather than squeezing a panel.
    static constexpr int minimumPanelHeight = 60;
    static constexpr int minimumPanelWidth = 120;

    AnalysisPlot(const TelemetryStore& store, const StoreTimeline& timeline,
                 QWidget* parent = nullptr);

    // The checked fields, in field order; panels are rebuilt when units change.
    void setFields(const std::vector<int>& fields);
    const std::vector<int>& fields() const { return fields_; }
    void setLimits(const std::array<std::optional<FieldLimits>, fieldCount>& limits);
    // Lines break between rows further apart than this.
    void setGapSeconds(double seconds);
    // Takes the rows the timeline holds now; keeps the view unless it shows all data.
    void refreshData();

    // One panel per unit: its y axis carries the unit.
    int panelCount() const { return static_cast<int>(panels_.size()); }
    QCPAxisRect* panel(int i) const { return panels_[static_cast<std::size_t>(i)].rect; }
    QString panelUnit(int i) const { return panels_[static_cast<std::size_t>(i)].unit; }
    QCPLegend* legendOf(int i) const { return panels_[static_cast<std::size_t>(i)].legend; }
    QCPGraph* graphOf(int field) const;
    int bandCount() const;

    QCPRange timeRange() const { return timeRange_; }
    // Every row of the shown fields, or a small range around a single time.
    QCPRange allDataRange() const;
    void setTimeRange(const QCPRange& range);
    void showAllData();
    bool showsAllData() const { return showsAll_; }
    bool userZoomedY(int panel) const;
    QString timeFormat() const;

    // The height that holds every panel at its least height under its legend,
    // folded to `width`; the plot is never drawn shorter by its scroll area.
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override;

  signals:
    // The time under the mouse, or NaN when it left the plot.
    void cursorMoved(double time);
    void timeRangeChanged(const QCPRange& range);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    struct Panel {
        QString unit;
        QCPAxisRect* rect = nullptr;
        QCPLegend* legend = nullptr;
        QCPItemStraightLine* cursor = nullptr;
        bool userZoomedY = false;
    };

    void rebuildPanels();
    // Folds each legend into as many columns as `width` holds whole entries.
    void fitLegends(int width);
    int legendColumns(const Panel& panel, int width) const;
    int widestLegendEntry(const Panel& panel) const;
    // Asks the scroll area again when the height needed at this width changed.
    void checkNeededHeight();
    void fillGraph(QCPGraph* graph, int field);
    void drawBands();
    void rescaleValueAxes();
    void applyTimeRange(const QCPRange& range, bool showsAll);
    int panelAt(const QPointF& pos) const;
    double timeAt(double x) const;

    const TelemetryStore& store_;
    const StoreTimeline& timeline_;
    std::vector<int> fields_;
    std::vector<Panel> panels_;
    std::array<QCPGraph*, fieldCount> graphs_{};
    std::array<std::optional<FieldLimits>, fieldCount> limits_{};
    std::vector<QCPAbstractItem*> bands_;
    QSharedPointer<QCPAxisTickerDateTime> ticker_;
    QCPMarginGroup* margins_ = nullptr;
    double gapSeconds_ = 600;
    QCPRange timeRange_{0, 1};
    QSize neededSize_;
    bool showsAll_ = true;

    enum class Drag { None, Pan, Band };
    Drag drag_ = Drag::None;
    QPoint pressPos_;
    QCPRange pressRange_;
    QRubberBand* rubberBand_ = nullptr;
};

}  // namespace quernavil
