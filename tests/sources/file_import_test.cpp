#include "session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "import_fixtures.h"

using namespace quernavil;
using namespace quernavil::test;
using WindowCall = RecordingView::Call;

namespace {

std::string kissFile(int n) {
    return kissFrame(ax25Frame(telemetryText(n)));
}
std::string csvLine(int n) {
    return satnogsLine(ax25Frame(telemetryText(n)));
}

struct stat statOf(const std::string& path) {
    struct stat s {};
    ::stat(path.c_str(), &s);
    return s;
}

struct ImportFixture : ::testing::Test {
    TempDir dir;
    RecordingView window;
    Session session{window};
    AppState& state = session.state();
    RecordingView& output = window;  // the decoder reports through the same view

    // What the import itself did to the window, without the decoder's reports.
    std::vector<WindowCall> importCalls() const {
        return window.callsOf({WindowCall::Reset, WindowCall::Status, WindowCall::Counter,
                               WindowCall::Events, WindowCall::Busy, WindowCall::Choose});
    }

    std::vector<std::string> statusLines() const { return window.texts(WindowCall::Status); }
};

}  // namespace

TEST_F(ImportFixture, KissCommandReadsTheChosenFilesInCaseInsensitiveOrder) {
    window.answer = {{dir.write("b.kss", kissFile(2)), dir.write("A.kss", kissFile(1))}};
    const ImportOutcome outcome = session.openKissFiles();
    EXPECT_TRUE(outcome.completed);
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
    EXPECT_EQ(state.lastFilePath, dir.path("b.kss"));
    EXPECT_EQ(state.store.decodedCount(), 2);
}

TEST_F(ImportFixture, CancellingResetsTheFieldsAndCountButKeepsRowsAndPath) {
    const std::string emMn = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";
    window.answer = {{dir.write("a.kss", kissFrame(ax25Frame(emMn)))}};
    session.openKissFiles();
    ASSERT_EQ(state.store.rowCount(RecordType::EM_MN), 1);

    window.calls.clear();
    window.answer.reset();
    const ImportOutcome outcome = session.openKissFiles();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(importCalls(),
              (std::vector<WindowCall>{{WindowCall::Reset, ""}, {WindowCall::Choose, ""}}));
    EXPECT_EQ(state.store.decodedCount(), 0);
    EXPECT_EQ(state.store.rowCount(RecordType::EM_MN), 1);
    EXPECT_EQ(state.lastFilePath, dir.path("a.kss"));
}

TEST_F(ImportFixture, StopsAtAFileThatCannotBeOpenedAndSaysWhich) {
    window.answer = {
        {dir.write("a.kss", kissFile(1)), dir.path("b.kss"), dir.write("c.kss", kissFile(3))}};
    const ImportOutcome outcome = session.openKissFiles();
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.failedPath, dir.path("b.kss"));
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1}));
    EXPECT_EQ(statusLines(), (std::vector<std::string>{dir.path("a.kss"), dir.path("b.kss")}));
    EXPECT_EQ(state.lastFilePath, dir.path("b.kss"));
}

TEST_F(ImportFixture, GoesOnAfterAFileThatFailsPartWayAndStillListsItAtAStop) {
    std::filesystem::create_directory(dir.path("a.kss"));  // opens, but cannot be read
    const ImportOutcome outcome =
        session.importFiles({dir.path("a.kss"), dir.write("b.kss", kissFile(2)), dir.path("c.kss")});
    EXPECT_EQ(decodedTexts(output), telemetryTexts({2}));
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.failedPath, dir.path("c.kss"));
    ASSERT_EQ(outcome.readErrors.size(), 1u);
    EXPECT_EQ(outcome.readErrors[0].rfind(dir.path("a.kss"), 0), 0u);
}

TEST_F(ImportFixture, SatnogsCommandStoresLfOnlyFilesWithCrLfOnceAndKeepsPermissions) {
    const std::string path = dir.write("pass.csv", csvLine(0) + "\n" + csvLine(1) + "\n");
    ::chmod(path.c_str(), 0640);
    window.answer = {{path}};
    EXPECT_TRUE(session.openSatnogsFiles().completed);
    EXPECT_EQ(TempDir::read(path), csvLine(0) + "\r\n" + csvLine(1) + "\r\n");
    EXPECT_EQ(statOf(path).st_mode & 07777, 0640u);
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 0}));
    EXPECT_EQ(window.lastFilters[0].label, "Log Files (*.csv)");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 1);

    // A second import finds CR LF and leaves the file alone.
    const auto inode = statOf(path).st_ino;
    output.calls.clear();
    session.openSatnogsFiles();
    EXPECT_EQ(statOf(path).st_ino, inode);
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 0}));
}

TEST_F(ImportFixture, SatnogsCommandNeverRewritesMixedLineEndsOrASymbolicLink) {
    const std::string mixed = csvLine(0) + "\r\n" + csvLine(1) + "\n" + csvLine(2) + "\r\n";
    const std::string mixedPath = dir.write("mixed.csv", mixed);
    const std::string target = dir.write("target.csv", csvLine(3) + "\n");
    std::filesystem::create_symlink(target, dir.path("link.csv"));
    window.answer = {{mixedPath, dir.path("link.csv")}};
    session.openSatnogsFiles();
    EXPECT_EQ(TempDir::read(mixedPath), mixed);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path("link.csv")));
    EXPECT_EQ(TempDir::read(target), csvLine(3) + "\r\n");
    EXPECT_EQ(decodedTexts(output), telemetryTexts({3, 2, 1, 0}));
}

TEST_F(ImportFixture, SatnogsCommandStopsAtAFileThatCannotBeRead) {
    std::filesystem::create_directory(dir.path("a.csv"));
    window.answer = {{dir.path("a.csv"), dir.write("b.csv", csvLine(2) + "\r\n")}};
    const ImportOutcome outcome = session.openSatnogsFiles();
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.failedPath, dir.path("a.csv"));
    EXPECT_TRUE(decodedTexts(output).empty());
    EXPECT_EQ(statusLines(), std::vector<std::string>{dir.path("a.csv")});
}

TEST_F(ImportFixture, SatnogsCommandStopsWhenTheRewriteFailsAndLeavesTheFileAsItWas) {
    // No room for the temporary file's suffix in a name this long.
    const std::string longName = std::string(250, 'a') + ".csv";
    const std::string content = csvLine(1) + "\n";
    window.answer = {{dir.write(longName, content), dir.write("zz.csv", csvLine(2) + "\r\n")}};
    const ImportOutcome outcome = session.openSatnogsFiles();
    EXPECT_FALSE(outcome.completed);
    EXPECT_EQ(outcome.failedPath, dir.path(longName));
    EXPECT_FALSE(outcome.reason.empty());
    EXPECT_EQ(TempDir::read(dir.path(longName)), content);
    EXPECT_TRUE(decodedTexts(output).empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path("")), {}), 2);
}

TEST_F(ImportFixture, ImportFilesSortsOnceAndPicksTheImportByName) {
    const std::string lfOnly = csvLine(2) + "\n";
    const std::vector<std::string> paths = {dir.write("z.CSV", csvLine(3) + "\r\n"),
                                            dir.write("a.kss", kissFile(1)),
                                            dir.write("M.csv", lfOnly)};
    const ImportOutcome outcome = session.importFiles(paths, false);
    EXPECT_TRUE(outcome.completed);
    EXPECT_EQ(window.texts(WindowCall::Reset).size(), 1u);
    EXPECT_EQ(statusLines(), (std::vector<std::string>{paths[1], paths[2], paths[0]}));
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 2, 3}));
    EXPECT_EQ(TempDir::read(paths[2]), lfOnly);  // headless use never modifies a file
    EXPECT_EQ(window.texts(WindowCall::Events).size(), 1u + 2u);  // before the KISS file, per CSV
}

// Letters compare as lower case, so "_" (between the two cases) sorts before them.
TEST(SortedForImport, IgnoresCaseAndBreaksTiesByBytes) {
    EXPECT_EQ(sortedForImport({"b.kss", "A.kss", "a.kss", "B.kss", "_x.kss"}),
              (std::vector<std::string>{"_x.kss", "A.kss", "a.kss", "B.kss", "b.kss"}));
}
