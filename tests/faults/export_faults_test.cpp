// The report and the snapshot aimed at a directory that does not exist, from the
// real window after an import: each says why in one box, claims nothing, writes
// nothing anywhere else, and leaves the stored rows and the window as they were.
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <set>

#include "export_test_support.h"
#include "import_fixtures.h"
#include "live_fixtures.h"
#include "log_view.h"
#include "main_window.h"
#include "program_paths.h"
#include "scripted_dialogs.h"
#include "window_controls.h"

namespace quernavil {
namespace {

using test::TempDir;

// Every path below `root`, to show that nothing was written anywhere.
std::set<std::string> treeOf(const std::string& root) {
    std::set<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        paths.insert(entry.path().string());
    return paths;
}

class ScopedWorkingDirectory {
  public:
    explicit ScopedWorkingDirectory(const std::string& path)
        : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(path);
    }
    ~ScopedWorkingDirectory() { std::filesystem::current_path(saved_); }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

  private:
    std::filesystem::path saved_;
};

TEST(ExportFaults, ReportAndSnapshotIntoAMissingDirectorySayWhyAndChangeNothing) {
    TempDir dir;
    const std::string root = test::directoryOf(dir);
    test::ScriptedDialogs boxes;
    MainWindow window(QString::fromStdString(root), &boxes);
    const test::ScopedSearchPath noConverter(QString::fromStdString(root));
    window.show();

    window.importPaths({QString::fromStdString(dir.write("pass1.kss", test::liveFrame(1)))});
    ASSERT_EQ(window.session().stateForTests().store.rowCount(RecordType::EM_MN), 1);
    const std::string missing = root + "/missing";
    window.session().stateForTests().lastFilePath = missing + "/pass1.kss";
    window.session().stateForTests().config.imagePath = missing + "/";
    const QString statusBefore = test::statusLine(window)->text();
    const QString logBefore = test::outputLog(window)->toPlainText();
    const std::set<std::string> filesBefore = treeOf(root);
    // A working directory of its own, where a report with a lost directory could land.
    TempDir elsewhere;
    const ScopedWorkingDirectory inElsewhere(test::directoryOf(elsewhere));

    test::writeTlmAction(window)->trigger();
    test::snapshotButton(window)->click();

    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_TRUE(boxes.boxes[0].text.contains(QString::fromStdString(missing + "/pass1.tlm")));
    EXPECT_TRUE(boxes.boxes[1].text.contains(QString::fromStdString(missing + "/pass1.bmp")));
    for (const auto& box : boxes.boxes) EXPECT_TRUE(box.text.contains("No such file or directory"));
    EXPECT_EQ(test::statusLine(window)->text(), statusBefore);
    EXPECT_EQ(treeOf(root), filesBefore);
    EXPECT_TRUE(treeOf(test::directoryOf(elsewhere)).empty());
    EXPECT_EQ(window.session().stateForTests().store.rowCount(RecordType::EM_MN), 1);
    EXPECT_EQ(test::outputLog(window)->toPlainText(), logBefore);
    EXPECT_TRUE(test::snapshotButton(window)->isVisible());

    // Once the directory is there, the same commands succeed.
    std::filesystem::create_directory(missing);
    test::writeTlmAction(window)->trigger();
    EXPECT_EQ(test::statusLine(window)->text(),
              QString::fromStdString(missing + "/pass1.tlm") + " has been written");
    EXPECT_TRUE(std::filesystem::exists(missing + "/pass1.tlm"));
}

// A home folder where the pictures folder cannot be made (a file stands where
// a folder must be, which stops root as well as anyone): the message names the
// folder, nothing is written, and a later snapshot goes through once it can.
TEST(ExportFaults, ASnapshotWhoseFolderCannotBeMadeNamesTheFolder) {
    TempDir dir;
    const std::string root = test::directoryOf(dir);
    dir.write("home", "a file where the home folder should be");
    ProgramPaths paths;
    paths.placement = FilePlacement::PerUser;
    paths.settingsFile = QString::fromStdString(root + "/conf.ini");
    paths.liveLogDirectory = QString::fromStdString(root + "/live");
    paths.imagePrefix = QString::fromStdString(root + "/home/Pictures/quernavil/");
    test::ScriptedDialogs boxes;
    MainWindow window(paths, &boxes);
    const test::ScopedSearchPath noConverter(QString::fromStdString(root));
    window.show();
    const std::set<std::string> filesBefore = treeOf(root);

    test::snapshotButton(window)->click();

    ASSERT_EQ(boxes.boxes.size(), 1u);
    const QString& text = boxes.boxes[0].text;
    EXPECT_TRUE(text.contains(QString::fromStdString("the folder\n" + root +
                                                     "/home/Pictures/quernavil\n"
                                                     "could not be made")))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Not a directory")) << text.toStdString();
    EXPECT_EQ(treeOf(root), filesBefore);
    EXPECT_TRUE(test::snapshotButton(window)->isVisible());

    std::filesystem::remove(root + "/home");
    test::snapshotButton(window)->click();
    EXPECT_EQ(boxes.boxes.size(), 2u) << "only that the converter is missing";
    EXPECT_TRUE(std::filesystem::exists(root + "/home/Pictures/quernavil/brimsok.png"));
}

}  // namespace
}  // namespace quernavil
