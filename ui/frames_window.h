// "View" > "Frames...": every frame of the session in a table over the frames
// ledger, with filters by result and source, a search by hex or text, a
// summary line per source and a detail pane for the chosen frame. It follows
// imports and live frames as they come, redrawing a few times a second.
#pragma once

#include <QString>
#include <QWidget>

#include "frame_ledger.h"
#include "frame_ledger_model.h"
#include "telemetry_store.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QTimer;

namespace quernavil {

class FramesWindow : public QWidget {
    Q_OBJECT

  public:
    // Its size and splitter are kept in the settings file at `settingsPath`.
    FramesWindow(const FrameLedger& ledger, const TelemetryStore& store,
                 const QString& settingsPath, QWidget* parent = nullptr);

    // Takes in what the ledger gained; the window's timer calls it too.
    void refresh();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildFilters(QWidget* row);
    void applyFilter();
    void showDetail();
    void updateSummary();
    void updateSourceFilter();

    const FrameLedger& ledger_;
    const TelemetryStore& store_;
    QString settingsPath_;
    FrameLedgerModel* model_ = nullptr;
    QPlainTextEdit* summary_ = nullptr;
    QComboBox* resultFilter_ = nullptr;
    QComboBox* sourceFilter_ = nullptr;
    QLineEdit* search_ = nullptr;
    QTableView* table_ = nullptr;
    QPlainTextEdit* detail_ = nullptr;
    QSplitter* split_ = nullptr;
    QTimer* follow_ = nullptr;
    QTimer* searchDelay_ = nullptr;
    std::string summaryText_;  // what the summary shows, to write it only on change
};

// One line per source: frames read, stored, partial, rejected by kind, duplicates.
std::string sourceSummaryText(const FrameLedger& ledger);

}  // namespace quernavil
