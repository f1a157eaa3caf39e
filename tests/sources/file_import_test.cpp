/*
 * Drives KISS and SatNOGS CSV imports through the menu commands and `Session::importFiles`, with a
 * `DialogView` that supplies the chosen paths and records what the window was told. The tests
 * check the order of window calls, stopping at a file that cannot be opened or rewritten, and how
 * read errors are collected. They also cover when an LF-only CSV file is stored again with CR LF
 * line ends, and the case-insensitive sort of absolute paths that decides the reading order.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "file_access.h"
#include "import_fixtures.h"
#include "menu_commands.h"
#include "satnogs_import.h"
#include "session.h"

using namespace quernavil;
using namespace quernavil::test;
using WindowCall = RecordingView::Call;

namespace {

// Both helpers carry the same telemetry text `n`, so KISS and CSV imports can be checked against
// the same `telemetryTexts`.
std::string kissFile(int n) {
    return dataFrame(telemetryText(n));
}
std::string csvLine(int n) {
    return satnogsLine(ax25Frame(telemetryText(n)));
}

// A failed stat leaves the struct zeroed.
struct stat statOf(const std::string& path) {
    struct stat s {};
    ::stat(path.c_str(), &s);
    return s;
}

// Members are built in order: `window` exists before `session` takes it as its view.
struct ImportFixture : ::testing::Test {
    TempDir dir;
    DialogView window;
    Session session{window};
    AppState& state = session.stateForTests();
    RecordingView& output = window;  // the decoder reports through the same view

    // What the import itself did to the window, without the decoder's reports.
    std::vector<WindowCall> importCalls() const {
        // Leaves out the decoder's own reports on the shared view.
        return window.callsOf({WindowCall::Reset, WindowCall::Status, WindowCall::Counter,
                               WindowCall::Events, WindowCall::Busy, WindowCall::Choose});
    }

    std::vector<std::string> statusLines() const { return window.texts(WindowCall::Status); }
};

}  // namespace

TEST_F(ImportFixture, KissCommandReadsTheChosenFilesInCaseInsensitiveOrder) {
    // `answer` is what the file dialog returns. Reading A before b shows that the chosen order is
    // replaced by the case-insensitive sort.
    window.answer = {{dir.write("b.kss", kissFile(2)), dir.write("A.kss", kissFile(1))}};
    const ImportOutcome outcome = openKissFiles(session, window);
    EXPECT_TRUE(outcome.completed());
    const std::vector<WindowCall> expected = {
        {WindowCall::Reset, ""},
        {WindowCall::Choose, ""},
        {WindowCall::Status, dir.path("A.kss")},
        {WindowCall::Events, ""},
        {WindowCall::Status, dir.path("b.kss")},
        {WindowCall::Events, ""},
    };
    EXPECT_EQ(importCalls(), expected);
    EXPECT_EQ(window.lastFilters.size(), 2u);
    EXPECT_EQ(window.lastFilters[0].label, "KISS Files (*.kss)");
    EXPECT_EQ(window.lastFilters[0].pattern, "*.kss");
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 2}));
    // The last file read becomes `lastFilePath`.
    EXPECT_EQ(state.lastFilePath, dir.path("b.kss"));
    EXPECT_EQ(state.store.decodedCount(), 2);
}

TEST_F(ImportFixture, CancellingResetsTheFieldsAndCountButKeepsRowsAndPath) {
    const std::string emMn = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";
    window.answer = {{dir.write("a.kss", dataFrame(emMn))}};
    openKissFiles(session, window);
    ASSERT_EQ(state.store.rowCount(RecordType::EM_MN), 1);

    window.calls.clear();
    // With no answer the dialog counts as cancelled. Reset still runs before Choose, so the
    // decoded count drops to 0 while stored rows and the path stay.
    window.answer.reset();
    const ImportOutcome outcome = openKissFiles(session, window);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(importCalls(),
              (std::vector<WindowCall>{{WindowCall::Reset, ""}, {WindowCall::Choose, ""}}));
    EXPECT_EQ(state.store.decodedCount(), 0);
    EXPECT_EQ(state.store.rowCount(RecordType::EM_MN), 1);
    EXPECT_EQ(state.lastFilePath, dir.path("a.kss"));
}

TEST_F(ImportFixture, StopsAtAFileThatCannotBeOpenedAndSaysWhich) {
    // b.kss is never written, so opening it fails and c.kss is never reached.
    window.answer = {
        {dir.write("a.kss", kissFile(1)), dir.path("b.kss"), dir.write("c.kss", kissFile(3))}};
    const ImportOutcome outcome = openKissFiles(session, window);
    ASSERT_FALSE(outcome.completed());
    EXPECT_EQ(outcome.stoppedAt->path, dir.path("b.kss"));
    EXPECT_FALSE(outcome.stoppedAt->message().empty());
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1}));
    // The status line for b is shown before the open fails, and b also becomes `lastFilePath`.
    EXPECT_EQ(statusLines(), (std::vector<std::string>{dir.path("a.kss"), dir.path("b.kss")}));
    EXPECT_EQ(state.lastFilePath, dir.path("b.kss"));
}

TEST_F(ImportFixture, GoesOnAfterAFileThatFailsPartWayAndStillListsItAtAStop) {
    // A directory opens but fails on read. The import goes on, records a read error and later
    // stops at the missing c.kss.
    std::filesystem::create_directory(dir.path("a.kss"));  // opens, but cannot be read
    const ImportOutcome outcome = session.importFiles(
        {dir.path("a.kss"), dir.write("b.kss", kissFile(2)), dir.path("c.kss")});
    EXPECT_EQ(decodedTexts(output), telemetryTexts({2}));
    ASSERT_FALSE(outcome.completed());
    EXPECT_EQ(outcome.stoppedAt->path, dir.path("c.kss"));
    ASSERT_EQ(outcome.readErrors.size(), 1u);
    // `rfind(..., 0) == 0` checks that the error text starts with the path.
    EXPECT_EQ(outcome.readErrors[0].text().rfind(dir.path("a.kss"), 0), 0u);
}

TEST_F(ImportFixture, SatnogsCommandStoresLfOnlyFilesWithCrLfOnceAndKeepsPermissions) {
    const std::string path = dir.write("pass.csv", csvLine(0) + "\n" + csvLine(1) + "\n");
    ::chmod(path.c_str(), 0640);
    window.answer = {{path}};
    EXPECT_TRUE(openSatnogsFiles(session, window).completed());
    // Each LF becomes CR LF. The file keeps its mode 0640, and one entry in the directory shows no
    // temporary file is left.
    EXPECT_EQ(TempDir::read(path), csvLine(0) + "\r\n" + csvLine(1) + "\r\n");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
    // The second line of the file is decoded before the first.
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 0}));
    EXPECT_EQ(window.lastFilters[0].label, "Log Files (*.csv)");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 1);

    // A second import finds CR LF and leaves the file alone.
    const auto inode = statOf(path).st_ino;
    output.calls.clear();
    openSatnogsFiles(session, window);
    // An unchanged inode shows the file was not replaced a second time.
    EXPECT_EQ(statOf(path).st_ino, inode);
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 0}));
}

TEST_F(ImportFixture, SatnogsCommandNeverRewritesMixedLineEndsOrASymbolicLink) {
    const std::string mixed = csvLine(0) + "\r\n" + csvLine(1) + "\n" + csvLine(2) + "\r\n";
    const std::string mixedPath = dir.write("mixed.csv", mixed);
    const std::string target = dir.write("target.csv", csvLine(3) + "\n");
    std::filesystem::create_symlink(target, dir.path("link.csv"));
    window.answer = {{mixedPath, dir.path("link.csv")}};
    // link.csv sorts before mixed.csv, which gives the decoded order 3, 2, 1, 0.
    openSatnogsFiles(session, window);
    EXPECT_EQ(TempDir::read(mixedPath), mixed);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.csv")));
    // The link stays a link, and the file it points to is the one rewritten.
    EXPECT_EQ(TempDir::read(target), csvLine(3) + "\r\n");
    EXPECT_EQ(decodedTexts(output), telemetryTexts({3, 2, 1, 0}));
}

// Storing an export again with CR LF may change nothing but its line ends and
// lose nothing: otherwise the file stays as it is and is imported as read.
TEST_F(ImportFixture, SatnogsRewriteLeavesAloneWhatItCannotRewriteUnchanged) {
    const std::string lf = csvLine(0) + "\n" + csvLine(1) + "\n";
    const std::string appended = csvLine(2) + "\n";
    // The ownership check below needs chown, so it runs only as root.
    const bool root = ::geteuid() == 0;
    struct Case {
        std::string name;
        std::function<void(const std::string&)> prepare;    // before the read
        std::function<void(const std::string&)> meanwhile;  // between read and rename
        bool rewritten;
        std::string after;  // the content on disk afterwards, when it stays
    };
    // The plain case is the only one rewritten. An append changes the content between read and
    // store, a read-only mode forbids the rewrite, and a hard link would be split from the new
    // file.
    const std::vector<Case> cases = {
        {"plain", {}, {}, true, {}},
        {"line appended meanwhile",
         {},
         [&](const std::string& path) { std::ofstream(path, std::ios::app) << appended; },
         false,
         lf + appended},
        {"read-only", [](const std::string& path) { ::chmod(path.c_str(), 0444); }, {}, false, lf},
        {"second name",
         [&](const std::string& path) { std::filesystem::create_hard_link(path, path + ".bak"); },
         {},
         false,
         lf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir here;
        const std::string path = here.write("pass.csv", lf);
        if (c.prepare) c.prepare(path);
        // The identity read here is passed to the store, which compares it with the file as it is
        // at that moment.
        const WholeFile file = readWholeFile(path);
        const auto& content = file.content;
        const auto& identity = file.identity;
        ASSERT_TRUE(content);
        if (c.meanwhile) c.meanwhile(path);
        const LineEndRewrite result = storeWithCrLfLineEnds(path, *content, identity);
        EXPECT_EQ(result.status,
                  c.rewritten ? LineEndRewrite::Rewritten : LineEndRewrite::LeftAlone);
        // When left alone the file holds `after`, so even the appended line must survive.
        EXPECT_EQ(TempDir::read(path), c.rewritten ? withCrLfLineEnds(lf) : c.after);
        const bool secondName = std::filesystem::exists(path + ".bak");
        if (secondName) {
            // The second name must still show the untouched LF content.
            EXPECT_EQ(TempDir::read(path + ".bak"), lf);
        }
        // One entry per name the case made, so any leftover temporary file fails the count.
        const std::size_t names = secondName ? 2 : 1;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(here.path("")), {}), names);
    }

    // An access list or other attribute would not pass to the new file.
    const std::string tagged = dir.write("tagged.csv", lf);
    // Runs only where the filesystem accepts a user attribute. The 5 is the value's length.
    if (::setxattr(tagged.c_str(), "user.station", "QX7ZB", 5, 0) == 0) {
        const WholeFile file = readWholeFile(tagged);
        const auto& content = file.content;
        const auto& identity = file.identity;
        EXPECT_EQ(storeWithCrLfLineEnds(tagged, *content, identity).status,
                  LineEndRewrite::LeftAlone);
        EXPECT_EQ(TempDir::read(tagged), lf);
    }

    // Another user's file is rewritten only when its owner and group can be kept.
    if (root) {
        const std::string path = dir.write("nobody.csv", lf);
        // Gives the file uid and gid 65534, not the test's own, so the rewrite must carry both
        // over along with the mode.
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
        ::chmod(path.c_str(), 0640);
        const WholeFile file = readWholeFile(path);
        const auto& content = file.content;
        const auto& identity = file.identity;
        EXPECT_EQ(storeWithCrLfLineEnds(path, *content, identity).status,
                  LineEndRewrite::Rewritten);
        EXPECT_EQ(statOf(path).st_uid, 65534u);
        EXPECT_EQ(statOf(path).st_gid, 65534u);
        EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
    }
}

TEST_F(ImportFixture, SatnogsCommandImportsAFileItMayNotRewriteAsRead) {
    const std::string lf = csvLine(0) + "\n" + csvLine(1) + "\n";
    const std::string path = dir.write("pass.csv", lf);
    ::chmod(path.c_str(), 0444);
    window.answer = {{path}};
    EXPECT_TRUE(openSatnogsFiles(session, window).completed());
    EXPECT_EQ(TempDir::read(path), lf);
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 0}));
}

TEST_F(ImportFixture, SatnogsCommandStopsAtAFileThatCannotBeRead) {
    // Unlike the KISS import, a SatNOGS file that cannot be read stops the import, and b.csv is
    // never read.
    std::filesystem::create_directory(dir.path("a.csv"));
    window.answer = {{dir.path("a.csv"), dir.write("b.csv", csvLine(2) + "\r\n")}};
    const ImportOutcome outcome = openSatnogsFiles(session, window);
    ASSERT_FALSE(outcome.completed());
    EXPECT_EQ(outcome.stoppedAt->path, dir.path("a.csv"));
    EXPECT_TRUE(decodedTexts(output).empty());
    EXPECT_EQ(statusLines(), std::vector<std::string>{dir.path("a.csv")});
}

TEST_F(ImportFixture, SatnogsCommandStopsWhenTheRewriteFailsAndLeavesTheFileAsItWas) {
    // No room for the temporary file's suffix in a name this long.
    const std::string longName = std::string(250, 'a') + ".csv";
    const std::string content = csvLine(1) + "\n";
    window.answer = {{dir.write(longName, content), dir.write("zz.csv", csvLine(2) + "\r\n")}};
    const ImportOutcome outcome = openSatnogsFiles(session, window);
    ASSERT_FALSE(outcome.completed());
    EXPECT_EQ(outcome.stoppedAt->path, dir.path(longName));
    EXPECT_FALSE(outcome.stoppedAt->message().empty());
    EXPECT_EQ(TempDir::read(dir.path(longName)), content);
    // Nothing is decoded, so the rewrite is attempted before the file is decoded. Two entries show
    // no temporary file remains.
    EXPECT_TRUE(decodedTexts(output).empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 2);
}

TEST_F(ImportFixture, ImportFilesSortsOnceAndPicksTheImportByName) {
    const std::string lfOnly = csvLine(2) + "\n";
    // The import is chosen by extension without regard to case, so z.CSV is read as SatNOGS.
    const std::vector<std::string> paths = {dir.write("z.CSV", csvLine(3) + "\r\n"),
                                            dir.write("a.kss", kissFile(1)),
                                            dir.write("M.csv", lfOnly)};
    const ImportOutcome outcome = session.importFiles(paths, LineEnds::AsTheyAre);
    EXPECT_TRUE(outcome.completed());
    EXPECT_EQ(window.texts(WindowCall::Reset).size(), 1u);
    // The sort gives a.kss, M.csv, z.CSV, and Reset is sent only once for the whole set.
    EXPECT_EQ(statusLines(), (std::vector<std::string>{paths[1], paths[2], paths[0]}));
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 2, 3}));
    EXPECT_EQ(TempDir::read(paths[2]), lfOnly);  // headless use never modifies a file
    EXPECT_EQ(window.texts(WindowCall::Events).size(), 1u + 2u);  // before the KISS file, per CSV
}

// Letters compare as lower case, so "_" (between the two cases) sorts before them.
TEST(SortedForImport, IgnoresCaseAndBreaksTiesByBytes) {
    // '_' (0x5F) lies between 'Z' (0x5A) and 'a' (0x61), so it sorts before every letter read as
    // lower case. A and a tie, and the byte order puts A first.
    EXPECT_EQ(sortedForImport({"b.kss", "A.kss", "a.kss", "B.kss", "_x.kss"}),
              (std::vector<std::string>{"_x.kss", "A.kss", "a.kss", "B.kss", "b.kss"}));
}

// Paths are compared as full paths, however they were written.
TEST(SortedForImport, ComparesAbsolutePaths) {
    const std::string cwd = std::filesystem::current_path().string();
    // Each entry is compared as an absolute, normalised path: "x/../a0.kss" counts as cwd/a0.kss
    // and sorts after a.kss, but it is returned as written.
    EXPECT_EQ(sortedForImport({"./b.kss", cwd + "/c.kss", "a.kss", "x/../a0.kss"}),
              (std::vector<std::string>{"a.kss", "x/../a0.kss", "./b.kss", cwd + "/c.kss"}));
    // The path is normalised without resolving on disk, and the byte 0xFF passes through
    // unchanged.
    EXPECT_EQ(absoluteImportPath("./x/../b\xff.kss"), cwd + "/b\xff.kss");
}
