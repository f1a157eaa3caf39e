/*
 * Checks the KISS helpers: escape removal, the telemetry text cut, the timestamp frame, and the
 * streaming deframer. Every deframer case goes through `deframe`, which feeds a stream in pieces
 * and gathers frames, over-long reports and the cut-off tail into one comparable `Deframed`. This
 * lets one stream cut in different places be compared for equality. `withFends` lets a layout
 * string name the FEND bytes as 'F'.
 */
#include "kiss.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "import_fixtures.h"
#include "kiss_deframer.h"

using namespace quernavil;
using namespace quernavil::test;

namespace {

// Builds a string one byte per int, so cases can spell byte values above 0x7F directly.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Collects everything a deframer reports for one stream; the defaulted == compares frames, tail
// and over-long reports all at once.
struct Deframed {
    std::vector<std::string> frames;
    std::optional<std::string> cutOff;
    std::vector<std::string> tooLong;  // "kept raw-bytes length"
    bool operator==(const Deframed&) const = default;
};

// Feeds the stream in pieces cut at the given positions, then finishes.
Deframed deframe(std::string_view stream, std::size_t maxBytes,
                 std::vector<std::size_t> cuts = {}) {
    KissDeframer deframer(maxBytes);
    Deframed out;
    std::size_t start = 0;
    // The stream's end is added as a last cut so the final piece runs to the end; the cuts must be
    // ascending and within the stream, and a repeated cut feeds an empty piece.
    cuts.push_back(stream.size());
    for (const std::size_t cut : cuts) {
        deframer.feed(
            stream.substr(start, cut - start),
            [&](std::string_view raw) {
                // Adjacent FENDs must never produce an empty frame, for example the middle of
                // "FFF".
                EXPECT_FALSE(raw.empty());
                out.frames.emplace_back(raw);
            },
            [&](const TooLongFrame& frame) {
                out.tooLong.push_back(std::string(frame.kept) + " " +
                                      std::to_string(frame.rawBytes) + " " +
                                      std::to_string(frame.length));
            });
        start = cut;
    }
    // Whatever frame is still open when the input ends comes back from finish, not from the frame
    // callback.
    out.cutOff = deframer.finish();
    return out;
}

// "F" stands for FEND in these streams, so the cases read like the byte layout.
std::string withFends(std::string_view layout) {
    // Every 'F' becomes a FEND, so layouts cannot hold a literal 'F' byte; lowercase text such as
    // "ff" is unaffected.
    std::string out(layout);
    for (char& c : out)
        if (c == 'F') c = fend;
    return out;
}

}  // namespace

// Each FESC pair is replaced once, left to right. DB DD DC gives DB then DC, and the DC is not
// rescanned. DB DB DC keeps the first DB, because DB is no escape target, then turns DB DC into
// C0.
TEST(UnescapeKiss, ReplacesEscapePairsOnceAndKeepsEverythingElse) {
    const struct {
        std::string in, out;
    } cases[] = {
        {bytes({0xDB, 0xDD, 0xDC}), bytes({0xDB, 0xDC})},
        {bytes({0xDB, 0xDC, 0xDD}), bytes({0xC0, 0xDD})},
        {bytes({0xDB, 0xDB, 0xDC}), bytes({0xDB, 0xC0})},
        {bytes({0xDB, 0xDB, 0xDD}), bytes({0xDB, 0xDB})},
        {bytes({0xDB, 0x41}), bytes({0xDB, 0x41})},
        {bytes({0xDB}), bytes({0xDB})},
        {bytes({0xDC}), bytes({0xDC})},
        {bytes({0xDD}), bytes({0xDD})},
        {"", ""},
        {"ab" + bytes({0xDB, 0xDC}) + "cd" + bytes({0xDB, 0xDD}),
         "ab" + bytes({0xC0}) + "cd" + bytes({0xDB})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(unescapeKiss(c.in), c.out) << hexText(c.in);
        // The overload that takes an output string must replace its old content, not append to it.
        std::string reused = "old content";
        unescapeKiss(c.in, reused);
        EXPECT_EQ(reused, c.out) << hexText(c.in);
    }
}

TEST(UnescapeKiss, RoundTripsEveryByteValue) {
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    // The doubled copy puts 0xFF directly before 0x00, so escapes meet every neighbour.
    all += all;  // every byte also next to its neighbours the second time
    EXPECT_EQ(unescapeKiss(escapeKiss(all)), all);
}

TEST(CutTelemetryText, StartsAtByte31) {
    // The text starts after a 31-byte header, so 31 bytes or fewer leave nothing.
    EXPECT_EQ(cutTelemetryText(std::string(31, 'x')), "");
    EXPECT_EQ(cutTelemetryText(std::string(31, 'x') + "T"), "T");
    EXPECT_EQ(cutTelemetryText(""), "");
    EXPECT_EQ(cutTelemetryText(ax25Frame("EM;MN;1")), "EM;MN;1");
}

TEST(TimestampFrame, IsThirtyBytesWithTheUtcTimeAndNoOtherSpecialByte) {
    using namespace std::chrono;
    const auto at = system_clock::time_point(seconds(1599919407) + milliseconds(123));
    const std::string frame = timestampFrame(at);
    EXPECT_EQ(frame, withFends("F") + '\x09' + "2020-09-12 14:03:27.123 UTC" + fend);
    // 1 FEND + 0x09 + 27 text characters + FEND = 30.
    EXPECT_EQ(frame.size(), 30u);
    // Only the two outer bytes may be FEND, and no byte may be FESC.
    EXPECT_EQ(frame.substr(1, 28).find_first_of(withFends("F") + fesc), std::string::npos);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("earlier", file);
    // The frame is written at the current position, after "earlier", and success is reported as
    // true.
    EXPECT_TRUE(writeTimestampFrame(file, at));
    std::rewind(file);
    char buffer[64] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer, n), "earlier" + frame);
}

TEST(KissDeframer, EveryFendEndsAFrame) {
    const struct {
        std::string layout;
        std::vector<std::string> frames;
        std::optional<std::string> cutOff;
    } cases[] = {
        {"FaaFFbbF", {"aa", "bb"}, {}},          // each frame with its own FENDs
        {"FaaFbbFccF", {"aa", "bb", "cc"}, {}},  // one FEND shared by neighbours
        {"xyFaaFFbbF", {"aa", "bb"}, {}},        // stray bytes before the first FEND
        {"FFaaFFbbF", {"aa", "bb"}, {}},         // doubled FEND before a frame
        {"FaaFFFbbF", {"aa", "bb"}, {}},         // three FENDs between frames
        {"FaaFFbb", {"aa"}, "bb"},               // the end cuts the last frame off
        {"FaaF", {"aa"}, {}},
        {"FFF", {}, {}},
        {"xy", {}, {}},
        {"", {}, {}},
    };
    for (const auto& c : cases) {
        // A limit of 100 keeps every frame here below it, so only the FEND rules are exercised.
        const Deframed got = deframe(withFends(c.layout), 100);
        EXPECT_EQ(got.frames, c.frames) << c.layout;
        EXPECT_EQ(got.cutOff, c.cutOff) << c.layout;
    }
}

// A frame above the limit is told apart with its first bytes and its size, so
// that it can be counted; it never takes more memory than the limit.
TEST(KissDeframer, KeepsTheStartOfAnOverlongFrameAndCountsTheRest) {
    // With a limit of 4, "abcd" (exactly 4) passes, "abcde" is reported as kept "abcd", 5 raw
    // bytes, length 5, and "xy" still comes through.
    const Deframed got = deframe(withFends("FabcdFabcdeFxyF"), 4);
    EXPECT_EQ(got.frames, (std::vector<std::string>{"abcd", "xy"}));
    EXPECT_EQ(got.tooLong, std::vector<std::string>{"abcd 5 5"});
    const std::string escapes =
        withFends("Fa") + fesc + tfend + "bc" + fesc + tfesc + withFends("dF");
    // The limit counts raw bytes. The escaped frame is 8 raw bytes, 6 after unescaping, and keeps
    // its first 4 raw bytes, escapes included.
    EXPECT_EQ(deframe(escapes, 4).tooLong,
              std::vector<std::string>{std::string("a") + fesc + tfend + "b 8 6"});

    KissDeframer deframer(4);
    deframer.feed(withFends("Fab"), [](std::string_view) {});
    EXPECT_EQ(deframer.bufferedBytes(), 2u);
    deframer.feed("cdefgh", [](std::string_view) {});
    // 8 raw bytes were fed after the FEND, but only the limit's 4 stay buffered.
    EXPECT_EQ(deframer.bufferedBytes(), 4u);  // its first bytes only
    EXPECT_TRUE(deframer.openFrameTooLong());
    EXPECT_EQ(deframer.openFrameRawBytes(), 8u);
    EXPECT_EQ(deframer.finish(), "abcd");  // the end cut it off
    // finish also clears the over-long state of the open frame.
    EXPECT_FALSE(deframer.openFrameTooLong());
}

TEST(KissDeframer, GivesTheSameFramesHoweverTheInputIsCut) {
    const std::string stream =
        withFends("xyFaaFbbbbbbbbFFcFFFdd") + fesc + tfend + withFends("eFlongerthancapFff");
    // With a limit of 8, "bbbbbbbb" is accepted, "longerthancap" (13 bytes) is over-long, and "ff"
    // is cut off at the end. The frames stay raw, so "dd" with its escape is 5 bytes.
    const Deframed whole = deframe(stream, 8);
    ASSERT_EQ(whole.frames.size(), 4u);
    EXPECT_EQ(whole.cutOff, "ff");
    EXPECT_EQ(whole.tooLong, std::vector<std::string>{"longerth 13 13"});
    // Cuts at 0 and at the end feed an empty piece, which must change nothing.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        EXPECT_EQ(deframe(stream, 8, {cut}), whole) << "cut at " << cut;
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < stream.size(); ++i) everyByte.push_back(i);
    EXPECT_EQ(deframe(stream, 8, everyByte), whole);
}

TEST(KissDeframer, FinishStartsOverAsBeforeTheFirstFend) {
    KissDeframer deframer(100);
    std::vector<std::string> frames;
    const auto keep = [&](std::string_view raw) { frames.emplace_back(raw); };
    deframer.feed(withFends("Faa"), keep);
    EXPECT_EQ(deframer.finish(), "aa");
    // After finish, bytes before the next FEND are dropped again, so "stray " never joins a frame.
    deframer.feed(withFends("stray FbbF"), keep);
    EXPECT_EQ(frames, std::vector<std::string>{"bb"});
}
