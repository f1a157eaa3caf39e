#include "live_frame_handler.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "live_connection_state.h"
#include "live_fixtures.h"
#include "live_test_window.h"

namespace quernavil {
namespace {

using namespace std::chrono;
using test::fend;
using test::kissFrame;
using test::TempDir;

constexpr std::string_view emLine = "EM,MN,1600000000,4100,5200,120,3,4,25,3300";
const auto sampleTime = test::liveTime;

std::string timestamp() {
    return test::textTimestampFrame("2020-09-12 14:03:27.123 UTC");
}

struct LiveFixture : testing::Test {
    explicit LiveFixture(LiveFileOperations* files = nullptr)
        : log(
              test::directoryOf(dir), [] { return sampleTime; }, files) {}

    std::string logContent() const { return TempDir::read(log.pathFor(sampleTime)); }
    std::int32_t rows() const { return state.store.rowCount(RecordType::EM_MN); }

    TempDir dir;
    AppState state;
    test::LiveTestWindow window{state};
    TelemetryDecoder decoder{state.store, window};
    LiveLog log;
    LiveFrameHandler handler{state, decoder, window, log};
};

using LiveFrameHandlerTest = LiveFixture;

TEST_F(LiveFrameHandlerTest, OneFrameIsDecodedShownAndLogged) {
    state.selectedField = 12;
    window.scroll = 5;
    const std::string frame = kissFrame(test::ax25Frame(emLine, "DK3WN", "QX7ZB"));
    handler.receive(frame);

    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(window.addressLabel, "DK3WN  -> QX7ZB ");
    // The decoder selects field 1; the counter takes the scroll position before the
    // maximum moves it; then the newest record and the selected field (1 by now).
    EXPECT_EQ(window.calls, (std::vector<std::string>{"select 1", "counter #5 / 1", "maximum 1",
                                                      "show 1", "show 1", "select 1"}));
    EXPECT_EQ(state.selectedField, 1);
    EXPECT_EQ(logContent(), timestamp() + frame);
    EXPECT_EQ(window.status,
              std::to_string(frame.size()) + " bytes has been added to " + log.pathFor(sampleTime));
    EXPECT_TRUE(window.boxes.empty());
}

TEST_F(LiveFrameHandlerTest, FramesAreFoundHoweverTheStreamIsCut) {
    const std::string a = kissFrame(test::ax25Frame("EM,MN,1600000000,1,2,3,4,5,6,7"));
    const std::string b = kissFrame(test::ax25Frame("EM,MN,1600000010,8,9,10,11,12,13,14"), 0x10);
    const std::string stream = "noise" + a + b + a.substr(0, 20);

    handler.receive(stream.substr(0, 3));
    handler.receive(stream.substr(3, a.size()));   // the first frame split over two arrivals
    handler.receive(stream.substr(3 + a.size()));  // the second whole, a third begun
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(state.store.decodedCount(), 2);
    EXPECT_EQ(state.store.rowAt(RecordType::EM_MN, 2)->values[0], 1600000010);
    EXPECT_EQ(logContent(), timestamp() + a + timestamp() + b);

    // Byte by byte the same frames come out.
    AppState other;
    test::LiveTestWindow otherWindow{other};
    TelemetryDecoder otherDecoder{other.store, otherWindow};
    LiveLog otherLog(test::directoryOf(dir) + "/missing", [] { return sampleTime; });
    LiveFrameHandler byteWise{other, otherDecoder, otherWindow, otherLog};
    for (const char c : stream) byteWise.receive(std::string_view(&c, 1));
    EXPECT_EQ(other.store.rowCount(RecordType::EM_MN), 2);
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

    handler.receive(tooLong);
    EXPECT_EQ(state.store.decodedCount(), 0);
    EXPECT_TRUE(window.calls.empty());
    EXPECT_EQ(window.status, "");
    EXPECT_FALSE(std::filesystem::exists(log.pathFor(sampleTime)));

    handler.receive(accepted);
    EXPECT_EQ(state.store.decodedCount(), 1);
    EXPECT_EQ(logContent(), timestamp() + accepted);
    EXPECT_EQ(handler.counts().tooLong, 1);
    EXPECT_EQ(handler.counts().handled, 1);
}

TEST_F(LiveFrameHandlerTest, TimestampFramesArePassedOver) {
    const std::string data = kissFrame(test::ax25Frame(emLine));
    handler.receive(test::textTimestampFrame() + data);
    EXPECT_EQ(state.store.decodedCount(), 1);
    EXPECT_EQ(logContent(), timestamp() + data);  // our own timestamp, not the server's
    EXPECT_EQ(handler.counts().timestamps, 1);
}

TEST_F(LiveFrameHandlerTest, ShortFrameIsCountedAndLoggedWithoutARow) {
    // Too short to carry a text: the decoder gets an empty one and rejects it; the
    // window and the log go on as after any other frame.
    const std::string frame = kissFrame("ab");
    handler.receive(frame);
    EXPECT_EQ(state.store.decodedCount(), 1);
    EXPECT_EQ(window.logLines, 0);
    EXPECT_EQ(window.counter, "#1 / 1");
    EXPECT_EQ(logContent(), timestamp() + frame);
}

TEST_F(LiveFrameHandlerTest, EndlessStreamWithoutFendStaysBounded) {
    const std::string junk(4096, 'j');
    handler.receive(junk);  // before any FEND: thrown away
    EXPECT_EQ(handler.bufferedBytes(), 0u);
    handler.receive(std::string(1, fend));
    for (int i = 0; i < 100; ++i) {
        handler.receive(junk);
        ASSERT_LE(handler.bufferedBytes(), LiveFrameHandler::maxBufferedBytes);
    }
    // The over-long frame is dropped at its FEND; the next frame comes through.
    const std::string frame = kissFrame(test::ax25Frame(emLine));
    handler.receive(frame);
    EXPECT_EQ(state.store.decodedCount(), 1);
    EXPECT_EQ(logContent(), timestamp() + frame);
}

TEST_F(LiveFrameHandlerTest, EndOfStreamDropsAnOpenFrame) {
    const std::string frame = kissFrame(test::ax25Frame(emLine));
    handler.receive(frame.substr(0, 30));
    handler.endOfStream();
    // The next connection's first frame is not glued to the old half.
    handler.receive(frame);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(logContent(), timestamp() + frame);
}

TEST_F(LiveFrameHandlerTest, RecordNumbersStopAt32767) {
    for (int i = 0; i < 32768; ++i) state.store.incrementDecodedCount();
    window.scroll = 32767;
    handler.receive(kissFrame(test::ax25Frame(emLine)));
    EXPECT_EQ(window.counter, "#32767 / 32769");
    EXPECT_EQ(window.scrollMaximum, 32767);
    EXPECT_EQ(window.calls[2], "maximum 32767");
    EXPECT_EQ(window.calls[3], "show 32767");
}

// The log fails on every append.
class NoSpace : public LiveFileOperations {
    int openForAppend(const char*) override { return -ENOSPC; }
};

struct LiveFrameHandlerNoSpaceTest : LiveFixture {
    LiveFrameHandlerNoSpaceTest() : LiveFixture(&files) {}
    NoSpace files;
};

TEST_F(LiveFrameHandlerNoSpaceTest, FailedLogShowsOneBoxAndKeepsDecoding) {
    const std::string frame = kissFrame(test::ax25Frame(emLine));
    handler.receive(frame + frame);
    EXPECT_EQ(window.boxes, std::vector<std::string>{"Disk Not Ready"});
    EXPECT_EQ(rows(), 2);  // the open box does not keep the second frame from the window
    EXPECT_EQ(window.counter, "#1 / 2");
    EXPECT_EQ(window.status, "0 bytes has been added to " + log.pathFor(sampleTime));

    window.boxOpen = false;  // the user answered
    handler.receive(frame);
    EXPECT_EQ(window.boxes.size(), 2u);
}

// A window whose refresh lets events run, so arrivals and the end of a
// connection come in while a frame is being handled.
class ReentrantWindow : public test::LiveTestWindow {
  public:
    using LiveTestWindow::LiveTestWindow;
    void showRecord(int record) override {
        LiveTestWindow::showRecord(record);
        if (events) std::exchange(events, {})();
    }
    std::function<void()> events;
};

TEST(LiveFrameHandlerReentryTest, WhatComesInDuringAFrameWaitsForItInOrder) {
    TempDir dir;
    AppState state;
    ReentrantWindow window{state};
    TelemetryDecoder decoder{state.store, window};
    LiveLog log(test::directoryOf(dir), [] { return sampleTime; });
    LiveFrameHandler handler{state, decoder, window, log};

    const std::string a = test::liveFrame(0);
    const std::string b = test::liveFrame(1);
    const std::string c = test::liveFrame(2);
    // The rest of the first connection, cut off by its end, then a new connection.
    window.events = [&] {
        handler.receive(b + c.substr(0, 20));
        handler.endOfStream();
        handler.receive(c);
    };
    handler.receive(a);
    EXPECT_EQ(state.store.rowCount(RecordType::EM_MN), 3);
    EXPECT_EQ(state.store.rowAt(RecordType::EM_MN, 3)->values[0], 1600000002);
    EXPECT_EQ(TempDir::read(log.pathFor(sampleTime)),
              timestamp() + a + timestamp() + b + timestamp() + c);
    EXPECT_EQ(handler.bufferedBytes(), 0u);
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
