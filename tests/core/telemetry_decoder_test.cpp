/*
 * Tests TelemetryDecoder, which takes one text line with its frame, logs the line, stores its
 * parsed values as a row of the matching record type, and then refreshes a label and a selection
 * on the view. RecordingView records every view call in order, so the tests compare whole call
 * sequences. The fixture wires one store and one view into one decoder. Table tests build a fresh
 * store, view and decoder for each case so that counts and calls never carry over. Every line
 * raises the decoded count, even an empty or unknown one.
 */
#include "telemetry_decoder.h"

#include <gtest/gtest.h>

#include "recording_view.h"
#include "test_frames.h"

using namespace quernavil;
using quernavil::test::ax25Frame;
using Call = quernavil::test::RecordingView::Call;

namespace {

// decoder is declared after store and output because members are built in declaration order, and
// the decoder holds both from its constructor.
struct DecoderFixture : ::testing::Test {
    TelemetryStore store;
    test::RecordingView output;
    TelemetryDecoder decoder{store, output};

    // The frame passed in is built from the same text.
    bool decode(std::string_view text) { return decoder.decodeRecord(text, ax25Frame(text)); }
    // Rows are numbered from 1, and rowAt's result is dereferenced without a check, so the row
    // must exist.
    std::array<double, 8> row(RecordType type, int n) const { return store.rowAt(type, n)->values; }
};

// A complete EM,MN line has the two type items, a time and seven values.
const std::string emMnLine = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";

}  // namespace

TEST_F(DecoderFixture, CompleteLineStoresRowAndRefreshesInFixedOrder) {
    EXPECT_TRUE(decode(emMnLine));
    EXPECT_EQ(store.decodedCount(), 1);
    // 4100, 5200 and 3300 are stored divided by 1000, while 120, 3, 4 and 25 stay as sent,
    // according to each column's decoding.
    EXPECT_EQ(row(RecordType::EM_MN, 1),
              (std::array<double, 8>{1600000000, 4.1, 5.2, 120, 3, 4, 25, 3.3}));
    // The log call comes first, with the commas shown as semicolons and the time as a date and
    // time. The label follows, then Select with 1.
    const std::vector<Call> expected = {
        {Call::Log, "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\r\n"},
        {Call::Label, "QX7ZB  -> CQ    "},
        {Call::Select, "", 1},
    };
    EXPECT_EQ(output.calls, expected);
}

// What each kind of line leaves behind: count, log line, row, label and field 1, result.
TEST_F(DecoderFixture, FailureTable) {
    // Fewer than three items give no log and no refresh. An unknown type pair, or one that differs
    // in case or by a space, is logged and refreshed and returns true but stores no row. A known
    // line that is too short stores a partial row, skips the refresh and returns false.
    const struct {
        std::string text;
        bool logged;
        int rows;
        bool refreshed;
        bool result;
    } cases[] = {
        {"", false, 0, false, false},
        {"EM", false, 0, false, false},
        {"EM,MN", false, 0, false, false},
        {"XX,YY,60", true, 0, true, true},
        {"em,mn,60,1,2,3,4,5,6,7", true, 0, true, true},
        {"EM, MN,60,1,2,3,4,5,6,7", true, 0, true, true},
        {"EM,MN,60,1,2,3", true, 1, false, false},
        {emMnLine, true, 1, true, true},
    };
    for (const auto& c : cases) {
        TelemetryStore s;
        test::RecordingView out;
        TelemetryDecoder d{s, out};
        EXPECT_EQ(d.decodeRecord(c.text, ax25Frame(c.text)), c.result) << c.text;
        EXPECT_EQ(s.decodedCount(), 1) << c.text;
        EXPECT_EQ(out.logLines().size(), c.logged ? 1u : 0u) << c.text;
        EXPECT_EQ(s.rowCount(RecordType::EM_MN), c.rows) << c.text;
        // Each logged line adds one call and each refresh adds two, the label and the select.
        EXPECT_EQ(out.calls.size(), (c.logged ? 1u : 0u) + (c.refreshed ? 2u : 0u)) << c.text;
    }
}

// A short line keeps the columns it received and leaves the rest at zero. columnsGiven tells zeros
// that were received apart from columns that never arrived.
TEST_F(DecoderFixture, PartialLineKeepsTheColumnsItHas) {
    // The time plus three values make four columns given, and the result is false because the line
    // is short.
    EXPECT_FALSE(decode("EM,MN,60,4100,5200,7"));
    EXPECT_EQ(row(RecordType::EM_MN, 1), (std::array<double, 8>{60, 4.1, 5.2, 7, 0, 0, 0, 0}));
    // The zeros were never received; a whole row tells all its columns.
    EXPECT_EQ(store.columnsGiven(RecordType::EM_MN, 1), 4);
    EXPECT_TRUE(decode("EM,MN,61,1,2,3,4,5,6,7"));
    EXPECT_EQ(store.columnsGiven(RecordType::EM_MN, 2), 8);
    // A time alone still stores a row, with one column given.
    EXPECT_FALSE(decode("EM,MN,62"));
    EXPECT_EQ(store.columnsGiven(RecordType::EM_MN, 3), 1);
}

// Once a series holds maxRows rows, the next line for it returns false. It is still logged and
// counted, but no refresh follows.
TEST_F(DecoderFixture, FullSeriesRejectsTheLineButKeepsTheLogLine) {
    for (int i = 0; i < TelemetrySeries::maxRows; ++i) decode("A1,POSITION,60,1,2");
    output.calls.clear();
    EXPECT_FALSE(decode("A1,POSITION,61,3,4"));
    EXPECT_EQ(store.rowCount(RecordType::A1_POSITION), 32767);
    EXPECT_EQ(output.calls.size(), 1u);
    EXPECT_EQ(output.calls[0].kind, Call::Log);
    // This is 32767 accepted lines plus the refused one.
    EXPECT_EQ(store.decodedCount(), 32768);
    EXPECT_TRUE(decode("A1,GYRO,60,1,2,3")) << "other series still accept rows";
}

TEST_F(DecoderFixture, EveryLayoutAndDecoding) {
    // Thousandths columns are divided by 1000. Hex columns accept 0x, 0X, &H or bare digits. Up to
    // four hex digits read as a signed 16-bit value, so FFFF gives -1 and 8000 gives -32768, while
    // 10000 gives 65536. Commas and semicolons may be mixed. CU_R,LOG and CU,R_LOG reach the same
    // type. A numeric prefix such as 12abc reads 12, an empty item reads 0, and extra items and
    // trailing whitespace are ignored.
    const struct {
        std::string text;
        RecordType type;
        std::array<double, 8> values;
    } cases[] = {
        {"ER,MN,1,1000,2000,3,4,5,6,7000", RecordType::ER_MN, {1, 1, 2, 3, 4, 5, 6, 7}},
        {"V1,RL,1,3300,4000,20,30,0x1F", RecordType::V1_RL, {1, 3.3, 4, 20, 30, 31}},
        {"U2,RL,1,3300,4000,20,30,0X1F", RecordType::U2_RL, {1, 3.3, 4, 20, 30, 31}},
        {"V1,RL,1,0,0,0,0,1F", RecordType::V1_RL, {1, 0, 0, 0, 0, 31}},
        {"V1,RL,1,0,0,0,0,&H1F", RecordType::V1_RL, {1, 0, 0, 0, 0, 31}},
        {"V1,RL,1,0,0,0,0,31", RecordType::V1_RL, {1, 0, 0, 0, 0, 49}},
        {"V1,RL,1,0,0,0,0,FFFF", RecordType::V1_RL, {1, 0, 0, 0, 0, -1}},
        {"V1,RL,1,0,0,0,0,8000", RecordType::V1_RL, {1, 0, 0, 0, 0, -32768}},
        {"V1,RL,1,0,0,0,0,10000", RecordType::V1_RL, {1, 0, 0, 0, 0, 65536}},
        {"V1,MS,1,-80,-70,12", RecordType::V1_MS, {1, -80, -70, 12}},
        {"U2,MS,1,-80,-70,12", RecordType::U2_MS, {1, -80, -70, 12}},
        {"CU,L,1,3300,25,0xFF", RecordType::CU_L, {1, 3.3, 25, 255}},
        {"CU_R,LOG,1,3300,25,A", RecordType::CU_R_LOG, {1, 3.3, 25, 10}},
        {"CU,R_LOG,1,3300,25,0x0A", RecordType::CU_R_LOG, {1, 3.3, 25, 10}},
        {"A1,FLAGS,1,2,31,0x1F", RecordType::A1_FLAGS, {1, 2, 31, 31}},
        {"A1,MAG,1,-1,2.5,3", RecordType::A1_MAG, {1, -1, 2.5, 3}},
        {"A1;GYRO;1,4,5;6", RecordType::A1_GYRO, {1, 4, 5, 6}},
        {"A1,POSITION,60,48.5,-12.25", RecordType::A1_POSITION, {60, 48.5, -12.25}},
        {"A1,POSITION,12abc,1,2,extra,items", RecordType::A1_POSITION, {12, 1, 2}},
        {"A1,POSITION,,1,2 \r\n", RecordType::A1_POSITION, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        TelemetryStore s;
        test::RecordingView out;
        TelemetryDecoder d{s, out};
        // The return value is ignored here; only the stored row is checked.
        d.decodeRecord(c.text, ax25Frame(c.text));
        ASSERT_EQ(s.rowCount(c.type), 1) << c.text;
        EXPECT_EQ(s.rowAt(c.type, 1)->values, c.values) << c.text;
    }
}

TEST_F(DecoderFixture, LogLineShowsSemicolonsAndTheDateTime) {
    // The log line starts with the time text and " | ". Time 0 shows only the date, 86399 adds the
    // time of day, and 1e300 leaves the time text empty. An incoming CR LF is kept, and another
    // one is appended.
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {"EM;MN,0;1", "01.01.1970 | EM;MN;0;1\r\n"},
        {"A1,POSITION,86399,1,2\r\n", "01.01.1970 23:59:59 | A1;POSITION;86399;1;2\r\n\r\n"},
        {"XX,YY,1e300", " | XX;YY;1e300\r\n"},
    };
    for (const auto& c : cases) {
        // The fixture's view is shared across cases, so its calls are cleared to leave one log
        // line per case.
        output.calls.clear();
        decode(c.text);
        ASSERT_EQ(output.logLines().size(), 1u);
        EXPECT_EQ(output.logLines()[0], c.line);
    }
}

// The label is made of halved bytes starting at offset 7, then " -> ", then halved bytes starting
// at offset 0. The 14-byte frame gives six characters on each side. Bytes missing from a short
// frame simply add nothing.
TEST(AddressLabel, HalvesCallSignBytes) {
    using test::ax25Frame;
    EXPECT_EQ(TelemetryDecoder::addressLabel(ax25Frame("", "DK3WN", "QX7ZB")), "DK3WN  -> QX7ZB ");
    // Odd bytes round to the even neighbour: 2k+1 gives k for even k, k+1 for odd k.
    std::string frame(14, '\0');
    frame[0] = static_cast<char>(2 * 'A' + 1);  // k = 65, odd: 66 'B'
    frame[1] = static_cast<char>(2 * 'B' + 1);  // k = 66, even: 66 'B'
    frame[7] = static_cast<char>(0xFF);         // k = 127, odd: 128
    EXPECT_EQ(TelemetryDecoder::addressLabel(frame).substr(0, 1), std::string(1, '\x80'));
    EXPECT_EQ(TelemetryDecoder::addressLabel(frame).substr(10, 2), "BB");
    EXPECT_EQ(TelemetryDecoder::addressLabel("\x84\x86"), " -> BC") << "missing bytes add nothing";
    // An empty frame still gives the separator.
    EXPECT_EQ(TelemetryDecoder::addressLabel(""), " -> ");
}
