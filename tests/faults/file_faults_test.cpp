// Hostile and broken input files: a file that disappears after it was chosen,
// things that are not files at all, a huge file of noise, a huge export of one
// repeated line, and megabyte lines without a separator. Each must end, in
// bounded memory, say what went wrong where a user needs to know, and keep every
// row that was stored before.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fault_support.h"
#include "import_fixtures.h"
#include "kiss_file_reader.h"
#include "menu_commands.h"
#include "session.h"

namespace quernavil {
namespace {

using namespace std::chrono_literals;
using test::ax25Frame;
using test::CountingOutput;
using test::dataFrame;
using test::decodedTexts;
using test::MiB;
using test::RecordingView;
using test::satnogsLine;
using test::telemetryText;
using test::telemetryTexts;
using test::TempDir;

const std::string emLine = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";

// Values of the EM_MN row made from emLine.
TelemetryRow emRow() {
    return TelemetryRow{{1600000000, 4.1, 5.2, 120, 3, 4, 25, 3.3}};
}

using ImportCommand = ImportOutcome (*)(Session&, test::DialogView&);

// A file dialog after which one of the chosen files is deleted, before any is read.
class VanishingDialog : public test::DialogView {
  public:
    std::optional<std::vector<std::string>> chooseFiles(
        const std::vector<FileFilter>& filters) override {
        auto chosen = DialogView::chooseFiles(filters);
        if (!victim.empty()) std::filesystem::remove(victim);
        return chosen;
    }
    std::string victim;
};

struct FileFaults : testing::Test {
    // A row stored by an earlier import; no fault may take it away.
    FileFaults() { decoder.decodeRecord(emLine, ax25Frame(emLine)); }

    void expectEarlierRowKept() {
        ASSERT_GE(state.store.rowCount(RecordType::EM_MN), 1);
        EXPECT_EQ(state.store.rowAt(RecordType::EM_MN, 1)->values, emRow().values);
    }

    TempDir dir;
    VanishingDialog window;  // deletes nothing until a test names its victim
    Session session{window};
    AppState& state = session.stateForTests();
    TelemetryDecoder& decoder = session.decoderForTests();
    RecordingView& output = window;  // the decoder reports through the same view
};

TEST_F(FileFaults, FileDeletedAfterChoosingStopsTheImportThereAndKeepsWhatWasRead) {
    struct Case {
        const char* name;
        ImportCommand command;
        std::function<std::string(int)> fileOf;
    };
    const std::vector<Case> cases = {
        {"kss", &test::openKissFiles, [](int n) { return dataFrame(telemetryText(n)); }},
        {"csv", &test::openSatnogsFiles,
         [](int n) { return satnogsLine(ax25Frame(telemetryText(n))) + "\r\n"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        output.calls.clear();
        const std::string ext = std::string(".") + c.name;
        window.victim = dir.path("b" + ext);
        window.answer = {{dir.write("a" + ext, c.fileOf(1)), dir.write("b" + ext, c.fileOf(2)),
                          dir.write("c" + ext, c.fileOf(3))}};
        const ImportOutcome outcome = c.command(session, window);
        ASSERT_FALSE(outcome.completed());
        EXPECT_EQ(outcome.stoppedAt->path, window.victim);
        EXPECT_EQ(outcome.stoppedAt->message(), "No such file or directory");
        EXPECT_EQ(decodedTexts(output), telemetryTexts({1}));
        EXPECT_EQ(state.lastFilePath, window.victim);
        expectEarlierRowKept();
    }
}

TEST_F(FileFaults, DevicePipeOrDirectoryChosenAsAFileEndsTheImportWithAReason) {
    const std::string pipe = dir.path("b-pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string directory = dir.path("b-directory");
    std::filesystem::create_directory(directory);

    struct Case {
        std::string path;
        ImportCommand command;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"/dev/zero", &test::openKissFiles, "Not a regular file"},  // endless
        {"/dev/zero", &test::openSatnogsFiles, "Not a regular file"},
        {"/dev/null", &test::openSatnogsFiles, "Not a regular file"},
        {pipe, &test::openKissFiles, "Not a regular file"},  // would wait for a writer forever
        {pipe, &test::openSatnogsFiles, "Not a regular file"},
        {directory, &test::openSatnogsFiles, "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::Watchdog watchdog("import of " + c.path, 60s);
        window.answer = {{c.path}};
        const ImportOutcome outcome = c.command(session, window);
        ASSERT_FALSE(outcome.completed());
        EXPECT_EQ(outcome.stoppedAt->path, c.path);
        EXPECT_EQ(outcome.stoppedAt->message(), c.reason);
        expectEarlierRowKept();
    }

    // A directory among KISS files fails at its first read; the files after it are read.
    window.answer = {{directory, dir.write("c.kss", dataFrame(telemetryText(3)))}};
    output.calls.clear();
    const ImportOutcome outcome = test::openKissFiles(session, window);
    EXPECT_TRUE(outcome.completed());
    ASSERT_EQ(outcome.readErrors.size(), 1u);
    EXPECT_EQ(outcome.readErrors[0].text(), directory + ": Is a directory");
    EXPECT_EQ(decodedTexts(output), telemetryTexts({3}));
}

TEST_F(FileFaults, KissFileOfRandomBytesIsReadToItsEndInBoundedMemory) {
    // 200 MB of noise (FEND about every 256 bytes), then one good frame.
    const std::size_t size = 200 * 1000 * 1000 / test::faultScale;
    const std::string path = dir.path("noise.kss");
    const std::string good = "EM,MN,1600000060,4200,5300,121,4,5,26,3400";
    test::writeRandomFile(path, size, dataFrame(good));

    CountingOutput sink;
    TelemetryDecoder quiet(state.store, sink);
    const std::size_t memoryBefore = test::peakMemory();
    test::Watchdog watchdog("reading the random file", 600s);
    const KissReadResult result = readKissFile(path, quiet);
    std::filesystem::remove(path);

    EXPECT_TRUE(result.readWhole());
    EXPECT_EQ(result.bytes, size + dataFrame(good).size());
    EXPECT_GT(result.frames, size / 1000);
    // The good frame after the noise is found and decoded.
    const int rows = state.store.rowCount(RecordType::EM_MN);
    ASSERT_GE(rows, 2);
    EXPECT_EQ(state.store.rowAt(RecordType::EM_MN, rows)->values[0], 1600000060);
    expectEarlierRowKept();
    if (test::checkMemory) {
        EXPECT_LT(test::peakMemory() - memoryBefore, 32 * MiB);
    }
}

TEST_F(FileFaults, SatnogsExportOfOneLineRepeatedAMillionTimesDecodesItOnce) {
    const std::size_t lines = 1000000 / test::faultScale;
    const std::string line = satnogsLine(ax25Frame(emLine));
    for (const std::string ending : {"\r\n", "\n"}) {
        SCOPED_TRACE(ending.size() == 2 ? "CR LF" : "LF");
        const std::string path = dir.path("repeated.csv");
        {
            // Written a line at a time, so the test itself holds no copy of the export.
            std::ofstream out(path, std::ios::binary);
            const std::string withEnding = line + ending;
            for (std::size_t i = 0; i < lines; ++i) out << withEnding;
        }
        const std::size_t fileSize = std::filesystem::file_size(path);
        const int rowsBefore = state.store.rowCount(RecordType::EM_MN);
        window.calls.clear();
        const std::size_t memoryBefore = test::peakMemory();
        const ImportOutcome outcome = session.importFiles({path});

        EXPECT_TRUE(outcome.completed());
        EXPECT_EQ(
            test::importLogLines(window),
            (std::vector<std::string>{"records from SatNOGS: " + std::to_string(lines) + "\r\n",
                                      "after removing duplicates: 1\r\n"}));
        EXPECT_EQ(state.store.decodedCount(), 1);
        EXPECT_EQ(state.store.rowCount(RecordType::EM_MN), rowsBefore + 1);
        // An LF-only export is stored again with CR LF, every line kept.
        EXPECT_EQ(std::filesystem::file_size(path), lines * (line.size() + 2));
        expectEarlierRowKept();
        // The export is held once in memory, its lines as views into it.
        if (test::checkMemory) {
            EXPECT_LT(test::peakMemory() - memoryBefore, 2 * fileSize + 64 * MiB);
        }
        std::filesystem::remove(path);
    }
}

// The shortest lines cost the most per byte when each is indexed; here no line
// costs memory of its own.
TEST_F(FileFaults, SatnogsExportOfTwoByteLinesNeedsNoMemoryPerLine) {
    const std::size_t size = 40 * 1000 * 1000 / test::faultScale;
    const std::string path = dir.path("short.csv");
    {
        std::ofstream out(path, std::ios::binary);
        std::string block;
        for (int i = 0; i < 1000; ++i) block += i % 2 == 0 ? "a\n" : "b\n";
        for (std::size_t written = 0; written < size; written += block.size()) out << block;
    }
    const std::size_t fileSize = std::filesystem::file_size(path);
    // Keeps nothing per line: not even the progress counter's texts.
    CountingOutput sink;
    Session quiet(sink);
    const std::size_t memoryBefore = test::peakMemory();
    const ImportOutcome outcome = quiet.importFiles({path});
    EXPECT_TRUE(outcome.completed());
    EXPECT_EQ(sink.logLines, 2u);  // the two counts; no line holds a frame
    EXPECT_EQ(sink.lastLogLine,
              "after removing duplicates: " + std::to_string(fileSize / 2) + "\r\n");
    EXPECT_EQ(std::filesystem::file_size(path), fileSize / 2 * 3);  // stored with CR LF
    if (test::checkMemory) {
        EXPECT_LT(test::peakMemory() - memoryBefore, 2 * fileSize + 64 * MiB);
    }
    std::filesystem::remove(path);
}

TEST_F(FileFaults, LineOfOneMegabyteWithoutSeparatorsIsPassedOverAndTheNextIsRead) {
    const std::string megabyte(1000 * 1000, 'A');

    // As a telemetry text: counted, nothing else.
    EXPECT_FALSE(decoder.decodeRecord(megabyte, ax25Frame(megabyte)));
    EXPECT_EQ(state.store.decodedCount(), 2);

    // As a SatNOGS line, hexadecimal or not, without a line end after it: a frame far
    // beyond 80 bytes, passed over, while the short line before it is decoded.
    for (const char digit : {'A', 'Z'}) {
        output.calls.clear();
        const std::string path =
            dir.write("long.csv", satnogsLine(ax25Frame(telemetryText(1))) + "\r\n" +
                                      std::string(20, ' ') + std::string(megabyte.size(), digit));
        EXPECT_TRUE(session.importFiles({path}).completed());
        EXPECT_EQ(decodedTexts(output), telemetryTexts({1}));
        EXPECT_EQ(window.logLines()[0], "records from SatNOGS: 2\r\n");
    }

    // In a KISS file between two frames: as a frame of its own it is decoded (and
    // rejected); twice as long it is beyond any frame and dropped; the frames on
    // either side are decoded both times.
    for (const std::size_t length : {megabyte.size(), 2 * megabyte.size()}) {
        output.calls.clear();
        state.store.resetDecodedCount();
        const std::string path =
            dir.write("long.kss", dataFrame(telemetryText(1)) + std::string(length, 'A') +
                                      dataFrame(telemetryText(2)));
        const KissReadResult result = readKissFile(path, decoder);
        EXPECT_TRUE(result.readWhole());
        EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 2}));
        EXPECT_EQ(state.store.decodedCount(), length == megabyte.size() ? 3 : 2);
    }
    expectEarlierRowKept();
}

}  // namespace
}  // namespace quernavil
