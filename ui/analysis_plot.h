// The analysis window's plot: one panel per unit, stacked, on one UTC time axis.
// The wheel zooms time around the cursor (over a y axis: that axis), a drag pans,
// Ctrl+drag zooms to the dragged range, a double-click or Home shows all data.
#pragma once

#include <qcustomplot.h>

#include <QPointer>
#include <QVector>
#include <array>
#include <optional>
#include <vector>

#include "archive_picture.h"
#include "field_limits.h"
#include "store_timeline.h"
#include "telemetry_store.h"

class QRubberBand;

namespace quernavil {

class EnvelopeImage;
class LimitMarks;

// A mark on the time axis: the span of a pixel column (or more) holding a
// sample beyond a limit.
struct TimeMark {
    double from, to;
    LimitState state;
};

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
    // Each checked field's own colour, from a qualitative palette, by its place
    // among the checked fields; no two of the first ten alike.
    QColor colourOf(int field) const;
    // The field whose limit bands are filled (hovered or selected in the tree or
    // the legend); -1 for none. Every other field's limits are thin lines in
    // its own colour.
    void setHighlightedField(int field);
    int highlightedField() const { return highlighted_; }
    // A click on a legend entry hides or shows its series.
    void setSeriesHidden(int field, bool hidden);
    bool seriesHidden(int field) const;
    // What the plot says instead of empty axes, or empty when it has data to show.
    QString emptyMessage() const;
    // A title row above the panels, for exports; empty removes it.
    void setTitle(const QString& title);
    void setLimits(const std::array<std::optional<FieldLimits>, fieldCount>& limits);
    // Lines break between rows further apart than this.
    void setGapSeconds(double seconds);
    // Takes the rows the timeline holds now; keeps the view unless it shows all data.
    void refreshData();

    // Draws the archive's picture instead of the session's rows (null: the
    // session's again): each field as its envelope per pixel column with the
    // mean inside, or as its samples once a column holds few; marks on the time
    // axis where a column holds a sample beyond a limit. The picture must live
    // as long as it is drawn; dataChanged() after it changed.
    void setArchivePicture(const ArchivePicture* picture);
    const ArchivePicture* archivePicture() const { return archive_; }
    // Each shown field's columns over the range shown, one per pixel (archive only).
    const std::vector<EnvelopeColumn>& columnsOf(int field) const {
        return columns_[static_cast<std::size_t>(field)];
    }
    // The field is drawn as its samples, not as an envelope (archive only).
    bool drawsSamples(int field) const { return samples_[static_cast<std::size_t>(field)]; }
    // The column under time t, or -1 (archive only).
    int columnAt(double time) const;
    // The marks of every panel on the time axis, in time order (archive only).
    std::vector<TimeMark> limitMarks() const;
    // The archive's picture changed: draws it anew over the same range.
    void dataChanged();
    // The envelopes and marks made anew over the range shown (archive only).
    void drawArchive();

    // One panel per unit: its y axis carries the unit.
    int panelCount() const { return static_cast<int>(panels_.size()); }
    QCPAxisRect* panel(int i) const { return panels_[static_cast<std::size_t>(i)].rect; }
    QString panelUnit(int i) const { return panels_[static_cast<std::size_t>(i)].unit; }
    QCPLegend* legendOf(int i) const { return panels_[static_cast<std::size_t>(i)].legend; }
    QCPGraph* graphOf(int field) const;
    // Filled limit bands (of the highlighted field) and thin limit lines (of the others).
    int bandCount() const;
    int limitLineCount() const;

    QCPRange timeRange() const { return timeRange_; }
    // Every row of the shown fields, or a small range around a single time.
    QCPRange allDataRange() const;
    void setTimeRange(const QCPRange& range);
    void showAllData();
    bool showsAllData() const { return showsAll_; }
    // Shows the last `seconds` up to the newest row, and moves on with new rows;
    // a zoom or pan of the user's ends it.
    void followLast(double seconds);
    bool follows() const { return followSeconds_ > 0; }
    double followSeconds() const { return followSeconds_; }
    // The newest row time of the shown fields, if any.
    std::optional<double> newestTime() const;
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
    // The user moved the time axis (wheel, drag, keys, double-click).
    void userMovedTime();
    // The field under the mouse in a legend, or -1 when it left the legends.
    void legendHovered(int field);
    void seriesVisibilityChanged(int field, bool hidden);

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    struct Panel {
        QString unit;
        QCPAxisRect* rect = nullptr;
        QCPLegend* legend = nullptr;
        QCPItemStraightLine* cursor = nullptr;
        LimitMarks* marks = nullptr;
        EnvelopeImage* envelopes = nullptr;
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
    int legendFieldAt(const QPointF& pos) const;
    void userRange(const QCPRange& range);
    void updateEmptyState();
    void fitValueTicks();
    double timeAt(double x) const;

    const TelemetryStore& store_;
    const StoreTimeline& timeline_;
    const ArchivePicture* archive_ = nullptr;
    std::array<QCPGraph*, fieldCount> lowGraphs_{}, highGraphs_{};
    std::array<std::vector<EnvelopeColumn>, fieldCount> columns_;
    std::array<bool, fieldCount> samples_{};
    std::vector<int> fields_;
    std::vector<Panel> panels_;
    std::array<QCPGraph*, fieldCount> graphs_{};
    std::array<std::optional<FieldLimits>, fieldCount> limits_{};
    std::vector<QCPAbstractItem*> bands_;
    std::vector<QCPAbstractItem*> limitLines_;
    std::array<bool, fieldCount> hidden_{};
    int highlighted_ = -1;
    int hoveredLegend_ = -1;
    double followSeconds_ = 0;
    QPointer<QCPTextElement> title_;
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
