// The main window "Form1": owns the session and every control, and is the
// session's view.
// Controls carry the layout's names as object names; arrays are named
// "Option1_0".."Option1_46", "Text1_0".."Text1_46", "Label1_0".."Label1_46".
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "about_box.h"
#include "analysis_window.h"
#include "app_state.h"
#include "archive_feed.h"
#include "archive_feeder.h"
#include "dialogs.h"
#include "export_commands.h"
#include "field_grid.h"
#include "frames_window.h"
#include "live_share.h"
#include "log_line_stream.h"
#include "program_paths.h"
#include "record_view.h"
#include "session.h"
#include "telemetry_view.h"
#include "ui_settings.h"
#include "window_refresh.h"

class QAction;
class QCheckBox;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QTimer;

namespace quernavil {

class LiveController;
class LogView;
class TrendChart;

class MainWindow : public QMainWindow, public TelemetryView, private ExportWindow {
    Q_OBJECT

  public:
    // `paths` name conf.ini, the live log's directory and the snapshots' one.
    // `dialogs` (not owned) replaces the real dialogs when given; tests script them.
    explicit MainWindow(ProgramPaths paths, Dialogs* dialogs = nullptr, QWidget* parent = nullptr);
    // Everything in `applicationDirectory`, as a portable copy keeps it; tests
    // pass a directory of their own.
    explicit MainWindow(const QString& applicationDirectory, Dialogs* dialogs = nullptr,
                        QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs at every event-processing point of an import, after the staged refresh.
    void setEventPointHook(std::function<void()> hook) { eventPointHook_ = std::move(hook); }
    // Where the window keeps what it remembers between runs.
    void setUiSettings(UiSettings settings);
    // The folder the file dialogs open in: that of the last file read, in this
    // run or an earlier one; empty for the current directory.
    QString fileDialogFolder() const { return uiSettings_.lastFolder(); }

    // --- Operations other parts of the program call -----------------------------
    // As a click on the selector: highlight, chart, record view. Outside a
    // refresh batch the chart is drawn at once.
    void selectField(int field) override;
    void drawChart(int field);
    void showRecord(int record) override;
    // The scroll bar's maximum; 0 (an empty series) shows "#0 / 0".
    void setScrollMaximum(int maximum) override;
    // Files from the command line or dropped on the window, imported as the File menu would.
    void importPaths(const QStringList& paths);
    // The same for file names as bytes, which need not be valid UTF-8.
    void importFilePaths(std::vector<std::string> paths);
    void openKissFileCommand();
    void openSatnogsFileCommand();
    // File > "Open Example": the example day that comes with the program.
    void openExampleCommand();
    // View > "Connection...": the server and port in conf.ini, and why the
    // last connection failed. Opens without blocking and is raised when asked again.
    void showConnectionDialog();
    // View > "Follow Newest Record": after each live arrival the record view
    // shows the newest record of the chosen field's series, and the field stays
    // the one the user chose. Off, the window shows record 1 and field 1 as ever.
    void setFollowNewestRecord(bool on);
    bool followNewestRecord() const;
    void showAbout();
    // File > "Add to Archive": reads the files the window has read again, on a
    // thread of its own, into the mission archive as `archive import` stores
    // them; the status line shows the progress, the log and the status line the
    // end. Asked again while it runs, it says so.
    void addToArchiveCommand();
    bool addingToArchive() const { return archiveImport_.joinable(); }
    // The files read so far, by their absolute names, once each.
    const std::vector<std::string>& filesRead() const { return filesRead_; }
    // Where live frames go besides the daily log: the archive when conf.ini
    // ARCHIVE is set, the SIDS server when SHARE_URL is; null otherwise.
    ArchiveFeeder* liveArchiveFeed() { return archiveFeed_.get(); }
    LiveShare* liveShare() { return share_.get(); }
    // View > Analysis...: one analysis window, raised when asked for again.
    void openAnalysis();
    // View > Frames...: the frames ledger of the session, opened once and raised after.
    void showFramesWindow();
    // A batch stages the costly refresh; wrap every handler that decodes frames in one.
    WindowRefresh::Batch refreshBatch() { return WindowRefresh::Batch(*refresh_); }

    // --- TelemetryView -----------------------------------------------------------
    void resetFields() override;
    void setStatusLine(std::string_view text) override;
    void setRecordCounter(std::string_view text) override;
    void appendLogLine(std::string_view line) override;
    void setAddressLabel(std::string_view label) override;
    void processEvents() override;
    void setBusy(bool busy) override;
    void showMessageBox(std::string_view text) override;
    bool messageBoxOpen() const override;
    void liveLogWritableAgain(std::int64_t unlogged) override;

    // --- State and controls ----------------------------------------------------
    Session& session() { return session_; }

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void buildMenus();
    void buildTopStrip(QWidget* client);
    void buildChartArea(QWidget* client);
    void buildBottomStrip(QWidget* client);
    void loadSettings();
    void onScrollChanged(int position);
    void onSelectorClicked(int field);
    void onBarsClicked();
    void followNewest();
    void openFilesCommand(const std::vector<FileFilter>& filters, ImportKind kind);
    // The files chosen in the dialog, as bytes; nothing when it was cancelled.
    std::optional<std::vector<std::string>> chooseFiles(
        const std::vector<FileFilter>& filters) const;
    void reportOutcome(const ImportOutcome& outcome);
    // Writes one line of the program's own to the output log.
    void logLine(std::string_view line);
    void rememberFilesRead(const std::vector<std::string>& paths);
    void archiveImportEnded(const ArchiveImportResult& result, const QString& archive);
    // The archive feed and the sharing of live frames, as conf.ini asks; the
    // session tells them of each frame logged.
    void startLiveSinks();
    void stopLiveSinks();
    // The counter text and the scroll bar's range change with every decoded
    // line; inside a refresh batch they are written once, when it flushes.
    struct CounterText {
        int position = 0, maximum = 0;
        bool chartForm = false;  // "#p/m" as a drawing writes it, else "#p / m"
    };
    void setCounter(const CounterText& counter);
    void writeCounter(const CounterText& counter);
    int scrollMaximum() const;
    void writeStaged();

    // ExportWindow, from the field grid and the status line.
    ReportFields shownFields() const override;
    void showExportStatus(const QString& text) override;
    QWidget& snapshotArea() const override;
    std::vector<QWidget*> operatorControls() const override;

    ProgramPaths paths_;
    Session session_;
    QPointer<FramesWindow> framesWindow_;

    QCheckBox* check5_ = nullptr;
    QFrame* stateLamp_ = nullptr;
    QLabel* connectionLabel_ = nullptr;
    QLabel* addressLabel_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::unique_ptr<FieldGrid> grid_;
    LogView* outputLog_ = nullptr;
    QGroupBox* chartFrame_ = nullptr;
    TrendChart* chart_ = nullptr;
    QCheckBox* check1_ = nullptr;
    QPushButton* command1_ = nullptr;
    QLineEdit* statusLine_ = nullptr;
    QLabel* recordCounter_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QTimer* timer_ = nullptr;
    QAction* writeTlm_ = nullptr;
    QAction* writeCsv_ = nullptr;
    QAction* followNewest_ = nullptr;
    int chosenField_ = -1;  // the field the user last clicked; -1 before any
    QPointer<AboutBox> about_;
    QPointer<AnalysisWindow> analysis_;
    QPointer<QDialog> connectionDialog_;
    QtDialogs ownDialogs_{this};
    Dialogs* dialogs_;
    std::unique_ptr<ExportCommands> exports_;

    std::unique_ptr<RecordView> recordView_;
    std::unique_ptr<WindowRefresh> refresh_;
    int highlightedField_ = -1;
    std::uint64_t selectorsOn_ = 0;  // bit i follows selector i's toggling
    std::optional<CounterText> pendingCounter_;
    std::optional<int> pendingMaximum_;  // a larger maximum that leaves the position alone
    std::string addressBytes_;           // what setAddressLabel last wrote
    int titledField_ = -1;               // the field whose title the chart frame shows
    int busyDepth_ = 0;
    bool closing_ = false;

    UiSettings uiSettings_;
    std::function<void()> eventPointHook_;

    QAction* addToArchive_ = nullptr;
    std::vector<std::string> filesRead_;
    std::thread archiveImport_;
    std::unique_ptr<ArchiveFeeder> archiveFeed_;
    std::unique_ptr<LogLineStream> shareLog_;
    std::unique_ptr<LiveShare> share_;

    // The TCP client, its state display and the live log; goes before the session.
    LiveController* live_ = nullptr;
};

}  // namespace quernavil
