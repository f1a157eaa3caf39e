// "View" > "Frames...": every frame of the session in a table over the frames
// ledger, sorted by any column, with filters by result and source, a search by
// hex or by any text shown, a summary line per source and a detail pane for the
// chosen frame. Selected rows copy as the frames command writes them. It
// follows imports and live frames as they come, redrawing a few times a second,
// and keeps the newest frame in sight while the table is scrolled to its end.
#pragma once

#include <QString>
#include <QWidget>

#include "frame_ledger.h"
#include "frame_ledger_model.h"
#include "telemetry_store.h"

class QComboBox;
class QLabel;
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
    // The selected rows as the frames command writes them, header first; on
    // the clipboard with Ctrl+C or the table's context menu.
    QString selectedRowsTsv() const;
    void copySelectedRows();
    // Wide enough to show every column up to Result.
    int usableWidth() const;

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildFilters(QWidget* row);
    void applyFilter();
    void showDetail();
    void updateSummary();
    void updateSourceFilter();
    // The count of rows shown, or why there are none.
    void updateCount();
    // Widths that fit the texts the columns hold.
    void fitColumns();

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
    QLabel* count_ = nullptr;
    QLabel* empty_ = nullptr;       // over the table while it has no row
    std::size_t fittedFrames_ = 0;  // the ledger's size when the columns were fitted
    std::size_t fittedSources_ = 0;
    QTimer* follow_ = nullptr;
    QTimer* searchDelay_ = nullptr;
    std::string summaryText_;  // what the summary shows, to write it only on change
};

// One line per source: frames read, stored, partial, rejected by kind, duplicates.
std::string sourceSummaryText(const FrameLedger& ledger);

}  // namespace quernavil
