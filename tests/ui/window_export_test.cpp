// The two export commands as the user reaches them in the real window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "export_commands.h"
#include "export_test_support.h"
#include "scripted_dialogs.h"
#include "main_window.h"

namespace quernavil {
namespace {

using test::fileLines;
using test::markerPixels;

class WindowExportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        window_.show();
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    std::vector<QWidget*> operatorControls() const {
        return {window_.barsCheck(), window_.snapshotButton(), window_.scrollBar()};
    }

    QTemporaryDir dir_;
    test::ScriptedDialogs boxes_;
    MainWindow window_{dir_.path(), &boxes_};
};

TEST_F(WindowExportTest, WriteTlmFileWritesWhatTheWindowShows) {
    QDir().mkpath(path("sat.data"));
    window_.state().lastFilePath = QFile::encodeName(path("sat.data/pass1.kss")).toStdString();
    window_.fields().valueBox(0)->setText("8.123");
    window_.fields().valueBox(1)->setText("5.2");
    window_.fields().valueBox(46)->setText("16.5");

    window_.writeTlmAction()->trigger();

    const QString report = path("sat.data/pass1.tlm");
    EXPECT_EQ(window_.statusLine()->text(), report + " has been written");
    const std::vector<QByteArray> lines = fileLines(report);
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[3], "Voltage             8.123   V    |  Solar Voltage       5.2     V   \r");
    EXPECT_FALSE(lines[25].contains("Longitude"));
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_FALSE(window_.writeCsvAction()->isEnabled());
}

TEST_F(WindowExportTest, SnapshotButtonSavesTheClientAreaWithoutOperatorControls) {
    QDir().mkpath(path("bin"));
    const QString received = path("received-arguments");
    ASSERT_TRUE(test::writeFakeConverter(path("bin"), received));
    const test::ScopedSearchPath searchPath(path("bin") + ":" + qEnvironmentVariable("PATH"));
    std::vector<QRect> areas;
    for (QWidget* control : operatorControls()) {
        test::paintMarker(control);
        areas.push_back(QRect(control->mapTo(window_.clientArea(), QPoint(0, 0)), control->size()));
    }
    const QImage before = window_.clientArea()->grab().toImage();
    for (const QRect& area : areas) ASSERT_GT(markerPixels(before, area), 0);

    QTest::mouseClick(window_.snapshotButton(), Qt::LeftButton);

    // Nothing imported: the snapshot's default name lands in the program's directory.
    EXPECT_EQ(window_.state().lastFilePath, "brimsok.kss");
    const QString bitmap = path("brimsok.bmp");
    EXPECT_EQ(window_.statusLine()->text(), bitmap + " converted and saved");
    const QImage picture(bitmap, "BMP");
    ASSERT_EQ(picture.size(), QSize(735, 775));
    for (const QRect& area : areas) EXPECT_EQ(markerPixels(picture, area), 0);
    for (QWidget* control : operatorControls()) EXPECT_TRUE(control->isVisible());
    for (int waited = 0; waited < 100 && !QFile::exists(received); ++waited) QTest::qWait(100);
    const std::vector<QByteArray> arguments = fileLines(received);
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(arguments[arguments.size() - 2], QFile::encodeName(bitmap));
    EXPECT_TRUE(boxes_.boxes.empty());
}

// Installed, a snapshot without IMAGE_PATH goes to the pictures folder's own
// folder, made on first use; the program's directory is never written.
TEST(WindowExportPerUser, SnapshotGoesToThePicturesFolderMadeOnFirstUse) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("bin"));
    ASSERT_TRUE(test::writeFakeConverter(dir.filePath("bin"), dir.filePath("received-arguments")));
    const test::ScopedSearchPath searchPath(dir.filePath("bin") + ":" +
                                            qEnvironmentVariable("PATH"));
    const QString pictures = dir.filePath("Pictures/quernavil/");
    test::ScriptedDialogs boxes;
    MainWindow window(ProgramPaths{FilePlacement::PerUser, dir.filePath("conf.ini"),
                                   dir.filePath("data"), pictures},
                      &boxes);
    window.show();

    QTest::mouseClick(window.snapshotButton(), Qt::LeftButton);

    EXPECT_EQ(window.statusLine()->text(), pictures + "brimsok.bmp converted and saved");
    EXPECT_TRUE(QFile::exists(pictures + "brimsok.bmp"));
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace quernavil
