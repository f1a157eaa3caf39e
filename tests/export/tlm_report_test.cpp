/*
 * Tests the .tlm text report. reportFieldLine lays out two fields, each as caption, value and
 * unit, in fixed-width columns around a separator. reportText writes a title line, a rule, a blank
 * line and then one such line per pair of fields, with every line ending in CR LF. writeReportFile
 * returns empty on success and a FileError with the path and the system's reason on failure. The
 * file tests work in a per-process temporary directory that is removed after each test.
 */
#include "tlm_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quernavil {
namespace {

// Splits the text on CR LF and also checks that nothing follows the last CR LF.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find("\r\n"); end != std::string::npos;
         end = text.find("\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    EXPECT_EQ(start, text.size()) << "the last line must end in CR LF too";
    return lines;
}

// Reads the whole file as raw bytes.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each side is a caption padded to 20, a value padded to 8 and a unit padded to 4, with " |  "
// between the two sides. That gives 32 + 4 + 32 = 68, and the right side starts at 36.
TEST(TlmReport, ExampleLineIsSixtyEightCharacters) {
    const std::string line =
        reportFieldLine({"Voltage", "8.123", "V"}, {"Solar Voltage", "5.2", "V"});
    EXPECT_EQ(line, "Voltage             8.123   V    |  Solar Voltage       5.2     V   ");
    EXPECT_EQ(line.size(), 68u);
}

TEST(TlmReport, OverflowingTextShiftsTheRestAndIsNeverCut) {
    const std::string line = reportFieldLine({"Gyro Z", "1", ""}, {"Latitude", "48.137154", ""});
    EXPECT_EQ(line.size(), 69u);
    EXPECT_EQ(line.substr(36), "Latitude            48.137154    ");

    const std::string longCaption(25, 'c');
    // The 25-character caption overflows by 5, but the value still gets its full 8 and the unit
    // its 4 before the separator.
    const std::string shifted = reportFieldLine({longCaption, "7", "mA"}, {"x", "", ""});
    EXPECT_EQ(shifted.substr(0, 42), longCaption + "7       mA   |  x");
}

TEST(TlmReport, HasTwentySixLinesWithFieldsZeroToFortyFive) {
    ReportFields fields = catalogueReportFields();
    for (int i = 0; i < fieldCount; ++i) fields[i].value = std::to_string(i) + "v";

    const std::vector<std::string> lines = splitLines(reportText(fields));
    ASSERT_EQ(lines.size(), 26u);
    const std::string title = "QUERNAVIL Telemetry Decoder   ";
    EXPECT_EQ(lines[0].substr(0, title.size()), title);
    EXPECT_EQ(lines[0].substr(title.size()), reportAttribution);
    EXPECT_EQ(lines[1], std::string(55, '='));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], reportFieldLine(fields[0], fields[1]));
    EXPECT_EQ(lines[25], reportFieldLine(fields[44], fields[45]));
    EXPECT_EQ(lines[25].substr(36, 8), "Latitude");
    // Field 46 holds a value but the pairs stop at (44, 45).
    const std::string text = reportText(fields);
    EXPECT_EQ(text.find("Longitude"), std::string::npos);
    EXPECT_EQ(text.find("46v"), std::string::npos);
}

TEST(TlmReport, EmptyBoxesStillGiveCaptionsUnitsAndBlanks) {
    const std::vector<std::string> lines = splitLines(reportText(catalogueReportFields()));
    ASSERT_EQ(lines.size(), 26u);
    EXPECT_EQ(lines[3], "Voltage                     V    |  Solar Voltage               V   ");
    for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 68u) << i;
}

TEST(TlmReport, BytesArePrintedAsTheyStand) {
    ReportFields fields = catalogueReportFields();
    fields[2].value = "ab\xB5 ,;";  // typed text, one Latin-1 byte among it
    const std::vector<std::string> lines = splitLines(reportText(fields));
    EXPECT_EQ(lines[4].substr(20, 8), "ab\xB5 ,;  ");
}

class ReportFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the name keeps parallel test runs from sharing a directory.
        dir_ = std::filesystem::temp_directory_path() /
               ("quernavil_report_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(ReportFileTest, WritingTwiceReplacesTheFile) {
    const std::string path = (dir_ / "pass1.tlm").string();
    // The second, shorter write must truncate the file, leaving none of the 5000 bytes.
    ASSERT_FALSE(writeReportFile(path, std::string(5000, 'x')));
    ASSERT_FALSE(writeReportFile(path, "new\r\n"));
    EXPECT_EQ(readFile(path), "new\r\n");
}

TEST_F(ReportFileTest, FailuresNameThePathAndTheReason) {
    struct Case {
        std::string path;
        std::string reason;
    };
    std::filesystem::create_directories(dir_ / "locked");
    ::chmod((dir_ / "locked").c_str(), 0500);
    // Root is not stopped by mode bits, so the permission case is added only for other users.
    const bool rootIgnoresPermissions = ::geteuid() == 0;
    std::vector<Case> cases = {
        {(dir_ / "missing" / "pass1.tlm").string(), "No such file or directory"},
        {dir_.string(), "Is a directory"},
        {"/dev/full", "No space left on device"},
    };
    if (!rootIgnoresPermissions) {
        cases.push_back({(dir_ / "locked" / "pass1.tlm").string(), "Permission denied"});
    }
    for (const Case& c : cases) {
        const std::optional<FileError> error = writeReportFile(c.path, "report\r\n");
        ASSERT_TRUE(error) << c.path;
        EXPECT_EQ(error->path, c.path);
        // The message matches the system's text for each error: a missing directory, a directory
        // as target, a full device, or no permission.
        EXPECT_EQ(error->message(), c.reason) << c.path;
    }
    ::chmod((dir_ / "locked").c_str(), 0700);
}

}  // namespace
}  // namespace quernavil
