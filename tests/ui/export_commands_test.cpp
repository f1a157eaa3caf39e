/*
 * Checks the export commands, report writing and snapshots, against a bare widget laid out with
 * the main window's control names instead of the real window. ClientAreaWindow adapts that widget:
 * it reads each field's caption, value and unit from the named controls, writes status text into
 * Text4, and names the three controls a snapshot must leave out. The fixture joins a recording
 * view, a session, scripted dialogs that record message boxes instead of showing them, and the
 * ExportCommands under test. Each test points the image path at a temporary directory, sets the
 * last file path, runs one command, then checks the status line, the recorded boxes and the files
 * written.
 */
#include "export_commands.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "app_state.h"
#include "export_test_support.h"
#include "field_catalogue.h"
#include "recording_view.h"
#include "scripted_dialogs.h"
#include "session.h"

namespace quernavil {
namespace {

using test::fileLines;
using test::markerPixels;
using test::ScopedSearchPath;
using test::ScriptedDialogs;

// The export side of a bare client area laid out with the window's control names.
class ClientAreaWindow : public ExportWindow {
  public:
    explicit ClientAreaWindow(QWidget& area) : area_(area) {}
    // Builds one entry per field index below fieldCount from Option1_i, Text1_i and Label1_i. It
    // relies on makeClientArea having created all three widgets for every such index. Text is
    // converted through toLatin1, so only Latin-1 characters come through unchanged.
    ReportFields shownFields() const override {
        ReportFields fields;
        for (int i = 0; i < fieldCount; ++i) {
            const QString index = QString::number(i);
            fields[i].caption =
                area_.findChild<QRadioButton*>("Option1_" + index)->text().toLatin1().toStdString();
            fields[i].value =
                area_.findChild<QLineEdit*>("Text1_" + index)->text().toLatin1().toStdString();
            fields[i].unit =
                area_.findChild<QLabel*>("Label1_" + index)->text().toLatin1().toStdString();
        }
        return fields;
    }
    void showExportStatus(const QString& text) override {
        area_.findChild<QLineEdit*>("Text4")->setText(text);
    }
    QWidget& snapshotArea() const override { return area_; }
    // These are the controls that OperatorControlsAreLeftOutOfThePicture expects to be missing
    // from the saved picture.
    std::vector<QWidget*> operatorControls() const override {
        return {area_.findChild<QWidget*>("Check1"), area_.findChild<QWidget*>("Command1"),
                area_.findChild<QWidget*>("HScroll1")};
    }

  private:
    QWidget& area_;
};

// A client area laid out with the window's control names.
std::unique_ptr<QWidget> makeClientArea() {
    // Field rows are 14 px apart from y = 10, so the last rows end near y = 10 + 14 × 46 = 654.
    // The check box and the bottom row of controls (y = 744) sit below them inside the 735 × 775
    // area.
    auto client = std::make_unique<QWidget>();
    client->resize(735, 775);
    for (const FieldDescriptor& field : FieldCatalogue::all()) {
        const QString index = QString::number(field.index);
        const int top = 10 + 14 * field.index;
        auto* selector = new QRadioButton(QString::fromLatin1(field.caption), client.get());
        selector->setObjectName("Option1_" + index);
        selector->setGeometry(8, top, 121, 14);
        auto* box = new QLineEdit(client.get());
        box->setObjectName("Text1_" + index);
        box->setGeometry(136, top, 49, 14);
        auto* unit = new QLabel(QString::fromLatin1(field.unit), client.get());
        unit->setObjectName("Label1_" + index);
        unit->setGeometry(192, top, 33, 14);
    }
    auto* chartType = new QCheckBox("B", client.get());
    chartType->setObjectName("Check1");
    chartType->setGeometry(680, 712, 25, 17);
    auto* snapshot = new QPushButton("S", client.get());
    snapshot->setObjectName("Command1");
    snapshot->setGeometry(8, 744, 33, 21);
    auto* status = new QLineEdit(client.get());
    status->setObjectName("Text4");
    status->setGeometry(48, 744, 513, 19);
    auto* scroll = new QScrollBar(Qt::Horizontal, client.get());
    scroll->setObjectName("HScroll1");
    scroll->setGeometry(640, 744, 89, 25);
    return client;
}

class ExportCommandsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The trailing slash lets the command append a file name directly. The current directory
        // is saved because DefaultNamesLastForLaterCommands changes it and TearDown restores it.
        ASSERT_TRUE(dir_.isValid());
        client_->show();
        state_.config.imagePath = (dir_.path() + "/").toStdString();
        previousDirectory_ = QDir::currentPath();
    }
    void TearDown() override { QDir::setCurrent(previousDirectory_); }

    QWidget* control(const char* name) { return client_->findChild<QWidget*>(name); }
    QString statusLine() { return client_->findChild<QLineEdit*>("Text4")->text(); }
    QLineEdit* valueBox(int field) {
        return client_->findChild<QLineEdit*>("Text1_" + QString::number(field));
    }
    QString path(const QString& name) { return dir_.filePath(name); }
    // An empty directory as the whole search path: no converter can be found.
    ScopedSearchPath withoutConverter() {
        QDir(dir_.path()).mkpath("empty-bin");
        return ScopedSearchPath(path("empty-bin"));
    }

    // Members are initialised in declaration order. client_ must exist before window_ takes
    // *client_, view_ before session_, session_ before state_, and all of them before commands_.
    QTemporaryDir dir_;
    std::unique_ptr<QWidget> client_ = makeClientArea();
    test::RecordingView view_;
    Session session_{view_};
    AppState& state_ = session_.stateForTests();
    ScriptedDialogs boxes_;
    ClientAreaWindow window_{*client_};
    ExportCommands commands_{session_, window_, boxes_};
    QString previousDirectory_;
};

TEST_F(ExportCommandsTest, ReportPrintsWhatTheBoxesHold) {
    QDir().mkpath(path("sat.data"));
    state_.lastFilePath = path("sat.data/pass1.kss").toStdString();
    valueBox(0)->setText("8.123");
    valueBox(1)->setText("5.2");
    // Typed as key presses, unlike the other boxes, which are set directly.
    QTest::keyClicks(valueBox(2), "n/a ok");
    valueBox(45)->setText("48.137154");
    valueBox(46)->setText("16.5");

    commands_.writeReport();

    const QString report = path("sat.data/pass1.tlm");
    EXPECT_EQ(statusLine(), report + " has been written");
    EXPECT_TRUE(boxes_.boxes.empty());
    const std::vector<QByteArray> lines = fileLines(report);
    // Splitting on LF leaves 26 lines plus an empty piece after the last line end.
    ASSERT_EQ(lines.size(), 27u);  // 26 lines, each ending in CR LF
    EXPECT_EQ(lines[3], "Voltage             8.123   V    |  Solar Voltage       5.2     V   \r");
    EXPECT_EQ(lines[4].mid(0, 32), "Current in          n/a ok  mA  ");
    EXPECT_EQ(lines[25],
              QByteArray("Gyro Z").leftJustified(32) + " |  Latitude            48.137154    \r");
    EXPECT_FALSE(lines[25].contains("16.5"));
}

// The report's directory does not exist. One warning box must name the .tlm path and the system's
// reason, and the status line must keep its earlier text.
TEST_F(ExportCommandsTest, ReportThatCannotBeWrittenSaysWhyAndClaimsNothing) {
    state_.lastFilePath = path("missing/pass1.kss").toStdString();
    client_->findChild<QLineEdit*>("Text4")->setText("earlier text");

    commands_.writeReport();

    EXPECT_EQ(statusLine(), "earlier text");
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].icon, Dialogs::Icon::Warning);
    EXPECT_TRUE(boxes_.boxes[0].text.contains(path("missing/pass1.tlm")));
    EXPECT_TRUE(boxes_.boxes[0].text.contains("No such file or directory"));
}

// With no last file, the report defaults to the relative name quernavil.tlm, and that name is
// stored for later commands. Because the current directory and the image path are the same
// temporary directory, the next snapshot lands beside the report. Once the name is cleared, a
// snapshot stores brimsok.kss instead, and the next report follows it.
TEST_F(ExportCommandsTest, DefaultNamesLastForLaterCommands) {
    QDir::setCurrent(dir_.path());
    const auto searchPath = withoutConverter();

    commands_.writeReport();
    EXPECT_EQ(state_.lastFilePath, "quernavil.tlm");
    EXPECT_EQ(statusLine(), "quernavil.tlm has been written");
    EXPECT_EQ(fileLines(path("quernavil.tlm")).size(), 27u);

    // The report's default names the next snapshot, which never replaces the report.
    commands_.takeSnapshot();
    EXPECT_EQ(statusLine(), path("quernavil.bmp") + " converted and saved");
    EXPECT_TRUE(QFile::exists(path("quernavil.tlm")));

    state_.lastFilePath.clear();
    commands_.takeSnapshot();
    EXPECT_EQ(state_.lastFilePath, "brimsok.kss");
    EXPECT_TRUE(QFile::exists(path("brimsok.png")));
    commands_.writeReport();
    EXPECT_EQ(statusLine(), "brimsok.tlm has been written");
}

// Without a converter, one information box titled "Error" names the missing program. The bitmap is
// replaced by an in-process PNG the size of the client area, holding between 1 and 256 colours,
// and the operator controls are visible again afterwards. Only the base name of the last file is
// used; its /passes directory is not.
TEST_F(ExportCommandsTest, ConverterMissingWritesThePngInProcess) {
    const auto searchPath = withoutConverter();
    state_.lastFilePath = "/passes/pass1.kss";

    commands_.takeSnapshot();

    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].icon, Dialogs::Icon::Information);
    EXPECT_EQ(boxes_.boxes[0].title, "Error");
    EXPECT_EQ(boxes_.boxes[0].text, "nconvert.exe not found");
    EXPECT_EQ(statusLine(), path("pass1.bmp") + " converted and saved");
    EXPECT_FALSE(QFile::exists(path("pass1.bmp")));
    const QImage png(path("pass1.png"), "PNG");
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.size(), client_->size());
    EXPECT_LE(png.colorCount(), 256);
    EXPECT_GT(png.colorCount(), 0);
    for (const char* name : {"Check1", "Command1", "HScroll1"})
        EXPECT_TRUE(control(name)->isVisible());
}

TEST_F(ExportCommandsTest, PngThatCannotBeWrittenKeepsTheBitmap) {
    const auto searchPath = withoutConverter();
    // A directory at the PNG's path makes the in-process PNG write fail, so the bitmap remains and
    // the status says only "saved".
    QDir().mkpath(path("pass1.png"));  // a directory where the PNG would go
    state_.lastFilePath = "/passes/pass1.kss";

    commands_.takeSnapshot();

    EXPECT_EQ(statusLine(), path("pass1.bmp") + " saved");
    EXPECT_TRUE(QFile::exists(path("pass1.bmp")));
}

// The image directory's name holds spaces, quotes and $( ), so any splitting or shell expansion of
// the path would show up as different arguments in the fake converter's record.
TEST_F(ExportCommandsTest, ConverterGetsThePathAsOneArgument) {
    // A fake converter first on the search path writes down what it received.
    QDir().mkpath(path("bin"));
    const QString received = path("received-arguments");
    ASSERT_TRUE(test::writeFakeConverter(path("bin"), received));
    const ScopedSearchPath searchPath(path("bin") + ":" + qEnvironmentVariable("PATH"));

    const QString imageDirectory = path("snap shots $(touch x); 'q'");
    QDir().mkpath(imageDirectory);
    state_.config.imagePath = (imageDirectory + "/").toStdString();
    state_.lastFilePath = "/passes/my pass.kss";

    commands_.takeSnapshot();

    const QString bitmap = imageDirectory + "/my pass.bmp";
    EXPECT_EQ(statusLine(), bitmap + " converted and saved");
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_TRUE(QFile::exists(bitmap));
    // The converter runs apart from the test, so the test waits up to 100 × 100 ms = 10 s for its
    // file to appear.
    for (int waited = 0; waited < 100 && !QFile::exists(received); ++waited) QTest::qWait(100);
    std::vector<QByteArray> arguments = fileLines(received);
    ASSERT_FALSE(arguments.empty());
    arguments.pop_back();  // after the last line end
    std::vector<QByteArray> expected;
    for (const QString& argument : ExportCommands::converterArguments(bitmap)) {
        expected.push_back(QFile::encodeName(argument));
    }
    EXPECT_EQ(arguments, expected);
    EXPECT_EQ(expected.front(), "-out");
    EXPECT_EQ(expected.back(), QFile::encodeName(bitmap));
}

// A marker is painted on each operator control, and grabbing the area first proves the markers are
// visible. The blocked PNG path keeps the bitmap on disk so it can be inspected. None of the
// marker pixels may appear in it, and the controls must be visible again after the snapshot.
TEST_F(ExportCommandsTest, OperatorControlsAreLeftOutOfThePicture) {
    const auto searchPath = withoutConverter();
    QDir().mkpath(path("png-blocker.png"));
    state_.lastFilePath = "/passes/png-blocker.kss";  // keeps the bitmap as saved
    std::vector<QRect> areas;
    for (const char* name : {"Check1", "Command1", "HScroll1"}) {
        QWidget* widget = control(name);
        test::paintMarker(widget);
        areas.push_back(QRect(widget->mapTo(client_.get(), QPoint(0, 0)), widget->size()));
    }
    const QImage before = client_->grab().toImage();
    for (const QRect& area : areas) ASSERT_GT(markerPixels(before, area), 0);

    commands_.takeSnapshot();

    const QImage picture(path("png-blocker.bmp"), "BMP");
    ASSERT_EQ(picture.size(), client_->size());
    for (const QRect& area : areas) EXPECT_EQ(markerPixels(picture, area), 0);
    for (const char* name : {"Check1", "Command1", "HScroll1"})
        EXPECT_TRUE(control(name)->isVisible());
}

// The image directory does not exist, so the bitmap cannot be saved. The status line keeps its
// earlier text, and the controls are shown again even on this failure path.
TEST_F(ExportCommandsTest, BitmapThatCannotBeSavedSaysWhyAndShowsTheControls) {
    const auto searchPath = withoutConverter();
    state_.config.imagePath = path("missing/").toStdString();
    state_.lastFilePath = "/passes/pass1.kss";
    client_->findChild<QLineEdit*>("Text4")->setText("earlier text");

    commands_.takeSnapshot();

    EXPECT_EQ(statusLine(), "earlier text");
    // One box only: the converter is not started for a bitmap that is not there.
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].icon, Dialogs::Icon::Warning);
    EXPECT_TRUE(boxes_.boxes[0].text.contains(path("missing/pass1.bmp")));
    EXPECT_TRUE(boxes_.boxes[0].text.contains("No such file or directory"));
    for (const char* name : {"Check1", "Command1", "HScroll1"})
        EXPECT_TRUE(control(name)->isVisible());
}

}  // namespace
}  // namespace quernavil
