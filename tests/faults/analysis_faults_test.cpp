// The analysis window's files under hostile conditions: exports onto a full disk,
// and a limits file that is a pipe, far too large, all faults or binary. Nothing
// the user had is lost, nothing freezes the window, and every notice says why in
// a box that fits the screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "analysis_plot.h"
#include "analysis_window.h"
#include "fault_support.h"
#include "full_disk.h"
#include "import_fixtures.h"
#include "recording_view.h"
#include "scripted_dialogs.h"
#include "session.h"
#include "window_controls.h"

namespace quernavil {
namespace {

using test::TempDir;

// Time of the first stored row; row i is stamped t0 + 15 * i, so the 20 rows span t0 to t0 + 285.
constexpr double t0 = 1600000000;

// Gives the exports data to write: 20 EM_MN rows in a session, and a shown window with three
// fields checked and the whole range plotted. The window is built in the constructor body, after
// every member below exists.
struct AnalysisFiles {
    explicit AnalysisFiles(Dialogs* dialogs) {
        // Row i gets column c set to 4 + 0.01 * i + c; for example, row 2, column 3 holds 7.02.
        for (int i = 0; i < 20; ++i) {
            const int row = *store.appendRow(RecordType::EM_MN);
            store.setColumn(RecordType::EM_MN, row, 0, t0 + 15 * i);
            for (int c = 1; c <= columnsUsed(RecordType::EM_MN); ++c)
                store.setColumn(RecordType::EM_MN, row, c, 4 + 0.01 * i + c);
        }
        window = std::make_unique<AnalysisWindow>(session, settings(), dialogs);
        window->resize(900, 600);
        window->show();
        // Lets the show and resize take effect before fields are checked and the plot is ranged.
        QApplication::processEvents();
        window->setCheckedFields({0, 1, 5});
        test::plot(*window)->showAllData();
    }
    QString settings() const { return QString::fromStdString(dir.path("windows.ini")); }

    TempDir dir;
    test::RecordingView view;
    // Declared after dir, so dir.path can be used here, and before store, which refers into this
    // session's state.
    Session session{view, dir.path("")};
    TelemetryStore& store = session.stateForTests().store;
    std::unique_ptr<AnalysisWindow> window;
};

// Names only, not full paths, of the folder's direct entries, so two calls can be compared before
// and after an export.
std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(AnalysisFaults, ExportsOntoAFullDiskKeepTheUsersFileAndSayWhy) {
    test::ScriptedDialogs dialogs;
    AnalysisFiles f(&dialogs);
    const std::string folder = f.dir.path("disk");
    std::filesystem::create_directory(folder);
    test::SmallFullDisk disk(folder);
    // A real full file system says so; the file size limit standing in for one, that a file is too
    // large.
    const std::string reason = std::strerror(disk.realFileSystem() ? ENOSPC : EFBIG);

    // Each export has the action's object name, its file name in the folder, and a check that the
    // file it wrote is whole.
    const struct {
        const char* action;
        const char* file;
        bool (*valid)(const std::string& path);
    } exports[] = {
        {"ExportCsv", "range.csv",
         [](const std::string& path) { return TempDir::read(path).starts_with("time_unix,"); }},
        {"ExportPng", "plot.png",
         [](const std::string& path) { return !QImage(QString::fromStdString(path)).isNull(); }},
        {"ExportPng2x", "plot2x.png",
         [](const std::string& path) { return !QImage(QString::fromStdString(path)).isNull(); }},
        {"ExportPdf", "plot.pdf",
         [](const std::string& path) {
             const std::string pdf = TempDir::read(path);
             return pdf.starts_with("%PDF") && pdf.find("%%EOF") != std::string::npos;
         }},
    };
    for (const bool existing : {true, false}) {
        for (const auto& e : exports) {
            SCOPED_TRACE(std::string(e.action) +
                         (existing ? " over an earlier file" : " as a new file"));
            const std::string path = disk.path(e.file);
            const std::string earlier = "the user's earlier file";
            if (existing) std::ofstream(path, std::ios::binary) << earlier;
            // Taken before the disk is filled, so any cut or temporary file left by the failed
            // export changes this set.
            const std::set<std::string> before = namesIn(folder);
            disk.fill();
            dialogs.notices.clear();
            // The scripted dialog answers the export's save question with this path.
            dialogs.nextPath = QString::fromStdString(path);

            f.window->findChild<QAction*>(e.action)->trigger();

            disk.makeRoom();
            EXPECT_EQ(dialogs.notices.size(), 1u);
            // Guards the index, so the text checks still run when the count check above has
            // failed.
            const QString notice = dialogs.notices.empty() ? QString() : dialogs.notices[0].text;
            EXPECT_TRUE(notice.contains(QString::fromStdString(path))) << notice.toStdString();
            EXPECT_TRUE(notice.contains(QString::fromStdString(reason))) << notice.toStdString();
            EXPECT_EQ(namesIn(folder), before) << "no cut file, no temporary file";
            if (existing) {
                EXPECT_TRUE(TempDir::read(path) == earlier) << "the earlier file is gone";
            }

            // With room again, the same export writes a whole file.
            dialogs.notices.clear();
            f.window->findChild<QAction*>(e.action)->trigger();
            EXPECT_TRUE(dialogs.notices.empty());
            EXPECT_TRUE(e.valid(path));
            std::filesystem::remove(path);
        }
    }
}

// A limits file the window must refuse or sum up, each read the way a user gets
// to it: remembered from the last run, so that it is read as the window opens.
TEST(AnalysisFaults, AHostileLimitsFileNeitherFreezesTheWindowNorOverflowsTheScreen) {
    TempDir dir;
    const std::string fifo = dir.path("limits.fifo");
    // Opening a fifo for reading would wait for a writer, which is why the window is opened under
    // a watchdog below.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string faulty;
    // Each line is 22 bytes and none names a known field. The full copy, over 3 MiB, must be
    // refused for its size.
    for (int i = 0; faulty.size() < 3 * test::MiB; ++i) faulty += "EM_MN.99 = 1, 2, 3, 4\n";
    const std::string huge = dir.write("huge.txt", faulty);
    // Cut to 1 MiB - 100 = 1048476 bytes, then back to the last line end. That is 47658 whole
    // lines, so the notice must say "... and 47648 more faulty lines".
    faulty.resize(test::MiB - 100);
    faulty.resize(faulty.rfind('\n') + 1);
    const std::size_t faultyLines =
        static_cast<std::size_t>(std::count(faulty.begin(), faulty.end(), '\n'));
    const std::string manyFaults = dir.write("faults.txt", faulty);
    const std::string binary = dir.path("binary.txt");
    // Just under 1 MiB, so it is read rather than refused for its size, and its bytes are reported
    // as faulty lines.
    test::writeRandomFile(binary, test::MiB - 1);

    const struct {
        std::string path;
        std::vector<std::string> said;
    } cases[] = {
        {dir.path(""), {"Cannot read the limits file", "Is a directory"}},
        {huge, {"Cannot read the limits file", "larger than 1 MiB"}},
        {manyFaults,
         {"faults.txt:10: unknown field \"EM_MN.99\"",
          "... and " + std::to_string(faultyLines - 10) + " more faulty lines"}},
        {binary, {"binary.txt:", "more faulty lines"}},
        {fifo, {"Cannot read the limits file", "Not a regular file"}},
    };
    // The screen area free of panels, which the notice and its OK button must fit inside.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString settings = QString::fromStdString(dir.path("windows.ini"));
        // Stored before the window is built, so the window reads the file while it is being
        // constructed.
        QSettings(settings, QSettings::IniFormat)
            .setValue("analysis/limitsFile", QString::fromStdString(c.path));
        test::RecordingView view;
        Session session{view, dir.path("")};
        std::unique_ptr<AnalysisWindow> window;
        {
            // The watchdog's scope covers only the constructor, where the file is read.
            const test::Watchdog watchdog("opening the window with " + c.path,
                                          std::chrono::seconds(20));
            // No dialogs are passed, so the notice is a real QMessageBox child, found below.
            window = std::make_unique<AnalysisWindow>(session, settings);  // the real notice
        }
        window->show();
        QApplication::processEvents();
        const QList<QMessageBox*> notices = window->findChildren<QMessageBox*>();
        ASSERT_EQ(notices.size(), 1);
        // Sizes the box to its text before it is measured.
        notices[0]->adjustSize();
        const QString text = notices[0]->text();
        for (const std::string& part : c.said)
            EXPECT_TRUE(text.contains(QString::fromStdString(part))) << text.toStdString();
        EXPECT_LE(text.count('\n'), 12) << "the first lines and a count of the rest";
        // Takes the larger of the frame size and the size hint in each direction.
        const QSize size = notices[0]->frameGeometry().size().expandedTo(notices[0]->sizeHint());
        EXPECT_LE(size.width(), screen.width());
        EXPECT_LE(size.height(), screen.height());
        const QWidget* ok = notices[0]->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        // The OK button's rectangle, in screen coordinates, must lie inside the free area.
        EXPECT_TRUE(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())))
            << "its OK button can be pressed";
        // Closes the window before the next case builds another one on the same settings file.
        window->close();
    }
}

}  // namespace
}  // namespace quernavil
