#include "satnogs_import.h"

#include <gtest/gtest.h>

#include "import_fixtures.h"

using namespace quernavil;
using namespace quernavil::test;
using WindowCall = RecordingView::Call;

namespace {

// Line n carries the frame of telemetry text n.
std::string line(int n) {
    return satnogsLine(ax25Frame(telemetryText(n)));
}

struct SatnogsFixture : ::testing::Test {
    TelemetryStore store;
    RecordingView output;
    TelemetryDecoder decoder{store, output};
    RecordingView window;

    void import(std::string_view content) { importSatnogsText(content, decoder, window); }
    std::vector<std::string> countLines() const { return window.texts(WindowCall::Log); }
};

}  // namespace

TEST_F(SatnogsFixture, LogsCountsThenDecodesFromTheBottomUpWithProgress) {
    import(line(0) + "\r\n" + line(1) + "\r\n" + line(2) + "\r\n");
    const std::vector<WindowCall> expected = {
        {WindowCall::Busy, "1"},    {WindowCall::Log, "records from SatNOGS: 3\r\n"},
        {WindowCall::Counter, "1"}, {WindowCall::Counter, "2"},
        {WindowCall::Counter, "3"}, {WindowCall::Log, "after removing duplicates: 3\r\n"},
        {WindowCall::Counter, "0"}, {WindowCall::Events, ""},
        {WindowCall::Busy, "0"},
    };
    EXPECT_EQ(window.calls, expected);
    EXPECT_EQ(decodedTexts(output), telemetryTexts({2, 1, 0}));
}

// Every LF ends a line, a last line without a line end counts, and the empty
// piece after the last line end is never a line.
TEST_F(SatnogsFixture, CountsAndDecodesLinesWhateverTheirLineEnds) {
    const std::string crlf = "\r\n";
    const struct {
        std::string name, content;
        int records, kept;
        std::vector<std::string> decoded;
    } cases[] = {
        {"duplicate neighbours", line(0) + crlf + line(1) + crlf + line(1) + crlf + line(2) + crlf,
         4, 3, telemetryTexts({2, 1, 0})},
        {"equal lines apart", line(0) + crlf + line(1) + crlf + line(0) + crlf, 3, 3,
         telemetryTexts({0, 1, 0})},
        {"last line without end", line(0) + crlf + line(1), 2, 2, telemetryTexts({1, 0})},
        {"duplicate without end", line(0) + crlf + line(1) + crlf + line(1), 3, 2,
         telemetryTexts({1, 0})},
        {"ends with an empty line", line(0) + crlf + line(1) + crlf + crlf, 3, 2,
         telemetryTexts({1, 0})},
        {"mixed line ends", line(0) + crlf + line(1) + "\n" + line(2) + crlf, 3, 3,
         telemetryTexts({2, 1, 0})},
        {"LF only", line(0) + "\n" + line(1) + "\n", 2, 2, telemetryTexts({1, 0})},
        {"byte-order mark", "\xEF\xBB\xBF" + line(0) + crlf + line(1) + crlf + line(2) + crlf, 3,
         3, telemetryTexts({2, 1, 0})},
        {"byte-order mark alone", "\xEF\xBB\xBF", 0, 0, {}},
        {"empty", "", 0, 0, {}},
        {"one line end", crlf, 1, 0, {}},
    };
    for (const auto& c : cases) {
        window.calls.clear();
        output.calls.clear();
        import(c.content);
        EXPECT_EQ(countLines(), (std::vector<std::string>{
                                    "records from SatNOGS: " + std::to_string(c.records) + crlf,
                                    "after removing duplicates: " + std::to_string(c.kept) + crlf}))
            << c.name;
        EXPECT_EQ(decodedTexts(output), c.decoded) << c.name;
    }
}

TEST_F(SatnogsFixture, AnEmptyLineStillReachesTheDecoder) {
    import(line(0) + "\r\n\r\n" + line(1) + "\r\n");
    EXPECT_EQ(decodedTexts(output), telemetryTexts({1, 0}));
    EXPECT_EQ(store.decodedCount(), 3);  // the empty line too, with an empty text
}

TEST_F(SatnogsFixture, DecodesFramesOfAtMostEightyBytes) {
    const std::string text49 = "ZZ;ZZ;1600000000;" + std::string(32, '7');
    const std::string text50 = text49 + "7";
    import(satnogsLine(ax25Frame(text50)) + "\r\n" + satnogsLine(ax25Frame(text49)) + "\r\n");
    EXPECT_EQ(decodedTexts(output), std::vector<std::string>{text49});
    EXPECT_EQ(store.decodedCount(), 1);
}

TEST_F(SatnogsFixture, LetsEventsRunAtEveryHundredthIndex) {
    std::string content;
    for (int n = 0; n < 250; ++n) content += line(n) + "\r\n";
    std::vector<std::string> countersAtEvents;
    window.onEvents = [&] { countersAtEvents.push_back(window.texts(WindowCall::Counter).back()); };
    import(content);
    EXPECT_EQ(countersAtEvents, (std::vector<std::string>{"200", "100", "0"}));
    EXPECT_EQ(store.decodedCount(), 250);
}

TEST(HexToFrame, ConvertsPairsAsHexToIntegerDoes) {
    const struct {
        std::string hex, frame;
    } cases[] = {
        {"414a", "AJ"},
        {"414A", "AJ"},
        {"C0ff", "\xC0\xFF"},
        {"414", "A\x04"},
        {"ZZ41", std::string("\0A", 2)},
        {"4Z", "\x04"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(hexToFrame(c.hex), c.frame) << c.hex;
}

TEST(RemoveConsecutiveDuplicates, KeepsTheFirstOfEachRun) {
    using Lines = std::vector<std::string_view>;
    EXPECT_EQ(removeConsecutiveDuplicates({}), Lines{});
    EXPECT_EQ(removeConsecutiveDuplicates({"a", "a", "b", "a", "A", "A"}),
              (Lines{"a", "b", "a", "A"}));
}

TEST(LineEnds, OnlyFilesWithoutAnyCrLfAreRewritten) {
    EXPECT_TRUE(needsCrLfRewrite("a\nb\n"));
    EXPECT_FALSE(needsCrLfRewrite("a\r\nb\n"));
    EXPECT_FALSE(needsCrLfRewrite("no line end"));
    EXPECT_FALSE(needsCrLfRewrite(""));
    EXPECT_EQ(withCrLfLineEnds("a\nb\n\nc"), "a\r\nb\r\n\r\nc");
}
