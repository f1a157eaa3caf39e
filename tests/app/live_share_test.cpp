// live --share: every frame the logger logs is queued for a SIDS server of the
// test's own on 127.0.0.1 and sent, in order.
#include <gtest/gtest.h>

#include <QProcess>
#include <QUrlQuery>
#include <map>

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
    // The middle text is still expected among the requests, in its place, so each logged frame is
    // shared whatever the text holds; the three frames must reach the server in the order they
    // were sent.
    const std::vector<std::string> texts = {"EM_MN,1600000000,4.1", "XX,rejected", "EM_MN,2"};
    std::string stream;
    for (const std::string& text : texts) stream += test::dataFrame(text);
    // The empty KISS frame goes last; it is written to the daily log but is not shared, so three
    // requests are expected for the four frames.
    stream += test::kissFrame("");  // empty: logged, not shared
    ASSERT_TRUE(kiss.send(stream));
    // Only after the three requests have arrived is the client closed, which ends the run; the
    // logger is then expected to exit with status 0.
    EXPECT_TRUE(runUntil([&] { return sids.requests.size() >= texts.size(); }, 30000));
    kiss.closeClient();
    const test::ProcessResult run = test::finish(process);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // An exact count: a request for the empty frame would make four and fail here.
    ASSERT_EQ(sids.requests.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const QUrlQuery form(QString::fromLatin1(sids.requests[i].body));
        EXPECT_EQ(form.queryItemValue("frame").toStdString(),
                  test::hexText(test::ax25Frame(texts[i])));
        EXPECT_EQ(form.queryItemValue("noradID"), "47963");
        // The decoded timestamp is an ISO time with milliseconds, such as
        // "2020-09-12T14:03:27.123Z", which is 24 characters.
        EXPECT_EQ(form.queryItemValue("timestamp", QUrl::FullyDecoded).size(), 24);
    }
    // Logged first: the daily log holds every frame.
    bool logged = false;
    // Directory order is unspecified, so if several files end in "_brimsok.kss" the last one
    // visited decides the result.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("logs"))) {
        if (entry.path().string().ends_with("_brimsok.kss")) {
            // The first 20 bytes of the stream begin the first data frame, so finding them shows
            // that frame was written to the daily log.
            logged = test::TempDir::read(entry.path().string()).find(stream.substr(0, 20)) !=
                     std::string::npos;
        }
    }
    EXPECT_TRUE(logged);
}

// The frames file's last column follows each frame: queued once logged, then
// each answer, the frame's line written again with it.
TEST(LiveShare, TheFramesFileFollowsEachFramesShareState) {
    // Each frame comes with the answers the server gives its requests, in order, and the share
    // states its ledger lines must show, one line per state.
    const struct {
        std::string text;
        std::vector<SidsTestServer::Answer> answers;
        std::vector<std::string> states;
    } frames[] = {
        {"EM_MN,1", {{200, "ok"}}, {"queued", "sent 200"}},
        // The answer's first line keeps its columns: its tab is escaped, what follows goes.
        {"EM_MN,2",
         {{400, "bad frame\tcolumn 3\nsecond line"}},
         {"queued", "rejected 400 bad frame\\tcolumn 3"}},
        {"EM_MN,3", {{503, ""}, {200, ""}}, {"queued", "retrying 1", "sent 200"}},
    };
    // The answers are flattened in request order, [200, 400, 503, 200], so request k gets
    // answers[k] and the 503 is followed by the retry's 200.
    std::vector<SidsTestServer::Answer> answers;
    std::string stream;
    for (const auto& frame : frames) {
        answers.insert(answers.end(), frame.answers.begin(), frame.answers.end());
        stream += test::dataFrame(frame.text);
    }
    SidsTestServer sids;
    sids.answer = [&](const SidsTestServer::Request&, std::size_t index) { return answers[index]; };
    ASSERT_TRUE(sids.listen());
    LoopbackKissServer kiss;
    test::TempDir dir;
    const std::string tsv = dir.path("frames.tsv");
    QProcess process;
    test::start(process,
                {"live", "127.0.0.1:" + std::to_string(kiss.port()), "--log-dir", dir.path("logs"),
                 "--frames-tsv", tsv, "--share", sids.url(), "--norad", "47963", "--callsign",
                 "QX7ZB", "--latitude", "49.73145", "--longitude", "8.95564"});
    ASSERT_TRUE(kiss.waitForClient(30000));
    ASSERT_TRUE(kiss.send(stream));
    // Four requests: one for each frame, plus the retry of the third.
    EXPECT_TRUE(runUntil([&] { return sids.requests.size() >= answers.size(); }, 30000));
    // The last answer reaches the file before the run ends.
    EXPECT_TRUE(runUntil(
        [&] {
            const std::string text = test::TempDir::read(tsv);
            std::size_t sent = 0;
            for (std::size_t at = 0; (at = text.find("\tsent 200\n", at)) != std::string::npos;
                 ++at) {
                ++sent;
            }
            // Frames 1 and 3 both end "sent 200", so two matches mean each frame's final line has
            // been written.
            return sent == 2;
        },
        30000));
    kiss.closeClient();
    const test::ProcessResult run = test::finish(process);
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // Each frame's lines in the order written: the same columns, the shared one changing.
    const std::string text = test::TempDir::read(tsv);
    ASSERT_TRUE(
        text.starts_with("n\tsource\tposition\treceived_utc\tbytes\tresult\tdetail\thex\tshared\n"))
        << text;
    std::map<std::string, std::vector<std::string>> states;
    std::map<std::string, std::string> columns;
    // Each line after the header ends in a newline; its first column is the frame number n and its
    // last column is the share state.
    for (std::size_t start = text.find('\n') + 1; start < text.size();) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::size_t last = line.rfind('\t');
        const std::string n = line.substr(0, line.find('\t'));
        states[n].push_back(line.substr(last + 1));
        if (columns.count(n) == 0) columns[n] = line.substr(0, last);
        // Every line for a frame must repeat the first line's columns, apart from the shared
        // column.
        EXPECT_EQ(line.substr(0, last), columns[n]) << line;
        // There must be eight tabs, or nine columns. The escaped "\\t" in the rejection detail is
        // a backslash and a 't', not a tab, so it adds no column.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8) << line;
    }
    ASSERT_EQ(states.size(), std::size(frames)) << text;
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        // The ledger numbers frames from 1, so frames[i] is line n = i + 1.
        EXPECT_EQ(states[std::to_string(i + 1)], frames[i].states) << frames[i].text;
        EXPECT_NE(
            columns[std::to_string(i + 1)].find(test::hexText(test::ax25Frame(frames[i].text))),
            std::string::npos);
    }
}

// Each case is refused with status 2 and a message prefixed "live: ", using an endpoint on port 9.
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
