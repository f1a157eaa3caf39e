// The analysis window's list of passes: times, duration, records, the minimum
// and maximum of each shown field, and a mark where a value left its band.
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
    // The worst state of any value of a field with limits in the pass.
    LimitState passState(std::size_t pass) const { return states_[pass]; }

  signals:
    void passChosen(double startTime, double endTime);

  private:
    void rebuildHeader();
    void fillItem(QTreeWidgetItem* item, std::size_t pass);
    LimitState stateOf(const Pass& pass) const;

    const TelemetryStore& store_;
    const StoreTimeline& timeline_;
    std::vector<int> fields_;
    std::array<std::optional<FieldLimits>, fieldCount> limits_{};
    std::vector<Pass> passes_;
    std::vector<LimitState> states_;
    double gapSeconds_ = defaultPassGapSeconds;
};

// "2020-09-13 12:26:40" in UTC.
QString utcText(double seconds);

}  // namespace quernavil
