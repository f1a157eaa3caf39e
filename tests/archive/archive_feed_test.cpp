// The live feed: commits without being asked, tells a failing archive once,
// keeps every frame until a commit has taken it, and tells the recovery once.
#include "archive_feed.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "archive_test_support.h"

namespace quernavil {
namespace {

struct Told {
    void operator()(const std::string& message) {
        const std::lock_guard lock(mutex);
        lines.push_back(message);
    }
    std::vector<std::string> copy() {
        const std::lock_guard lock(mutex);
        return lines;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

ArchiveReception liveReception(std::uint64_t position, std::string_view frame) {
    ArchiveReception reception;
    reception.source = "127.0.0.1:8001";
    reception.callSign = "QX7ZB";
    reception.position = position;
    reception.receivedMs = 1599919407123 + static_cast<std::int64_t>(position);
    reception.precision = 2;
    reception.result = "unknown-type";
    reception.frame = frame;
    reception.length = frame.size();
    return reception;
}

std::uint64_t framesIn(const std::string& path) {
    std::string error;
    const auto archive = Archive::open(path, Archive::Access::Read, error);
    if (!archive) return 0;
    const auto info = archive->info(error);
    return info ? info->frames : 0;
}

using ArchiveFeedTest = test::ArchiveTest;

TEST_F(ArchiveFeedTest, CommitsWithinASecondUnasked) {
    const std::string path = dir.path("live.sqlite");
    Told told;
    ArchiveFeed feed(path, std::ref(told));
    std::string frame = "a frame";
    feed.add(liveReception(1, frame));
    frame = "overwritten";  // the feed keeps its own copy
    std::this_thread::sleep_for(ArchiveFeed::commitInterval * 3);
    EXPECT_EQ(feed.committedFrames(), 1u);
    EXPECT_EQ(framesIn(path), 1u);
    feed.stop();
    EXPECT_TRUE(told.copy().empty());
}

TEST_F(ArchiveFeedTest, AFailingArchiveIsToldOnceAndNoFrameIsLost) {
    const std::string folder = dir.path("later");
    const std::string path = folder + "/live.sqlite";
    Told told;
    ArchiveFeed feed(path, std::ref(told));
    feed.add(liveReception(1, "one"));
    feed.add(liveReception(2, "two"));
    EXPECT_FALSE(feed.flush());
    feed.add(liveReception(3, "three"));
    EXPECT_FALSE(feed.flush());  // tried again, still failing, not told again
    ASSERT_EQ(told.copy().size(), 1u);
    EXPECT_EQ(told.copy()[0].rfind("cannot write archive " + path + ": ", 0), 0u) << told.copy()[0];

    std::filesystem::create_directory(folder);
    EXPECT_TRUE(feed.flush());
    const std::vector<std::string> lines = told.copy();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "archive " + path + " takes frames again; 3 waiting frames committed");
    feed.stop();
    EXPECT_EQ(feed.committedFrames(), 3u);
    EXPECT_EQ(feed.notStored(), 0u);
    EXPECT_EQ(framesIn(path), 3u);
}

// Stopped while the archive still fails, the feed says how many frames it could not store.
TEST_F(ArchiveFeedTest, StoppingWhileFailingCountsWhatWasNotStored) {
    Told told;
    ArchiveFeed feed(dir.path("missing/live.sqlite"), std::ref(told));
    feed.add(liveReception(1, "one"));
    feed.stop();
    feed.add(liveReception(2, "two"));
    EXPECT_EQ(feed.committedFrames(), 0u);
    EXPECT_EQ(feed.notStored(), 2u);
    EXPECT_FALSE(feed.flush());  // answers at once once the feed has stopped
}

}  // namespace
}  // namespace quernavil
