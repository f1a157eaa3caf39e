// The sender against a SIDS server of the tests' own on 127.0.0.1, with the
// waits between attempts simulated so that a long outage passes in a moment.
#include "share_sender.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "live_share.h"
#include "sids_request.h"
#include "sids_test_server.h"
#include "test_frames.h"
#include "untrusted_certificate.h"

namespace quernavil {
namespace {

using std::chrono::milliseconds;
using test::SidsTestServer;

// Waits that pass when the test says so; the time moves on by each wait.
class SimulatedClock : public ShareClock {
  public:
    std::chrono::system_clock::time_point now() const override { return now_; }
    void wait(milliseconds wait, QObject* context, std::function<void()> then) override {
        waits.push_back(wait);
        pending_.push_back({wait, QPointer<QObject>(context), std::move(then)});
        if (autoPass) {
            QTimer::singleShot(0, context, [this] { pass(); });
        } else if (onWait) {
            onWait();
        }
    }
    // Lets the oldest wait pass; false when none is pending.
    bool pass() {
        if (pending_.empty()) return false;
        Pending next = std::move(pending_.front());
        pending_.pop_front();
        now_ += next.wait;
        if (next.context) next.then();
        return true;
    }
    bool waiting() const { return !pending_.empty(); }
    std::chrono::system_clock::time_point start() const { return start_; }

    std::vector<milliseconds> waits;
    bool autoPass = false;         // every wait passes at once
    std::function<void()> onWait;  // told of each wait otherwise

  private:
    struct Pending {
        milliseconds wait;
        QPointer<QObject> context;
        std::function<void()> then;
    };
    std::chrono::system_clock::time_point start_ =
        std::chrono::system_clock::time_point(std::chrono::seconds(1765630000));
    std::chrono::system_clock::time_point now_ = start_;
    std::deque<Pending> pending_;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The file up to its last line end: while in use, a journal is followed by the
// zeros of the room made ahead for its next entries.
std::string entriesOf(const std::string& path) {
    std::string text = readAll(path);
    text.resize(text.rfind('\n') + 1);
    return text;
}

ino_t inodeOf(const std::string& path) {
    struct stat status {};
    ::stat(path.c_str(), &status);
    return status.st_ino;
}

class ShareSenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/quernavil-share-sender-XXXXXX";
        directory_ = ::mkdtemp(name);
        err_ = std::tmpfile();
    }
    void TearDown() override {
        sender_.reset();
        journal_.reset();
        std::fclose(err_);
        std::filesystem::remove_all(directory_);
    }

    void start(const std::string& url, bool simulated = true) {
        journalPath_ = directory_ + "/" + ShareJournal::fileName(url);
        ShareJournal::Opened opened = ShareJournal::open(journalPath_);
        ASSERT_EQ(opened.error, "");
        journal_ = std::move(opened.journal);
        sender_ = std::make_unique<ShareSender>(*journal_, QUrl(QString::fromStdString(url)), err_,
                                                simulated ? &clock_ : nullptr);
        sender_->setOnEvent([this](const ShareEvent& event) { events_.push_back(event); });
    }

    std::string body(int i) const {
        std::string out;
        builder_.appendBody(out, 1599920585123 + i, test::ax25Frame("EM_MN," + std::to_string(i)));
        return out;
    }

    void enqueue(int from, int to) {
        for (int i = from; i < to; ++i) ASSERT_FALSE(journal_->enqueue(body(i)));
        sender_->wake();
    }

    // Runs the event loop until the sender is idle (letting every simulated
    // wait pass at once), or only until it waits when `untilWaiting`; false
    // after `ms` milliseconds.
    bool runUntil(bool untilWaiting, int ms) {
        QEventLoop loop;
        clock_.autoPass = !untilWaiting;
        clock_.onWait = [&] { loop.quit(); };
        const auto done = [&] { return untilWaiting ? clock_.waiting() : sender_->idle(); };
        QObject::connect(sender_.get(), &ShareSender::drained, &loop, &QEventLoop::quit);
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        while (!done()) {
            QTimer::singleShot(0, &loop, [this] { sender_->wake(); });
            loop.exec();
            if (!done() && std::chrono::steady_clock::now() > deadline(ms)) break;
        }
        clock_.onWait = nullptr;
        clock_.autoPass = false;
        return done();
    }
    std::chrono::steady_clock::time_point deadline(int ms) {
        if (!deadline_) deadline_ = std::chrono::steady_clock::now() + milliseconds(ms);
        return *deadline_;
    }

    bool drain(int ms = 60000) {
        deadline_.reset();
        return runUntil(false, ms);
    }
    bool untilWaiting(int ms = 20000) {
        deadline_.reset();
        return runUntil(true, ms);
    }

    std::string errText() {
        std::fflush(err_);
        std::rewind(err_);
        std::string text;
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, err_))
            text.append(buffer, n);
        return text;
    }

    std::string directory_;
    std::string journalPath_;
    std::FILE* err_ = nullptr;
    SimulatedClock clock_;
    SidsRequestBuilder builder_{SidsStation{47963, "QX7ZB", 49.73145, 8.95564}};
    std::unique_ptr<ShareJournal> journal_;
    std::unique_ptr<ShareSender> sender_;
    std::vector<ShareEvent> events_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
};

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(ShareSenderTest, PostsTheFormInOrderOneAtATime) {
    SidsTestServer server;
    ASSERT_TRUE(server.listen());
    start(server.url());
    enqueue(0, 20);
    ASSERT_TRUE(drain());
    ASSERT_EQ(server.requests.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        const auto& request = server.requests[static_cast<std::size_t>(i)];
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/telemetry/");
        EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
        EXPECT_EQ(request.body.toStdString(), body(i));
    }
    const QUrlQuery form(QString::fromLatin1(server.requests[0].body).replace('+', ' '));
    EXPECT_EQ(form.queryItemValue("noradID"), "47963");
    EXPECT_EQ(form.queryItemValue("source"), "QX7ZB");
    EXPECT_EQ(form.queryItemValue("timestamp", QUrl::FullyDecoded), "2020-09-12T14:23:05.123Z");
    EXPECT_EQ(form.queryItemValue("locator"), "longLat");
    EXPECT_EQ(form.queryItemValue("longitude"), "8.95564E");
    EXPECT_EQ(form.queryItemValue("latitude"), "49.73145N");
    EXPECT_EQ(form.queryItemValue("frame"),
              QString::fromLatin1(
                  QByteArray::fromStdString(test::ax25Frame("EM_MN,0")).toHex().toUpper()));
    EXPECT_EQ(sender_->sent(), 20u);
    EXPECT_TRUE(clock_.waits.empty());
    // The answers are on stable storage within a second, with nothing appended after them.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !journal_->syncPending(); }, 1000));
    EXPECT_EQ(errText(), "");
}

TEST_F(ShareSenderTest, RejectionIsJournaledAndNotSentAgainWhileFailuresAreRetried) {
    SidsTestServer server;
    ASSERT_TRUE(server.listen());
    // Frame 0 refused, frame 1 answered 503, 503, 408, then taken, frame 2 429 then taken.
    const std::vector<int> statuses = {400, 503, 503, 408, 201, 429, 200};
    server.answer = [&](const SidsTestServer::Request&, std::size_t index) {
        return SidsTestServer::Answer{statuses.at(index),
                                      index == 0 ? "frame is not\r\nvalid" : ""};
    };
    start(server.url());
    enqueue(0, 3);
    ASSERT_TRUE(drain());
    ASSERT_EQ(server.requests.size(), statuses.size());
    const std::vector<int> sentFrames = {0, 1, 1, 1, 1, 2, 2};
    for (std::size_t i = 0; i < sentFrames.size(); ++i) {
        EXPECT_EQ(server.requests[i].body.toStdString(), body(sentFrames[i])) << i;
    }
    // 1 s, doubling, and back to 1 s once the server took a frame.
    EXPECT_EQ(clock_.waits, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000),
                                                       milliseconds(4000), milliseconds(1000)}));
    EXPECT_EQ(sender_->sent(), 2u);
    EXPECT_EQ(sender_->rejected(), 1u);
    ASSERT_FALSE(events_.empty());
    EXPECT_EQ(events_[0].kind, ShareEvent::Kind::Rejected);
    EXPECT_EQ(events_[0].status, 400);
    EXPECT_EQ(events_[0].firstLine, "frame is not");
    EXPECT_EQ(events_[3].kind, ShareEvent::Kind::Retrying);
    EXPECT_EQ(events_[3].attempts, 3);

    const std::string journal = readAll(journalPath_);
    EXPECT_NE(journal.find("\nA 1 400 rejected frame%20is%20not "), std::string::npos) << journal;
    EXPECT_NE(journal.find("\nA 2 201 sent "), std::string::npos);
    EXPECT_NE(journal.find("\nA 3 200 sent "), std::string::npos);
    const std::string err = errText();
    EXPECT_EQ(count(err, "frame 1 rejected: HTTP 400 frame is not\n"), 1u) << err;
    EXPECT_EQ(count(err, "failed: HTTP 503 Service Unavailable; 2 frames queued"), 1u) << err;

    // A restart finds nothing to send: the rejected frame is never sent again.
    sender_.reset();
    journal_.reset();
    start(server.url());
    EXPECT_EQ(journal_->waiting(), 0u);
}

// 100,000 frames queued while the server is down for ten minutes all arrive
// once and in order when it is back; until then the journal only grew.
TEST_F(ShareSenderTest, LongOutageLosesNothingAndSendsNothingTwice) {
    constexpr int frames = 100000;
    SidsTestServer server;
    ASSERT_TRUE(server.listen());
    const quint16 port = server.port();
    server.goDown();
    start(server.url());

    enqueue(0, 1000);
    const ino_t inode = inodeOf(journalPath_);
    // Up to the last entry: the room made ahead for the next entries is zeros.
    std::string before = entriesOf(journalPath_);
    int queued = 1000;
    // Enqueued in bursts while the attempts fail and the waits pass.
    while (clock_.now() - clock_.start() < std::chrono::minutes(10)) {
        if (queued < frames) {
            enqueue(queued, queued + 9000);
            queued += 9000;
            const std::string now = entriesOf(journalPath_);
            ASSERT_TRUE(now.starts_with(before));
            ASSERT_EQ(inodeOf(journalPath_), inode);
            before = now;
        }
        ASSERT_TRUE(untilWaiting());
        clock_.pass();
    }
    ASSERT_EQ(queued, frames);
    EXPECT_TRUE(server.requests.empty());
    EXPECT_EQ(journal_->waiting(), static_cast<std::uint64_t>(frames));
    EXPECT_EQ(inodeOf(journalPath_), inode);
    ASSERT_TRUE(entriesOf(journalPath_).starts_with(before));

    ASSERT_TRUE(server.listen(port));
    ASSERT_TRUE(drain(600000));
    ASSERT_EQ(server.requests.size(), static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(server.requests[static_cast<std::size_t>(i)].body.toStdString(), body(i)) << i;
    }
    // The waits doubled from 1 s and stopped at 60 s.
    ASSERT_GE(clock_.waits.size(), 8u);
    const std::vector<milliseconds> first(clock_.waits.begin(), clock_.waits.begin() + 8);
    EXPECT_EQ(first, (std::vector<milliseconds>{milliseconds(1000), milliseconds(2000),
                                                milliseconds(4000), milliseconds(8000),
                                                milliseconds(16000), milliseconds(32000),
                                                milliseconds(60000), milliseconds(60000)}));
    // The journal, all answered, was replaced by a fresh one.
    EXPECT_NE(inodeOf(journalPath_), inode);
    EXPECT_EQ(readAll(journalPath_), "quernavil-share-journal 2 100001\n");

    const std::string err = errText();
    EXPECT_EQ(count(err, " failed: "), 1u) << err;
    EXPECT_EQ(count(err, " frames queued, trying again after 1 s and then at most every 60 s\n"),
              1u)
        << err;
    EXPECT_EQ(count(err, " answers again after 10 min"), 1u) << err;
    EXPECT_EQ(count(err, "100000 frames queued\n"), 1u) << err;
    EXPECT_EQ(count(err, "caught up: 100000 frames sent since the outage began\n"), 1u) << err;
    EXPECT_EQ(count(err, " UTC quernavil: sharing to http://127.0.0.1:"), 3u) << err;
}

TEST_F(ShareSenderTest, UntrustedCertificateIsToldAndTheFrameKept) {
    SidsTestServer server(test::untrustedCertificatePem, test::untrustedKeyPem);
    ASSERT_TRUE(server.listen());
    start(server.url());
    enqueue(0, 1);
    ASSERT_TRUE(untilWaiting());
    const std::string err = errText();
    EXPECT_NE(err.find("sharing to https://127.0.0.1:"), std::string::npos) << err;
    EXPECT_NE(err.find("the server's certificate is not trusted: "), std::string::npos) << err;
    EXPECT_NE(err.find("1 frame queued"), std::string::npos) << err;
    EXPECT_TRUE(server.requests.empty());
    EXPECT_EQ(journal_->waiting(), 1u);
}

TEST_F(ShareSenderTest, LiveShareSendsWhatWaitedFirstThenEachLoggedFrame) {
    SidsTestServer server;
    ASSERT_TRUE(server.listen());
    {
        auto journal = ShareJournal::open(directory_ + "/" + ShareJournal::fileName(server.url()));
        ASSERT_TRUE(journal.journal);
        ASSERT_FALSE(journal.journal->enqueue(body(99)));  // left by an earlier run
    }
    std::string error;
    const ShareSettings settings{server.url(), {47963, "QX7ZB", 49.73145, 8.95564}};
    auto live = LiveShare::open(settings, directory_, err_, error, &clock_);
    ASSERT_TRUE(live) << error;
    EXPECT_TRUE(live->frameLogged(1599920585123 + 1, test::ax25Frame("EM_MN,1")));
    EXPECT_TRUE(live->frameLogged(1599920585123 + 5, ""));  // empty: not shared
    EXPECT_TRUE(live->frameLogged(1599920585123 + 2, test::ax25Frame("EM_MN,2")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->sender().idle(); }, 20000));
    ASSERT_EQ(server.requests.size(), 3u);
    EXPECT_EQ(server.requests[0].body.toStdString(), body(99));
    EXPECT_EQ(server.requests[1].body.toStdString(), body(1));
    EXPECT_EQ(server.requests[2].body.toStdString(), body(2));
    // A second program cannot share to the same server meanwhile.
    EXPECT_FALSE(LiveShare::open(settings, directory_, err_, error, &clock_));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST_F(ShareSenderTest, ShownUrlHidesUserPasswordAndQuery) {
    EXPECT_EQ(ShareSender::shownUrl(QUrl("https://me:secret@db.example/api/?token=abc#x")),
              "https://db.example/api/");
}

}  // namespace
}  // namespace quernavil
