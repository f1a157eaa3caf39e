#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "live_connection_state.h"
#include "live_fixtures.h"
#include "session.h"

namespace quernavil {
namespace {

using namespace std::chrono;
using test::dataFrame;
using test::fend;
using test::kissFrame;
using test::TempDir;

constexpr std::string_view emLine = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";
const auto sampleTime = test::liveTime;

std::string timestamp() {
    return test::textTimestampFrame("2020-09-12 14:03:27.123 UTC");
}

struct LiveFixture : testing::Test {
    explicit LiveFixture(LiveFileOperations* files = nullptr) { test::pinLiveLog(session, files); }

    std::string logContent() const { return TempDir::read(log.pathFor(sampleTime)); }
    std::int32_t rows() const { return state.store.rowCount(RecordType::EM_MN); }

    TempDir dir;
    test::RecordingView window;
    Session session{window, test::directoryOf(dir)};
    AppState& state = session.stateForTests();
    LiveLog& log = session.liveLogForTests();
};

using LiveFrameHandlerTest = LiveFixture;

TEST_F(LiveFrameHandlerTest, OneFrameIsDecodedShownAndLogged) {
    state.selectedField = 12;
    window.scroll = 5;  // the window's record view stands at 5 and says so
    session.recordViewMoved(5);
    const std::string frame = kissFrame(test::ax25Frame(emLine, "DK3WN", "QX7ZB"));
    session.receive(frame);

    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(window.addressLabel, "DK3WN  -> QX7ZB ");
    // The decoder selects field 1; the counter takes the scroll position before the
    // maximum moves it; then the newest record and the selected field (1 by now).
    EXPECT_EQ(window.steps(), (std::vector<std::string>{"select 1", "counter #5 / 1", "maximum 1",
                                                        "show 1", "show 1", "select 1"}));
    EXPECT_EQ(state.selectedField, 1);
    EXPECT_EQ(logContent(), timestamp() + frame);
    EXPECT_EQ(window.status,
              std::to_string(frame.size()) + " bytes has been added to " + log.pathFor(sampleTime));
    EXPECT_TRUE(window.boxes.empty());
}

TEST_F(LiveFrameHandlerTest, FramesAreFoundHoweverTheStreamIsCut) {
    const std::string a = dataFrame("EM,MN,1600000000,1,2,3,4,5,6,7");
    const std::string b = kissFrame(test::ax25Frame("EM,MN,1600000010,8,9,10,11,12,13,14"), 0x10);
    const std::string stream = "noise" + a + b + a.substr(0, 20);

    session.receive(stream.substr(0, 3));
    session.receive(stream.substr(3, a.size()));   // the first frame split over two arrivals
    session.receive(stream.substr(3 + a.size()));  // the second whole, a third begun
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(state.store.decodedCount(), 2);
    EXPECT_EQ(state.store.rowAt(RecordType::EM_MN, 2)->values[0], 1600000010);
    EXPECT_EQ(logContent(), timestamp() + a + timestamp() + b);

    // Byte by byte the same frames come out.
    test::RecordingView otherWindow;
    Session byteWise{otherWindow, test::directoryOf(dir) + "/missing"};
    test::pinLiveLog(byteWise);
    for (const char c : stream) byteWise.receive(std::string_view(&c, 1));
    EXPECT_EQ(byteWise.store().rowCount(RecordType::EM_MN), 2);
}

TEST_F(LiveFrameHandlerTest, PayloadLimitCountsDeEscapedBytesAndTheClosingFend) {
    // 31 header bytes with a FEND and a FESC among the uninterpreted ones, so the
    // frame on the wire is two bytes longer than it counts.
    auto ax25 = [](std::size_t size) {
        std::string f = test::ax25Frame(emLine);
        f[20] = fend;
        f[21] = test::fesc;
        f.resize(size, '0');
        return f;
    };
    const std::string accepted = kissFrame(ax25(89));  // payload 89 + FEND = 90
    const std::string tooLong = kissFrame(ax25(90));
    ASSERT_EQ(accepted.size(), 1 + 1 + 89 + 2 + 1);

    session.receive(tooLong);
    EXPECT_EQ(state.store.decodedCount(), 0);
    EXPECT_TRUE(window.steps().empty());
    EXPECT_EQ(window.status, "");
    EXPECT_FALSE(std::filesystem::exists(log.pathFor(sampleTime)));

    session.receive(accepted);
    EXPECT_EQ(state.store.decodedCount(), 1);
    EXPECT_EQ(logContent(), timestamp() + accepted);
    EXPECT_EQ(session.liveHandler().counts().tooLong, 1);
    EXPECT_EQ(session.liveHandler().counts().handled, 1);
}

TEST_F(LiveFrameHandlerTest, TimestampFramesArePassedOver) {
    const std::string data = dataFrame(emLine);
    session.receive(test::textTimestampFrame() + data);
    EXPECT_EQ(state.store.decodedCount(), 1);
    EXPECT_EQ(logContent(), timestamp() + data);  // our own timestamp, not the server's
    EXPECT_EQ(session.liveHandler().counts().timestamps, 1);
}

TEST_F(LiveFrameHandlerTest, ShortFrameIsCountedAndLoggedWithoutARow) {
    // Too short to carry a text: the decoder gets an empty one and rejects it; the
    // window and the log go on as after any other frame.
    const std::string frame = kissFrame("ab");
    session.receive(frame);
    EXPECT_EQ(state.store.decodedCount(), 1);
    EXPECT_EQ(window.logLines().size(), 0);
    EXPECT_EQ(window.counter, "#1 / 1");
    EXPECT_EQ(logContent(), timestamp() + frame);
}

TEST_F(LiveFrameHandlerTest, EndlessStreamWithoutFendStaysBounded) {
    const std::string junk(4096, 'j');
    session.receive(junk);  // before any FEND: thrown away
    EXPECT_EQ(session.liveHandler().bufferedBytes(), 0u);
    session.receive(std::string(1, fend));
    for (int i = 0; i < 100; ++i) {
        session.receive(junk);
        ASSERT_LE(session.liveHandler().bufferedBytes(), LiveFrameHandler::maxBufferedBytes);
    }
    // The over-long frame is dropped at its FEND; the next frame comes through.
    const std::string frame = dataFrame(emLine);
    session.receive(frame);
    EXPECT_EQ(state.store.decodedCount(), 1);
    EXPECT_EQ(logContent(), timestamp() + frame);
}

TEST_F(LiveFrameHandlerTest, EndOfStreamDropsAnOpenFrame) {
    const std::string frame = dataFrame(emLine);
    session.receive(frame.substr(0, 30));
    session.endOfStream();
    // The next connection's first frame is not glued to the old half.
    session.receive(frame);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(logContent(), timestamp() + frame);
}

// Two servers whose frames interleave: each has its own frame in the making and
// its own numbering, and the end of one connection leaves the other's alone.
TEST_F(LiveFrameHandlerTest, EachServerHasItsOwnHandler) {
    const FrameLedger& ledger = session.keepFrameLedger(Session::Merging::Off);
    const std::string a = test::liveFrame(1);
    const std::string b = test::liveFrame(2);
    session.receive("a.example:8001", a.substr(0, 20));
    session.receive("b.example:8001", b);
    session.endOfStream("b.example:8001");
    session.receive("a.example:8001", a.substr(20));
    EXPECT_EQ(rows(), 2);
    ASSERT_EQ(ledger.size(), 2u);
    EXPECT_EQ(ledger.frame(0).source, "b.example:8001");
    EXPECT_EQ(ledger.frame(1).source, "a.example:8001");
    EXPECT_EQ(ledger.frame(0).position, 1u);
    EXPECT_EQ(ledger.frame(1).position, 1u);
    EXPECT_EQ(logContent(), timestamp() + b + timestamp() + a);
    ASSERT_NE(session.liveHandler("a.example:8001"), nullptr);
    EXPECT_EQ(session.liveHandler("a.example:8001")->counts().handled, 1);
    EXPECT_EQ(session.liveHandler("b.example:8001")->counts().cut, 0);
    EXPECT_EQ(session.liveHandler("c.example:8001"), nullptr);
    // The window's record view and counters follow the server named last.
    EXPECT_EQ(session.liveHandler().source(), "a.example:8001");
}

TEST_F(LiveFrameHandlerTest, RecordNumbersStopAt32767) {
    for (int i = 0; i < 32768; ++i) state.store.incrementDecodedCount();
    window.scroll = 32767;
    session.recordViewMoved(32767);
    session.receive(dataFrame(emLine));
    EXPECT_EQ(window.counter, "#32767 / 32769");
    EXPECT_EQ(window.scrollMaximum, 32767);
    EXPECT_EQ(window.steps()[2], "maximum 32767");
    EXPECT_EQ(window.steps()[3], "show 32767");
}

// The log fails on every append.
class NoSpace : public LiveFileOperations {
    FileCall<int> openForAppend(const char*) override { return {-1, ENOSPC}; }
};

struct LiveFrameHandlerNoSpaceTest : LiveFixture {
    LiveFrameHandlerNoSpaceTest() : LiveFixture(&files) {}
    NoSpace files;
};

TEST_F(LiveFrameHandlerNoSpaceTest, FailedLogShowsOneBoxAndKeepsDecoding) {
    const std::string frame = dataFrame(emLine);
    session.receive(frame + frame);
    EXPECT_EQ(window.boxes, std::vector<std::string>{"Disk Not Ready"});
    EXPECT_EQ(rows(), 2);  // the open box does not keep the second frame from the window
    EXPECT_EQ(window.counter, "#1 / 2");
    EXPECT_EQ(window.status, "0 bytes has been added to " + log.pathFor(sampleTime));

    window.boxOpen = false;  // the user answered
    session.receive(frame);
    EXPECT_EQ(window.boxes.size(), 2u);
}

// A window whose refresh lets events run, so arrivals and the end of a
// connection come in while a frame is being handled.
class ReentrantWindow : public test::RecordingView {
  public:
    void showRecord(int record) override {
        RecordingView::showRecord(record);
        if (events) std::exchange(events, {})();
    }
    std::function<void()> events;
};

TEST(LiveFrameHandlerReentryTest, WhatComesInDuringAFrameWaitsForItInOrder) {
    TempDir dir;
    ReentrantWindow window;
    Session session{window, test::directoryOf(dir)};
    test::pinLiveLog(session);
    const AppState& state = session.stateForTests();
    const LiveLog& log = session.liveLogForTests();

    const std::string a = test::liveFrame(0);
    const std::string b = test::liveFrame(1);
    const std::string c = test::liveFrame(2);
    // The rest of the first connection, cut off by its end, then a new connection.
    window.events = [&] {
        session.receive(b + c.substr(0, 20));
        session.endOfStream();
        session.receive(c);
    };
    session.receive(a);
    EXPECT_EQ(state.store.rowCount(RecordType::EM_MN), 3);
    EXPECT_EQ(state.store.rowAt(RecordType::EM_MN, 3)->values[0], 1600000002);
    EXPECT_EQ(TempDir::read(log.pathFor(sampleTime)),
              timestamp() + a + timestamp() + b + timestamp() + c);
    EXPECT_EQ(session.liveHandler().bufferedBytes(), 0u);
}

TEST(LiveConnectionStateTest, TextsAndLampColours) {
    const Rgb grey{192, 192, 192}, yellow{255, 255, 0}, green{0, 255, 0}, red{255, 0, 0};
    const struct {
        int state;
        std::string_view text;
        Rgb lamp;
    } table[] = {
        {0, "Closed", grey},
        {1, "Open", yellow},
        {2, "Listening", yellow},
        {3, "Connection pending", yellow},
        {4, "Resolving host", yellow},
        {5, "Host resolved", yellow},
        {6, "Connecting", yellow},
        {7, "Connected", green},
        {8, "Peer is closing the connection", yellow},
        {9, "Error", red},
        {10, "Error", red},
        {-1, "Error", red},
    };
    for (const auto& row : table) {
        EXPECT_EQ(connectionStateLook(row.state).text, row.text) << row.state;
        EXPECT_EQ(connectionStateLook(row.state).lamp, row.lamp) << row.state;
    }
}

}  // namespace
}  // namespace quernavil
