// The analysis window's list of passes: times, duration, records, the minimum
// and maximum of each shown field, and a mark naming each shown field whose
// value left its band, with the level it reached.
#pragma once

#include <QTreeWidget>
#include <array>
#include <optional>
#include <vector>

#include "field_limits.h"
#include "pass_grouping.h"
#include "store_timeline.h"

namespace quernavil {

class PassList : public QTreeWidget {
    Q_OBJECT

  public:
    PassList(const TelemetryStore& store, const StoreTimeline& timeline, QWidget* parent = nullptr);

    void setFields(const std::vector<int>& fields);
    void setLimits(const std::array<std::optional<FieldLimits>, fieldCount>& limits);
    // Regroups the timeline's rows; passes that did not change keep their items.
    void refresh(double gapSeconds);

    const std::vector<Pass>& passes() const { return passes_; }
    // The worst state of any value of a shown field with limits in the pass.
    LimitState passState(std::size_t pass) const { return states_[pass].worst; }
    // What left its band in the pass: "Main: Voltage red, CU 1: CPU Temp yellow".
    QString passMarks(std::size_t pass) const { return states_[pass].marks; }

  signals:
    void passChosen(double startTime, double endTime);

  private:
    void rebuildHeader();
    void fillItem(QTreeWidgetItem* item, std::size_t pass);
    struct PassState {
        LimitState worst = LimitState::Normal;
        QString marks;
    };
    PassState stateOf(const Pass& pass) const;
    void restate();

    const TelemetryStore& store_;
    const StoreTimeline& timeline_;
    std::vector<int> fields_;
    std::array<std::optional<FieldLimits>, fieldCount> limits_{};
    std::vector<Pass> passes_;
    std::vector<PassState> states_;
    double gapSeconds_ = defaultPassGapSeconds;
};

// "2020-09-13 12:26:40" in UTC.
QString utcText(double seconds);

}  // namespace quernavil
