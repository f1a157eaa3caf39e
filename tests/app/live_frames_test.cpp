// The live logger as a process against two loopback KISS servers: with
// merging, the record both servers hear is decoded once and still logged twice;
// each frame's ledger line is appended to the frames file as it is handled,
// under one header however many runs append to it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "command_process.h"
#include "conversions.h"
#include "import_fixtures.h"
#include "loopback_kiss_server.h"

namespace quernavil {
namespace {

using test::dataFrame;
using test::LoopbackKissServer;
using test::ProcessResult;
using test::TempDir;

constexpr std::string_view header =
    "n\tsource\tposition\treceived_utc\tbytes\tresult\tdetail\thex\tshared";
constexpr std::string_view emMn1 = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";
constexpr std::string_view emMn2 = "EM,MN,1600000100,4000,5100,110,3,4,25,3300";

std::string endpoint(const LoopbackKissServer& server) {
    return "127.0.0.1:" + std::to_string(server.port());
}

// Every line of the frames file with its reception time (column 4) left out.
std::vector<std::string> linesWithoutTime(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        std::size_t tab = 0;
        for (int i = 0; i < 3 && tab != std::string::npos; ++i) tab = line.find('\t', tab + 1);
        const std::size_t next = tab == std::string::npos ? tab : line.find('\t', tab + 1);
        if (next != std::string::npos && line.compare(0, 2, "n\t") != 0)
            line.erase(tab + 1, next - tab - 1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::size_t lineCount(const std::string& path) {
    const std::string text = std::filesystem::exists(path) ? TempDir::read(path) : "";
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct Sent {
    LoopbackKissServer* server;
    std::string bytes;
    std::size_t frames;
};

struct LiveFrames : testing::Test {
    ProcessResult run(const std::vector<Sent>& sent, std::vector<std::string> options) {
        std::vector<std::string> arguments = {"live"};
        for (const Sent& s : sent) arguments.push_back(endpoint(*s.server));
        arguments.insert(arguments.end(), {"--log-dir", logs, "--frames-tsv", tsv});
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::size_t lines = std::max<std::size_t>(lineCount(tsv), 1);  // with the header
        QProcess process;
        test::start(process, arguments);
        for (const Sent& s : sent) EXPECT_TRUE(s.server->waitForClient(30000));
        // One server after the other, each once the frames before are in the
        // file (written as they are handled), so that the order is known.
        for (const Sent& s : sent) {
            EXPECT_TRUE(s.server->send(s.bytes));
            lines += s.frames;
            EXPECT_TRUE(QTest::qWaitFor([&] { return lineCount(tsv) == lines; }, 30000));
        }
        for (const Sent& s : sent) s.server->closeClient();
        return test::finish(process);
    }

    TempDir dir;
    const std::string logs = dir.path("logs");
    const std::string tsv = dir.path("frames.tsv");
};

TEST_F(LiveFrames, MergesTheSameRecordFromTwoServersAndAppendsTheLedger) {
    LoopbackKissServer first;
    LoopbackKissServer second;
    const std::string tooLong = dataFrame(std::string(60, '9'));
    const ProcessResult merged = run({{&first, dataFrame(emMn1) + dataFrame(emMn2), 2},
                                      {&second, dataFrame(emMn1) + tooLong, 2}},
                                     {"--merge-duplicates"});

    EXPECT_EQ(merged.exitCode, 0) << merged.err;
    // Decoded once: two lines, not three.
    EXPECT_EQ(merged.out,
              "13.09.2020 12:26:40 | EM;MN;1600000000;4100;5200;120;3;4;25;3300\n"
              "13.09.2020 12:28:20 | EM;MN;1600000100;4000;5100;110;3;4;25;3300\n");
    const std::string a = endpoint(first) + "\t";
    const std::string b = endpoint(second) + "\t";
    const std::string emHex = test::hexText(test::ax25Frame(emMn1));
    const std::vector<std::string> expected = {
        std::string(header),
        "1\t" + a + "1\t\t73\tstored\tEM_MN 1\t" + emHex + "\t",
        "2\t" + a + "2\t\t73\tstored\tEM_MN 2\t" + test::hexText(test::ax25Frame(emMn2)) + "\t",
        "3\t" + b + "1\t\t73\tduplicate\tof 1\t" + emHex + "\t",
        "4\t" + b + "2\t\t91\ttoo-long\t\t" + test::hexText(test::ax25Frame(std::string(60, '9'))) +
            "\t",
    };
    EXPECT_EQ(linesWithoutTime(TempDir::read(tsv)), expected);
    // The station's log keeps every frame it heard: the duplicate too, the
    // frame too long for telemetry not, as without a ledger.
    ASSERT_TRUE(std::filesystem::is_directory(logs));
    const auto log = std::filesystem::directory_iterator(logs)->path().string();
    EXPECT_EQ(TempDir::read(log).size(), 3 * 30 + 3 * dataFrame(emMn1).size());

    // A second run appends under the same header, its frames numbered from 1 again.
    LoopbackKissServer again;
    const ProcessResult plain = run({{&again, dataFrame(emMn1), 1}}, {});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    const std::vector<std::string> lines = linesWithoutTime(TempDir::read(tsv));
    ASSERT_EQ(lines.size(), expected.size() + 1);
    EXPECT_EQ(lines.back(),
              "1\t" + endpoint(again) + "\t1\t\t73\tstored\tEM_MN 1\t" + emHex + "\t");
}

TEST_F(LiveFrames, AFramesFileThatCannotBeOpenedEndsTheRunAtOnce) {
    LoopbackKissServer server;
    std::filesystem::create_directory(tsv);
    QProcess process;
    test::start(process, {"live", endpoint(server), "--log-dir", logs, "--frames-tsv", tsv});
    const ProcessResult run = test::finish(process);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "quernavil: cannot open " + tsv + ": Is a directory\n");
    EXPECT_EQ(test::quernavil({"live", endpoint(server), "--frames-tsv", ""}).exitCode, 2);
}

// Today's live log in `directory`, as the logger names it.
std::string todayLog(const std::string& directory) {
    return directory + "/" + utcTimeText(std::chrono::system_clock::now()).substr(0, 10) +
           "_brimsok.kss";
}

// A FIFO that nothing reads would hold the logger in open() for good: it is
// refused at once.
TEST_F(LiveFrames, AFramesFifoThatNothingReadsIsRefusedAtOnce) {
    LoopbackKissServer server;
    ASSERT_EQ(mkfifo(tsv.c_str(), 0600), 0);
    QProcess process;
    test::start(process, {"live", endpoint(server), "--log-dir", logs, "--frames-tsv", tsv});
    const ProcessResult run = test::finish(process, 20000);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "quernavil: cannot open " + tsv + ": it is a FIFO that nothing reads\n");
}

// TSV lines in a KISS log would be read back as frames: a frames file that is
// a daily log, by its name or by a link, is refused before anything is written.
TEST_F(LiveFrames, AFramesFileThatIsADailyLogIsRefused) {
    LoopbackKissServer server;
    std::filesystem::create_directories(logs);
    const std::string today = todayLog(logs);
    const std::string record = test::textTimestampFrame() + dataFrame(emMn1);
    dir.write("logs/" + std::filesystem::path(today).filename().string(), record);
    std::filesystem::create_symlink(today, dir.path("link.tsv"));
    const struct {
        std::string path, why;
    } cases[] = {
        {today, "it is the daily live log"},
        {dir.path("link.tsv"), "it is the daily live log"},
        {logs + "/../logs/2031-01-02_brimsok.kss", "it is a daily live log"},
    };
    for (const auto& c : cases) {
        QProcess process;
        test::start(process, {"live", endpoint(server), "--log-dir", logs, "--frames-tsv", c.path});
        const ProcessResult run = test::finish(process, 20000);
        EXPECT_EQ(run.exitCode, 1) << c.path;
        EXPECT_EQ(run.err, "quernavil: cannot write " + c.path + ": " + c.why + "\n");
        EXPECT_EQ(TempDir::read(today), record);
        EXPECT_FALSE(std::filesystem::exists(logs + "/2031-01-02_brimsok.kss"));
    }
}

// SIGTERM, SIGINT and SIGHUP each end the run with its final sync and summary.
TEST_F(LiveFrames, EachStopSignalEndsTheRunWithItsSummary) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TempDir here;
        const std::string logDir = here.path("logs");
        // A directory where the day's log should be: the summary has a frame to tell.
        std::filesystem::create_directories(todayLog(logDir));
        LoopbackKissServer server;
        QProcess process;
        test::start(process, {"live", endpoint(server), "--log-dir", logDir});
        ASSERT_TRUE(server.waitForClient(30000));
        ASSERT_TRUE(server.send(dataFrame(emMn1)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return process.canReadLine(); }, 30000));
        ::kill(static_cast<pid_t>(process.processId()), signal);
        const ProcessResult run = test::finish(process, 20000);
        EXPECT_EQ(run.exitCode, 1) << signal;
        EXPECT_EQ(run.err,
                  "quernavil: live log: Is a directory\n"
                  "quernavil: 1 frames could not be logged\n")
            << signal;
    }
}

// A stop asked for while the logger is held in a system call (its output is a
// pipe that nobody reads) ends it all the same.
TEST_F(LiveFrames, SigtermEndsARunHeldInABlockingWrite) {
    LoopbackKissServer server;
    const std::string fifo = dir.path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // never read
    ASSERT_GE(reader, 0);
    QProcess process;
    process.setStandardOutputFile(QString::fromStdString(fifo));
    test::start(process, {"live", endpoint(server), "--log-dir", logs});
    ASSERT_TRUE(server.waitForClient(30000));
    // Far more output than a pipe holds.
    std::string burst;
    for (int i = 0; i < 3000; ++i) burst += dataFrame(emMn1);
    ASSERT_TRUE(server.send(burst));
    const std::string log = todayLog(logs);
    // Held once the log stops growing with frames still to come.
    std::uintmax_t size = 0;
    for (int wait = 0; wait < 100; ++wait) {
        QTest::qWait(300);
        const std::uintmax_t now =
            std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
        if (now == size && now > 0) break;
        size = now;
    }
    process.terminate();
    const ProcessResult run = test::finish(process, 20000);
    ::close(reader);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.err, "quernavil: cannot write standard output: Interrupted system call\n");
    // Every record whole.
    EXPECT_EQ(std::filesystem::file_size(log) % (30 + dataFrame(emMn1).size()), 0u);
}

}  // namespace
}  // namespace quernavil
