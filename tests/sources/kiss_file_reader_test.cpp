#include "kiss_file_reader.h"

#include <gtest/gtest.h>

#include "import_fixtures.h"

using namespace quernavil;
using namespace quernavil::test;

namespace {

// FEND command payload FEND without the FENDs: the raw bytes of one data frame.
std::string rawDataFrame(int n) {
    return std::string(1, '\0') + escapeKiss(ax25Frame(telemetryText(n)));
}

// "F" is a FEND, a digit the raw data frame of that text, "x" a stray byte and
// "T" a whole timestamp frame as the live logger writes it.
std::string layout(std::string_view pattern) {
    std::string out;
    for (const char c : pattern) {
        if (c == 'F') {
            out.push_back(fend);
        } else if (c >= '0' && c <= '9') {
            out += rawDataFrame(c - '0');
        } else if (c == 'T') {
            out += textTimestampFrame();
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct KissFileFixture : ::testing::Test {
    TempDir dir;
    TelemetryStore store;
    RecordingView output;
    TelemetryDecoder decoder{store, output};

    KissReadResult read(std::string_view content) {
        return readKissFile(dir.write("capture.kss", content), decoder);
    }
};

}  // namespace

// The layout as the live logger writes it gives one call per data frame; frames
// sharing a FEND, stray bytes before the first frame and extra FENDs cost nothing.
TEST_F(KissFileFixture, DecodesEveryFrameInFileOrderWhateverTheFendsBetween) {
    const struct {
        std::string pattern;
        std::vector<int> decoded;
    } cases[] = {
        {"F1FF2F", {1, 2}},      // each frame in its own pair of FENDs
        {"TF1FTF2F", {1, 2}},    // a timestamp frame before each data frame
        {"F1F2F3F", {1, 2, 3}},  // one FEND shared by neighbours
        {"xxF1FF2F", {1, 2}},    // stray bytes before the first frame
        {"FF1FF2F", {1, 2}},     // a doubled FEND before a frame
        {"F1FFF2F", {1, 2}},     // three FENDs between frames
        {"F1FF2", {1, 2}},       // the end of the file cuts off the last frame
        {"F1FxxF2F", {1, 2}},    // a short frame between two frames
        {"", {}},
        {"FFFF", {}},
    };
    for (const auto& c : cases) {
        output.calls.clear();
        const KissReadResult result = read(layout(c.pattern));
        EXPECT_TRUE(result.readWhole());
        std::vector<std::string> expected;
        for (const int n : c.decoded) expected.push_back(telemetryText(n));
        EXPECT_EQ(decodedTexts(output), expected) << c.pattern;
        EXPECT_EQ(result.decoded, c.decoded.size()) << c.pattern;
    }
}

TEST_F(KissFileFixture, HandsTheDecoderTheFrameWithoutItsCommandByte) {
    read(layout("F1F"));
    const std::vector<RecordingView::Call> expectedTail = {
        {RecordingView::Call::Label, "QX7ZB  -> CQ    "},
        {RecordingView::Call::Select, "", 1},
    };
    ASSERT_EQ(output.calls.size(), 3u);
    EXPECT_EQ(std::vector(output.calls.begin() + 1, output.calls.end()), expectedTail);
}

// 51 bytes after de-escaping, command byte included, is the shortest data frame;
// escape pairs count as one byte.
TEST_F(KissFileFixture, NeedsFiftyOneBytesAfterDeEscaping) {
    const std::string special = {fend, fesc};
    const struct {
        std::string text;
        bool decoded;
    } cases[] = {
        {"EM;MN;1600000000;12", true},          // 1 + 31 + 19 = 51 bytes
        {"EM;MN;1600000000;1", false},          // 50 bytes
        {"EM;MN;1600000000" + special, false},  // 52 raw bytes, 50 after de-escaping
        {"EM;MN;1600000000;" + special, true},  // 53 raw bytes, 51 after de-escaping
    };
    for (const auto& c : cases) {
        store.resetDecodedCount();
        output.calls.clear();
        read(dataFrame(c.text));
        EXPECT_EQ(store.decodedCount(), c.decoded ? 1 : 0) << c.text;
        if (c.decoded) {
            EXPECT_EQ(decodedTexts(output), std::vector<std::string>{c.text});
        }
    }
}

TEST_F(KissFileFixture, DeEscapesEachFrameOnce) {
    const std::string data = "EM;MN;1600000000;" + std::string{fesc, tfend};
    const std::string file = dataFrame(data);
    ASSERT_NE(file.find(std::string{fesc, tfesc, tfend}), std::string::npos);
    read(file);
    EXPECT_EQ(decodedTexts(output), std::vector<std::string>{data});
}

TEST_F(KissFileFixture, PassesOverTimestampFramesOfBothFormsAndAnyLength) {
    const std::string numeric = kissFrame(std::string("\x00\x00\x01\x74\x82\xC0\x12\x34", 8), 9);
    const std::string longOne = kissFrame(ax25Frame(telemetryText(7)), 9);
    read(numeric + textTimestampFrame() + longOne + kissFrame(ax25Frame(telemetryText(3)), 0x10));
    EXPECT_EQ(decodedTexts(output),
              std::vector<std::string>{telemetryText(3)});  // port 1 data frame
    EXPECT_EQ(store.decodedCount(), 1);
}

TEST_F(KissFileFixture, KeepsMemoryBoundedOnAnOverlongFrameAndReadsOn) {
    const std::string big(3 << 20, 'x');  // larger than any frame we keep
    const std::string wide = "EM;MN;1600000000;" + std::string(100000, '9');  // spans reads
    const KissReadResult result = read(layout("F") + big + layout("F1F") + dataFrame(wide));
    EXPECT_TRUE(result.readWhole());
    EXPECT_EQ(decodedTexts(output), (std::vector<std::string>{telemetryText(1), wide}));
}

TEST_F(KissFileFixture, ReportsFilesThatCannotBeOpenedOrRead) {
    const KissReadResult missing = readKissFile(dir.path("gone.kss"), decoder);
    ASSERT_TRUE(missing.openError);
    EXPECT_FALSE(missing.openError->message().empty());

    // A directory opens but cannot be read.
    const KissReadResult directory = readKissFile(dir.path(""), decoder);
    EXPECT_FALSE(directory.openError);
    ASSERT_TRUE(directory.readError);
    EXPECT_FALSE(directory.readError->message().empty());
    EXPECT_EQ(store.decodedCount(), 0);
}
