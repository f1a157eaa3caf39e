#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "about_box.h"
#include "analysis_window.h"
#include "app_config.h"
#include "archive_time.h"
#include "connection_dialog.h"
#include "file_import.h"
#include "frames_window.h"
#include "live_controller.h"
#include "live_log.h"
#include "log_view.h"
#include "telemetry_store.h"
#include "text_bytes.h"
#include "trend_chart.h"
#include "twips.h"
#include "window_look.h"
#include "window_settings.h"

namespace quernavil {

namespace {

constexpr int clientWidth = 735;   // 11025 twips
constexpr int clientHeight = 775;  // 11625 twips

template <typename TextWidget>
void setTextIfChanged(TextWidget* widget, const QString& text) {
    if (widget->text() != text) widget->setText(text);
}

void setBoxColour(QLineEdit* box, const QColor& colour) {
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, colour);
    box->setPalette(palette);
}

QLineEdit* statusBox(QWidget* parent, const char* name, const QRect& place, const QColor& text) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(place);
    box->setReadOnly(true);
    box->setFrame(false);
    box->setFocusPolicy(Qt::NoFocus);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, panelGrey);
    palette.setColor(QPalette::Text, text);
    box->setPalette(palette);
    return box;
}

}  // namespace

MainWindow::MainWindow(const QString& applicationDirectory, Dialogs* dialogs, QWidget* parent)
    : MainWindow(programPaths(applicationDirectory, FilePlacement::ProgramDirectory), dialogs,
                 parent) {}

MainWindow::MainWindow(ProgramPaths paths, Dialogs* dialogs, QWidget* parent)
    : QMainWindow(parent),
      paths_(std::move(paths)),
      session_(*this, QFile::encodeName(paths_.liveLogDirectory).toStdString()),
      dialogs_(dialogs != nullptr ? dialogs : &ownDialogs_) {
    installWindowLook();
    ownDialogs_.setStartFolder([this] { return fileDialogFolder(); });
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("QUERNAVIL Telemetry Decoder (QX7ZB)"));
    setWindowIcon(programIcon());
    // Fixed single border: minimise and close, no maximise.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAcceptDrops(true);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(clientWidth, clientHeight);
    client->setFont(sansFont());
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    buildMenus();
    buildTopStrip(client);

    tabs_ = new QTabWidget(client);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    tabs_->setGeometry(twipsRect(120, 480, 10815, 5535));
    grid_ = std::make_unique<FieldGrid>(tabs_);
    QWidget* outputPage = addContainerPage(tabs_, QStringLiteral("Output"));
    outputLog_ = new LogView(outputPage);
    outputLog_->setObjectName(QStringLiteral("Text5"));
    outputLog_->setGeometry(twipsRect(120, 360, 10575, 4935));
    outputLog_->setFont(fixedFont());
    outputLog_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outputLog_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tabs_->setTabToolTip(0, QStringLiteral("Main and redundant power, radios"));
    tabs_->setTabToolTip(1, QStringLiteral("Attitude and position"));
    tabs_->setTabToolTip(2, QStringLiteral("Every decoded line"));
    tabs_->setCurrentIndex(0);

    buildChartArea(client);
    buildBottomStrip(client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    std::array<QLineEdit*, fieldCount> boxes{};
    for (int i = 0; i < fieldCount; ++i) {
        boxes[i] = grid_->valueBox(i);
        setBoxColour(boxes[i], Qt::white);
        connect(grid_->selector(i), &QRadioButton::clicked, this,
                [this, i] { onSelectorClicked(i); });
        connect(grid_->selector(i), &QRadioButton::toggled, this, [this, i](bool on) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            selectorsOn_ = on ? selectorsOn_ | bit : selectorsOn_ & ~bit;
        });
    }
    recordView_ = std::make_unique<RecordView>(session_.store(), boxes);
    refresh_ = std::make_unique<WindowRefresh>(*chart_, *outputLog_, session_.store());
    refresh_->setParent(this);  // found by name, as the controls are
    refresh_->setObjectName(QStringLiteral("windowRefresh"));
    refresh_->setStagedWrites([this] { writeStaged(); });
    exports_ =
        std::make_unique<ExportCommands>(session_, static_cast<ExportWindow&>(*this), *dialogs_);
    connect(writeTlm_, &QAction::triggered, this, [this] { exports_->writeReport(); });
    connect(command1_, &QPushButton::clicked, this, [this] {
        // The pictures folder's own folder is made on first use; a configured
        // IMAGE_PATH is taken as it stands.
        const bool defaultFolder =
            session_.config().imagePath == QFile::encodeName(paths_.imagePrefix).toStdString();
        exports_->takeSnapshot(defaultFolder ? paths_.imagePrefix : QString());
    });

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("Timer1"));
    timer_->setInterval(1000);

    // Start-up: captions and units are in place (FieldGrid); the default image
    // directory, the empty store, then the settings file.
    loadSettings();
    live_ = new LiveController(LiveControls{check5_, timer_, stateLamp_, connectionLabel_},
                               session_, *refresh_);
    live_->setObjectName(QStringLiteral("LiveController"));
    live_->setParent(this);
    live_->setSettingsFile(QDir::toNativeSeparators(paths_.settingsFile));
    connect(live_, &LiveController::arrivalHandled, this, &MainWindow::followNewest);
    startLiveSinks();
    timer_->start();
}

MainWindow::~MainWindow() {
    // An import into the archive ends with the file it reads; its report is not shown.
    if (archiveImport_.joinable()) archiveImport_.join();
    stopLiveSinks();
    // They read the session, which goes before the window's children do.
    delete analysis_;
    delete framesWindow_;
    // It works on the state, the decoder and the controls.
    delete live_;
}

void MainWindow::buildMenus() {
    QMenuBar* bar = menuBar();
    // Alt and the underlined letter open each entry; the captions read as before.
    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    QAction* openKiss = file->addAction(QStringLiteral("Open KISS File"));
    openKiss->setObjectName(QStringLiteral("MnuOpenKISSFile"));
    openKiss->setShortcut(QKeySequence::Open);
    connect(openKiss, &QAction::triggered, this, &MainWindow::openKissFileCommand);
    QAction* openSatnogs = file->addAction(QStringLiteral("Open SatNOGS CSV"));
    openSatnogs->setObjectName(QStringLiteral("MnuOpenServerLog"));
    connect(openSatnogs, &QAction::triggered, this, &MainWindow::openSatnogsFileCommand);
    QAction* example = file->addAction(QStringLiteral("Open Example"));
    example->setObjectName(QStringLiteral("MnuOpenExample"));
    example->setToolTip(QStringLiteral("One day of telemetry that comes with the program"));
    connect(example, &QAction::triggered, this, &MainWindow::openExampleCommand);
    file->addSeparator();
    addToArchive_ = file->addAction(QStringLiteral("Add to Archive"));
    addToArchive_->setObjectName(QStringLiteral("MnuAddToArchive"));
    addToArchive_->setToolTip(
        QStringLiteral("Adds every frame of the files read to the mission archive"));
    connect(addToArchive_, &QAction::triggered, this, &MainWindow::addToArchiveCommand);
    file->addSeparator();
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("MenuFileExit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* tlm = bar->addMenu(QStringLiteral("&TLM File"));
    tlm->setObjectName(QStringLiteral("MnuSettings"));
    writeCsv_ = tlm->addAction(QStringLiteral("Write CSV File"));
    writeCsv_->setObjectName(QStringLiteral("WriteCSVFile"));
    writeCsv_->setEnabled(false);
    writeTlm_ = tlm->addAction(QStringLiteral("Write TLM File"));
    writeTlm_->setObjectName(QStringLiteral("WriteTLMFile"));

    QAction* info = bar->addAction(QStringLiteral("&Info"));
    info->setObjectName(QStringLiteral("MnuInfo"));
    connect(info, &QAction::triggered, this, &MainWindow::showAbout);

    // Added after the specified menus, so that those keep their places.
    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("MnuView"));
    QAction* analysis = view->addAction(QStringLiteral("Analysis..."));
    analysis->setObjectName(QStringLiteral("MnuAnalysis"));
    analysis->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    connect(analysis, &QAction::triggered, this, &MainWindow::openAnalysis);
    QAction* frames = view->addAction(QStringLiteral("Frames..."));
    frames->setObjectName(QStringLiteral("MnuViewFrames"));
    frames->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(frames, &QAction::triggered, this, &MainWindow::showFramesWindow);
    view->addSeparator();
    followNewest_ = view->addAction(QStringLiteral("Follow Newest Record"));
    followNewest_->setObjectName(QStringLiteral("MnuFollowNewest"));
    followNewest_->setCheckable(true);
    followNewest_->setChecked(uiSettings_.followNewestRecord());
    connect(followNewest_, &QAction::toggled, this, [this](bool on) {
        if (on != uiSettings_.followNewestRecord()) uiSettings_.setFollowNewestRecord(on);
    });
    QAction* connection = view->addAction(QStringLiteral("Connection..."));
    connection->setObjectName(QStringLiteral("MnuConnection"));
    connect(connection, &QAction::triggered, this, &MainWindow::showConnectionDialog);
}

void MainWindow::setUiSettings(UiSettings settings) {
    uiSettings_ = std::move(settings);
    const QSignalBlocker quiet(followNewest_);
    followNewest_->setChecked(uiSettings_.followNewestRecord());
}

void MainWindow::setFollowNewestRecord(bool on) {
    followNewest_->setChecked(on);
}

bool MainWindow::followNewestRecord() const {
    return followNewest_->isChecked();
}

void MainWindow::followNewest() {
    if (!followNewest_->isChecked()) return;
    // The decoder chose field 1 for every line; the user's choice comes back.
    const int field = chosenField_ >= 0 ? chosenField_ : session_.selectedField();
    grid_->selector(field)->setChecked(true);
    session_.selectField(field);
    const int rows = session_.store().rowCount(FieldCatalogue::descriptor(field).recordType);
    if (rows == 0) return;
    // The newest record needs the bar's new maximum now, not when the batch ends.
    if (pendingMaximum_) {
        scroll_->setMaximum(*pendingMaximum_);
        pendingMaximum_.reset();
    }
    const int newest = std::min(rows, scroll_->maximum());
    if (scroll_->value() != newest) {
        scroll_->setValue(newest);  // shows it, as the user's scrolling would
    } else {
        onScrollChanged(newest);
    }
}

void MainWindow::openExampleCommand() {
    const QString example = exampleDayFile(QCoreApplication::applicationDirPath());
    if (example.isEmpty()) {
        QStringList looked;
        for (const QString& place : exampleDayCandidates(QCoreApplication::applicationDirPath())) {
            looked << QDir::toNativeSeparators(place);
        }
        dialogs_->message(Dialogs::Icon::Warning, QStringLiteral("Open Example"),
                          QStringLiteral("The example day was not found. Looked for:\n") +
                              looked.join(QLatin1Char('\n')));
        return;
    }
    importPaths({example});
}

void MainWindow::showConnectionDialog() {
    if (!connectionDialog_) {
        auto* dialog =
            new ConnectionDialog(session_.config(), paths_.settingsFile,
                                 writableSettingsFile(paths_), live_->lastFailure(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(
            dialog, &ConnectionDialog::saved, this,
            [this](const QString& path, const QByteArray& written) {
                paths_.settingsFile = path;
                live_->setSettingsFile(QDir::toNativeSeparators(path));
                // Only the endpoint changed; the other settings stay as read at start-up.
                const ConfigReading reading = loadAppConfig(
                    std::string_view(written.constData(), static_cast<std::size_t>(written.size())),
                    AppConfig{});
                AppConfig config = session_.config();
                config.serverText = reading.config.serverText;
                config.remoteHost = reading.config.remoteHost;
                config.portText = reading.config.portText;
                config.remotePort = reading.config.remotePort;
                session_.setConfig(config);
                statusLine_->setText(
                    QStringLiteral("Server %1 saved in %2")
                        .arg(latin1(endpointText(config)), QDir::toNativeSeparators(path)));
            });
        connectionDialog_ = dialog;
    }
    connectionDialog_->show();
    connectionDialog_->raise();
    connectionDialog_->activateWindow();
}

void MainWindow::openAnalysis() {
    if (!analysis_) {
        // Dialogs handed to this window serve the analysis window too; the real
        // ones open over the window that asks.
        Dialogs* handed = dialogs_ == &ownDialogs_ ? nullptr : dialogs_;
        analysis_ = new AnalysisWindow(session_, windowSettingsPath(paths_), handed, this);
        analysis_->setArchivePath(archiveFile(paths_, session_.state().config.archivePath));
        placeBeside(analysis_, this);
    }
    analysis_->show();
    analysis_->raise();
    analysis_->activateWindow();
}

void MainWindow::showFramesWindow() {
    if (framesWindow_ == nullptr) {
        framesWindow_ = new FramesWindow(session_, windowSettingsPath(paths_), this);
        framesWindow_->setAttribute(Qt::WA_DeleteOnClose);
        placeBeside(framesWindow_, this, framesWindow_->usableWidth());
    }
    framesWindow_->show();
    framesWindow_->raise();
    framesWindow_->activateWindow();
}

void MainWindow::buildTopStrip(QWidget* client) {
    check5_ = new QCheckBox(QStringLiteral("TCP client"), client);
    check5_->setObjectName(QStringLiteral("Check5"));
    check5_->setGeometry(twipsRect(120, 120, 1215, 255));

    stateLamp_ = new QFrame(client);
    stateLamp_->setObjectName(QStringLiteral("Shape10"));
    stateLamp_->setGeometry(twipsRect(1560, 180, 255, 135));
    stateLamp_->setFrameShape(QFrame::Box);
    setBackground(stateLamp_, lampGrey);
    stateLamp_->setToolTip(QStringLiteral("TCP client state"));

    connectionLabel_ = new QLabel(client);
    connectionLabel_->setObjectName(QStringLiteral("Label2"));
    connectionLabel_->setGeometry(twipsRect(1920, 120, 4215, 255));
    setTextColour(connectionLabel_, greyText);

    addressLabel_ = new QLabel(client);
    addressLabel_->setObjectName(QStringLiteral("Label5"));
    addressLabel_->setGeometry(twipsRect(8760, 120, 2055, 255));
    addressLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    addressLabel_->setFont(sansFont(windowPointSize, true));
    setTextColour(addressLabel_, linkBlue);
}

void MainWindow::buildChartArea(QWidget* client) {
    chartFrame_ = new QGroupBox(client);
    chartFrame_->setObjectName(QStringLiteral("Frame1"));
    chartFrame_->setGeometry(twipsRect(120, 6120, 10815, 4935));
    chartFrame_->setFont(sansFont(9.75, true));

    chart_ = new TrendChart(chartFrame_);
    chart_->setGeometry(twipsRect(120, 240, 10575, 4575));
    chart_->setFont(sansFont());

    // Created after the chart so that it stays on top of the chart's corner.
    check1_ = new QCheckBox(QStringLiteral("B"), chartFrame_);
    check1_->setObjectName(QStringLiteral("Check1"));
    check1_->setGeometry(twipsRect(10200, 4560, 375, 255));
    check1_->setFont(sansFont());
    check1_->setToolTip(QStringLiteral("Bars or line"));
    check1_->setChecked(true);
    // The box is only 25 pixels wide; a narrow gap keeps the "B" inside it.
    check1_->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    chart_->reserveCorner(check1_->geometry().translated(-chart_->pos()));
    connect(check1_, &QCheckBox::clicked, this, &MainWindow::onBarsClicked);
}

void MainWindow::buildBottomStrip(QWidget* client) {
    command1_ = new QPushButton(QStringLiteral("S"), client);
    command1_->setObjectName(QStringLiteral("Command1"));
    command1_->setGeometry(twipsRect(120, 11160, 495, 315));
    command1_->setToolTip(QStringLiteral("Save a snapshot of the window"));

    statusLine_ = statusBox(client, "Text4", twipsRect(720, 11160, 7695, 285), greyText);
    // A label rather than a read-only line edit: it changes with nearly every
    // decoded line, and a label lays its text out only when it paints.
    recordCounter_ = new QLabel(client);
    recordCounter_->setObjectName(QStringLiteral("Text2"));
    recordCounter_->setGeometry(twipsRect(8520, 11160, 975, 285));
    recordCounter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    recordCounter_->setFont(narrowFont());

    scroll_ = new QScrollBar(Qt::Horizontal, client);
    scroll_->setObjectName(QStringLiteral("HScroll1"));
    scroll_->setGeometry(twipsRect(9600, 11160, 1335, 375));
    scroll_->setRange(1, TelemetrySeries::maxRows);
    scroll_->setValue(1);
    scroll_->setSingleStep(1);
    scroll_->setPageStep(1);
    // Dragging the thumb shows the record once, on release.
    scroll_->setTracking(false);
    connect(scroll_, &QScrollBar::valueChanged, this, &MainWindow::onScrollChanged);
}

void MainWindow::loadSettings() {
    AppConfig defaults;
    defaults.imagePath = QFile::encodeName(paths_.imagePrefix).toStdString();
    QFile file(paths_.settingsFile);
    // A missing or unreadable file leaves every default in force.
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const ConfigReading reading =
        loadAppConfig(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                      std::move(defaults));
    session_.setConfig(reading.config);
    const AppConfig& config = session_.config();
    if (reading.endpointRead) connectionLabel_->setText(latin1(endpointText(config)));
    command1_->setVisible(config.snapshotButtonVisible);
    // The window keeps the frames ledger from the start, so "View" > "Frames..."
    // shows every frame of the session whenever it is opened.
    session_.keepFrameLedger(config.mergeDuplicates ? Session::Merging::On : Session::Merging::Off);
}

void MainWindow::selectField(int field) {
    if (field < 0 || field >= fieldCount) return;
    // Mostly only the field's own selector is on, or none.
    const std::uint64_t others = selectorsOn_ & ~(std::uint64_t{1} << field);
    for (int i = 0; others != 0 && i < fieldCount; ++i) {
        if (others & (std::uint64_t{1} << i)) grid_->selector(i)->setChecked(false);
    }
    if (highlightedField_ != field) {
        if (highlightedField_ >= 0) setBoxColour(grid_->valueBox(highlightedField_), Qt::white);
        setBoxColour(grid_->valueBox(field), highlightYellow);
        highlightedField_ = field;
    }
    drawChart(field);
}

void MainWindow::drawChart(int field) {
    if (field < 0 || field >= fieldCount) return;
    // A drawing follows every decoded line, mostly of the field drawn last:
    // only the frame's title is written here, and only when the field changes.
    if (titledField_ != field) {
        chartFrame_->setTitle(grid_->chartTitle(field));
        titledField_ = field;
    }

    const int rows = session_.store().rowCount(FieldCatalogue::descriptor(field).recordType);
    setScrollMaximum(rows);
    setCounter({scroll_->value(), scrollMaximum(), true});
    // An empty series leaves the chart and the value boxes as they were.
    if (rows == 0) return;

    refresh_->requestChart(field, rows, grid_->caption(field), check1_->isChecked());
    recordView_->showRecord(1);
}

void MainWindow::setScrollMaximum(int maximum) {
    // The bar cannot stand at 1 of 0: an empty series shows position 0 of 0,
    // and the minimum returns to 1 as soon as there is a record.
    const int low = maximum <= 0 ? 0 : 1;
    const int high = maximum <= 0 ? 0 : std::min(maximum, TelemetrySeries::maxRows);
    // A range that keeps its minimum and the position changes nothing but the
    // bar's look until the window can be seen again.
    if (refresh_->staging() && low == scroll_->minimum() && high >= scroll_->value()) {
        pendingMaximum_ = high;
        return;
    }
    pendingMaximum_.reset();
    scroll_->setRange(low, high);
}

int MainWindow::scrollMaximum() const {
    return pendingMaximum_.value_or(scroll_->maximum());
}

void MainWindow::setCounter(const CounterText& counter) {
    if (refresh_->staging()) {
        pendingCounter_ = counter;
        return;
    }
    pendingCounter_.reset();
    writeCounter(counter);
}

void MainWindow::writeCounter(const CounterText& counter) {
    setTextIfChanged(recordCounter_,
                     counter.chartForm
                         ? RecordView::chartCounterText(counter.position, counter.maximum)
                         : RecordView::counterText(counter.position, counter.maximum));
}

void MainWindow::writeStaged() {
    if (pendingMaximum_) {
        const int maximum = *pendingMaximum_;
        pendingMaximum_.reset();
        scroll_->setRange(scroll_->minimum(), maximum);
    }
    if (pendingCounter_) {
        const CounterText counter = *pendingCounter_;
        pendingCounter_.reset();
        writeCounter(counter);
    }
}

void MainWindow::onScrollChanged(int position) {
    session_.recordViewMoved(position);
    setCounter({position, scrollMaximum(), false});
    recordView_->showRecord(position);
}

void MainWindow::onSelectorClicked(int field) {
    auto batch = refreshBatch();
    chosenField_ = field;
    // A click on a selector that is already on leaves it on.
    grid_->selector(field)->setChecked(true);
    session_.selectField(field);
}

void MainWindow::onBarsClicked() {
    auto batch = refreshBatch();
    drawChart(session_.selectedField());
}

void MainWindow::openKissFileCommand() {
    openFilesCommand(kissFileFilters(), ImportKind::Kiss);
}

void MainWindow::openSatnogsFileCommand() {
    openFilesCommand(satnogsFileFilters(), ImportKind::Satnogs);
}

// Fields and count are reset before the dialog opens, as the commands always did.
void MainWindow::openFilesCommand(const std::vector<FileFilter>& filters, ImportKind kind) {
    ImportOutcome outcome;
    {
        auto batch = refreshBatch();
        session_.beginImport();
        std::optional<std::vector<std::string>> chosen = chooseFiles(filters);
        if (chosen) rememberFilesRead(*chosen);
        outcome = session_.importChosen(std::move(chosen), kind);
    }
    reportOutcome(outcome);
}

void MainWindow::importPaths(const QStringList& paths) {
    std::vector<std::string> files;
    for (const QString& path : paths) files.push_back(QFile::encodeName(path).toStdString());
    importFilePaths(std::move(files));
}

void MainWindow::importFilePaths(std::vector<std::string> paths) {
    if (paths.empty()) return;
    rememberFilesRead(paths);
    ImportOutcome outcome;
    {
        auto batch = refreshBatch();
        outcome = session_.importFiles(std::move(paths));
    }
    reportOutcome(outcome);
}

void MainWindow::reportOutcome(const ImportOutcome& outcome) {
    if (outcome.cancelled) return;
    // Every import that was not cancelled has read a file.
    uiSettings_.rememberFolderOf(
        QFile::decodeName(QByteArray::fromStdString(session_.lastFilePath())));
    if (closing_) return;
    QStringList problems;
    if (outcome.stoppedAt) {
        problems << QStringLiteral("The import stopped at %1: %2")
                        .arg(QFile::decodeName(QByteArray::fromStdString(outcome.stoppedAt->path)),
                             QString::fromStdString(outcome.stoppedAt->message()));
    }
    for (const FileError& error : outcome.readErrors) {
        problems << QFile::decodeName(QByteArray::fromStdString(error.text()));
    }
    if (!problems.isEmpty()) {
        dialogs_->message(Dialogs::Icon::Warning, QStringLiteral("Import"),
                          problems.join(QLatin1Char('\n')));
    }
}

void MainWindow::logLine(std::string_view line) {
    std::string ended(line);
    ended += "\r\n";
    appendLogLine(ended);
}

void MainWindow::rememberFilesRead(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::string absolute = absoluteImportPath(path);
        if (std::find(filesRead_.begin(), filesRead_.end(), absolute) == filesRead_.end()) {
            filesRead_.push_back(std::move(absolute));
        }
    }
}

void MainWindow::addToArchiveCommand() {
    if (addingToArchive()) {
        setStatusLine("Add to Archive: still adding the files read");
        return;
    }
    if (filesRead_.empty()) {
        setStatusLine("Add to Archive: no file has been read yet");
        logLine(
            "Add to Archive: no file has been read yet; live frames go to the "
            "archive when conf.ini ARCHIVE names it");
        return;
    }
    const QString archive = archiveFile(paths_, session_.config().archivePath);
    const std::string path = QFile::encodeName(archive).toStdString();
    // The folder of the default archive is made on first use, as the commands do.
    const QString folderProblem = makeDirectory(QFileInfo(archive).absolutePath());
    if (!folderProblem.isEmpty()) {
        ArchiveImportResult failed;
        failed.openError = folderProblem.toStdString();
        archiveImportEnded(failed, archive);
        return;
    }
    addToArchive_->setEnabled(false);
    setStatusLine("Add to Archive: reading " + std::to_string(filesRead_.size()) + " files");
    archiveImport_ = std::thread([this, path, archive, files = filesRead_] {
        ArchiveImportResult result = importIntoArchive(path, files, [this](std::uint64_t frames) {
            QMetaObject::invokeMethod(
                this,
                [this, frames] {
                    if (addingToArchive()) {
                        setStatusLine("Add to Archive: " + std::to_string(frames) + " frames read");
                    }
                },
                Qt::QueuedConnection);
        });
        QMetaObject::invokeMethod(
            this,
            [this, result = std::move(result), archive] {
                archiveImport_.join();
                archiveImportEnded(result, archive);
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::archiveImportEnded(const ArchiveImportResult& result, const QString& archive) {
    addToArchive_->setEnabled(true);
    const std::string where = QFile::encodeName(QDir::toNativeSeparators(archive)).toStdString();
    std::vector<std::string> lines;
    if (!result.openError.empty()) {
        lines.push_back("Add to Archive: cannot open archive " + where + ": " + result.openError);
    } else {
        for (const FileError& error : result.readErrors) {
            lines.push_back("Add to Archive: cannot read " + error.text());
        }
        if (result.stoppedAt) {
            lines.push_back("Add to Archive: cannot open " + result.stoppedAt->path + ": " +
                            result.stoppedAt->message());
        }
        if (!result.writeError.empty()) {
            lines.push_back("Add to Archive: cannot write archive " + where + ": " +
                            result.writeError);
        }
        lines.push_back("Add to Archive: " + std::to_string(result.framesRead) + " frames read, " +
                        std::to_string(result.committed.newReceptions) + " new receptions, " +
                        std::to_string(result.committed.newRecords) + " new records in " + where);
    }
    for (const std::string& line : lines) logLine(line);
    // The status line keeps the summary, or the first problem.
    setStatusLine(result.ok() ? lines.back() : lines.front());
}

namespace {

// The station's settings for sharing from conf.ini, or why there are none:
// which key is missing or wrong.
std::optional<ShareSettings> shareSettingsOf(const AppConfig& config, std::string& problem) {
    ShareSettings settings;
    settings.url = config.shareUrl;
    const QUrl url(QString::fromStdString(config.shareUrl), QUrl::StrictMode);
    if (!url.isValid() ||
        (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) ||
        url.host().isEmpty()) {
        problem = "SHARE_URL is not an http:// or https:// URL";
        return std::nullopt;
    }
    const auto number = [](const std::string& text, auto& value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    };
    const struct {
        const char* key;
        const std::string& value;
    } required[] = {{"NORAD_ID", config.noradId},
                    {"CALLSIGN", config.callsign},
                    {"LATITUDE", config.latitude},
                    {"LONGITUDE", config.longitude}};
    for (const auto& [key, value] : required) {
        if (value.empty()) {
            problem = std::string("conf.ini lacks ") + key + ", which sharing needs";
            return std::nullopt;
        }
    }
    if (!number(config.noradId, settings.station.noradId) || settings.station.noradId < 1 ||
        settings.station.noradId > 999999999) {
        problem = "NORAD_ID takes the satellite's catalogue number, a whole number above 0";
        return std::nullopt;
    }
    settings.station.callsign = config.callsign;
    for (const char c : config.callsign) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= ' ' || byte == 0x7F) {
            problem = "CALLSIGN takes a call sign without blanks or control characters";
            return std::nullopt;
        }
    }
    if (!number(config.latitude, settings.station.latitude) ||
        !std::isfinite(settings.station.latitude) || std::fabs(settings.station.latitude) > 90) {
        problem = "LATITUDE takes degrees from -90 to 90, north positive";
        return std::nullopt;
    }
    if (!number(config.longitude, settings.station.longitude) ||
        !std::isfinite(settings.station.longitude) || std::fabs(settings.station.longitude) > 180) {
        problem = "LONGITUDE takes degrees from -180 to 180, east positive";
        return std::nullopt;
    }
    return settings;
}

}  // namespace

void MainWindow::startLiveSinks() {
    const AppConfig& config = session_.config();
    // Messages from the feed's thread reach the log through the event loop.
    const auto tellLater = [this](const std::string& message) {
        QMetaObject::invokeMethod(
            this, [this, message] { logLine(message); }, Qt::QueuedConnection);
    };
    // The archive is opened with the first live frame: a window that receives
    // nothing leaves the file as it is.
    const std::string archive =
        config.archivePath.empty()
            ? std::string()
            : QFile::encodeName(archiveFile(paths_, config.archivePath)).toStdString();
    if (!config.shareUrl.empty()) {
        std::string problem;
        if (const std::optional<ShareSettings> settings = shareSettingsOf(config, problem)) {
            // The sender's messages are the live logger's standard error lines.
            shareLog_ =
                std::make_unique<LogLineStream>([this](std::string_view line) { logLine(line); });
            const QString folder = paths_.liveLogDirectory;
            makeDirectory(folder);
            std::string error;
            share_ = LiveShare::open(*settings, QFile::encodeName(folder).toStdString(),
                                     shareLog_->file(), error);
            if (!share_) problem = "cannot open the share queue: " + error;
        }
        if (!share_) logLine("quernavil: frames are not shared: " + problem);
    }
    // Each live frame is queued once the daily log has had it; the frames
    // window shows its share state.
    if (share_) shareLiveFrames(session_, *share_);
    if (archive.empty()) return;
    session_.setOnFrameLogged([this, archive, tellLater, callSign = config.callsign](
                                  std::string_view /*ax25*/, std::int64_t /*arrived*/) {
        if (!archive.empty() && !archiveFeed_) {
            archiveFeed_ = std::make_unique<ArchiveFeeder>(
                ArchiveFeeder::Options{.path = archive, .callSign = callSign}, tellLater);
        }
        const FrameLedger* ledger = session_.frameLedger();
        // The frame just logged is the ledger's newest: the live handler adds it
        // there before it logs it.
        if (archiveFeed_ && ledger != nullptr && ledger->size() > 0) {
            archiveFeed_->take(ledger->frame(ledger->size() - 1));
            archiveFeed_->handOver();
        }
    });
}

void MainWindow::stopLiveSinks() {
    session_.setOnFrameLogged({});
    session_.shareFramesWith({});
    share_.reset();
    shareLog_.reset();
    if (archiveFeed_) {
        // The window is going: what the archive did not take is said where a
        // closing program can still say it. The daily log has those frames.
        if (const std::uint64_t notStored = archiveFeed_->finish(); notStored > 0) {
            std::fprintf(stderr,
                         "quernavil: %llu live frames not stored in archive %s; the daily log "
                         "has them\n",
                         static_cast<unsigned long long>(notStored), archiveFeed_->path().c_str());
        }
        archiveFeed_.reset();
    }
}

void MainWindow::showAbout() {
    if (about_) {
        about_->raise();
        about_->activateWindow();
        return;
    }
    about_ = new AboutBox(this);
    about_->setAttribute(Qt::WA_DeleteOnClose);
    if (const QScreen* screen = this->screen()) {
        about_->move(screen->availableGeometry().center() - about_->rect().center());
    }
    about_->show();
}

void MainWindow::resetFields() {
    grid_->applyCatalogue();
    // Clearing an empty box would repaint it all the same: before each file the
    // window repaints, and in a fresh window that would be every box.
    for (int i = 0; i < fieldCount; ++i) {
        if (!grid_->valueBox(i)->text().isEmpty()) grid_->valueBox(i)->clear();
    }
}

void MainWindow::setStatusLine(std::string_view text) {
    // The status line shows file paths, which are UTF-8 on this platform.
    setTextIfChanged(statusLine_, QFile::decodeName(QByteArray(
                                      text.data(), static_cast<qsizetype>(text.size()))));
}

void MainWindow::setRecordCounter(std::string_view text) {
    pendingCounter_.reset();  // this text comes later than any held back
    setTextIfChanged(recordCounter_, latin1(text));
}

void MainWindow::appendLogLine(std::string_view line) {
    refresh_->appendLog(line);
}

void MainWindow::setAddressLabel(std::string_view label) {
    // Every decoded line sets it, mostly to the same call signs; nothing else
    // writes the label.
    if (label == addressBytes_) return;
    addressBytes_ = label;
    addressLabel_->setText(latin1(label));
}

void MainWindow::processEvents() {
    // Once the user has closed the window, an import that is still running
    // finishes without letting any further handler run.
    if (closing_) return;
    refresh_->flush();
    if (eventPointHook_) eventPointHook_();
    QCoreApplication::processEvents();
}

void MainWindow::showRecord(int record) {
    recordView_->showRecord(record);
}

void MainWindow::showMessageBox(std::string_view text) {
    dialogs_->showNotice(QStringLiteral("Live log"), latin1(text));
}

bool MainWindow::messageBoxOpen() const {
    return dialogs_->noticeOpen();
}

void MainWindow::liveLogWritableAgain(std::int64_t unlogged) {
    // Told in the status line after the frame's own text, and in the one box.
    const std::string text = liveLogRecoveredText(unlogged);
    setStatusLine(statusLine_->text().toLatin1().toStdString() + "; " + text);
    showMessageBox(text);
}

void MainWindow::setBusy(bool busy) {
    if (busy) {
        ++busyDepth_;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (busyDepth_ > 0) {
        --busyDepth_;
        QApplication::restoreOverrideCursor();
    }
}

std::optional<std::vector<std::string>> MainWindow::chooseFiles(
    const std::vector<FileFilter>& filters) const {
    QStringList parts;
    for (const FileFilter& filter : filters) {
        // "All Files (*.*)" in Qt's form: on Linux a name need not hold a dot.
        QString label = QString::fromStdString(filter.label);
        label.replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
        parts << label;
    }
    const auto chosen = dialogs_->chooseFiles(parts.join(QStringLiteral(";;")));
    if (!chosen) return std::nullopt;
    std::vector<std::string> paths;
    for (const QString& path : *chosen) paths.push_back(QFile::encodeName(path).toStdString());
    return paths;
}

ReportFields MainWindow::shownFields() const {
    ReportFields fields;
    for (int i = 0; i < fieldCount; ++i) {
        // Widgets show bytes as Latin-1, so Latin-1 gives back one byte per character.
        fields[i].caption = grid_->selector(i)->text().toLatin1().toStdString();
        fields[i].value = grid_->valueBox(i)->text().toLatin1().toStdString();
        fields[i].unit = grid_->unitLabel(i)->text().toLatin1().toStdString();
    }
    return fields;
}

void MainWindow::showExportStatus(const QString& text) {
    statusLine_->setText(text);
}

QWidget& MainWindow::snapshotArea() const {
    return *centralWidget();
}

std::vector<QWidget*> MainWindow::operatorControls() const {
    return {check1_, command1_, scroll_};
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    alignContainerPages(tabs_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Closing ends the program at once, about box included, without a question.
    closing_ = true;
    if (about_) about_->close();
    if (analysis_) analysis_->close();
    if (connectionDialog_) connectionDialog_->close();
    if (framesWindow_) framesWindow_->close();
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    // Imported once the drop has finished, so the dragging program is not kept waiting.
    QMetaObject::invokeMethod(
        this, [this, paths] { importPaths(paths); }, Qt::QueuedConnection);
}

}  // namespace quernavil
