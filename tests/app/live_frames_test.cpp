// The live logger as a process against two loopback KISS servers: with
// merging, the record both servers hear is decoded once and still logged twice;
// each frame's ledger line is appended to the frames file as it is handled,
// under one header however many runs append to it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "command_process.h"
#include "import_fixtures.h"
#include "loopback_kiss_server.h"

namespace quernavil {
namespace {

using test::LoopbackKissServer;
using test::dataFrame;
using test::ProcessResult;
using test::TempDir;

constexpr std::string_view header = "n\tsource\tposition\treceived_utc\tbytes\tresult\tdetail\thex";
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
        "1\t" + a + "1\t\t73\tstored\tEM_MN 1\t" + emHex,
        "2\t" + a + "2\t\t73\tstored\tEM_MN 2\t" + test::hexText(test::ax25Frame(emMn2)),
        "3\t" + b + "1\t\t73\tduplicate\tof 1\t" + emHex,
        "4\t" + b + "2\t\t91\ttoo-long\t\t" + test::hexText(test::ax25Frame(std::string(60, '9'))),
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
    EXPECT_EQ(lines.back(), "1\t" + endpoint(again) + "\t1\t\t73\tstored\tEM_MN 1\t" + emHex);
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

}  // namespace
}  // namespace quernavil
