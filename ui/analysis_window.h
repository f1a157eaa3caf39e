// The analysis window: any number of fields on a true UTC time axis, stacked by
// unit, with zoom, a readout, the pass list, limit bands, the age of the newest
// record and exports. It observes the session and only reads its store; the
// main window stays as it is.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "dialogs.h"
#include "field_limits.h"
#include "session.h"
#include "store_timeline.h"
#include "telemetry_store.h"

class QAction;
class QDoubleSpinBox;
class QLabel;
class QSplitter;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace quernavil {

class AnalysisPlot;
class PassList;

class AnalysisWindow : public QMainWindow, public SessionObserver {
    Q_OBJECT

  public:
    // Without `dialogs`, the window asks the user with real file dialogs and
    // message boxes over itself.
    AnalysisWindow(Session& session, const QString& settingsPath, Dialogs* dialogs = nullptr,
                   QWidget* parent = nullptr);
    ~AnalysisWindow() override;

    // Now, in Unix seconds; tests set their own clock.
    using Clock = std::function<double()>;
    void setClock(Clock clock);

    // Rows were appended to the store: the window follows within a tenth of a
    // second, however many rows come, so it redraws at most ten times a second.
    void rowsAppended() override;
    // Takes in every row now, without waiting.
    void refreshNow();

    void setCheckedFields(const std::vector<int>& fields);
    std::vector<int> checkedFields() const;
    void setPassGapMinutes(double minutes);
    // Reads a limits file; its errors are told with the file name and line number.
    bool loadLimits(const QString& path);

    // Each writes the file whole or not at all; a failure gives a notice that says why.
    bool exportPng(const QString& path, double scale);
    bool exportPdf(const QString& path);
    bool exportCsv(const QString& path);

    AnalysisPlot* plot() const { return plot_; }
    PassList* passList() const { return passes_; }
    QTreeWidget* fieldTree() const { return fieldTree_; }
    QLabel* freshnessLabel() const { return freshness_; }
    QLabel* readout() const { return readout_; }
    QDoubleSpinBox* passGapBox() const { return passGap_; }
    int redrawCount() const { return redraws_; }
    bool freshnessStale() const { return stale_; }
    void updateFreshness();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void buildFieldTree();
    void buildToolBar();
    void onFieldItemChanged(QTreeWidgetItem* item);
    void applyFields();
    void showReadout(double time);
    void chooseAndExport(const QString& title, const QString& filter,
                         const std::function<bool(const QString&)>& write);
    void chooseLimits();
    void notice(const QString& text);
    void restoreSettings();
    void saveSettings() const;
    double gapSeconds() const;

    Session& session_;
    const TelemetryStore& store_;
    StoreTimeline timeline_;
    QString settingsPath_;
    std::array<std::optional<FieldLimits>, fieldCount> limits_{};
    QString limitsPath_;

    QTreeWidget* fieldTree_ = nullptr;
    std::array<QTreeWidgetItem*, fieldCount> fieldItems_{};
    AnalysisPlot* plot_ = nullptr;
    PassList* passes_ = nullptr;
    QLabel* freshness_ = nullptr;
    QLabel* readout_ = nullptr;
    QDoubleSpinBox* passGap_ = nullptr;
    QSplitter* mainSplitter_ = nullptr;
    QSplitter* plotSplitter_ = nullptr;
    QTimer* coalesce_ = nullptr;
    QTimer* freshnessTimer_ = nullptr;
    bool pending_ = false;
    bool stale_ = false;
    int redraws_ = 0;
    double lastCursor_ = 0;

    Clock clock_;
    QtDialogs ownDialogs_{this};
    Dialogs* dialogs_;
};

// "newest record 2 min ago" for a record `age` seconds old.
QString freshnessText(double age);

}  // namespace quernavil
