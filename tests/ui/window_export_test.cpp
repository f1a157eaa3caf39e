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
#include <cmath>
#include <set>
#include <vector>

#include "export_commands.h"
#include "export_test_support.h"
#include "main_window.h"
#include "scripted_dialogs.h"
#include "window_controls.h"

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
    // The bars check box, the snapshot button and the scroll bar: the controls a snapshot must
    // leave out, shared by both snapshot tests.
    std::vector<QWidget*> operatorControls() const {
        return {test::barsCheck(window_), test::snapshotButton(window_), test::scrollBar(window_)};
    }

    QTemporaryDir dir_;
    test::ScriptedDialogs boxes_;
    // Members are built in declaration order, so dir_ and boxes_ exist before the window takes the
    // directory's path and the dialog pointer.
    MainWindow window_{dir_.path(), &boxes_};
};

TEST_F(WindowExportTest, WriteTlmFileWritesWhatTheWindowShows) {
    QDir().mkpath(path("sat.data"));
    // The report's name comes from the last file read: sat.data/pass1.kss gives sat.data/pass1.tlm
    // beside it, as the next check expects.
    window_.session().stateForTests().lastFilePath =
        QFile::encodeName(path("sat.data/pass1.kss")).toStdString();
    test::valueBox(window_, 0)->setText("8.123");
    test::valueBox(window_, 1)->setText("5.2");
    test::valueBox(window_, 46)->setText("16.5");

    test::writeTlmAction(window_)->trigger();

    const QString report = path("sat.data/pass1.tlm");
    EXPECT_EQ(test::statusLine(window_)->text(), report + " has been written");
    const std::vector<QByteArray> lines = fileLines(report);
    // The report has 27 lines, each still ending in a carriage return as fileLines leaves it.
    ASSERT_EQ(lines.size(), 27u);
    EXPECT_EQ(lines[3], "Voltage             8.123   V    |  Solar Voltage       5.2     V   \r");
    EXPECT_FALSE(lines[25].contains("Longitude"));
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_FALSE(test::writeCsvAction(window_)->isEnabled());
}

TEST_F(WindowExportTest, SnapshotButtonSavesTheClientAreaWithoutOperatorControls) {
    QDir().mkpath(path("bin"));
    const QString received = path("received-arguments");
    // The fake converter writes the arguments it was given to received-arguments; putting bin
    // first on PATH for this scope makes the window find it before any real one.
    ASSERT_TRUE(test::writeFakeConverter(path("bin"), received));
    const test::ScopedSearchPath searchPath(path("bin") + ":" + qEnvironmentVariable("PATH"));
    std::vector<QRect> areas;
    for (QWidget* control : operatorControls()) {
        // Each marker's rectangle is kept in client-area coordinates; the check below that the
        // markers show before the click proves that zero marker pixels in the picture means the
        // controls were left out, not that they were never painted.
        test::paintMarker(control);
        areas.push_back(
            QRect(control->mapTo(test::clientArea(window_), QPoint(0, 0)), control->size()));
    }
    const QImage before = test::clientArea(window_)->grab().toImage();
    for (const QRect& area : areas) ASSERT_GT(markerPixels(before, area), 0);

    QTest::mouseClick(test::snapshotButton(window_), Qt::LeftButton);

    // Nothing imported: the snapshot's default name lands in the program's directory.
    EXPECT_EQ(window_.session().stateForTests().lastFilePath, "brimsok.kss");
    const QString bitmap = path("brimsok.bmp");
    EXPECT_EQ(test::statusLine(window_)->text(), bitmap + " converted and saved");
    const QImage picture(bitmap, "BMP");
    // The window's client area is 735 by 775.
    ASSERT_EQ(picture.size(), QSize(735, 775));
    for (const QRect& area : areas) EXPECT_EQ(markerPixels(picture, area), 0);
    for (QWidget* control : operatorControls()) EXPECT_TRUE(control->isVisible());
    // Polls up to 100 times 100 ms, about 10 s, because the converter's file may appear only after
    // the click has returned.
    for (int waited = 0; waited < 100 && !QFile::exists(received); ++waited) QTest::qWait(100);
    const std::vector<QByteArray> arguments = fileLines(received);
    ASSERT_FALSE(arguments.empty());
    // The bitmap path is the converter's second-to-last argument.
    EXPECT_EQ(arguments[arguments.size() - 2], QFile::encodeName(bitmap));
    EXPECT_TRUE(boxes_.boxes.empty());
}

// Root-mean-square difference of two pictures over all colour channels, 0 to 1.
double rmse(const QImage& a, const QImage& b) {
    // Both pictures must have a's size, which the caller checks first; one differing pixel of (10,
    // 0, 0) in a 1 by 1 picture gives sqrt(100 / 3) / 255, about 0.023.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                sum += static_cast<double>(d) * d;
            }
        }
    }
    return std::sqrt(sum / (3.0 * a.width() * a.height())) / 255.0;
}

TEST_F(WindowExportTest, PngWrittenInProcessIsFaithfulAndKeepsFlatPanelsFlat) {
    // A chart of 200 bars, every field filled, so the picture holds text, lines and bars.
    {
        // All 200 decodes happen while the batch object lives, and the closing brace ends it
        // before the picture is taken.
        auto batch = window_.refreshBatch();
        for (int i = 1; i <= 200; ++i) {
            // Records are one minute apart from midnight plus 60 s, and the second value, 5000 +
            // (i * 37) % 400, stays within 5000 to 5399, so the bars differ.
            const std::string line = "EM,MN," + std::to_string(1599868800 + 60 * i) + ",4100," +
                                     std::to_string(5000 + (i * 37) % 400) + ",300,1,2,20,3300";
            window_.session().decoderForTests().decodeRecord(line, std::string(16, '@') + line);
        }
    }
    // With only an empty directory on PATH no converter can be found, so the snapshot must write
    // brimsok.png itself.
    QDir().mkpath(path("empty-bin"));
    const test::ScopedSearchPath searchPath(path("empty-bin"));
    // The reference is grabbed with the operator controls hidden, as the snapshot should be, then
    // they are shown again before the click.
    for (QWidget* control : operatorControls()) control->hide();
    QCoreApplication::processEvents();
    const QImage shown =
        test::clientArea(window_)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (QWidget* control : operatorControls()) control->show();

    QTest::mouseClick(test::snapshotButton(window_), Qt::LeftButton);

    const QImage png(path("brimsok.png"), "PNG");
    ASSERT_FALSE(png.isNull());
    ASSERT_EQ(png.size(), shown.size());
    EXPECT_LE(png.colorCount(), 256);
    EXPECT_LE(rmse(png.convertToFormat(QImage::Format_RGB32), shown), 0.02);
    // Between the connection label and the address label: a flat area of panel grey.
    const QRect flat(415, 6, 160, 20);
    std::set<QRgb> colours;
    for (int y = flat.top(); y <= flat.bottom(); ++y) {
        for (int x = flat.left(); x <= flat.right(); ++x) colours.insert(png.pixel(x, y));
    }
    EXPECT_EQ(colours.size(), 1u);
}

// Installed, a snapshot without IMAGE_PATH goes to the pictures folder's own
// folder, made on first use; the program's directory is never written.
TEST(WindowExportPerUser, SnapshotGoesToThePicturesFolderMadeOnFirstUse) {
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("bin"));
    ASSERT_TRUE(test::writeFakeConverter(dir.filePath("bin"), dir.filePath("received-arguments")));
    const test::ScopedSearchPath searchPath(dir.filePath("bin") + ":" +
                                            qEnvironmentVariable("PATH"));
    // The pictures folder does not exist yet; the snapshot has to make it.
    const QString pictures = dir.filePath("Pictures/quernavil/");
    test::ScriptedDialogs boxes;
    MainWindow window(ProgramPaths{FilePlacement::PerUser, dir.filePath("conf.ini"),
                                   dir.filePath("data"), pictures},
                      &boxes);
    window.show();

    QTest::mouseClick(test::snapshotButton(window), Qt::LeftButton);

    EXPECT_EQ(test::statusLine(window)->text(), pictures + "brimsok.bmp converted and saved");
    EXPECT_TRUE(QFile::exists(pictures + "brimsok.bmp"));
    EXPECT_TRUE(boxes.boxes.empty());
}

}  // namespace
}  // namespace quernavil
