// The alarms command as a process: its exact CSV for a small capture whose
// records come out of time order and once twice, and its errors.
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
    return dataFrame("EM,MN," + std::to_string(1600000000 + seconds) + "," +
                     std::to_string(voltage) + "," + std::to_string(solar) + ",120,3,4," +
                     std::to_string(temperature) + ",3300");
}

constexpr std::string_view limits =
    "EM_MN.1 = 3.6, 3.8, 4.15, 4.3 after 2   # Voltage\n"
    "EM_MN.2 = -, -, 5.6, 6.0                # Solar Voltage\n"
    "EM_MN.6 = -10, 0, 45, 60                # CPU Temp\n";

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

TEST(AlarmsCommand, RefusesWhatItCannotAnswerWhole) {
    TempDir dir;
    const std::string capture = dir.write("a.kss", emMn(10, 4200, 5200, 25));
    const std::string good = dir.write("good.txt", limits);
    const std::string faulty =
        dir.write("faulty.txt", "EM_MN.1 = 3.6, 3.8, 4.15, 4.3 after 0\nEM_MN.2 = 1, 2\n");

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
        {{"alarms", "--limits", good}, 2, "alarms: no FILE given"},
        {{"alarms", "--limits", good, "--archive", dir.path("x"), capture}, 2, "unknown option"},
    };
    for (const auto& c : cases) {
        const ProcessResult run = quernavil(c.arguments);
        EXPECT_EQ(run.exitCode, c.status) << c.inError << "\n" << run.err;
        EXPECT_NE(run.err.find(c.inError), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.inError;
    }
}

}  // namespace
}  // namespace quernavil
