// The headless commands run as processes, as scripts and stations run them, in
// an environment with no display at all.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "command_process.h"
#include "conversions.h"
#include "import_fixtures.h"
#include "loopback_kiss_server.h"
#include "tlm_report.h"

namespace quernavil {
namespace {

using test::TempDir;

using test::dataFrame;
using test::finish;
using test::ProcessResult;
using test::quernavil;
using test::start;
using test::toArguments;
using test::withoutDisplay;

// Runs the program like the shared quernavil helper but from a chosen working directory, so
// relative file arguments such as ./b.kss or -odd.kss resolve inside the test's temporary
// directory. The directory is set before start, because QProcess applies it only when the process
// is launched.
ProcessResult quernavilIn(const std::string& directory, const std::vector<std::string>& arguments) {
    QProcess process;
    process.setWorkingDirectory(QString::fromStdString(directory));
    start(process, arguments);
    return finish(process);
}

// Unix time 1600000000 is 2020-09-13 12:26:40 UTC, the time every test expects for this record.
// Export shows its millivolt-like items scaled by 1000: 4100 becomes 4.1, 5200 becomes 5.2 and
// 3300 becomes 3.3, while 120, 3, 4 and 25 pass unchanged.
constexpr std::string_view emMn1 = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";
// 100 seconds after emMn1, so 12:28:20 UTC. Its scaled items are 4000 → 4 and 5100 → 5.1, which
// are the values the report test expects for record 2.
constexpr std::string_view emMn2 = "EM,MN,1600000100,4000,5100,110,3,4,25,3300";
// At 1600000090 (12:28:10 UTC) this record falls between the two EM_MN records in time. Its three
// magnetometer items are printed and exported as they are, the negative one included.
constexpr std::string_view a1Mag = "A1,MAG,1600000090,-21342,1203,40121";

// A KISS capture of two EM_MN records and one A1_MAG record, with a timestamp frame.
std::string capture() {
    // The order here fixes the record numbers other tests rely on: emMn1 is EM_MN record 1 and
    // emMn2 is record 2. The report test also compares an input file against a fresh call, so it
    // relies on this function returning the same bytes each time.
    return test::textTimestampFrame() + dataFrame(emMn1) + dataFrame(a1Mag) + dataFrame(emMn2);
}

// The KISS file is named B.kss, which sorts before a.csv in plain byte order, yet the SatNOGS
// file's lines are printed first. Within the SatNOGS file the lines come bottom to top: a1Mag,
// written last, is printed first, and the two identical emMn2 lines become one, which gives the
// counts 3 and 2.
TEST(HeadlessDecode, PrintsEveryOutputLogLineOfBothReadersInImportOrder) {
    TempDir dir;
    // An unknown record type is logged too; a FEND inside the text arrives escaped.
    const std::string kiss =
        dir.write("B.kss", dataFrame(emMn1) + test::textTimestampFrame() +
                               dataFrame("ZZ,ZZ,1600000000,\xC0\xDB") + dataFrame(a1Mag));
    // LF line ends and a repeated line; the file must stay as it is.
    const std::string csvContent = test::satnogsLine(test::ax25Frame(emMn2)) + "\n" +
                                   test::satnogsLine(test::ax25Frame(emMn2)) + "\n" +
                                   test::satnogsLine(test::ax25Frame(a1Mag)) + "\n";
    // The helper lines end in LF only here, unlike the CRLF the frames test uses, so reading must
    // accept both line ends.
    const std::string csv = dir.write("a.csv", csvContent);

    const ProcessResult run = quernavil({"decode", kiss, csv});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The unknown ZZ record goes to standard output like any other line; nothing is written to
    // standard error.
    EXPECT_EQ(run.err, "");
    // The timestamp frame between emMn1 and the ZZ record prints no line of its own. The ZZ text
    // is shown with its FEND and FESC bytes restored, so the KISS escaping has been undone before
    // printing.
    EXPECT_EQ(run.out,
              "records from SatNOGS: 3\n"
              "after removing duplicates: 2\n"
              "13.09.2020 12:28:10 | A1;MAG;1600000090;-21342;1203;40121\n"
              "13.09.2020 12:28:20 | EM;MN;1600000100;4000;5100;110;3;4;25;3300\n"
              "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\n"
              "13.09.2020 12:26:40 | ZZ;ZZ;1600000000;\xC0\xDB\n"
              "13.09.2020 12:28:10 | A1;MAG;1600000090;-21342;1203;40121\n");
    // Compared byte for byte, so any rewrite of the input, such as changing its LF ends, would
    // fail here.
    EXPECT_EQ(TempDir::read(csv), csvContent);
}

// A telemetry text's own CR or LF never reaches the printed line.
TEST(HeadlessDecode, PrintsEachLineWithOneLineEndAndNoneOfItsOwn) {
    // Two records whose own text carries line-end characters: a trailing CR LF after a known
    // record and mixed CR and LF inside an unknown one.
    TempDir dir;
    const std::string kiss = dir.write("ends.kss", dataFrame(std::string(emMn1) + "\r\n") +
                                                       dataFrame("ZZ,ZZ,1600000000,a\rb\nc\r"));
    const ProcessResult run = quernavil({"decode", kiss});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Traced: emMn1 followed by "\r\n" prints with its ending dropped, and "a\rb\nc\r" prints as
    // "a b c". The CR and LF between letters each become one space, and the final CR is dropped,
    // so each printed line ends in exactly one LF.
    EXPECT_EQ(run.out,
              "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\n"
              "13.09.2020 12:26:40 | ZZ;ZZ;1600000000;a b c\n");
}

TEST(HeadlessDecode, StopsAtAFileThatCannotBeOpened) {
    TempDir dir;
    const std::string first = dir.write("1.kss", dataFrame(emMn1));
    const std::string last = dir.write("3.kss", dataFrame(emMn2));
    const std::string missing = dir.path("2.kss");

    // The files are named out of order on purpose. Read by full path they are 1.kss, then the
    // missing 2.kss, then 3.kss.
    const ProcessResult run = quernavil({"decode", last, missing, first});

    EXPECT_EQ(run.exitCode, 1);
    // Only 1.kss is printed. The run stops at 2.kss, so 3.kss is never read even though it is
    // named first on the command line.
    EXPECT_EQ(run.out, "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\n");
    // The reason after the path is the system's text for the error, here ENOENT.
    EXPECT_EQ(run.err, "quernavil: cannot open " + missing + ": No such file or directory\n");
}

TEST(HeadlessDecode, TellsWhenStandardOutputCannotBeWritten) {
    TempDir dir;
    const std::string kiss = dir.write("pass.kss", capture());
    QProcess process;
    // On Linux every write to /dev/full fails with ENOSPC, so the first flush of standard output
    // fails whatever is decoded.
    process.setStandardOutputFile(QStringLiteral("/dev/full"));
    start(process, {"decode", kiss});
    const ProcessResult run = finish(process);
    EXPECT_EQ(run.exitCode, 1);
    // A failed write of standard output ends the run with 1, and its message goes to standard
    // error, which is still writable.
    EXPECT_EQ(run.err, "quernavil: cannot write standard output: No space left on device\n");
}

TEST(HeadlessExport, WritesOneCsvFilePerRecordTypeWithRows) {
    TempDir dir;
    const std::string kiss = dir.write("pass.kss", capture());
    // Two levels that do not exist yet, so export has to create the missing directories before it
    // writes.
    const std::string out = dir.path("csv/new");

    const ProcessResult run = quernavil({"export", "--out", out, kiss});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    // Only types that have rows get a file: two here, although the header of passes lists twelve
    // types. Names are sorted first because directory_iterator gives no fixed order.
    EXPECT_EQ(names, (std::vector<std::string>{"A1_MAG.csv", "EM_MN.csv"}));
    // Rows are numbered from 1 within each type, so emMn2 is row 2 of EM_MN even though a1Mag came
    // between them in the capture. time_utc is derived from time_unix: 1600000100 becomes
    // 2020-09-13T12:28:20Z.
    EXPECT_EQ(TempDir::read(out + "/EM_MN.csv"),
              "row,time_unix,time_utc,Voltage (V),Solar Voltage (V),Current in (mA),"
              "Power in (W),Power peak (W),CPU Temp (C),CPU Voltage (C)\n"
              "1,1600000000,2020-09-13T12:26:40Z,4.1,5.2,120,3,4,25,3.3\n"
              "2,1600000100,2020-09-13T12:28:20Z,4,5.1,110,3,4,25,3.3\n");
    EXPECT_EQ(TempDir::read(out + "/A1_MAG.csv"),
              "row,time_unix,time_utc,Magnetometer X,Magnetometer Y,Magnetometer Z\n"
              "1,1600000090,2020-09-13T12:28:10Z,-21342,1203,40121\n");
}

TEST(HeadlessExport, TellsWhenTheDirectoryCannotBeWritten) {
    TempDir dir;
    const std::string kiss = dir.write("pass.kss", capture());
    const std::string notADirectory = dir.write("plain", "x");

    // A plain file stands where the output directory should be, so no CSV file can be created
    // under it.
    const ProcessResult run = quernavil({"export", "--out", notADirectory, kiss});

    EXPECT_EQ(run.exitCode, 1);
    // Only the prefix is compared, so the system's reason text after the path is left open.
    EXPECT_TRUE(run.err.starts_with("quernavil: cannot write " + notADirectory + ": ")) << run.err;
}

// The boxes as the window holds them: record 1 after the import's refresh, then
// record N where its series reach that far.
TEST(HeadlessReport, WritesTheReportOfTheRecordAsTheWindowShowsIt) {
    TempDir dir;
    const std::string kiss = dir.write("pass.kss", capture());
    const std::string report = dir.path("pass.tlm");

    // Record 2 selects the second row of each series that has one.
    const ProcessResult run = quernavil({"report", "--record", "2", "--out", report, kiss});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The catalogue fields start with the boxes the window shows before any record; only the ones
    // this record changes are filled in below.
    ReportFields fields = catalogueReportFields();
    // The first seven fields are the EM_MN boxes, holding emMn2's scaled values in column order,
    // with 4000 shown as "4".
    const char* record2[] = {"4", "5.1", "110", "3", "4", "25", "3.3"};
    for (int i = 0; i < 7; ++i) fields[i].value = record2[i];
    // A1_MAG has one row only: its boxes keep record 1.
    fields[39].value = "-21342";
    fields[40].value = "1203";
    fields[41].value = "40121";
    const std::string text = TempDir::read(report);
    EXPECT_EQ(text, reportText(fields));
    // A concrete line of the report: label, value and unit laid out in fixed-width columns, with
    // two boxes per line and CRLF line ends.
    EXPECT_NE(text.find("Voltage             4       V    |  Solar Voltage       5.1     V   \r\n"),
              std::string::npos);
}

TEST(HeadlessReport, BoxesStayEmptyWhenTheChartedSeriesHasNoRows) {
    TempDir dir;
    // No EM_MN row: the refresh after each line never shows record 1.
    const std::string kiss = dir.write("mag.kss", dataFrame(a1Mag));
    const std::string report = dir.path("mag.tlm");

    // Record 2 is asked for although A1_MAG has just one row and EM_MN has none.
    const ProcessResult run = quernavil({"report", "--record", "2", "--out", report, kiss});

    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Unlike the previous test, even the A1_MAG boxes stay at their catalogue values. Without an
    // EM_MN row the record 1 refresh never happens, so A1_MAG's single row is never shown.
    EXPECT_EQ(TempDir::read(report), reportText(catalogueReportFields()));
}

TEST(HeadlessReport, TellsWhenTheReportCannotBeWritten) {
    TempDir dir;
    const std::string kiss = dir.write("pass.kss", capture());
    // The parent directory does not exist. Report does not create it, unlike export, which creates
    // csv/new.
    const std::string report = dir.path("missing/pass.tlm");

    const ProcessResult run = quernavil({"report", "--record", "1", "--out", report, kiss});

    EXPECT_EQ(run.exitCode, 1);
    // ENOENT's text from the failed open is passed through unchanged.
    EXPECT_EQ(run.err, "quernavil: cannot write " + report + ": No such file or directory\n");
}

TEST(HeadlessReport, NeverWritesOverAnInputFile) {
    TempDir dir;
    const std::string kiss = dir.write("pass.kss", capture());
    const std::string csv = dir.write("EM_MN.csv", test::satnogsLine(test::ax25Frame(emMn1)));

    // The output path is also the only input. The run is refused with exit 1, and the check below
    // shows the capture is untouched.
    const ProcessResult report = quernavil({"report", "--record", "1", "--out", kiss, kiss});
    EXPECT_EQ(report.exitCode, 1);
    EXPECT_EQ(report.err, "quernavil: cannot write " + kiss + ": it is one of the input files\n");
    EXPECT_EQ(TempDir::read(kiss), capture());

    // An empty name gives the temporary directory itself, where export would write EM_MN.csv,
    // which is also the input file. That clash is found from the types the input holds, and
    // nothing is written.
    const ProcessResult exported = quernavil({"export", "--out", dir.path(""), csv});
    EXPECT_EQ(exported.exitCode, 1);
    // The input has no line end and stays exactly as written.
    EXPECT_EQ(TempDir::read(csv), test::satnogsLine(test::ax25Frame(emMn1)));
}

TEST(HeadlessPasses, PrintsOnePassPerGapLongerThanTheLimit) {
    TempDir dir;
    // 1600000000 + 0, 90, 100 | 700 later, exactly the 10 minutes: same pass |
    // 601 s later: a new pass. The SatNOGS file brings the last row.
    const std::string kiss =
        dir.write("a.kss", capture() + dataFrame("EM,MN,1600000700,1,2,3,4,5,6,7") +
                               dataFrame("A1,POSITION,1600001301.5,48,16"));
    const std::string csv =
        dir.write("b.csv", test::satnogsLine(test::ax25Frame("CU,L,1600001302,3300,20,0")) + "\n");

    const ProcessResult run = quernavil({"passes", kiss, csv});

    // Pass 1 spans 1600000000 to 1600000700, which is 12:26:40 to 12:38:20 and 700 s. Its 4
    // records are three EM_MN and one A1_MAG. Pass 2 holds the A1_POSITION row with its fractional
    // time and the CU_L row from the CSV file, counted in their own columns.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string header =
        "pass,start_utc,end_utc,duration_s,records,EM_MN,ER_MN,V1_RL,U2_RL,V1_MS,U2_MS,CU_L,"
        "CU_R_LOG,A1_FLAGS,A1_MAG,A1_GYRO,A1_POSITION\n";
    EXPECT_EQ(run.out,
              header +
                  "1,2020-09-13T12:26:40Z,2020-09-13T12:38:20Z,700,4,3,0,0,0,0,0,0,0,0,1,0,0\n"
                  "2,2020-09-13T12:48:21Z,2020-09-13T12:48:22Z,1,2,0,0,0,0,0,0,1,0,0,0,0,1\n");

    // With the KISS file alone the gaps are 90, 10, 600 and 601.5 s, all longer than 6 s, so each
    // of the five records is its own pass: a header and five lines.
    const ProcessResult narrow = quernavil({"passes", "--gap", "0.1", kiss});  // 6 s
    EXPECT_EQ(narrow.exitCode, 0) << narrow.err;
    EXPECT_EQ(std::count(narrow.out.begin(), narrow.out.end(), '\n'), 1 + 5);

    const ProcessResult missing = quernavil({"passes", dir.path("none.kss")});
    EXPECT_EQ(missing.exitCode, 1);
    // A file that cannot be opened leaves standard output empty, header included, so nothing is
    // printed before every input has been read.
    EXPECT_EQ(missing.out, "");
}

// n A1_MAG records, a second apart.
std::string magnetometerCapture(int n) {
    std::string capture;
    for (int i = 0; i < n; ++i) {
        capture += dataFrame("A1,MAG," + std::to_string(1600000000 + i) + ",-21342,1203," +
                             std::to_string(i));
    }
    return capture;
}

// Counts LF bytes only, so a last line without LF is not counted.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Sorted, because directory_iterator lists entries in no fixed order and the tests compare whole
// vectors.
std::vector<std::string> namesIn(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(HeadlessPasses, CountsEveryRowBeyondTheWindowsRecordNumbers) {
    TempDir dir;
    // 40000 records, one second apart, so no gap comes near the ten-minute limit.
    const std::string kiss = dir.write("long.kss", magnetometerCapture(40000));
    const ProcessResult run = quernavil({"passes", kiss});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // One pass: 39999 s after 12:26:40 is 23:33:19 (11 h 6 min 39 s later), and its record count
    // is all 40000 rows.
    EXPECT_NE(run.out.find("\n1,2020-09-13T12:26:40Z,2020-09-13T23:33:19Z,39999,40000,"),
              std::string::npos)
        << run.out;
}

TEST(HeadlessExport, KeepsEveryRowBeyondTheWindowsRecordNumbers) {
    TempDir dir;
    const std::string kiss = dir.write("long.kss", magnetometerCapture(40000));

    const ProcessResult exported = quernavil({"export", "--out", dir.path("csv"), kiss});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    // A header line plus one line for each of the 40000 rows.
    EXPECT_EQ(lineCount(TempDir::read(dir.path("csv/A1_MAG.csv"))), 1u + 40000u);

    const ProcessResult report =
        quernavil({"report", "--record", "40000", "--out", dir.path("last.tlm"), kiss});
    ASSERT_EQ(report.exitCode, 0) << report.err;
    EXPECT_NE(TempDir::read(dir.path("last.tlm")).find("39999"), std::string::npos);
}

TEST(HeadlessExport, IsAllOrNothing) {
    TempDir dir;
    const std::string out = dir.path("eo");
    const std::string first = dir.write("first.kss", dataFrame(emMn1) + dataFrame(a1Mag));
    // The first export sets the baseline that both later attempts must leave unchanged.
    ASSERT_EQ(quernavil({"export", "--out", out, first}).exitCode, 0);
    const std::string emBefore = TempDir::read(out + "/EM_MN.csv");
    const std::string magBefore = TempDir::read(out + "/A1_MAG.csv");
    const std::vector<std::string> names = {"A1_MAG.csv", "EM_MN.csv"};

    // An output that is an input is refused before anything is written.
    const std::string second = dir.write("second.kss", capture());
    // The second input is the export's own A1_MAG output. The refusal must come before EM_MN.csv,
    // which would otherwise be rewritten from capture(), is touched.
    const ProcessResult refused = quernavil({"export", "--out", out, second, out + "/A1_MAG.csv"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "quernavil: cannot write " + out + "/A1_MAG.csv: it is one of the input files\n");
    EXPECT_EQ(TempDir::read(out + "/EM_MN.csv"), emBefore);

    // A disk that fills while the A1_MAG file is written: the EM_MN file, written
    // before it, stays as the first export left it, and no temporary file remains.
    const std::string big = dir.write("big.kss", dataFrame(emMn2) + magnetometerCapture(20000));
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    // In sh -c the word after the script becomes $0, so the executable is $0 and the export
    // arguments are $@. ulimit -f caps the size of files the program may write. Ignoring SIGXFSZ
    // makes a write past the cap fail with EFBIG instead of killing the process.
    process.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\""),
         QStringLiteral(QUERNAVIL_EXECUTABLE), QStringLiteral("export"), QStringLiteral("--out"),
         QString::fromStdString(out), QString::fromStdString(big)});
    const ProcessResult full = finish(process);
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_EQ(full.err, "quernavil: cannot write " + out + "/A1_MAG.csv: File too large\n");
    // The new EM_MN row would differ from emMn1, so this equality shows the new EM_MN file did not
    // replace the old one once A1_MAG failed.
    EXPECT_EQ(TempDir::read(out + "/EM_MN.csv"), emBefore);
    EXPECT_EQ(TempDir::read(out + "/A1_MAG.csv"), magBefore);
    // Only the two earlier files remain; no partly written or temporary file is left in the
    // directory.
    EXPECT_EQ(namesIn(out), names);
}

TEST(HeadlessUsage, HelpAndVersionGoToStandardOutput) {
    const ProcessResult version = quernavil({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "quernavil 0.2\n");

    // Help asked for after a command prints the same usage-first help on standard output as --help
    // alone.
    for (const auto& arguments : {std::vector<std::string>{"--help"}, {"report", "--help"}}) {
        const ProcessResult help = quernavil(arguments);
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(help.out.starts_with("Usage: quernavil [FILE...]\n")) << help.out;
        EXPECT_EQ(help.err, "");
    }
}

// The help, and the usage after a wrong word, as users and scripts have read
// them: tests/app/help.txt holds the help word for word, the usage first.
TEST(HeadlessUsage, HelpAndUsageAreUnchangedByteForByte) {
    // QUERNAVIL_SOURCE_DIR is pasted onto the literal, so the file is read from the source tree,
    // in binary mode, so that line ends are compared unchanged.
    std::ifstream file(QUERNAVIL_SOURCE_DIR "/tests/app/help.txt", std::ios::binary);
    const std::string help((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    // The usage is everything up to the first blank line, keeping its own final LF, since find
    // plus one covers the first of the two LF bytes. If there were no blank line, npos plus one
    // wraps to 0, the usage would be empty, and the assertion would stop the test.
    const std::string usage = help.substr(0, help.find("\n\n") + 1);
    ASSERT_TRUE(usage.ends_with("quernavil --help | --version\n")) << usage;

    const ProcessResult shown = quernavil({"--help"});
    EXPECT_EQ(shown.out, help);
    const ProcessResult wrong = quernavil({"decode"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.out, "");
    // A command without a file gives exit 2, nothing on standard output, and the message followed
    // by the whole usage on standard error.
    EXPECT_EQ(wrong.err, "quernavil: decode: no FILE given\n" + usage);
}

// Every wrong command line is read in-process (tests/app/command_line_test.cpp);
// these show that the program itself tells it on standard error and ends with 2.
TEST(HeadlessUsage, WrongUsageShowsTheUsageAndExitsWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"decode", "--fast", "x.kss"},
        {"live", "localhost:8001", "--frames", "0"},
        // The window's command line: a mistyped command or option never opens it.
        {"x.kss", "--fast"},
    };
    for (const auto& arguments : cases) {
        const ProcessResult run = quernavil(arguments);
        // Only used to name the case in a failure message: the word after the first one, or the
        // only word.
        const std::string shown = arguments.size() > 1 ? arguments[1] : arguments[0];
        EXPECT_EQ(run.exitCode, 2) << shown;
        EXPECT_TRUE(run.err.starts_with("quernavil: ")) << run.err;
        EXPECT_NE(run.err.find("Usage: quernavil"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(HeadlessUsage, AMistypedCommandIsNamedAsOne) {
    const ProcessResult run = quernavil({"Decode", "x.kss"});
    EXPECT_EQ(run.exitCode, 2);
    // Commands are matched case-sensitively, and a wrong word in the command's place is reported
    // as an unknown command, not as a file name.
    EXPECT_TRUE(run.err.starts_with("quernavil: unknown command Decode\n")) << run.err;
}

// The README's first command on a machine without a display: it says so and
// prints the example's decoded lines, as decode prints them.
TEST(ScriptsRun, WithoutADisplayPrintsTheExamplesDecodedLines) {
    const ProcessResult decoded =
        quernavil({"decode", QUERNAVIL_SOURCE_DIR "/examples/2020-09-12_brimsok.kss"});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    // More than 100 lines, so the example file is known to decode into real content before the
    // script's output is compared against it.
    ASSERT_GT(std::count(decoded.out.begin(), decoded.out.end(), '\n'), 100);

    QProcess process;
    QProcessEnvironment environment = withoutDisplay();
    // QUERNAVIL_PROGRAM points the script at the executable under test.
    environment.insert(QStringLiteral("QUERNAVIL_PROGRAM"), QStringLiteral(QUERNAVIL_EXECUTABLE));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUERNAVIL_SOURCE_DIR "/scripts/run"), QStringList());
    const ProcessResult run = finish(process);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("No display found")) << run.out.substr(0, 200);
    // The script's output ends with exactly what decode printed directly, so it prints the same
    // lines after its own heading.
    EXPECT_TRUE(run.out.ends_with("The decoded lines of examples/2020-09-12_brimsok.kss:\n\n" +
                                  decoded.out))
        << run.out.substr(0, 400);
}

// Without a display the window path says so in one line, whether no display is
// named or the one named cannot be reached; it never aborts. The line names every
// command the usage lists, since none needs a display.
TEST(HeadlessUsage, TheWindowWithoutADisplaySaysSoAndExitsWithTwo) {
    const std::string line =
        "quernavil: no display to open the window on; the commands decode, export, report, "
        "passes, frames, alarms, archive, query, share and live need none (quernavil --help)\n";
    const ProcessResult help = quernavil({"--help"});
    std::istringstream usage(help.out);
    std::size_t listed = 0;
    // Each help line counts as a command line when its first word, after an optional "Usage:", is
    // quernavil and its next word starts with neither '[' nor '-'. Under this rule "Usage:
    // quernavil [FILE...]" and "quernavil --help | --version" are skipped.
    for (std::string text; std::getline(usage, text);) {
        std::istringstream words(text);
        std::string word;
        words >> word;
        if (word == "Usage:") words >> word;
        if (word != "quernavil" || !(words >> word) || word.front() == '[' || word.front() == '-')
            continue;
        ++listed;
        // A space is required before the word, so a command only matches at the start of a word in
        // the message.
        EXPECT_NE(line.find(" " + word), std::string::npos) << word << " is a command of the usage";
    }
    // Ten commands are named in the message, and archive takes two usage lines, so 11 lines are
    // counted.
    EXPECT_EQ(listed, 11u);  // archive has two lines, import and info
    // No arguments, a file name, and an option that is not one of the program's own all take the
    // window path, and each must fail the same way.
    for (const auto& arguments : {std::vector<std::string>{}, {"pass.kss"}, {"-style", "fusion"}}) {
        const ProcessResult run = quernavil(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err, line);
        EXPECT_EQ(run.out, "");
    }
    QProcess process;
    QProcessEnvironment environment = withoutDisplay();
    // A display is named here, but nothing is expected to answer at :97. The message and the exit
    // code must match the case with no display at all.
    environment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUERNAVIL_EXECUTABLE), QStringList());
    const ProcessResult unreachable = finish(process);
    EXPECT_EQ(unreachable.exitCode, 2);
    EXPECT_EQ(unreachable.err, line);
}

// The window is a program of its own beside quernavil; a copy without it says
// so instead of failing silently, and its commands still run.
TEST(HeadlessUsage, WithoutTheWindowProgramBesideItTheWindowIsAClearError) {
    TempDir dir;
    const std::string program = dir.path("alone/quernavil");
    std::filesystem::create_directories(dir.path("alone"));
    // Only the main executable is copied, so the window program it would start is missing from the
    // directory.
    std::filesystem::copy_file(QUERNAVIL_EXECUTABLE, program);
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.start(QString::fromStdString(program), QStringList());
    const ProcessResult run = finish(process);
    EXPECT_EQ(run.exitCode, 2);
    // The expected path is built beside the copy, so the window program is looked up next to the
    // running executable.
    EXPECT_EQ(run.err, "quernavil: cannot start the window: " + dir.path("alone/quernavil-window") +
                           ": No such file or directory\n");
    // The same QProcess is started again after it finished; --version needs no window program and
    // still succeeds.
    process.start(QString::fromStdString(program), QStringList{QStringLiteral("--version")});
    EXPECT_EQ(finish(process).exitCode, 0);
}

// The commands read files in the order the window does: by their full paths.
TEST(HeadlessUsage, FilesAreReadInTheWindowsOrderHoweverTheyAreWritten) {
    TempDir dir;
    dir.write("a.kss", dataFrame(emMn1));
    dir.write("b.kss", dataFrame(emMn2));
    // The arguments are b before a, and one has a ./ prefix. By full path, a.kss is read first, so
    // emMn1 is printed before emMn2.
    const ProcessResult run = quernavilIn(dir.path(""), {"decode", "./b.kss", "a.kss"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\n"
              "13.09.2020 12:28:20 | EM;MN;1600000100;4000;5100;110;3;4;25;3300\n");
}

TEST(HeadlessUsage, FilesAfterTwoDashesMayStartWithADash) {
    TempDir dir;
    dir.write("-odd.kss", dataFrame(emMn1));
    // Without "--" the leading dash would make -odd.kss read as an option and the run would fail.
    const ProcessResult run = quernavilIn(dir.path(""), {"decode", "--", "-odd.kss"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\n");
}

std::vector<std::string> liveLogs(const std::string& directory) {
    std::vector<std::string> paths;
    // A missing directory gives an empty list; directory_iterator would throw
    // std::filesystem::filesystem_error on it instead.
    if (!std::filesystem::is_directory(directory)) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        paths.push_back(entry.path().string());
    }
    return paths;
}

// A live logger started against a loopback server, logging into a fresh directory.
class HeadlessLive : public ::testing::Test {
  protected:
    // The endpoint and log directory come first, then the test's own options. The process starts
    // only here, so each test can prepare the log directory before the logger opens it.
    void startLive(std::vector<std::string> options) {
        std::vector<std::string> arguments = {"live", "127.0.0.1:" + std::to_string(server.port()),
                                              "--log-dir", logDirectory};
        arguments.insert(arguments.end(), options.begin(), options.end());
        start(process, arguments);
    }

    TempDir dir;
    // Built from dir, so it must stay declared after dir, since members are initialised in
    // declaration order.
    const std::string logDirectory = dir.path("logs");
    test::LoopbackKissServer server;
    QProcess process;
};

TEST_F(HeadlessLive, PrintsAndLogsFramesUntilTheServerCloses) {
    startLive({});
    ASSERT_TRUE(server.waitForClient(30000));

    // Two frames in one arrival, the second cut in two, and a timestamp frame between.
    const std::string second = dataFrame(emMn2);
    // One send holds a whole frame, a timestamp frame and the first 20 bytes of the next frame.
    // The rest of that frame follows only after a line has been read.
    ASSERT_TRUE(server.send(dataFrame(emMn1) + test::textTimestampFrame() + second.substr(0, 20)));
    // Each line is out as soon as its frame is handled, not when the run ends.
    ASSERT_TRUE(QTest::qWaitFor([this] { return process.canReadLine(); }, 30000));
    ASSERT_TRUE(server.send(second.substr(20)));
    server.closeClient();
    // Closing the connection normally ends a run without --reconnect, with exit 0.
    const ProcessResult run = finish(process);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\n"
              "13.09.2020 12:28:20 | EM;MN;1600000100;4000;5100;110;3;4;25;3300\n");
    const std::vector<std::string> logs = liveLogs(logDirectory);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(logs[0].ends_with("_brimsok.kss")) << logs[0];
    // A 30-byte timestamp frame before each frame, which is kept as it arrived.
    const std::string logged = TempDir::read(logs[0]);
    // Two data frames, each with 30 bytes before it. The frame split across two sends is logged
    // whole, as one frame.
    EXPECT_EQ(logged.size(), 30 + dataFrame(emMn1).size() + 30 + second.size());
    EXPECT_EQ(logged.substr(30, dataFrame(emMn1).size()), dataFrame(emMn1));
    EXPECT_TRUE(logged.ends_with(second));
}

TEST_F(HeadlessLive, StopsRightAfterTheFramesAskedFor) {
    startLive({"--frames", "2"});
    ASSERT_TRUE(server.waitForClient(30000));
    ASSERT_TRUE(server.send(dataFrame(emMn1) + dataFrame(a1Mag) + dataFrame(emMn2)));
    // --frames 2 ends the run by itself, without closing the connection from this side.
    const ProcessResult run = finish(process);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\n"
              "13.09.2020 12:28:10 | A1;MAG;1600000090;-21342;1203;40121\n");
    const std::vector<std::string> logs = liveLogs(logDirectory);
    ASSERT_EQ(logs.size(), 1u);
    // The third frame is neither printed nor logged, so the log holds exactly two frames and their
    // 30-byte prefixes.
    EXPECT_EQ(TempDir::read(logs[0]).size(),
              2 * 30 + dataFrame(emMn1).size() + dataFrame(a1Mag).size());
}

TEST_F(HeadlessLive, EndsAfterTheSecondsGivenWhenNothingArrives) {
    // No client ever connects here, so this shows --seconds also ends a run that never receives
    // anything.
    startLive({"--seconds", "0.3"});
    const ProcessResult run = finish(process);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // No frame, no log. liveLogs gives an empty list whether or not the directory was created.
    EXPECT_TRUE(liveLogs(logDirectory).empty());
}

// Today's live log in `directory`, as the logger names it.
std::string todayLog(const std::string& directory) {
    // The date is the first ten characters of utcTimeText for the current time, so this must be
    // called on the same UTC day the logger names its file.
    return directory + "/" + utcTimeText(std::chrono::system_clock::now()).substr(0, 10) +
           "_brimsok.kss";
}

// Reads standard output into `out` until it holds `lines` lines.
bool waitForLines(QProcess& process, std::string& out, int lines) {
    // Text read earlier stays in out across polls and calls, so lines is a running total, not a
    // count for this call alone. Gives up after 30 s.
    return QTest::qWaitFor(
        [&] {
            out += process.readAllStandardOutput().toStdString();
            return std::count(out.begin(), out.end(), '\n') >= lines;
        },
        30000);
}

TEST_F(HeadlessLive, FramesThatCouldNotBeLoggedAreToldAndTheExitIsOne) {
    // A directory where the day's log should be.
    std::filesystem::create_directories(todayLog(logDirectory));
    startLive({"--frames", "3"});
    ASSERT_TRUE(server.waitForClient(30000));
    ASSERT_TRUE(server.send(dataFrame(emMn1) + dataFrame(a1Mag) + dataFrame(emMn2)));
    const ProcessResult run = finish(process);

    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3);  // shown all the same
    // The failure is told once, however many frames fail, followed by one count of the lost frames
    // when the run ends.
    EXPECT_EQ(run.err,
              "quernavil: live log: Is a directory\n"
              "quernavil: 3 frames could not be logged\n");
}

TEST_F(HeadlessLive, EachOutageOfTheLogIsToldWhenItStartsAndWhenItEnds) {
    startLive({});
    ASSERT_TRUE(server.waitForClient(30000));
    std::string out;
    int lines = 0;
    // Each step waits for its printed line before the filesystem is changed, so every frame is
    // handled while the log is in the intended state.
    const auto sendAndWait = [&](std::string_view text) {
        return server.send(dataFrame(text)) && waitForLines(process, out, ++lines);
    };
    ASSERT_TRUE(sendAndWait(emMn1));
    // A directory in the log's place, for a while.
    const std::string log = todayLog(logDirectory);
    const std::string moved = log + "-moved";
    for (int outage = 0; outage < 2; ++outage) {
        // The real log is moved aside and a directory takes its place. One emMn2 frame fails, then
        // the file is moved back and the next emMn1 frame is logged again.
        std::filesystem::rename(log, moved);
        std::filesystem::create_directory(log);
        ASSERT_TRUE(sendAndWait(emMn2));
        std::filesystem::remove(log);
        std::filesystem::rename(moved, log);
        ASSERT_TRUE(sendAndWait(emMn1));
    }
    server.closeClient();
    const ProcessResult run = finish(process);

    EXPECT_EQ(run.exitCode, 1);
    const std::string outage =
        "quernavil: live log: Is a directory\n"
        "quernavil: live log writable again; 1 frame could not be logged\n";
    // Each outage gives two lines: when it starts, and when the log is writable again with that
    // outage's count. The end-of-run summary adds them up: 1 plus 1 makes 2.
    EXPECT_EQ(run.err, outage + outage + "quernavil: 2 frames could not be logged\n");
    // Three emMn1 frames reached the log, the first one and one after each outage, each with its
    // 30-byte prefix. The emMn2 frames are absent.
    EXPECT_EQ(TempDir::read(todayLog(logDirectory)).size(), 3 * (30 + dataFrame(emMn1).size()));
}

TEST_F(HeadlessLive, AClosedOutputEndsTheRunAfterTheFrameInHandIsLogged) {
    // As `quernavil live ... | head -n 1` in a shell: the reader goes after one line.
    QProcess pipeline;
    pipeline.setProcessEnvironment(withoutDisplay());
    pipeline.start(
        QStringLiteral("bash"),
        {QStringLiteral("-c"), QStringLiteral("\"$@\" | head -n 1; exit ${PIPESTATUS[0]}"),
         QStringLiteral("bash"), QStringLiteral(QUERNAVIL_EXECUTABLE), QStringLiteral("live"),
         QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("--log-dir"),
         QString::fromStdString(logDirectory)});
    ASSERT_TRUE(server.waitForClient(30000));
    ASSERT_TRUE(server.send(dataFrame(emMn1)));
    std::string out;
    ASSERT_TRUE(waitForLines(pipeline, out, 1));
    // head has gone; the next line meets a closed pipe.
    ASSERT_TRUE(server.send(dataFrame(emMn2)));
    const ProcessResult run = finish(pipeline);

    // Exit 1 with a message rather than 141, which is 128 plus SIGPIPE's 13, so the broken pipe
    // ends the run as a write error, not as death by the signal.
    EXPECT_EQ(run.exitCode, 1) << "141 is death by SIGPIPE";
    EXPECT_EQ(run.err, "quernavil: cannot write standard output: Broken pipe\n");
    // Both frames are in the log, so the frame whose line could not be printed was still logged
    // before the run ended.
    EXPECT_EQ(TempDir::read(todayLog(logDirectory)).size(),
              2 * 30 + dataFrame(emMn1).size() + dataFrame(emMn2).size());
}

TEST_F(HeadlessLive, AResetByTheServerIsAnErrorAndItsHalfFrameIsDropped) {
    startLive({});
    ASSERT_TRUE(server.waitForClient(30000));
    const std::string second = dataFrame(emMn2);
    // A whole frame and 20 bytes of the next, so a reset arrives while a frame is half received.
    ASSERT_TRUE(server.send(dataFrame(emMn1) + second.substr(0, 20)));
    std::string out;
    ASSERT_TRUE(waitForLines(process, out, 1));
    server.resetClient();
    const ProcessResult run = finish(process);

    EXPECT_EQ(run.exitCode, 1);
    // Lines read while waiting and those left at the end are joined: only the whole frame was
    // printed.
    EXPECT_EQ(out + run.out, "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\n");
    // The half frame is told, and counted in the summary.
    const std::string name = "127.0.0.1:" + std::to_string(server.port());
    // Three lines: the reset, the dropped half frame with its 20 bytes, and the connection's
    // summary counting both kinds of dropped frames.
    EXPECT_EQ(run.err, "quernavil: connection to " + name +
                           " lost: connection reset by the server\n"
                           "quernavil: connection to " +
                           name +
                           " ended in the middle of a frame: 20 bytes dropped\n"
                           "quernavil: " +
                           name +
                           ": 0 too long, passed over; 1 cut off by the end of a connection (20 "
                           "bytes dropped)\n");
    EXPECT_EQ(TempDir::read(todayLog(logDirectory)).size(), 30 + dataFrame(emMn1).size());
}

TEST_F(HeadlessLive, SigtermInTheMiddleOfAFrameStopsCleanlyWithTheLogWhole) {
    // --reconnect would otherwise keep the logger running, so only the signal ends it.
    startLive({"--reconnect"});
    ASSERT_TRUE(server.waitForClient(30000));
    const std::string second = dataFrame(emMn2);
    ASSERT_TRUE(server.send(dataFrame(emMn1) + second.substr(0, 20)));
    std::string out;
    ASSERT_TRUE(waitForLines(process, out, 1));
    // On Unix, QProcess::terminate sends SIGTERM.
    process.terminate();
    const ProcessResult run = finish(process);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Exit 0, and the log holds only the whole first frame with its prefix; none of the 20 bytes
    // of the half frame were written.
    EXPECT_EQ(TempDir::read(todayLog(logDirectory)).size(), 30 + dataFrame(emMn1).size());
}

TEST_F(HeadlessLive, HalfARecordLeftByACrashIsCutAtStart) {
    // A logger killed between the two halves of a record.
    std::filesystem::create_directories(logDirectory);
    const std::string record = test::textTimestampFrame() + dataFrame(emMn1);
    // A log holding one whole record followed by the first 40 bytes of a second one, standing for
    // a logger stopped halfway through a write.
    std::ofstream(todayLog(logDirectory), std::ios::binary) << record << record.substr(0, 40);
    startLive({"--frames", "1"});
    ASSERT_TRUE(server.waitForClient(30000));
    ASSERT_TRUE(server.send(dataFrame(emMn2)));
    const ProcessResult run = finish(process);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err,
              "quernavil: " + todayLog(logDirectory) + " ended in half a record: cut 40 bytes\n");
    const std::string log = TempDir::read(todayLog(logDirectory));
    EXPECT_EQ(log.substr(0, record.size()), record);
    // The 40 trailing bytes are gone: the whole earlier record, then the new 30-byte prefix and
    // the new frame.
    EXPECT_EQ(log.size(), record.size() + 30 + dataFrame(emMn2).size());
    EXPECT_TRUE(log.ends_with(dataFrame(emMn2)));
}

// Installed as the package lays it out, with a writable prefix such as
// ~/.local, the logger keeps its log in the user's data folder, never in bin/.
TEST(HeadlessLiveInstalled, LogsIntoTheUsersDataFolderByDefault) {
    TempDir dir;
    const std::string program = dir.path("prefix/bin/quernavil");
    std::filesystem::create_directories(dir.path("prefix/bin"));
    // The share/applications entry beside bin/ is what the installed layout looks like, with the
    // program in bin/.
    std::filesystem::create_directories(dir.path("prefix/share/applications"));
    std::filesystem::copy_file(QUERNAVIL_EXECUTABLE, program);
    dir.write("prefix/share/applications/quernavil.desktop", "[Desktop Entry]\n");

    test::LoopbackKissServer server;
    QProcess process;
    QProcessEnvironment environment = withoutDisplay();
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(dir.path("home")));
    // HOME and XDG_DATA_HOME both point into the temporary directory, so the default log location
    // lands there and not in the real user's folders.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(dir.path("data")));
    process.setProcessEnvironment(environment);
    process.start(
        QString::fromStdString(program),
        toArguments({"live", "127.0.0.1:" + std::to_string(server.port()), "--frames", "1"}));
    ASSERT_TRUE(server.waitForClient(30000));
    ASSERT_TRUE(server.send(dataFrame(emMn1)));
    const ProcessResult run = finish(process);

    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The log is under XDG_DATA_HOME/quernavil and holds the one frame with its 30-byte prefix.
    const std::vector<std::string> logs = liveLogs(dir.path("data/quernavil"));
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(TempDir::read(logs[0]).size(), 30 + dataFrame(emMn1).size());
    // bin/ holds only the program itself, so no log was written beside the executable.
    EXPECT_EQ(liveLogs(dir.path("prefix/bin")), std::vector<std::string>{program});
}

TEST(HeadlessLiveFailure, AFailedConnectionExitsWithOneAndTheReason) {
    TempDir dir;
    const std::string endpoint =
        "127.0.0.1:" + std::to_string(test::LoopbackKissServer::refusedPort());
    // Nothing listens on this port, so the connection attempt is refused.
    const ProcessResult run = quernavil({"live", endpoint, "--log-dir", dir.path("logs")});
    EXPECT_EQ(run.exitCode, 1);
    // A failed connection is reported with the system's reason text and ends the run with exit 1.
    EXPECT_EQ(run.err, "quernavil: connection to " + endpoint + " failed: Connection refused\n");
}

}  // namespace
}  // namespace quernavil
