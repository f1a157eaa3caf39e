// The main window as a user meets it: start-up state, settings, the event
// table, the record view and the imports reached through the window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "conversions.h"
#include "field_catalogue.h"
#include "log_view.h"
#include "trend_chart.h"
#include "window_fixture.h"

using namespace quernavil;
using namespace quernavil::test;

namespace {

QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TEST(WindowTest, StartsUpWithCaptionsUnitsAndEmptyBoxes) {
    WindowFixture f;
    MainWindow& w = *f.window;
    EXPECT_EQ(w.objectName(), "Form1");
    EXPECT_EQ(w.windowTitle(), "QUERNAVIL Telemetry Decoder (QX7ZB)");
    for (const FieldDescriptor& d : FieldCatalogue::all()) {
        auto* selector = f.control<QRadioButton>(QStringLiteral("Option1_%1").arg(d.index));
        auto* unit = f.control<QLabel>(QStringLiteral("Label1_%1").arg(d.index));
        ASSERT_TRUE(selector && unit);
        EXPECT_EQ(selector->text(), latin1(d.caption));
        EXPECT_FALSE(selector->isChecked());
        EXPECT_EQ(unit->text(), latin1(d.unit));
        EXPECT_EQ(f.box(d.index)->text(), "");
        EXPECT_EQ(WindowFixture::boxColour(f.box(d.index)), QColor(Qt::white));
    }
    EXPECT_EQ(f.control<QLabel>("Label1_6")->text(), "C");
    EXPECT_TRUE(f.control<QCheckBox>("Check1")->isChecked());
    EXPECT_FALSE(f.control<QCheckBox>("Check5")->isChecked());
    EXPECT_EQ(f.control<QCheckBox>("Check5")->text(), "TCP client");
    auto* scroll = f.control<QScrollBar>("HScroll1");
    EXPECT_EQ(scroll->minimum(), 1);
    EXPECT_EQ(scroll->maximum(), 32767);
    EXPECT_EQ(scroll->value(), 1);
    EXPECT_FALSE(scroll->hasTracking());
    EXPECT_EQ(f.control<QLineEdit>("Text4")->text(), "");
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "");
    EXPECT_EQ(f.control<QLabel>("Label2")->text(), "");
    EXPECT_EQ(f.control<QLabel>("Label5")->text(), "");
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "");
    EXPECT_EQ(f.control<LogView>("Text5")->toPlainText(), "");
    EXPECT_EQ(f.control<QCustomPlot>("MSChart1")->toolTip(), "graphical value");
    EXPECT_EQ(test::chart(w)->type(), TrendChart::Type::None);
    EXPECT_FALSE(f.control<QPushButton>("Command1")->isHidden());
    EXPECT_EQ(f.control<QPushButton>("Command1")->text(), "S");
    auto* timer = f.control<QTimer>("Timer1");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    auto* tabs = f.control<QTabWidget>("SSTab1");
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), ".");
    EXPECT_EQ(tabs->tabText(1), "..");
    EXPECT_EQ(tabs->tabText(2), "Output");
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(w.session().stateForTests().selectedField, 0);
    EXPECT_EQ(w.session().stateForTests().config.imagePath, f.dir.path("") + "/");
}

TEST(WindowTest, LayoutFollowsTheTablesInPixels) {
    WindowFixture f;
    MainWindow& w = *f.window;
    w.show();
    EXPECT_EQ(test::clientArea(w)->size(), QSize(735, 775));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());  // fixed size
    auto* tabs = f.control<QTabWidget>("SSTab1");
    EXPECT_EQ(tabs->geometry(), QRect(8, 32, 721, 369));
    // Places inside a tab are measured from the tab container's corner.
    auto* frame2 = f.control<QGroupBox>("Frame2");
    EXPECT_EQ(QRect(frame2->mapTo(tabs, QPoint(0, 0)), frame2->size()), QRect(8, 24, 705, 73));
    auto* frame13 = f.control<QGroupBox>("Frame13");
    EXPECT_EQ(frame13->parentWidget()->geometry().topLeft() + frame13->pos(),
              frame2->parentWidget()->geometry().topLeft() + QPoint(8, 240));
    EXPECT_EQ(f.box(0)->geometry(), QRect(136, 16, 49, 19));
    EXPECT_EQ(f.box(6)->geometry(), QRect(136, 48, 49, 19));  // row 3, slot 1
    EXPECT_EQ(f.control<QRadioButton>("Option1_2")->geometry(), QRect(472, 16, 121, 17));
    EXPECT_EQ(f.control<QLabel>("Label1_4")->geometry(), QRect(424, 32, 33, 17));
    EXPECT_EQ(f.box(4)->parentWidget(), frame2);
    EXPECT_EQ(f.box(46)->parentWidget(), frame13);
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->geometry(), QRect(8, 408, 721, 329));
    EXPECT_EQ(test::chart(w)->geometry(), QRect(8, 16, 705, 305));
    EXPECT_EQ(f.control<QScrollBar>("HScroll1")->geometry(), QRect(640, 744, 89, 25));
    EXPECT_EQ(f.control<QLineEdit>("Text4")->geometry(), QRect(48, 744, 513, 19));
    EXPECT_EQ(f.control<QLabel>("Label5")->geometry(), QRect(584, 8, 137, 17));
    EXPECT_EQ(f.control<QFrame>("Shape10")->palette().color(QPalette::Window),
              QColor(192, 192, 192));
    w.close();
}

TEST(WindowTest, MenusCarryTheirNamesStatesAndShortcut) {
    WindowFixture f;
    const struct {
        const char* name;
        const char* text;
        bool enabled;
    } items[] = {{"MnuOpenKISSFile", "Open KISS File", true},
                 {"MnuOpenServerLog", "Open SatNOGS CSV", true},
                 {"MenuFileExit", "Exit", true},
                 {"WriteCSVFile", "Write CSV File", false},
                 {"WriteTLMFile", "Write TLM File", true},
                 {"MnuInfo", "Info", true}};
    for (const auto& item : items) {
        auto* action = f.control<QAction>(QLatin1String(item.name));
        ASSERT_TRUE(action);
        // "&" marks the mnemonic letter; the caption reads without it.
        EXPECT_EQ(QString(action->text()).remove('&'), item.text);
        EXPECT_EQ(action->isEnabled(), item.enabled) << item.name;
    }
    EXPECT_EQ(f.control<QMenu>("MnuFile")->title().remove('&'), "File");
    EXPECT_EQ(f.control<QMenu>("MnuSettings")->title().remove('&'), "TLM File");
    EXPECT_EQ(f.control<QAction>("MnuOpenKISSFile")->shortcut(), QKeySequence(QKeySequence::Open));
}

TEST(WindowTest, CtrlOOpensTheKissImport) {
    WindowFixture f;
    f.window->show();
    QApplication::setActiveWindow(f.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(f.window.get()));
    QTest::keyClick(f.window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(f.filters, (std::vector<QString>{"KISS Files (*.kss);;All Files (*)"}));
}

TEST(WindowTest, SettingsFileSetsLabelButtonAndImagePath) {
    WindowFixture f(
        "# station\r\ntcp_server = ground.example.org\r\nTCP_PORT=8001\r\n"
        "SCREENSHOT=no\r\nIMAGE_PATH=/srv/Pictures/\r\nbroken line\r\nTCP_PORT=x\r\n");
    EXPECT_EQ(f.control<QLabel>("Label2")->text(), "[GROUND.EXAMPLE.ORG:8001]");
    EXPECT_TRUE(f.control<QPushButton>("Command1")->isHidden());
    EXPECT_EQ(f.window->session().stateForTests().config.imagePath, "/srv/Pictures/");
    EXPECT_EQ(f.window->session().stateForTests().config.remoteHost, "GROUND.EXAMPLE.ORG");
    EXPECT_EQ(f.window->session().stateForTests().config.remotePort, 8001);
}

TEST(WindowTest, SettingsComeFromTheFileThePathsName) {
    TempDir dir;
    dir.write("user.ini", "TCP_SERVER=user.example.org\nTCP_PORT=8002\n");
    dir.write("conf.ini", "TCP_SERVER=beside.example.org\n");
    const QString root = QString::fromStdString(dir.path(""));
    MainWindow window(ProgramPaths{FilePlacement::PerUser, root + "user.ini", root + "data",
                                   root + "Pictures/quernavil/"});
    EXPECT_EQ(window.findChild<QLabel*>("Label2")->text(), "[USER.EXAMPLE.ORG:8002]");
    EXPECT_EQ(window.session().stateForTests().config.imagePath,
              (root + "Pictures/quernavil/").toStdString());
}

// The pictures the desktop's menu shows, rendered from the same SVG.
TEST(WindowTest, WindowIconIsTheInstalledIcon) {
    WindowFixture f;
    const QIcon icon = f.window->windowIcon();
    for (int size : {16, 32, 48, 64, 128, 256}) {
        const QImage shown = icon.pixmap(QSize(size, size)).toImage();
        const QImage installed(
            QStringLiteral(QUERNAVIL_ICON_DIR "/hicolor/%1x%1/apps/quernavil.png").arg(size));
        ASSERT_FALSE(installed.isNull()) << size;
        // Compared as the icon engine keeps its pixels, alpha premultiplied.
        EXPECT_TRUE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
                    installed.convertToFormat(QImage::Format_ARGB32_Premultiplied))
            << size << " px: " << shown.width() << "x" << shown.height();
    }
}

TEST(WindowTest, InfoShowsOneNonBlockingAboutBoxAndExitEndsEverything) {
    WindowFixture f;
    MainWindow& w = *f.window;
    w.show();
    f.control<QAction>("MnuInfo")->trigger();  // returns: the box does not block
    AboutBox* first = test::aboutBox(w);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_FALSE(first->isModal());
    EXPECT_EQ(first->windowTitle(), "Info");
    EXPECT_EQ(first->size(), QSize(663, 328));
    EXPECT_EQ(first->findChild<QLabel*>("Label2")->text(), "Version 0.2    (12 Sep 2020)");
    EXPECT_EQ(first->findChild<QLabel*>("Label8")->text(), "QX7ZB");
    f.control<QAction>("MnuInfo")->trigger();
    EXPECT_EQ(test::aboutBox(w), first);  // brought to the front, not opened twice

    f.control<QAction>("MenuFileExit")->trigger();
    EXPECT_FALSE(w.isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(test::aboutBox(w), nullptr);
}

TEST(WindowTest, ClosingDuringAnImportLetsNoFurtherHandlerRun) {
    WindowFixture f;
    f.window->show();
    QStringList paths;
    for (const char* name : {"a.kss", "b.kss", "c.kss"}) {
        paths << QString::fromStdString(
            f.dir.write(name, dataFrame(recordText("EM,MN", midnight))));
    }
    int pointsReached = 0;
    f.window->setEventPointHook([&] {
        if (++pointsReached == 2) f.window->close();
    });
    f.window->importPaths(paths << QString::fromStdString(f.dir.path("missing.kss")));
    EXPECT_EQ(pointsReached, 2);  // no event point after the close
    EXPECT_EQ(f.window->session().stateForTests().store.rowCount(RecordType::EM_MN), 3);
    EXPECT_TRUE(f.messages.empty());  // no message box for a closed window
}

// A name from the command line is imported by its bytes, valid UTF-8 or not.
TEST(WindowTest, ImportsAFileWhoseNameIsNotUtf8) {
    WindowFixture f;
    const std::string path = f.dir.write("pass\xff.kss", dataFrame(recordText("EM,MN", midnight)));
    f.window->importFilePaths({path});
    EXPECT_EQ(f.window->session().stateForTests().store.rowCount(RecordType::EM_MN), 1);
    EXPECT_EQ(f.window->session().stateForTests().lastFilePath, path);
    EXPECT_TRUE(f.messages.empty());
}

TEST(WindowTest, ClosedAboutBoxOpensAfreshAndClosingItTouchesNothingElse) {
    WindowFixture f;
    f.window->show();
    f.window->showAbout();
    test::aboutBox(*f.window)->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(test::aboutBox(*f.window), nullptr);
    EXPECT_TRUE(f.window->isVisible());
    f.window->showAbout();
    EXPECT_NE(test::aboutBox(*f.window), nullptr);
    f.window->close();
}

TEST(WindowTest, SelectorClickHighlightsItsBoxAndChartsTheField) {
    WindowFixture f;
    f.decodeMany("EM,MN", 4);
    f.control<QRadioButton>("Option1_5")->click();
    EXPECT_EQ(f.window->session().stateForTests().selectedField, 5);
    EXPECT_TRUE(f.control<QRadioButton>("Option1_5")->isChecked());
    EXPECT_EQ(WindowFixture::boxColour(f.box(5)), QColor(255, 255, 192));
    EXPECT_EQ(WindowFixture::boxColour(f.box(1)), QColor(Qt::white));
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "CPU Temp (C)");
    EXPECT_EQ(test::chart(*f.window)->legendText(), "CPU Temp");
    EXPECT_EQ(test::chart(*f.window)->values(), (std::vector<double>{6001, 6002, 6003, 6004}));

    // A second click on the same selector leaves it on; another turns it off.
    f.control<QRadioButton>("Option1_5")->click();
    EXPECT_TRUE(f.control<QRadioButton>("Option1_5")->isChecked());
    f.control<QRadioButton>("Option1_40")->click();
    EXPECT_FALSE(f.control<QRadioButton>("Option1_5")->isChecked());
    EXPECT_TRUE(f.control<QRadioButton>("Option1_40")->isChecked());
    EXPECT_EQ(WindowFixture::boxColour(f.box(5)), QColor(Qt::white));
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Magnetometer Y");
}

TEST(WindowTest, ImportAfterASelectionLeavesFieldOneHighlightedAndNoSelectorOn) {
    WindowFixture f;
    f.decodeMany("EM,MN", 2);
    f.control<QRadioButton>("Option1_5")->click();
    const std::string kss =
        f.dir.write("pass.kss", dataFrame(recordText("EM,MN", midnight + 60)) +
                                    dataFrame(recordText("A1,MAG", midnight + 90)));
    f.nextFiles = QStringList{QString::fromStdString(kss)};
    f.control<QAction>("MnuOpenKISSFile")->trigger();

    EXPECT_EQ(f.filters, (std::vector<QString>{"KISS Files (*.kss);;All Files (*)"}));
    EXPECT_EQ(f.window->session().stateForTests().selectedField, 1);
    for (int i = 0; i < fieldCount; ++i) {
        EXPECT_FALSE(test::selector(*f.window, i)->isChecked()) << i;
        EXPECT_EQ(WindowFixture::boxColour(f.box(i)),
                  i == 1 ? QColor(255, 255, 192) : QColor(Qt::white))
            << i;
    }
    EXPECT_EQ(f.control<QGroupBox>("Frame1")->title(), "Solar Voltage (V)");
    EXPECT_EQ(test::chart(*f.window)->rowCount(), 3);
    EXPECT_EQ(f.control<QLineEdit>("Text4")->text(), QString::fromStdString(kss));
    EXPECT_EQ(f.control<QLabel>("Label5")->text(), "QX7ZB  -> CQ    ");
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#1/3");
    test::refresh(*f.window).flushLog();  // the log waits while its tab is not shown
    const QString log = f.control<LogView>("Text5")->toPlainText();
    EXPECT_TRUE(log.contains("12.09.2020 00:01:00 | EM;MN;1599868860;1000;2000"))
        << log.toStdString();
    EXPECT_TRUE(f.messages.empty());
}

// An import starts from empty boxes: a typed text goes, in a box the new file
// has no value for as well.
TEST(WindowTest, ImportClearsATypedTextTheNewFileHasNoValueFor) {
    WindowFixture f;
    int magField = 0;
    while (FieldCatalogue::descriptor(magField).recordType != RecordType::A1_MAG) ++magField;
    f.box(magField)->setText("typed");

    const std::string kss = f.dir.write("pass.kss", dataFrame(recordText("EM,MN", midnight + 60)));
    f.window->importPaths({QString::fromStdString(kss)});

    EXPECT_EQ(f.box(magField)->text(), "");
    EXPECT_FALSE(f.box(1)->text().isEmpty());
}

TEST(WindowTest, SatnogsMenuUsesItsFilterAndCancelReadsNothing) {
    WindowFixture f;
    f.decodeMany("EM,MN", 2);
    f.box(3)->setText("typed");
    f.nextFiles = std::nullopt;
    f.control<QAction>("MnuOpenServerLog")->trigger();
    EXPECT_EQ(f.filters, (std::vector<QString>{"Log Files (*.csv);;All Files (*)"}));
    // The import cleared the boxes before asking; the store is untouched.
    EXPECT_EQ(f.box(3)->text(), "");
    EXPECT_EQ(f.window->session().stateForTests().store.rowCount(RecordType::EM_MN), 2);
    EXPECT_EQ(f.window->session().stateForTests().store.decodedCount(), 0);
    EXPECT_TRUE(f.messages.empty());
}

TEST(WindowTest, CommandLineAndDroppedFilesGoThroughTheMatchingImport) {
    WindowFixture f;
    const std::string frame = ax25Frame(recordText("EM,MN", midnight + 60));
    const std::string kss = f.dir.write("a.kss", kissFrame(frame));
    const std::string csv = f.dir.write(
        "b.CSV", satnogsLine(ax25Frame(recordText("A1,GYRO", midnight + 120))) + "\r\n");
    f.window->importPaths({QString::fromStdString(csv), QString::fromStdString(kss)});
    EXPECT_EQ(f.window->session().stateForTests().store.rowCount(RecordType::EM_MN), 1);
    EXPECT_EQ(f.window->session().stateForTests().store.rowCount(RecordType::A1_GYRO), 1);
    EXPECT_EQ(f.window->session().stateForTests().lastFilePath, csv);  // sorted: a.kss, then b.CSV

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(kss))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(f.window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    QCoreApplication::processEvents();
    EXPECT_EQ(f.window->session().stateForTests().store.rowCount(RecordType::EM_MN), 2);
}

TEST(WindowTest, FileDialogsOpenWhereTheLastFileWasReadInThisRunAndTheNext) {
    WindowFixture f;
    EXPECT_EQ(f.window->fileDialogFolder(), "");  // nothing read yet: the current directory
    QDir(QString::fromStdString(f.dir.path(""))).mkpath("passes");
    const std::string file = f.dir.write("passes/a.kss", dataFrame(recordText("EM,MN", midnight)));
    f.nextFiles = QStringList{QString::fromStdString(file)};
    f.window->openKissFileCommand();
    const QString folder = QString::fromStdString(f.dir.path("passes"));
    EXPECT_EQ(f.window->fileDialogFolder(), folder);
    // A cancelled dialog forgets nothing.
    f.nextFiles.reset();
    f.window->openSatnogsFileCommand();
    EXPECT_EQ(f.window->fileDialogFolder(), folder);

    // The next run reads the folder from the program's settings file, not conf.ini.
    MainWindow next(QString::fromStdString(f.dir.path("")));
    next.setUiSettings(UiSettings(QString::fromStdString(f.dir.path("quernavil.ini"))));
    EXPECT_EQ(next.fileDialogFolder(), folder);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(f.dir.path("conf.ini"))));
}

TEST(WindowTest, AFileThatCannotBeReadIsReportedToTheUser) {
    WindowFixture f;
    const std::string missing = f.dir.path("gone.kss");
    f.window->importPaths({QString::fromStdString(missing)});
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_TRUE(f.messages[0].contains(QString::fromStdString(missing)));
}

// --- Record view -----------------------------------------------------------

TEST(RecordViewTest, ShowRecordWritesOnlyFieldsWhoseSeriesHasTheRow) {
    WindowFixture f;
    f.decodeMany("EM,MN", 10);
    f.decodeMany("A1,MAG", 3);
    f.window->showRecord(3);
    const QString magAt3 = f.box(39)->text();
    EXPECT_EQ(magAt3, "1003");
    f.window->showRecord(5);
    for (int i = 0; i <= 6; ++i) {
        const double expected =
            (i == 0 || i == 1 || i == 6) ? (1000.0 * (i + 1) + 5) / 1000 : 1000.0 * (i + 1) + 5;
        EXPECT_EQ(f.box(i)->text(), QString::fromStdString(valueText(expected))) << i;
    }
    EXPECT_EQ(f.box(39)->text(), magAt3);  // A1_MAG has no row 5
    EXPECT_EQ(f.box(7)->text(), "");       // nothing ever shown for ER_MN
}

TEST(RecordViewTest, ScrollBarWritesTheSpacedCounterAndShowsItsRecord) {
    WindowFixture f;
    auto* scroll = f.control<QScrollBar>("HScroll1");
    auto* counter = f.control<QLabel>("Text2");
    scroll->setValue(2);  // before any import
    EXPECT_EQ(counter->text(), "#2 / 32767");
    EXPECT_EQ(f.box(0)->text(), "");

    f.decodeMany("EM,MN", 10);
    // The first row set the maximum to 1, which pulled the position down.
    EXPECT_EQ(counter->text(), "#1/10");  // the chart's form
    EXPECT_EQ(f.box(2)->text(), "3001");  // the chart ended by showing record 1
    scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(counter->text(), "#2 / 10");
    EXPECT_EQ(f.box(2)->text(), "3002");
}

TEST(RecordViewTest, TypedTextStaysUntilARecordHasAValueForIt) {
    WindowFixture f;
    f.decodeMany("EM,MN", 2);
    f.box(3)->setText("typed");
    f.box(20)->setText("mine");
    f.window->showRecord(1);  // the same record as before: the typed text must still go
    EXPECT_EQ(f.box(3)->text(), "4001");
    EXPECT_EQ(f.box(20)->text(), "mine");
    f.window->showRecord(0);
    f.window->showRecord(99);
    EXPECT_EQ(f.box(3)->text(), "4001");
}

TEST(RecordViewTest, EveryFieldIsFilledWhenEverySeriesHasTheRecord) {
    WindowFixture f;
    for (const char* type : {"EM,MN", "ER,MN", "V1,RL", "U2,RL", "V1,MS", "U2,MS", "CU,L",
                             "CU,R_LOG", "A1,FLAGS", "A1,MAG", "A1,GYRO", "A1,POSITION"}) {
        f.decode(recordText(type, midnight));
    }
    f.window->showRecord(1);
    for (int i = 0; i < fieldCount; ++i) EXPECT_NE(f.box(i)->text(), "") << i;
    EXPECT_EQ(f.box(45)->text(), "1000");
    EXPECT_EQ(f.box(46)->text(), "2000");
    EXPECT_EQ(f.box(18)->text(), "20480");  // "5000" read as hexadecimal
}

TEST(RecordViewTest, DraggingUpdatesOnceOnRelease) {
    WindowFixture f;
    f.decodeMany("EM,MN", 10);
    auto* scroll = f.control<QScrollBar>("HScroll1");
    QSignalSpy changes(scroll, &QScrollBar::valueChanged);
    scroll->setSliderDown(true);
    for (int p = 2; p <= 8; ++p) scroll->setSliderPosition(p);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#1/10");
    scroll->setSliderDown(false);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(f.control<QLabel>("Text2")->text(), "#8 / 10");
}
