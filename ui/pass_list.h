// The analysis window's list of passes: times, duration, records, the minimum
// and maximum of each shown field, and a mark naming each shown field whose
// value left its band, with the level it reached.
#pragma once

#include <QTreeWidget>
#include <array>
#include <memory>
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
    ~PassList() override;

    void setFields(const std::vector<int>& fields);
    void setLimits(const std::array<std::optional<FieldLimits>, fieldCount>& limits);
    // Regroups the timeline's rows; passes that did not change keep their items.
    void refresh(double gapSeconds);
    // From now on groups and measures the passes on a thread of its own, the
    // items replaced at once when done, so that tens of thousands of passes
    // never stall the window. `owner` keeps the store and timeline alive for
    // as long as a build reads them; they must not change meanwhile.
    void buildInBackground(std::shared_ptr<const void> owner);
    // A background build is under way; `built` follows it.
    bool building() const { return building_; }

    const std::vector<Pass>& passes() const { return passes_; }
    // The worst state of any value of a shown field with limits in the pass.
    LimitState passState(std::size_t pass) const { return rows_[pass].worst; }
    // What left its band in the pass: "Main: Voltage red, CU 1: CPU Temp yellow".
    QString passMarks(std::size_t pass) const { return rows_[pass].marks; }

    // One pass as listed: its state and the text of each shown field's range.
    struct Row {
        LimitState worst = LimitState::Normal;
        QString marks;
        QStringList ranges;  // one per shown field, "min / max" or empty
    };

  signals:
    void passChosen(double startTime, double endTime);
    void built();

  private:
    struct Build;
    void rebuildHeader();
    void fillItem(QTreeWidgetItem* item, std::size_t pass);
    void restate();
    void startBuild();
    void launchBuild();
    void takeBuild(std::vector<Pass> passes, std::vector<Row> rows);

    const TelemetryStore& store_;
    const StoreTimeline& timeline_;
    std::vector<int> fields_;
    std::array<std::optional<FieldLimits>, fieldCount> limits_{};
    std::vector<Pass> passes_;
    std::vector<Row> rows_;
    double gapSeconds_ = defaultPassGapSeconds;
    std::shared_ptr<const void> owner_;  // set: builds run in the background
    std::shared_ptr<Build> build_;       // the latest background build
    bool building_ = false;
    bool launchQueued_ = false;
};

// "2020-09-13 12:26:40" in UTC.
QString utcText(double seconds);

}  // namespace quernavil
