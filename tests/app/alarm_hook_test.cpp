// The live logger's alarms as a process against a loopback KISS server: the
// operator's program runs, without a shell, for each event, with the event in
// its environment, within a second of the frame; at most four run at a time;
// its failures and the events themselves are told on standard error.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "command_process.h"
#include "import_fixtures.h"
#include "loopback_kiss_server.h"

namespace quernavil {
namespace {

using test::LoopbackKissServer;
using test::ProcessResult;
using test::TempDir;

// An EM_MN record of time 1600000000 + `seconds` with the voltage in millivolts.
std::string frame(int seconds, int millivolts) {
    // Time 1600000000 is 2020-09-13T12:26:40Z, so second 2 gives the expected 12:26:42.000Z, and
    // 4200 mV shows as the value 4.2.
    return test::dataFrame("EM,MN," + std::to_string(1600000000 + seconds) + "," +
                           std::to_string(millivolts) + ",5200,120,3,4,25,3300");
}

// Writes, per run, a file named after the event and the field holding the time
// it started, its arguments and the alarm's environment; then sleeps $3 seconds
// and exits with status $4.
constexpr std::string_view recorder =
    "#!/bin/sh\n"
    "file=\"$1/$QUERNAVIL_ALARM_EVENT.$QUERNAVIL_ALARM_FIELD.$$\"\n"
    "{ date +%s.%N; echo \"arg:$2\"; env | grep '^QUERNAVIL_ALARM_' | sort; } > \"$file.tmp\"\n"
    "mv \"$file.tmp\" \"$file\"\n"
    "sleep \"$3\"\n"
    "exit \"$4\"\n";

// Each test gets its own temporary folder, runs folder and loopback KISS server.
struct AlarmHookTest : testing::Test {
    TempDir dir;
    std::string runs = dir.path("runs");
    LoopbackKissServer server;

    void SetUp() override {
        std::filesystem::create_directory(runs);
        const std::string script = dir.write("recorder.sh", recorder);
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // With "after 2" and this field's record times, 4.2 at second 1 raises nothing, and 4.2
        // again at second 2 raises yellow.
        dir.write("limits.txt", "EM_MN.1 = 3.6, 3.8, 4.15, 4.3 after 2\n");
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(runs)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Runs the logger for the frames, sent one at a time, each once the runs
    // before it have been recorded; the send times in Unix seconds.
    ProcessResult run(const std::vector<std::string>& frames, std::vector<std::string> onAlarm,
                      const std::vector<std::size_t>& runsAfter, std::vector<double>& sentAt) {
        std::vector<std::string> arguments = {
            "live",      "127.0.0.1:" + std::to_string(server.port()),
            "--log-dir", dir.path("logs"),
            "--frames",  std::to_string(frames.size()),
            "--limits",  dir.path("limits.txt"),
            "--on-alarm"};
        arguments.insert(arguments.end(), onAlarm.begin(), onAlarm.end());
        QProcess process;
        test::start(process, arguments);
        EXPECT_TRUE(server.waitForClient(30000));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Taken just before the frame is sent, so the one-second check covers the logger's
            // whole path from the socket to the program's start.
            sentAt.push_back(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000);
            EXPECT_TRUE(server.send(frames[i]));
            // The next frame waits until runsAfter[i] files exist, so events stay in order and
            // each start can be set against its own frame's send time.
            EXPECT_TRUE(QTest::qWaitFor([&] { return files().size() >= runsAfter[i]; }, 30000))
                << "frame " << i;
        }
        return test::finish(process);
    }
};

TEST_F(AlarmHookTest, RunsTheProgramForEachEventWithinASecond) {
    std::vector<double> sentAt;
    // The second frame is the first heard again (by another modem): not a second sample.
    const ProcessResult result = run(
        {frame(1, 4200), frame(1, 4200), frame(2, 4200), frame(3, 4400), frame(4, 4000)},
        {dir.path("recorder.sh"), runs, "two words; exit 9", "0", "0"}, {0, 0, 1, 2, 3}, sentAt);
    EXPECT_EQ(result.exitCode, 0) << result.err;

    // `environment` continues after QUERNAVIL_ALARM_LEVEL=: the level, then LIMIT, TIME_UTC and
    // VALUE in sorted order. `frame` indexes sentAt. A clearing keeps the red level it clears.
    const struct {
        std::string event;
        std::string environment;
        std::size_t frame;
    } expected[] = {
        {"raised",
         "yellow\nQUERNAVIL_ALARM_LIMIT=4.15\nQUERNAVIL_ALARM_TIME_UTC=2020-09-13T12:26:42."
         "000Z\nQUERNAVIL_ALARM_VALUE=4.2\n",
         2},
        {"red",
         "red\nQUERNAVIL_ALARM_LIMIT=4.3\nQUERNAVIL_ALARM_TIME_UTC=2020-09-13T12:26:43."
         "000Z\nQUERNAVIL_ALARM_VALUE=4.4\n",
         3},
        {"cleared",
         "red\nQUERNAVIL_ALARM_LIMIT=4.3\nQUERNAVIL_ALARM_TIME_UTC=2020-09-13T12:26:44."
         "000Z\nQUERNAVIL_ALARM_VALUE=4\n",
         4},
    };
    std::vector<std::string> names = files();
    ASSERT_EQ(names.size(), 3U);
    for (const auto& e : expected) {
        const auto name = std::find_if(names.begin(), names.end(), [&](const std::string& n) {
            return n.starts_with(e.event + ".EM_MN.1.");
        });
        ASSERT_NE(name, names.end()) << e.event;
        const std::string text = TempDir::read(runs + "/" + *name);
        const std::size_t lineEnd = text.find('\n');
        // The first line is the recorder's `date +%s.%N`, its start in Unix seconds with a
        // fraction.
        const double startedAt = std::stod(text.substr(0, lineEnd));
        EXPECT_LT(startedAt - sentAt[e.frame], 1.0) << e.event;
        EXPECT_EQ(text.substr(lineEnd + 1),
                  "arg:two words; exit 9\n"
                  "QUERNAVIL_ALARM_CAPTION=Main power management subsystem: Voltage\n"
                  "QUERNAVIL_ALARM_EVENT=" +
                      e.event +
                      "\n"
                      "QUERNAVIL_ALARM_FIELD=EM_MN.1\n"
                      "QUERNAVIL_ALARM_LEVEL=" +
                      e.environment);
    }
    // Each line is looked for without its leading timestamp, which changes from run to run.
    for (const char* line :
         {" UTC quernavil: alarm raised: EM_MN.1 (Main power management subsystem: Voltage) "
          "yellow, 4.2 above the limit 4.15 at 2020-09-13T12:26:42.000Z\n",
          " UTC quernavil: alarm red: EM_MN.1 (Main power management subsystem: Voltage) red, "
          "4.4 above the limit 4.3 at 2020-09-13T12:26:43.000Z\n",
          " UTC quernavil: alarm cleared: EM_MN.1 (Main power management subsystem: Voltage) "
          "red, 4 back within the limit 4.3 at 2020-09-13T12:26:44.000Z\n"}) {
        EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
    }
}

TEST_F(AlarmHookTest, AtMostFourRunAndFailuresAreTold) {
    dir.write("limits.txt", "EM_MN.1 = 3.6, 3.8, 4.15, 4.3\n");  // after 1
    std::vector<std::string> frames;
    std::vector<std::size_t> runsAfter;
    // Without "after", each sample counts at once, so alternating 4.2 and 4.0 gives six events:
    // raised, cleared, raised and so on.
    for (int i = 0; i < 6; ++i) {
        frames.push_back(frame(i, i % 2 == 0 ? 4200 : 4000));  // raised, cleared, raised...
        // Capped at 4, so the loop never waits for the two runs that cannot start.
        runsAfter.push_back(std::min<std::size_t>(i + 1, 4));
    }
    std::vector<double> sentAt;
    // Each run takes 3 s: the fifth and sixth events find four running.
    const ProcessResult slow =
        run(frames, {dir.path("recorder.sh"), runs, "", "3", "0"}, runsAfter, sentAt);
    EXPECT_EQ(slow.exitCode, 0) << slow.err;
    // Only the four runs that started left a file.
    EXPECT_EQ(files().size(), 4U);
    EXPECT_NE(slow.err.find("alarm program not run: 4 still running (2 not run so far)"),
              std::string::npos)
        << slow.err;
    // Its absence shows no run was left over when the logger ended, though each lasted 3 s.
    EXPECT_EQ(slow.err.find("still running at the end"), std::string::npos) << slow.err;
}

TEST_F(AlarmHookTest, AProgramThatFailsOrCannotStartIsTold) {
    std::vector<double> sentAt;
    // $4 is 3, so every run exits with status 3. Under "after 2" only the second 4.4 sample
    // raises, hence runsAfter 0 then 1.
    const ProcessResult failing =
        run({frame(1, 4400), frame(2, 4400)}, {dir.path("recorder.sh"), runs, "", "0", "3"}, {0, 1},
            sentAt);
    EXPECT_EQ(failing.exitCode, 0) << failing.err;
    EXPECT_NE(
        failing.err.find("alarm program " + dir.path("recorder.sh") + " failed with exit status 3"),
        std::string::npos)
        << failing.err;

    // A second server gives the second logger a port of its own.
    LoopbackKissServer another;
    server.closeClient();
    const ProcessResult missing = [&] {
        std::vector<std::string> arguments = {
            "live",       "127.0.0.1:" + std::to_string(another.port()),
            "--log-dir",  dir.path("logs"),
            "--frames",   "2",
            "--limits",   dir.path("limits.txt"),
            "--on-alarm", dir.path("no-such-program")};
        QProcess process;
        test::start(process, arguments);
        EXPECT_TRUE(another.waitForClient(30000));
        // Both frames go in one send, since no program run can be waited for.
        EXPECT_TRUE(another.send(frame(1, 4400) + frame(2, 4400)));
        return test::finish(process);
    }();
    EXPECT_EQ(missing.exitCode, 0) << missing.err;
    EXPECT_NE(missing.err.find("alarm program " + dir.path("no-such-program") + " could not start"),
              std::string::npos)
        << missing.err;
    // The event is still told on standard error though its program never started.
    EXPECT_NE(missing.err.find("alarm raised: EM_MN.1"), std::string::npos) << missing.err;
}

TEST(AlarmHookOptions, WrongUsage) {
    TempDir dir;
    // "after 0" is refused only when the limits file is read, so only the last case, whose options
    // are otherwise sound, reaches it and exits 1 rather than 2.
    const std::string limits = dir.write("limits.txt", "EM_MN.1 = 1, 2, 3, 4 after 0\n");
    const struct {
        std::vector<std::string> arguments;
        int status;
        std::string inError;
    } cases[] = {
        {{"live", "127.0.0.1:1", "--on-alarm", "/bin/true"}, 2, "--on-alarm needs --limits"},
        {{"live", "127.0.0.1:1", "--limits", limits, "--on-alarm"},
         2,
         "--on-alarm needs a PROGRAM"},
        {{"live", "127.0.0.1:1", "--on-alarm", "a", "--on-alarm", "b", "--limits", limits},
         2,
         "give --on-alarm once"},
        {{"live", "127.0.0.1:1", "--log-dir", dir.path("logs"), "--limits", limits, "--on-alarm",
          "/bin/true"},
         1,
         limits + ":1: \"after\" takes"},
    };
    // Each case runs a separate logger process and checks its exit status and one piece of its
    // error text.
    for (const auto& c : cases) {
        const ProcessResult run = test::quernavil(c.arguments);
        EXPECT_EQ(run.exitCode, c.status) << run.err;
        EXPECT_NE(run.err.find(c.inError), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace quernavil
