// The share command as a station runs it, against a SIDS server of the test's
// own on 127.0.0.1 that records every request.
#include <gtest/gtest.h>

#include <QProcess>
#include <QUrlQuery>
#include <algorithm>
#include <map>

#include "command_process.h"
#include "import_fixtures.h"
#include "sids_test_server.h"

namespace quernavil {
namespace {

using test::runUntil;
using test::SidsTestServer;

// Waits up to ms for the process to end by itself, then gives finish one more second to collect
// the result.
test::ProcessResult runToEnd(QProcess& process, int ms = 120000) {
    runUntil([&] { return process.state() == QProcess::NotRunning; }, ms);
    return test::finish(process, 1000);
}

// A full set of share settings. The negative latitude and the eastern longitude exercise the
// hemisphere letters, and the queue directory stays the same across every run that uses the same
// dir.
std::vector<std::string> shareArguments(const SidsTestServer& server, const test::TempDir& dir) {
    return {"share",      "--share",     server.url(),     "--norad",  "47963",
            "--callsign", "QX7ZB-1",     "--latitude",     "-33.8688", "--longitude",
            "151.20930",  "--queue-dir", dir.path("queue")};
}

QUrlQuery formOf(const QByteArray& body) {
    // A '+' in the body is turned into a space before parsing, so a space encoded as '+' reads
    // back as a space.
    return QUrlQuery(QString::fromLatin1(body).replace('+', ' '));
}

// In a.kss the second frame has no timestamp frame of its own and is counted as without a
// reception time, even though one came before the first frame. The empty frame is counted as
// empty, and the two identical CSV lines count once as repeated. That leaves four frames queued:
// telemetry, unknown, tooShort and the CSV telemetry.
TEST(ShareCommand, SendsTheFramesWithAReceptionTimeAndCountsTheRest) {
    SidsTestServer server;
    ASSERT_TRUE(server.listen());
    test::TempDir dir;
    const std::string telemetry = test::ax25Frame("EM_MN,1600000000,4.1,0.2,25,1,2,3");
    const std::string unknown = test::ax25Frame("XX_YY,1,2");  // the decoder rejects it
    const std::string tooShort = test::ax25Frame("AB");        // under 51 bytes
    std::ofstream(dir.path("a.kss"), std::ios::binary)
        << test::textTimestampFrame("2020-09-12 14:03:27.123 UTC") << test::kissFrame(telemetry)
        << test::kissFrame(unknown)  // no timestamp frame before it
        << test::textTimestampFrame("2020-09-12 14:03:28.000 UTC") << test::kissFrame(unknown)
        << test::textTimestampFrame("2020-09-12 14:03:29.500 UTC") << test::kissFrame("")
        << test::textTimestampFrame("2020-09-12 14:03:30.250 UTC") << test::kissFrame(tooShort);
    std::ofstream(dir.path("b.csv"), std::ios::binary)
        << test::satnogsLine(telemetry, "2020-09-12 15:00:01") << "\r\n"
        << test::satnogsLine(telemetry, "2020-09-12 15:00:01") << "\r\n";

    QProcess process;
    std::vector<std::string> arguments = shareArguments(server, dir);
    arguments.push_back(dir.path("a.kss"));
    arguments.push_back(dir.path("b.csv"));
    test::start(process, arguments);
    const test::ProcessResult run = runToEnd(process);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "queued 4 frames; skipped 1 without a reception time, 1 repeated lines, 1 empty\n"
              "sent 4 frames, 0 rejected\n");

    // Text timestamps become ISO times with a 'Z'. The CSV time has no fraction, so it is sent as
    // ".000".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"2020-09-12T14:03:27.123Z", telemetry},
        {"2020-09-12T14:03:28.000Z", unknown},
        {"2020-09-12T14:03:30.250Z", tooShort},
        {"2020-09-12T15:00:01.000Z", telemetry},
    };
    ASSERT_EQ(server.requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const QUrlQuery form = formOf(server.requests[i].body);
        EXPECT_EQ(form.queryItemValue("timestamp", QUrl::FullyDecoded).toStdString(),
                  expected[i].first);
        EXPECT_EQ(form.queryItemValue("frame").toStdString(), test::hexText(expected[i].second));
        EXPECT_EQ(form.queryItemValue("source", QUrl::FullyDecoded), "QX7ZB-1");
        EXPECT_EQ(form.queryItemValue("noradID"), "47963");
        EXPECT_EQ(form.queryItemValue("locator"), "longLat");
        // -33.8688 is sent as "33.86880S": five decimals and a hemisphere letter in place of the
        // sign.
        EXPECT_EQ(form.queryItemValue("latitude"), "33.86880S");
        EXPECT_EQ(form.queryItemValue("longitude"), "151.20930E");
    }
}

TEST(ShareCommand, RejectedFrameIsToldAndTheStatusIsOne) {
    SidsTestServer server;
    ASSERT_TRUE(server.listen());
    // The first request gets 400 and the second 201. Only the answer's first line appears in the
    // error, the rejection does not stop the second frame, and a 201 counts as sent.
    server.answer = [](const SidsTestServer::Request&, std::size_t index) {
        return SidsTestServer::Answer{index == 0 ? 400 : 201, "unknown satellite\nmore"};
    };
    test::TempDir dir;
    std::ofstream(dir.path("a.kss"), std::ios::binary)
        << test::textTimestampFrame() << test::dataFrame("EM_MN,1") << test::textTimestampFrame()
        << test::dataFrame("EM_MN,2");
    QProcess process;
    std::vector<std::string> arguments = shareArguments(server, dir);
    arguments.push_back(dir.path("a.kss"));
    test::start(process, arguments);
    const test::ProcessResult run = runToEnd(process);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("frame 1 rejected: HTTP 400 unknown satellite\n"), std::string::npos)
        << run.err;
    // The singular "frame" is used for a count of one.
    EXPECT_NE(run.out.find("sent 1 frame, 1 rejected\n"), std::string::npos) << run.out;
    EXPECT_EQ(server.requests.size(), 2u);
}

// Each required option is removed together with its value, and the run must end with status 2 and
// an error naming that option after "share: ". The second loop instead replaces one option's value
// with an invalid one.
TEST(ShareCommand, EveryMissingSettingIsAUsageErrorNamingIt) {
    const std::vector<std::string> all = {
        "share",      "--share", "http://127.0.0.1:9/", "--norad", "47963", "--callsign", "QX7ZB",
        "--latitude", "49.7",    "--longitude",         "8.9"};
    for (const std::string option :
         {"--share", "--norad", "--callsign", "--latitude", "--longitude"}) {
        std::vector<std::string> arguments;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == option) {
                // Skips the option's value, which follows it.
                ++i;
                continue;
            }
            arguments.push_back(all[i]);
        }
        arguments.push_back("x.kss");
        const test::ProcessResult run = test::quernavil(arguments);
        EXPECT_EQ(run.exitCode, 2) << option;
        EXPECT_NE(run.err.find("share: " + option), std::string::npos) << run.err;
    }
    for (const auto& [option, value] :
         std::vector<std::pair<std::string, std::string>>{{"--share", "ftp://x/"},
                                                          {"--norad", "0"},
                                                          {"--norad", "abc"},
                                                          {"--latitude", "91"},
                                                          {"--longitude", "east"}}) {
        std::vector<std::string> arguments = all;
        const auto at = std::find(arguments.begin(), arguments.end(), option);
        *(at + 1) = value;
        arguments.push_back("x.kss");
        const test::ProcessResult run = test::quernavil(arguments);
        EXPECT_EQ(run.exitCode, 2) << option << " " << value;
        EXPECT_NE(run.err.find(option), std::string::npos) << run.err;
    }
}

// kill -9 twenty times while the queue drains: every frame arrives, in order,
// and at most one frame a kill arrives twice (the one whose answer was not yet
// journaled).
TEST(ShareCommand, KilledWhileDrainingLosesNothing) {
    constexpr int frames = 1500;
    constexpr int kills = 20;
    SidsTestServer server;
    ASSERT_TRUE(server.listen());
    test::TempDir dir;
    {
        std::ofstream file(dir.path("pass.kss"), std::ios::binary);
        for (int i = 0; i < frames; ++i) {
            // The timestamp encodes i as minutes i/60000%60, seconds i/1000%60 and milliseconds
            // i%1000. For example, 1234 becomes 14:00:01.234; with 1500 frames the minutes stay at
            // 00.
            char time[40];
            std::snprintf(time, sizeof time, "2020-09-12 14:%02d:%02d.%03d UTC", i / 60000 % 60,
                          i / 1000 % 60, i % 1000);
            file << test::textTimestampFrame(time) << test::dataFrame("EM_MN," + std::to_string(i));
        }
    }
    std::vector<std::string> arguments = shareArguments(server, dir);
    arguments.push_back(dir.path("pass.kss"));
    for (int kill = 0; kill < kills; ++kill) {
        const std::size_t before = server.requests.size();
        QProcess process;
        test::start(process, arguments);
        // Each run must bring at least 30 + kill new requests before it is killed. The thresholds
        // add up to 790, fewer than the 1500 frames, and the next assertion checks that the run
        // was still draining.
        ASSERT_TRUE(runUntil([&] { return server.requests.size() >= before + 30 + kill; }, 60000))
            << "kill " << kill;
        ASSERT_EQ(process.state(), QProcess::Running);
        process.kill();  // SIGKILL
        // Waiting for the killed process to finish keeps two runs from working on the same queue
        // at once.
        process.waitForFinished();
    }
    QProcess process;
    test::start(process, arguments);
    const test::ProcessResult run = runToEnd(process);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // Each frame's number from its timestamp's milliseconds since 14:00.
    std::vector<int> order;
    for (const auto& request : server.requests) {
        const std::string time =
            formOf(request.body).queryItemValue("timestamp", QUrl::FullyDecoded).toStdString();
        // This reverses the encoding from the characters at 14, 17 and 20 of the ISO time.
        // "2020-09-12T14:00:01.234Z" gives 0*60000 + 1*1000 + 234 = 1234.
        order.push_back(std::stoi(time.substr(14, 2)) * 60000 +
                        std::stoi(time.substr(17, 2)) * 1000 + std::stoi(time.substr(20, 3)));
    }
    std::map<int, int> times;
    for (const int n : order) ++times[n];
    // Since there are 1500 distinct numbers from 0 to 1499, each frame arrived at least once.
    EXPECT_EQ(times.size(), static_cast<std::size_t>(frames));
    EXPECT_EQ(times.begin()->first, 0);
    EXPECT_EQ(times.rbegin()->first, frames - 1);
    // At most one extra request is allowed per kill.
    EXPECT_LE(order.size(), static_cast<std::size_t>(frames + kills));
    // Sorted order means frames never go backwards; a repeat can only follow its own first
    // sending.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    for (const auto& [n, count] : times) EXPECT_LE(count, 2) << n;
}

}  // namespace
}  // namespace quernavil
