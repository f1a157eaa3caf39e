// live --share: every frame the logger logs is queued for a SIDS server of the
// test's own on 127.0.0.1 and sent, in order.
#include <gtest/gtest.h>

#include <QProcess>
#include <QUrlQuery>

#include "command_process.h"
#include "import_fixtures.h"
#include "loopback_kiss_server.h"
#include "sids_test_server.h"

namespace quernavil {
namespace {

using test::LoopbackKissServer;
using test::runUntil;
using test::SidsTestServer;

TEST(LiveShare, EveryLoggedFrameIsSentInOrder) {
    SidsTestServer sids;
    ASSERT_TRUE(sids.listen());
    LoopbackKissServer kiss;
    test::TempDir dir;
    QProcess process;
    test::start(process, {"live", "127.0.0.1:" + std::to_string(kiss.port()), "--log-dir",
                          dir.path("logs"), "--share", sids.url(), "--norad", "47963", "--callsign",
                          "QX7ZB", "--latitude", "49.73145", "--longitude", "8.95564"});
    ASSERT_TRUE(kiss.waitForClient(30000));
    const std::vector<std::string> texts = {"EM_MN,1600000000,4.1", "XX,rejected", "EM_MN,2"};
    std::string stream;
    for (const std::string& text : texts) stream += test::dataFrame(text);
    stream += test::kissFrame("");  // empty: logged, not shared
    ASSERT_TRUE(kiss.send(stream));
    EXPECT_TRUE(runUntil([&] { return sids.requests.size() >= texts.size(); }, 30000));
    kiss.closeClient();
    const test::ProcessResult run = test::finish(process);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    ASSERT_EQ(sids.requests.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QUrlQuery form(QString::fromLatin1(sids.requests[i].body));
        EXPECT_EQ(form.queryItemValue("frame").toStdString(),
                  test::hexText(test::ax25Frame(texts[i])));
        EXPECT_EQ(form.queryItemValue("noradID"), "47963");
        EXPECT_EQ(form.queryItemValue("timestamp", QUrl::FullyDecoded).size(), 24);
    }
    // Logged first: the daily log holds every frame.
    bool logged = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("logs"))) {
        if (entry.path().string().ends_with("_brimsok.kss")) {
            logged = test::TempDir::read(entry.path().string()).find(stream.substr(0, 20)) !=
                     std::string::npos;
        }
    }
    EXPECT_TRUE(logged);
}

TEST(LiveShare, SettingsAreCheckedAsShareChecksThem) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--norad", "5"}, "--norad counts only with --share"},
        {{"--share", "http://127.0.0.1:9/", "--norad", "5", "--latitude", "1", "--longitude", "2"},
         "--callsign is required"},
        {{"--share", "http://127.0.0.1:9/", "--callsign", "X", "--latitude", "1", "--longitude",
          "2"},
         "--norad is required"},
    };
    for (const auto& [options, message] : cases) {
        std::vector<std::string> arguments = {"live", "127.0.0.1:9"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const test::ProcessResult run = test::quernavil(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("live: " + message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace quernavil
