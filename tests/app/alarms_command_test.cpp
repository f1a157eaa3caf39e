// The alarms command as a process: its exact CSV for a small capture whose
// records come out of time order and once twice, the same alarms from the
// mission archive the files were imported into, and its errors.
#include <gtest/gtest.h>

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

// An EM_MN record 1600000000 + `seconds` (2020-09-13 12:26:40 UTC): voltage and
// solar voltage in millivolts, CPU temperature in degrees.
std::string emMn(int seconds, int voltage, int solar, int temperature) {
    // Column order after the time: voltage (1), solar voltage (2), three fixed values, temperature
    // (6), a fixed 3300. These positions are what EM_MN.1, EM_MN.2 and EM_MN.6 name in the limits.
    return dataFrame("EM,MN," + std::to_string(1600000000 + seconds) + "," +
                     std::to_string(voltage) + "," + std::to_string(solar) + ",120,3,4," +
                     std::to_string(temperature) + ",3300");
}

// Each line gives four bounds, the lower two then the upper two, with "-" for a side that has
// none. A value past the inner upper bound is yellow and past the outer one red, as the expected
// rows show (5.7 over 5.6 is yellow, 4.4 over 4.3 red). "after 2" makes the voltage alarm need a
// run of at least two samples out, and the text after # is ignored.
constexpr std::string_view limits =
    "EM_MN.1 = 3.6, 3.8, 4.15, 4.3 after 2   # Voltage\n"
    "EM_MN.2 = -, -, 5.6, 6.0                # Solar Voltage\n"
    "EM_MN.6 = -10, 0, 45, 60                # CPU Temp\n";

// Sorted by time, the voltage runs 4.0, 4.2, 4.2, 4.4, 4.0, 4.2, 4.0 at 10 to 70 s. The run at 20
// to 40 s becomes alarm 1: three samples, red because 4.4 passes 4.3, from 12:27:00 to 12:27:20.
// The lone 4.2 at 60 s is too short for "after 2". Alarms are numbered by start time, and end_utc
// is the time of the last sample out.
TEST(AlarmsCommand, PrintsEachAlarmOnceInStartOrder) {
    TempDir dir;
    const std::string capture =
        emMn(30, 4200, 5200, 50) +  // received before the older records
        emMn(10, 4000, 5200, 25) +  //
        emMn(20, 4200, 5700, 25) +  //
        emMn(20, 4200, 5700, 25) +  // heard twice: still one sample
        emMn(40, 4400, 5200, 25) +  // red
        emMn(50, 4000, 5200, 25) +  // back within: the voltage alarm ends at 40
        emMn(60, 4200, 5200, 61) +  // one voltage sample out: no alarm after 2
        emMn(70, 4000, 5200, 61);   // the temperature alarm still open at the end
    // Runs the built program as a separate process, collecting its exit status, standard output
    // and standard error.
    const ProcessResult run = quernavil(
        {"alarms", "--limits", dir.write("limits.txt", limits), dir.write("a.kss", capture)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "alarm,field,caption,level,start_utc,end_utc,samples,worst,limit\n"
              "1,EM_MN.1,Main power management subsystem: Voltage,red,"
              "2020-09-13T12:27:00.000Z,2020-09-13T12:27:20.000Z,3,4.4,4.3\n"
              "2,EM_MN.2,Main power management subsystem: Solar Voltage,yellow,"
              "2020-09-13T12:27:00.000Z,2020-09-13T12:27:00.000Z,1,5.7,5.6\n"
              "3,EM_MN.6,Main power management subsystem: CPU Temp,yellow,"
              "2020-09-13T12:27:10.000Z,2020-09-13T12:27:10.000Z,1,50,45\n"
              "4,EM_MN.6,Main power management subsystem: CPU Temp,red,"
              "2020-09-13T12:27:40.000Z,2020-09-13T12:27:50.000Z,2,61,60\n");
}

// Failures in reading files or the archive end with status 1, and faults on the command line end
// with status 2. No refused run may print any CSV at all.
TEST(AlarmsCommand, RefusesWhatItCannotAnswerWhole) {
    TempDir dir;
    const std::string capture = dir.write("a.kss", emMn(10, 4200, 5200, 25));
    const std::string good = dir.write("good.txt", limits);
    const std::string faulty =
        dir.write("faulty.txt", "EM_MN.1 = 3.6, 3.8, 4.15, 4.3 after 0\nEM_MN.2 = 1, 2\n");

    // The faulty file gets two cases with identical arguments, so one run has to report the faults
    // on both of its lines. The last case shows the limits are still checked and reported when the
    // archive is missing too.
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string inError;
    } cases[] = {
        {{"alarms", "--limits", faulty, capture}, 1, faulty + ":1: \"after\" takes a whole number"},
        {{"alarms", "--limits", faulty, capture}, 1, faulty + ":2: give four limits"},
        {{"alarms", "--limits", dir.path("none.txt"), capture}, 1, "cannot read the limits file"},
        {{"alarms", "--limits", good, dir.path("none.kss")}, 1, "none.kss"},
        {{"alarms", capture}, 2, "alarms: --limits is required"},
        {{"alarms", "--limits", good, "--archive", dir.path("x"), capture},
         2,
         "alarms: give --archive or FILEs, not both"},
        {{"alarms", "--limits", good, "--archive="}, 2, "alarms: --archive needs a file"},
        {{"alarms", "--limits", good, "--archive", dir.path("none.sqlite")},
         1,
         "cannot open archive " + dir.path("none.sqlite") + ": No such file or directory"},
        {{"alarms", "--limits", good, "--archive", capture},
         1,
         "cannot open archive " + capture + ": not an archive of quernavil"},
        {{"alarms", "--limits", faulty, "--archive", dir.path("none.sqlite")}, 1, faulty + ":1:"},
    };
    // Only requires the expected text to appear somewhere in standard error, so other messages may
    // come with it.
    for (const auto& c : cases) {
        const ProcessResult run = quernavil(c.arguments);
        EXPECT_EQ(run.exitCode, c.status) << c.inError << "\n" << run.err;
        EXPECT_NE(run.err.find(c.inError), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.inError;
    }
}

// The voltage at 70 s is 4.2, which is out. Order 0 gives 4.2, 4.25, 4.0 at 70, 80, 80 s: a run of
// two, alarm 4, yellow, worst 4.25 against 4.15. Order 1 gives 4.2, 4.0, 4.25: two runs of one, so
// no voltage alarm. At 70 s and 90 s the temperature is 61 with in-limit samples between, which
// makes two separate red alarms.
TEST(AlarmsCommand, GivesTheArchivesRecordsTheSameAlarmsAsTheirFiles) {
    // Two records of one time, received in either order: an out sample then an
    // in-limit one makes the voltage a run of two (an alarm after 2), the other
    // way round two runs of one. The archive must keep the order received.
    const std::string in = emMn(80, 4000, 5200, 25);
    const std::string out = emMn(80, 4250, 5200, 25);
    std::string outputs[2];
    for (int order = 0; order < 2; ++order) {
        TempDir dir;
        const std::vector<std::string> files = {
            dir.write("station-a.kss", emMn(30, 4200, 5200, 50) + emMn(10, 4000, 5200, 25) +
                                           emMn(20, 4200, 5700, 25) + emMn(40, 4400, 5200, 25) +
                                           emMn(70, 4200, 5200, 61)),
            // The record at 20 s heard by a second station: still one sample.
            dir.write("station-b.kss", emMn(20, 4200, 5700, 25) + emMn(50, 4000, 5200, 25) +
                                           (order == 0 ? out + in : in + out) +
                                           emMn(90, 4000, 5200, 61)),
        };
        const std::string limitsFile = dir.write("limits.txt", limits);
        const std::string archive = dir.path("archive.sqlite");

        // Both stations' files are imported into one new archive, in the same order that the
        // file-based run below reads them.
        std::vector<std::string> arguments = {"archive", "import", "--archive", archive};
        arguments.insert(arguments.end(), files.begin(), files.end());
        const ProcessResult import = quernavil(arguments);
        ASSERT_EQ(import.exitCode, 0) << import.err;

        arguments = {"alarms", "--limits", limitsFile};
        arguments.insert(arguments.end(), files.begin(), files.end());
        const ProcessResult fromFiles = quernavil(arguments);
        const ProcessResult fromArchive =
            quernavil({"alarms", "--limits", limitsFile, "--archive", archive});
        EXPECT_EQ(fromFiles.exitCode, 0) << fromFiles.err;
        EXPECT_EQ(fromArchive.exitCode, 0) << fromArchive.err;
        EXPECT_EQ(fromArchive.err, "");
        // Reading the archive must give output identical to decoding the files, byte for byte, for
        // both receive orders.
        EXPECT_EQ(fromArchive.out, fromFiles.out);
        outputs[order] = fromArchive.out;
    }
    // Order 0: the out-then-in pair at 80 s adds the yellow voltage alarm, which starts at
    // 12:27:50 and is numbered by its start.
    EXPECT_EQ(outputs[0],
              "alarm,field,caption,level,start_utc,end_utc,samples,worst,limit\n"
              "1,EM_MN.1,Main power management subsystem: Voltage,red,"
              "2020-09-13T12:27:00.000Z,2020-09-13T12:27:20.000Z,3,4.4,4.3\n"
              "2,EM_MN.2,Main power management subsystem: Solar Voltage,yellow,"
              "2020-09-13T12:27:00.000Z,2020-09-13T12:27:00.000Z,1,5.7,5.6\n"
              "3,EM_MN.6,Main power management subsystem: CPU Temp,yellow,"
              "2020-09-13T12:27:10.000Z,2020-09-13T12:27:10.000Z,1,50,45\n"
              "4,EM_MN.1,Main power management subsystem: Voltage,yellow,"
              "2020-09-13T12:27:50.000Z,2020-09-13T12:28:00.000Z,2,4.25,4.15\n"
              "5,EM_MN.6,Main power management subsystem: CPU Temp,red,"
              "2020-09-13T12:27:50.000Z,2020-09-13T12:27:50.000Z,1,61,60\n"
              "6,EM_MN.6,Main power management subsystem: CPU Temp,red,"
              "2020-09-13T12:28:10.000Z,2020-09-13T12:28:10.000Z,1,61,60\n");
    // Order 1: the same list without the voltage alarm, so the two temperature alarms move up to
    // numbers 4 and 5.
    EXPECT_EQ(outputs[1],
              "alarm,field,caption,level,start_utc,end_utc,samples,worst,limit\n"
              "1,EM_MN.1,Main power management subsystem: Voltage,red,"
              "2020-09-13T12:27:00.000Z,2020-09-13T12:27:20.000Z,3,4.4,4.3\n"
              "2,EM_MN.2,Main power management subsystem: Solar Voltage,yellow,"
              "2020-09-13T12:27:00.000Z,2020-09-13T12:27:00.000Z,1,5.7,5.6\n"
              "3,EM_MN.6,Main power management subsystem: CPU Temp,yellow,"
              "2020-09-13T12:27:10.000Z,2020-09-13T12:27:10.000Z,1,50,45\n"
              "4,EM_MN.6,Main power management subsystem: CPU Temp,red,"
              "2020-09-13T12:27:50.000Z,2020-09-13T12:27:50.000Z,1,61,60\n"
              "5,EM_MN.6,Main power management subsystem: CPU Temp,red,"
              "2020-09-13T12:28:10.000Z,2020-09-13T12:28:10.000Z,1,61,60\n");
}

}  // namespace
}  // namespace quernavil
