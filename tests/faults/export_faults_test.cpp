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
    ASSERT_EQ(window.session().state().store.rowCount(RecordType::EM_MN), 1);
    const std::string missing = root + "/missing";
    window.session().state().lastFilePath = missing + "/pass1.kss";
    window.session().state().config.imagePath = missing + "/";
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
    EXPECT_EQ(window.session().state().store.rowCount(RecordType::EM_MN), 1);
    EXPECT_EQ(test::outputLog(window)->toPlainText(), logBefore);
    EXPECT_TRUE(test::snapshotButton(window)->isVisible());

    // Once the directory is there, the same commands succeed.
    std::filesystem::create_directory(missing);
    test::writeTlmAction(window)->trigger();
    EXPECT_EQ(test::statusLine(window)->text(),
              QString::fromStdString(missing + "/pass1.tlm") + " has been written");
    EXPECT_TRUE(std::filesystem::exists(missing + "/pass1.tlm"));
}

}  // namespace
}  // namespace quernavil
