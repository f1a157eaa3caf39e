// The frames ledger as the sources and the decoder fill it: positions, reception
// times, results and their details, and the merging of duplicates.
#include "frame_ledger.h"

#include <gtest/gtest.h>

#include "frame_detail.h"
#include "frame_stream.h"
#include "frame_tsv.h"
#include "import_fixtures.h"
#include "kiss_file_reader.h"
#include "live_fixtures.h"
#include "satnogs_import.h"
#include "session.h"

using namespace quernavil;
using namespace quernavil::test;

namespace {

constexpr std::string_view emLine = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";

std::string iso(ReceptionTime time) {
    std::string out;
    appendIsoUtc(out, time);
    return out;
}

// Each frame of the ledger as "position result detail time".
std::vector<std::string> summary(const FrameLedger& ledger) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        const LedgerFrame frame = ledger.frame(i);
        std::string line =
            std::to_string(frame.position) + " " + std::string(resultWord(frame.result)) + " ";
        frame.appendDetail(line);
        line += " " + iso(frame.received);
        out.push_back(line);
    }
    return out;
}

struct LedgerFixture : ::testing::Test {
    TempDir dir;
    RecordingView view;
    Session session{view};
    TelemetryDecoder& decoder = session.decoderForTests();
    FrameLedger& ledger = session.keepFrameLedger(Session::Merging::Off);
};

}  // namespace

TEST(ReceptionTime, ReadsTimestampFramesAndExportLinesAndWritesIsoUtc) {
    const std::string numeric = {0, 0, 0x01, 0x74, '\x82', '\xA0', '\xC0', 0x13};
    const struct {
        ReceptionTime time;
        std::string iso;
    } cases[] = {
        {timestampFrameTime("2020-09-12 14:03:27.123 UTC"), "2020-09-12T14:03:27.123Z"},
        {timestampFrameTime(numeric), "2020-09-12T14:03:27.123Z"},
        {timestampFrameTime("2020-09-12 14:03:27.123 GMT"), ""},
        {timestampFrameTime("2020-02-30 14:03:27.123 UTC"), ""},  // no such day
        {timestampFrameTime("2020-09-12 24:00:00.000 UTC"), ""},
        {timestampFrameTime("2020-09-12 14:03:27"), ""},
        {timestampFrameTime(std::string(8, '\xFF')), ""},  // beyond any calendar
        {satnogsLineTime("2020-09-12 14:03:27|8286"), "2020-09-12T14:03:27Z"},
        {satnogsLineTime("2024-02-29 00:00:00"), "2024-02-29T00:00:00Z"},
        {satnogsLineTime("2020-09-12T14:03:27|8286"), ""},
        {satnogsLineTime("2020-9-12 14:03:27|8286"), ""},
        {satnogsLineTime(""), ""},
        {arrivalTime(std::chrono::system_clock::time_point(std::chrono::milliseconds(5))),
         "1970-01-01T00:00:00.005Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(iso(c.time), c.iso);
}

// A file's reader keeps the day of the date read last; a new date, a wrong
// one, or a wrong time on the same date are read as if each stood alone.
TEST(ReceptionTime, TimestampReaderReadsASequenceAsEachFrameAlone) {
    const struct {
        std::string payload;
        std::string iso;
    } frames[] = {
        {"2020-09-12 14:03:27.123 UTC", "2020-09-12T14:03:27.123Z"},
        {"2020-09-12 23:59:59.999 UTC", "2020-09-12T23:59:59.999Z"},
        {"2020-09-12 24:00:00.000 UTC", ""},
        {"2020-09-13 00:00:00.000 UTC", "2020-09-13T00:00:00.000Z"},
        {"2020-02-30 00:00:00.000 UTC", ""},
        {"2020-09-13 00:00:01.000 GMT", ""},
        {std::string{0, 0, 0x01, 0x74, '\x82', '\xA0', '\xC0', 0x13}, "2020-09-12T14:03:27.123Z"},
        {"2020-09-13 00:00:01.5x0 UTC", ""},
        {"2020-09-13 00:00:01.500 UTC", "2020-09-13T00:00:01.500Z"},
        {"2024-02-29 12:00:00.000 UTC", "2024-02-29T12:00:00.000Z"},
    };
    TimestampFrameReader reader;
    for (const auto& frame : frames) {
        EXPECT_EQ(iso(reader.read(frame.payload)), frame.iso) << frame.payload;
        EXPECT_EQ(iso(timestampFrameTime(frame.payload)), frame.iso) << frame.payload;
    }
}

// Offsets count raw bytes from 0 at the file's start, to the byte after the
// opening FEND; a timestamp frame gives its time to the next data frame only.
TEST_F(LedgerFixture, KissFramesTellTheirOffsetAndTheTimeOfTheTimestampBeforeThem) {
    const std::string stamp = textTimestampFrame("2020-09-12 14:03:27.123 UTC");
    const std::string escaped = dataFrame("EM,MN,1600000000,4100\xC0");
    const std::string shortFrame = kissFrame(std::string(49, 'x'));
    // Eight bytes of milliseconds, one of them a FEND that must be escaped.
    const std::string numericStamp =
        kissFrame(std::string{0, 0, 0x01, 0x74, '\x82', '\xA0', '\xC0', 0x14}, 9);
    const std::string content = stamp + escaped + std::string(2, fend) + shortFrame + numericStamp +
                                dataFrame(emLine) + dataFrame("ZZ;ZZ;1600000000;01");
    readKissFile(dir.write("a.kss", content), decoder, &ledger);

    const std::size_t second = stamp.size() + escaped.size() + 2 + 1;
    const std::size_t third = second - 1 + shortFrame.size() + numericStamp.size() + 1;
    const std::size_t fourth = third - 1 + dataFrame(emLine).size() + 1;
    const std::vector<std::string> expected = {
        std::to_string(stamp.size() + 1) + " partial EM_MN 1 2020-09-12T14:03:27.123Z",
        std::to_string(second) + " too-short  ",
        std::to_string(third) + " stored EM_MN 2 2020-09-12T14:03:27.124Z",
        std::to_string(fourth) + " unknown-type  ",
    };
    EXPECT_EQ(summary(ledger), expected);
    // Lengths and bytes are those of the AX.25 frame after de-escaping.
    EXPECT_EQ(ledger.frame(0).bytes, ax25Frame("EM,MN,1600000000,4100\xC0"));
    EXPECT_EQ(ledger.frame(1).bytes, std::string(49, 'x'));
    EXPECT_EQ(ledger.frame(0).source, dir.path("a.kss"));
}

// Lines are numbered from 1 at the top and told bottom to top, the repeats that
// are removed before decoding at their own lines.
TEST_F(LedgerFixture, ExportLinesComeBottomToTopWithTheirRepeats) {
    const auto lineOf = [](std::string_view text, std::string_view time) {
        return satnogsLine(ax25Frame(text), time) + "\r\n";
    };
    constexpr std::string_view noTime = "xxxx-xx-xx xx:xx:xx";
    const std::string tooLong = satnogsLine(ax25Frame(std::string(50, '7'))) + "\r\n";
    const std::string content = lineOf(emLine, "2020-09-12 14:00:00") +
                                lineOf("A1,MAG,1600000090,-21342,1203,40121", noTime) +
                                lineOf("A1,MAG,1600000090,-21342,1203,40121", noTime) + "\r\n" +
                                tooLong + lineOf("EM,MN", "2020-09-12 14:00:05");
    importSatnogsText(content, decoder, view, &ledger, "pass.csv");

    const std::vector<std::string> expected = {
        "6 too-few-items  2020-09-12T14:00:05Z",
        "5 too-long  2020-09-12T14:03:27Z",
        "4 too-few-items  ",  // an empty line hands the decoder an empty text
        "3 repeat  ",
        "2 stored A1_MAG 1 ",
        "1 stored EM_MN 1 2020-09-12T14:00:00Z",
    };
    EXPECT_EQ(summary(ledger), expected);
    EXPECT_EQ(ledger.frame(1).bytes.size(), 81u);
    EXPECT_EQ(ledger.frame(3).bytes, ax25Frame("A1,MAG,1600000090,-21342,1203,40121"));
    EXPECT_EQ(session.store().decodedCount(), 4);  // the ledger changes nothing the import does
}

TEST_F(LedgerFixture, SeriesFullWhenTheSeriesHoldsItsMostRows) {
    for (int i = 0; i < TelemetrySeries::maxRows; ++i) {
        session.stateForTests().store.appendRow(RecordType::EM_MN);
    }
    readKissFile(dir.write("a.kss", dataFrame(emLine)), decoder, &ledger);
    EXPECT_EQ(summary(ledger), std::vector<std::string>{"1 series-full  "});
}

// With merging on, the same record from a KISS file and an export (there with a
// line end in its text) reaches the decoder once; off, both are decoded.
TEST_F(LedgerFixture, MergingHoldsBackTheSameTextFromAnotherSource) {
    const std::string first = dataFrame(emLine);
    const std::string kiss = dir.write("a.kss", first + dataFrame("ZZ;ZZ;1600000000;01"));
    const std::string second = std::to_string(first.size() + 1);
    const std::string csv =
        dir.write("b.csv", satnogsLine(ax25Frame(std::string(emLine) + "\r\n")) + "\r\n" +
                               satnogsLine(ax25Frame("ZZ;ZZ;1600000000;01\n")) + "\r\n");
    for (const bool merge : {false, true}) {
        RecordingView log;
        Session twoSources(log);
        const FrameLedger& frames =
            twoSources.keepFrameLedger(merge ? Session::Merging::On : Session::Merging::Off);
        twoSources.importFiles({csv, kiss}, LineEnds::AsTheyAre);
        const TelemetryStore& store = twoSources.store();
        const std::vector<std::string> results = {
            "1 stored EM_MN 1 ",
            second + " unknown-type  ",
            merge ? "2 duplicate of 2 2020-09-12T14:03:27Z"
                  : "2 unknown-type  2020-09-12T14:03:27Z",
            merge ? "1 duplicate of 1 2020-09-12T14:03:27Z"
                  : "1 stored EM_MN 2 2020-09-12T14:03:27Z",
        };
        EXPECT_EQ(summary(frames), results) << merge;
        EXPECT_EQ(store.rowCount(RecordType::EM_MN), merge ? 1 : 2);
        EXPECT_EQ(store.decodedCount(), merge ? 2 : 4);
        EXPECT_EQ(log.logLines().size(), 2 + (merge ? 2u : 4u));  // the export's two counts
        EXPECT_EQ(frames.sources()[1].byResult[static_cast<int>(FrameResult::Duplicate)],
                  merge ? 2u : 0u);
    }
}

// Switching merging on later indexes what reached the decoder before.
TEST_F(LedgerFixture, MergingSwitchedOnLaterKnowsTheEarlierFrames) {
    const std::string kiss = dir.write("a.kss", dataFrame(emLine));
    readKissFile(kiss, decoder, &ledger);
    ledger.setMergeDuplicates(true);
    readKissFile(kiss, decoder, &ledger);
    EXPECT_EQ(ledger.frame(1).result, FrameResult::Duplicate);
    EXPECT_EQ(ledger.frame(1).duplicateOf, 1u);
    EXPECT_EQ(session.store().rowCount(RecordType::EM_MN), 1);
}

// Frames in the thousands spread over several blocks; of a frame beyond the
// bound only the first bytes are kept, with its whole length, and it says so.
TEST(FrameLedger, KeepsEveryFramesBytesUpToTheBound) {
    FrameLedger ledger;
    std::vector<std::string> frames;
    for (int i = 0; i < 30000; ++i) frames.push_back(ax25Frame(telemetryText(i)));
    const std::string huge = std::string(FrameLedger::keptBytes, 'K') + "LL";
    frames.insert(frames.begin() + 100, huge);
    for (const std::string& frame : frames) {
        ledger.framePassedOver({"x", 0, {}}, frame, PassedOver::TooLong);
    }
    ASSERT_EQ(ledger.size(), frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i == 100) continue;
        ASSERT_EQ(ledger.bytes(i), frames[i]) << i;
        ASSERT_FALSE(ledger.frame(i).cut()) << i;
    }
    const LedgerFrame cut = ledger.frame(100);
    EXPECT_TRUE(cut.cut());
    EXPECT_EQ(cut.length, huge.size());
    EXPECT_EQ(cut.bytes, huge.substr(0, FrameLedger::keptBytes));

    const std::string detail = frameDetailText(cut, TelemetryStore());
    EXPECT_NE(detail.find(std::to_string(huge.size()) + " bytes, the first 65536 kept:\n"),
              std::string::npos);
    EXPECT_TRUE(detail.ends_with("  KKKKKKKKKKKKKKKK\n... 2 more bytes not kept\n")) << detail;
}

// Merging compares whole telemetry texts, also of frames whose bytes were cut:
// `second` is a duplicate of `first` exactly when their texts are equal.
TEST(FrameLedger, MergingComparesTheWholeTextsOfCutFrames) {
    const std::string longText = "EM,MN," + std::string(FrameLedger::keptBytes, '7');
    const std::string lineEnds = std::string(FrameLedger::keptBytes, '\n');
    const struct {
        std::string first, second;
        bool duplicate;
    } cases[] = {
        {longText, longText, true},
        {longText + "1", longText + "2", false},  // they differ beyond the kept bytes
        {longText, longText + "7", false},
        // Line ends past the bound do not belong to the text.
        {std::string(emLine) + lineEnds, std::string(emLine), true},
        {std::string(emLine), std::string(emLine) + "\r" + lineEnds, true},
        {longText + lineEnds, longText + "\r\n", true},
        {std::string(emLine) + lineEnds, std::string(emLine) + "1" + lineEnds, false},
    };
    for (const auto& c : cases) {
        // Merging on from the start, and switched on once the first frame is in.
        for (const bool later : {false, true}) {
            FrameLedger ledger(!later);
            const FrameOrigin origin{"x", 0, {}};
            const auto first = ledger.frameToDecode(origin, ax25Frame(c.first));
            ASSERT_TRUE(first);
            ledger.frameDecoded(*first, {});
            if (later) ledger.setMergeDuplicates(true);
            const bool held = !ledger.frameToDecode(origin, ax25Frame(c.second));
            EXPECT_EQ(held, c.duplicate) << c.second.size() << " after " << c.first.size();
        }
    }
}

// A ledger for a logger that runs for months tells each frame once and keeps
// only the frames that merging compares with: duplicates and frames passed over
// leave nothing behind, and without merging nothing stays at all.
TEST(FrameStream, KeepsOnlyWhatMergingCompares) {
    for (const bool merge : {true, false}) {
        FrameStream ledger(merge);
        std::vector<std::string> told;
        ledger.setOnFrame([&](const LedgerFrame& frame) {
            std::string line;
            appendFrameTsv(line, frame);
            told.push_back(line);
        });
        const FrameOrigin origin{"h:1", 1, {}};
        const auto decode = [&](const std::string& ax25) {
            if (const auto ticket = ledger.frameToDecode(origin, ax25)) {
                ledger.frameDecoded(*ticket, {DecodeOutcome::Stored, RecordType::EM_MN, 1});
            }
        };
        const std::string em = ax25Frame(emLine);
        decode(em);
        ledger.framePassedOver(origin, std::string(91, 'x'), PassedOver::TooLong);
        const std::size_t held = ledger.memoryBytes();
        for (int i = 0; i < 1000; ++i) {
            decode(em);
            ledger.framePassedOver(origin, std::string(91, 'x'), PassedOver::TooLong);
        }
        EXPECT_EQ(ledger.memoryBytes(), held) << merge;
        decode(em + "1");
        EXPECT_EQ(ledger.memoryBytes() > held, merge);

        ASSERT_EQ(told.size(), 2003u);
        EXPECT_EQ(told[0], "1\th:1\t1\t\t" + std::to_string(em.size()) + "\tstored\tEM_MN 1\t" +
                               hexText(em) + "\n");
        EXPECT_TRUE(told[2].starts_with(merge ? "3\th:1\t1\t\t73\tduplicate\tof 1\t"
                                              : "3\th:1\t1\t\t73\tstored\t"))
            << told[2];
        EXPECT_EQ(ledger.size(), 2003u);
    }
}

TEST(FrameLedger, WritesTabSeparatedLinesWithSafeSourceNames) {
    FrameLedger ledger;
    ledger.framePassedOver({"a\tb\nc.kss", 7, {}}, std::string("\x01\xAB", 2),
                           PassedOver::TooShort);
    std::string out;
    appendFrameTsv(out, ledger.frame(0));
    EXPECT_EQ(out, "1\ta\\tb\\nc.kss\t7\t\t2\ttoo-short\t\t01AB\n");
}

// Live frames are numbered on each connection and named by the server; a frame
// held back as a duplicate is still kept in the station's log. A short live
// frame is decoded, unlike one in a file, and the ledger says what became of it.
TEST(FrameLedger, LiveFramesCountPerConnectionAndDuplicatesStayInTheLog) {
    TempDir dir;
    RecordingView view;
    Session session(view, directoryOf(dir));
    pinLiveLog(session);
    const FrameLedger& ledger = session.keepFrameLedger(Session::Merging::On);
    const std::string server = "127.0.0.1:8001";

    const std::string tooLong = dataFrame(std::string(60, '9'));
    session.receive(server, textTimestampFrame() + liveFrame(1) + tooLong);
    session.endOfStream(server);
    const std::string shortFrame = dataFrame("EM,MN,1600000000");  // 47 bytes
    session.receive(server, liveFrame(2) + shortFrame + liveFrame(1));

    std::vector<std::string> got;
    for (std::size_t i = 0; i < ledger.size(); ++i) {
        const LedgerFrame frame = ledger.frame(i);
        EXPECT_EQ(frame.source, "127.0.0.1:8001");
        EXPECT_EQ(frame.received.precision, ReceptionTime::Milliseconds);
        std::string line =
            std::to_string(frame.position) + " " + std::string(resultWord(frame.result));
        got.push_back(line);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"1 stored", "2 too-long", "1 stored", "2 partial",
                                             "3 duplicate"}));
    EXPECT_EQ(session.store().decodedCount(), 3);
    // Every frame that was not too long is logged.
    EXPECT_EQ(TempDir::read(session.liveLogForTests().pathFor(liveTime)).size(),
              3 * (30 + liveFrame(1).size()) + 30 + shortFrame.size());
}

// A frame without a telemetry text carries no record, so merging never holds
// one back, however alike their bytes: neither an empty text nor one of line
// ends only, from the start or once merging is switched on.
TEST(FrameLedger, AFrameWithoutATextIsNeverADuplicate) {
    const std::vector<std::string> frames = {
        ax25Frame(""),     ax25Frame("", "QX7ZA"), ax25Frame("\r\n"),
        ax25Frame("\r\n"), ax25Frame("\n\n\r"),    std::string(20, 'h'),
    };
    for (const bool later : {false, true}) {
        FrameLedger ledger(!later);
        const FrameOrigin origin{"x", 0, {}};
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const auto ticket = ledger.frameToDecode(origin, frames[i]);
            ASSERT_TRUE(ticket) << i << " later " << later;
            ledger.frameDecoded(*ticket, {});
            if (later && i == 1) ledger.setMergeDuplicates(true);
        }
        // A text after them still merges as before.
        ASSERT_TRUE(ledger.frameToDecode(origin, ax25Frame(emLine)));
        EXPECT_FALSE(ledger.frameToDecode(origin, ax25Frame(std::string(emLine) + "\r\n")));
    }
}

// Every frame above its source's cap gets one too-long line with its whole
// length and the bytes kept, and the frames after it are read as before: a
// KISS file's frame above 1 MiB, a live frame above 64 KiB, escapes counted once.
TEST(FrameLedger, AFrameAboveItsSourcesCapIsOneTooLongLine) {
    const std::size_t mebibyte = 1 << 20;
    const std::string escaped = std::string(1, FESC) + TFEND;
    const struct {
        bool live;
        std::string text;      // of the too-long frame
        std::uint64_t length;  // of its AX.25 frame
    } cases[] = {
        {false, std::string(mebibyte, '7'), ax25HeaderSize + mebibyte},
        {true, std::string(100'002 - ax25HeaderSize - 1, '7'), 100'001},
        {true, std::string(70'000, '7') + escaped + escaped, ax25HeaderSize + 70'002},
    };
    for (const auto& c : cases) {
        TempDir dir;
        RecordingView view;
        Session session(view, directoryOf(dir));
        pinLiveLog(session);
        const FrameLedger& ledger = session.keepFrameLedger(Session::Merging::Off);
        // Escaped by hand: kissFrame would escape the escapes again.
        const std::string huge = std::string(1, FEND) + '\0' + ax25Frame(c.text) + FEND;
        const std::string after = dataFrame(emLine);
        if (c.live) {
            // Cut in pieces, as the network cuts it.
            const std::string stream = huge + after;
            for (std::size_t at = 0; at < stream.size(); at += 40'000) {
                session.receive("h:1", std::string_view(stream).substr(at, 40'000));
            }
            EXPECT_EQ(session.liveHandler().counts().tooLong, 1);
        } else {
            readKissFile(dir.write("big.kss", huge + after), session.decoderForTests(),
                         session.frameLedger());
        }
        ASSERT_EQ(ledger.size(), 2u) << c.length;
        const LedgerFrame frame = ledger.frame(0);
        EXPECT_EQ(frame.result, FrameResult::TooLong);
        EXPECT_EQ(frame.length, c.length);
        EXPECT_TRUE(frame.cut());
        EXPECT_EQ(frame.bytes, ax25Frame(c.text).substr(0, frame.bytes.size()));
        EXPECT_GE(frame.bytes.size(), 60'000u);
        std::string line;
        appendFrameTsv(line, frame);
        EXPECT_NE(line.find("\t" + std::to_string(c.length) + "\ttoo-long\t\t"), std::string::npos);
        EXPECT_TRUE(line.ends_with("...\n"));
        EXPECT_EQ(ledger.frame(1).result, FrameResult::Stored);
    }
}

// Every character a reader of lines could split on is escaped, as every byte
// that is not UTF-8 (a Latin-1 reader takes 0x85 for NEL); other UTF-8 stays.
TEST(FrameLedger, TheSourceColumnEscapesEveryLineBreakingCharacterAndReadsBack) {
    const struct {
        std::string text, written;
    } cases[] = {
        {"a\tb\nc\rd\\e", "a\\tb\\nc\\rd\\\\e"},
        {"\v\f\x1C\x1D\x1E\x1F\x7F", "\\x0B\\x0C\\x1C\\x1D\\x1E\\x1F\\x7F"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\xC2\x85", "\\xC2\\x85"},                                        // NEL
        {"\xE2\x80\xA8|\xE2\x80\xA9", "\\xE2\\x80\\xA8|\\xE2\\x80\\xA9"},  // LS, PS
        {"\x85 \xFF \xC3", "\\x85 \\xFF \\xC3"},                           // not UTF-8
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                               // a surrogate
        {"Zürich ☃ \xF0\x9F\x9B\xB0", "Zürich ☃ \xF0\x9F\x9B\xB0"},
        {"C:\\x41", "C:\\\\x41"},
    };
    for (const auto& c : cases) {
        std::string out;
        appendTsvField(out, c.text);
        EXPECT_EQ(out, c.written) << c.written;
        EXPECT_EQ(readTsvField(out), c.text) << c.written;
    }
    // Every pair of byte values reads back as it was written, and what is
    // written needs no escape but its backslashes': no character in it breaks
    // a line or a column.
    for (int first = 0; first < 256; ++first) {
        for (int second = 0; second < 256; ++second) {
            const std::string text = {static_cast<char>(first), static_cast<char>(second), 'x'};
            std::string out;
            appendTsvField(out, text);
            ASSERT_EQ(readTsvField(out), text) << first << " " << second;
            std::string again;
            appendTsvField(again, out);
            std::string doubled;
            for (const char c : out) doubled += c == '\\' ? std::string("\\\\") : std::string(1, c);
            ASSERT_EQ(again, doubled) << first << " " << second;
        }
    }
}
