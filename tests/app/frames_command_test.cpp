// The frames command as a process: one small fixture per result word (but
// series-full: the command stores every row, as export does), the whole
// line of a frame, merging across a KISS file and an export, and its errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_process.h"
#include "import_fixtures.h"

namespace quernavil {
namespace {

using test::dataFrame;
using test::ProcessResult;
using test::quernavil;
using test::TempDir;

constexpr std::string_view header = "n\tsource\tposition\treceived_utc\tbytes\tresult\tdetail\thex";
constexpr std::string_view emMn = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";

std::string csvLine(std::string_view text) {
    return test::satnogsLine(test::ax25Frame(text)) + "\r\n";
}

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

// The result and detail columns of frame n, or of the last frame for n = 0.
std::string resultOf(const std::string& out, std::size_t n) {
    const std::vector<std::string> lines = split(out, '\n');
    const std::string& line = n == 0 ? lines.back() : lines.at(n);
    const std::vector<std::string> columns = split(line, '\t');
    return columns.size() == 8 ? columns[5] + " " + columns[6] : "bad line: " + line;
}

TEST(FramesCommand, EveryResultWordFromItsOwnFixture) {
    const struct {
        std::string result;
        std::string name, content;
        bool merge = false;
        std::size_t n = 0;  // the frame to look at; 0 for the last
    } cases[] = {
        {"stored EM_MN 1", "a.kss", dataFrame(emMn)},
        {"partial EM_MN 1", "a.kss", dataFrame("EM,MN,1600000000,4100,5200,120")},
        {"unknown-type ", "a.kss", dataFrame("ZZ,ZZ,1600000000,1234567")},
        {"too-few-items ", "a.kss", dataFrame("EMMN16000000004100520")},
        // Every row is stored, beyond the window's row limit too.
        {"stored EM_MN 32768", "a.kss", repeated(dataFrame(emMn), 32768)},
        {"too-short ", "a.kss", test::kissFrame(std::string(49, 'x'))},
        {"too-long ", "a.csv", test::satnogsLine(test::ax25Frame(std::string(50, '1'))) + "\r\n"},
        {"repeat ", "a.csv", csvLine(emMn) + csvLine(emMn), false, 1},  // bottom line first
        {"duplicate of 1", "a.kss", dataFrame(emMn) + dataFrame(emMn), true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.write(c.name, c.content);
        std::vector<std::string> arguments = {"frames", path};
        if (c.merge) arguments.insert(arguments.begin() + 1, "--merge-duplicates");
        const ProcessResult run = quernavil(arguments);
        EXPECT_EQ(run.exitCode, 0) << c.result << run.err;
        EXPECT_EQ(resultOf(run.out, c.n), c.result);
    }
}

// The KISS file's offsets and its timestamp frame, the export's lines bottom to
// top with their times; merged, the export's copy of the record is a duplicate.
TEST(FramesCommand, PrintsEachFrameWholeAndMergesAcrossSources) {
    TempDir dir;
    const std::string stamp = test::textTimestampFrame("2020-09-12 14:03:27.123 UTC");
    const std::string kissPath = dir.write("b.kss", stamp + dataFrame(emMn) + dataFrame("A1,MAG,1"));
    const std::string csvPath =
        dir.write("a.csv", csvLine("A1,MAG,1600000090,-21342,1203,40121") + csvLine(emMn));
    const std::string emHex = test::hexText(test::ax25Frame(emMn));
    const std::string magHex =
        test::hexText(test::ax25Frame("A1,MAG,1600000090,-21342,1203,40121"));
    const std::string secondKiss = std::to_string(stamp.size() + dataFrame(emMn).size() + 1);

    const ProcessResult plain = quernavil({"frames", kissPath, csvPath});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(plain.out, std::string(header) + "\n" + "1\t" + csvPath +
                             "\t2\t2020-09-12T14:03:27Z\t73\tstored\tEM_MN 1\t" + emHex + "\n" +
                             "2\t" + csvPath + "\t1\t2020-09-12T14:03:27Z\t66\tstored\tA1_MAG 1\t" +
                             magHex + "\n" + "3\t" + kissPath + "\t" +
                             std::to_string(stamp.size() + 1) +
                             "\t2020-09-12T14:03:27.123Z\t73\tstored\tEM_MN 2\t" + emHex + "\n" +
                             "4\t" + kissPath + "\t" + secondKiss + "\t\t39\ttoo-short\t\t" +
                             test::hexText(test::ax25Frame("A1,MAG,1")) + "\n");

    const ProcessResult merged = quernavil({"frames", "--merge-duplicates", kissPath, csvPath});
    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_EQ(split(merged.out, '\n')[3],
              "3\t" + kissPath + "\t" + std::to_string(stamp.size() + 1) +
                  "\t2020-09-12T14:03:27.123Z\t73\tduplicate\tof 1\t" + emHex);

    // The other commands take the option too: the duplicate is not decoded.
    const ProcessResult decoded = quernavil({"decode", "--merge-duplicates", kissPath, csvPath});
    EXPECT_EQ(split(decoded.out, '\n').size(), 4u) << decoded.out;
    // One pass: its records, then EM_MN's (the sixth column).
    const auto passRecords = [](const ProcessResult& run) {
        const std::vector<std::string> columns = split(split(run.out, '\n').at(1), ',');
        return columns.at(4) + " " + columns.at(5);
    };
    EXPECT_EQ(passRecords(quernavil({"passes", kissPath, csvPath})), "3 2");
    EXPECT_EQ(passRecords(quernavil({"passes", "--merge-duplicates", kissPath, csvPath})), "2 1");
}

// Of a frame beyond 64 KiB the hex column holds the kept bytes and a mark that
// no hexadecimal parser takes for a digit; the bytes column has the whole length.
TEST(FramesCommand, AFrameBeyondTheBoundShowsItsKeptBytesAndAMark) {
    TempDir dir;
    const std::string frame = test::ax25Frame("EM,MN," + std::string(70000, '7'));
    const ProcessResult run = quernavil({"frames", dir.write("a.kss", test::kissFrame(frame))});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> columns = split(split(run.out, '\n').at(1), '\t');
    ASSERT_EQ(columns.size(), 8u);
    EXPECT_EQ(columns[4], std::to_string(frame.size()));
    EXPECT_EQ(columns[7], test::hexText(frame.substr(0, 65536)) + "...");
}

TEST(FramesCommand, PrintsWhatWasReadBeforeAFileThatCannotBeOpened) {
    TempDir dir;
    const std::string first = dir.write("1.kss", dataFrame(emMn));
    const std::string missing = dir.path("2.kss");

    const ProcessResult run = quernavil({"frames", missing, first});

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(split(run.out, '\n').size(), 2u) << run.out;
    EXPECT_EQ(run.err, "quernavil: cannot open " + missing + ": No such file or directory\n");
    EXPECT_EQ(quernavil({"frames"}).exitCode, 2);
    EXPECT_EQ(quernavil({"frames", "--merge", first}).exitCode, 2);
}

}  // namespace
}  // namespace quernavil
