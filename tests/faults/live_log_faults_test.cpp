// The live log under failing disks and competing writers. Whatever fails, the log
// holds whole records only (a timestamp frame and the frame it belongs to), every
// frame that could be written is in the file when its handler returns, and the
// window goes on showing every frame.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "fault_support.h"
#include "kiss_deframer.h"
#include "live_fixtures.h"
#include "live_log.h"
#include "session.h"

namespace quernavil {
namespace {

using test::directoryOf;
using test::liveFrame;
using test::TempDir;

// The data frames of a live log, raw with their FENDs; fails the test when the
// file is anything but whole records.
std::vector<std::string> loggedFrames(const std::string& content) {
    std::vector<std::string> frames;
    bool timestampNext = true;
    KissDeframer deframer(1 << 20);
    deframer.feed(content, [&](std::string_view raw) {
        if (timestampNext) {
            EXPECT_EQ(raw.front(), '\x09');
            EXPECT_EQ(raw.size(), 28u) << "a timestamp frame cut short";
        } else {
            EXPECT_NE(raw.front(), '\x09') << "a timestamp frame without its frame";
            frames.push_back('\xC0' + std::string(raw) + '\xC0');
        }
        timestampNext = !timestampNext;
    });
    EXPECT_FALSE(deframer.finish().has_value()) << "the log ends inside a frame";
    EXPECT_TRUE(timestampNext) << "the log ends with a timestamp frame alone";
    EXPECT_TRUE(content.empty() || content.back() == '\xC0');
    return frames;
}

// Real file calls; while `failAfter` is set, writes take that many bytes in all and
// then fail with ENOSPC, and opens fail with `openError` when that is set.
class FaultyDisk : public LiveFileOperations {
  public:
    FileCall<int> openForAppend(const char* path) override {
        return openError != 0 ? FileCall<int>{-1, openError}
                              : LiveFileOperations::openForAppend(path);
    }
    FileCall<std::size_t> write(int fd, const char* data, std::size_t size) override {
        if (!failAfter) return LiveFileOperations::write(fd, data, size);
        if (*failAfter == 0) return {0, ENOSPC};
        const std::size_t n = std::min(size, *failAfter);
        *failAfter -= n;
        return LiveFileOperations::write(fd, data, n);
    }

    std::optional<std::size_t> failAfter;
    int openError = 0;
};

struct LiveLogFaults : testing::Test {
    std::string logPath() const { return log.pathFor(test::liveTime); }

    TempDir dir;
    FaultyDisk disk;
    test::RecordingView window;
    Session session{window, directoryOf(dir)};
    AppState& state = session.stateForTests();
    LiveLog& log = test::pinLiveLog(session, &disk);
};

TEST_F(LiveLogFaults, DiskFullAtAnyByteOfARecordLeavesOnlyWholeRecords) {
    const std::size_t recordSize = 30 + liveFrame(0).size();
    std::vector<std::string> expected;
    int frame = 0;
    for (std::size_t cut = 0; cut <= recordSize; ++cut, ++frame) {
        // Every frame is tried with the disk filling up after `cut` bytes of its record,
        // then the next with room again.
        disk.failAfter = cut;
        session.receive(liveFrame(frame));
        if (cut == recordSize) expected.push_back(liveFrame(frame));  // it just fitted
        disk.failAfter.reset();
        session.receive(liveFrame(++frame));
        expected.push_back(liveFrame(frame));
        // Read back right after the handler returned: nothing waits in a buffer.
        ASSERT_EQ(loggedFrames(TempDir::read(logPath())), expected) << "cut after " << cut;
        window.boxOpen = false;
    }
    EXPECT_EQ(state.store.rowCount(RecordType::EM_MN), frame);  // all shown, logged or not
}

TEST_F(LiveLogFaults, MissingOrReadOnlyDirectoryLosesNoFrameFromTheWindowAndRecovers) {
    session.receive(liveFrame(1));

    struct Case {
        const char* name;
        std::function<void(bool)> setBroken;
        const char* message;
    };
    const std::string logDir = directoryOf(dir);
    const std::string moved = logDir + "-moved";
    const bool root = ::geteuid() == 0;
    const std::vector<Case> cases = {
        // Gone, and a file in its place: it cannot be made again.
        {"missing",
         [&](bool broken) {
             if (broken) {
                 std::filesystem::rename(logDir, moved);
                 std::ofstream(logDir) << "in the way";
             } else {
                 std::filesystem::remove(logDir);
                 std::filesystem::rename(moved, logDir);
             }
         },
         "File Not Found"},
        // Permissions do not bind root, so there the refusal is injected.
        {"read-only",
         [&](bool broken) {
             if (root) {
                 disk.openError = broken ? EACCES : 0;
             } else {
                 ::chmod(logPath().c_str(), broken ? 0400 : 0600);
                 ::chmod(logDir.c_str(), broken ? 0500 : 0700);
             }
         },
         "Disk Not Ready"},
    };
    int next = 2;
    std::vector<std::string> logged = {liveFrame(1)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = TempDir::read(logPath());
        window.boxes.clear();
        window.boxOpen = false;
        c.setBroken(true);
        session.receive(liveFrame(next) + liveFrame(next + 1));
        next += 2;
        EXPECT_EQ(window.boxes, std::vector<std::string>{c.message});  // one box, not two
        EXPECT_EQ(window.status, "0 bytes has been added to " + logPath());
        c.setBroken(false);
        EXPECT_EQ(TempDir::read(logPath()), before);

        session.receive(liveFrame(next));
        logged.push_back(liveFrame(next++));
        EXPECT_EQ(window.status,
                  std::to_string(liveFrame(0).size()) + " bytes has been added to " + logPath());
    }
    EXPECT_EQ(state.store.rowCount(RecordType::EM_MN), next - 1);  // every frame shown
    EXPECT_EQ(loggedFrames(TempDir::read(logPath())), logged);
}

TEST_F(LiveLogFaults, EachOutageIsToldWhenItStartsAndWhenItEnds) {
    const std::string moved = logPath() + "-moved";
    session.receive(liveFrame(0));
    // Two outages, a directory in the log's place: two frames lost in the
    // first, one in the second.
    int next = 1;
    for (const int lost : {2, 1}) {
        window.boxOpen = false;  // the user answered the last box
        std::filesystem::rename(logPath(), moved);
        std::filesystem::create_directory(logPath());
        for (int i = 0; i < lost; ++i) session.receive(liveFrame(next++));
        std::filesystem::remove(logPath());
        std::filesystem::rename(moved, logPath());
        session.receive(liveFrame(next++));
    }
    EXPECT_EQ(window.boxes, (std::vector<std::string>{"Is a directory", "Is a directory"}));
    EXPECT_EQ(window.recovered, (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(log.unlogged(), 3);
    EXPECT_EQ(session.liveHandler().counts().logged, 3);
    EXPECT_EQ(session.liveHandler().counts().handled, 6);
}

TEST_F(LiveLogFaults, SpecialFilesAtTheLogPathAreRefusedWithoutWaiting) {
    test::Watchdog watchdog("a special file at the live log path", std::chrono::seconds(20));
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* message;
    };
    int reader = -1;
    const std::vector<Case> cases = {
        {"pipe without a reader", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); },
         "Not a regular file"},
        {"pipe with a reader",
         [&](const std::string& p) {
             ::mkfifo(p.c_str(), 0600);
             reader = ::open(p.c_str(), O_RDONLY | O_NONBLOCK);
         },
         "Not a regular file"},
        {"link to a device",
         [](const std::string& p) { std::filesystem::create_symlink("/dev/null", p); },
         "Not a regular file"},
        {"directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         "Is a directory"},
    };
    int next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(logPath());
        c.make(logPath());
        window.boxes.clear();
        window.boxOpen = false;
        session.receive(liveFrame(next++));
        EXPECT_EQ(window.boxes, std::vector<std::string>{c.message});
        EXPECT_EQ(window.status, "0 bytes has been added to " + logPath());
        EXPECT_EQ(state.store.decodedCount(), next);  // shown all the same
    }
    if (reader >= 0) ::close(reader);
    EXPECT_EQ(log.unlogged(), next);
}

TEST_F(LiveLogFaults, ALockHeldByAnotherLoggerIsWaitedFor) {
    session.receive(liveFrame(0));
    // Another logger holds the day's file for longer than a few quick tries take.
    const int other = ::open(logPath().c_str(), O_WRONLY);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::thread release([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ::flock(other, LOCK_UN);
    });
    session.receive(liveFrame(1));
    release.join();
    ::close(other);
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(loggedFrames(TempDir::read(logPath())),
              (std::vector<std::string>{liveFrame(0), liveFrame(1)}));
}

TEST(LiveLogWriters, TwoProgramsAppendingToOneDayFileNeverMixTheirRecords) {
    TempDir dir;
    constexpr int perWriter = 2000;
    auto writer = [&](int first) {
        LiveLog log(directoryOf(dir), [] { return test::liveTime; });
        for (int i = first; i < first + perWriter; ++i) {
            ASSERT_EQ(log.append(liveFrame(i)).problem(), LiveLogProblem::None);
        }
    };
    std::thread a(writer, 0);
    std::thread b(writer, perWriter);
    a.join();
    b.join();

    const LiveLog log(directoryOf(dir), [] { return test::liveTime; });
    std::vector<std::string> frames = loggedFrames(TempDir::read(log.pathFor(test::liveTime)));
    ASSERT_EQ(frames.size(), 2u * perWriter);
    std::sort(frames.begin(), frames.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 2 * perWriter; ++i) expected.push_back(liveFrame(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(frames, expected);
}

}  // namespace
}  // namespace quernavil
