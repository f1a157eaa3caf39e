// "View" > "Frames...": every frame of the session in a table over the frames
// ledger, sorted by any column, with filters by result and source, a search by
// hex or by any text shown, a summary line per source and a detail pane for the
// chosen frame. Selected rows copy as the frames command writes them. It
// follows imports and live frames as the session tells of them, redrawing at
// most a few times a second, and keeps the newest frame in sight while the
// table is scrolled to its end.
#pragma once

#include <QString>
#include <QWidget>

#include "frame_ledger.h"
#include "frame_ledger_model.h"
#include "session.h"
#include "telemetry_store.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTableView;
class QTimer;

namespace quernavil {

class FramesWindow : public QWidget, public SessionObserver {
    Q_OBJECT

  public:
    // Shows the session's frames ledger, which it must keep already. Its size and
    // splitter are kept in the settings file at `settingsPath`.
    FramesWindow(Session& session, const QString& settingsPath, QWidget* parent = nullptr);
    ~FramesWindow() override;

    // Takes in what the ledger gained; a redraw that the session asked for calls it too.
    void refresh();
    // The session added frames: one redraw follows, however many more come meanwhile.
    void framesAdded() override;
    void shareStateChanged(std::uint64_t n, const ShareState& state) override;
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

    Session& session_;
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
    QTimer* follow_ = nullptr;  // the redraw the session's news asked for
    QTimer* searchDelay_ = nullptr;
    std::string summaryText_;  // what the summary shows, to write it only on change
};

// One line per source: frames read, stored, partial, rejected by kind, duplicates.
std::string sourceSummaryText(const FrameLedger& ledger);

}  // namespace quernavil
