// The station logger's helper that cuts a half record off the end of a live
// log at start.
#include "live_log_repair.h"

#include <gtest/gtest.h>

#include <chrono>

#include "live_fixtures.h"
#include "live_log.h"

namespace quernavil {
namespace {

using test::liveFrame;
using test::TempDir;

std::string record(int i) {
    return test::textTimestampFrame() + liveFrame(i);
}

TEST(LiveLogRepairTest, HalfARecordIsCutBackToTheLastWholeOneWhereverItWasCut) {
    TempDir dir;
    const std::string whole = record(1) + record(2);
    // A frame with escaped bytes, so that FESC may end the cut too.
    const std::string last = test::textTimestampFrame() + test::dataFrame("\xC0\xDB");
    for (std::size_t cut = 1; cut < last.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string path = dir.write("log.kss", whole + last.substr(0, cut));
        const LiveLogRepair repair = repairLiveLogTail(path);
        EXPECT_FALSE(repair.error);
        EXPECT_EQ(repair.bytesCut, cut);
        EXPECT_EQ(TempDir::read(path), whole);
    }
}

TEST(LiveLogRepairTest, WholeLogsAndOtherFilesAreLeftAlone) {
    TempDir dir;
    const struct Case {
        const char* name;
        std::string content;
        std::string after;
    } cases[] = {
        {"whole records", record(1) + record(2), record(1) + record(2)},
        {"empty", "", ""},
        {"only half of the first record", record(1).substr(0, 40), ""},
        // More than one record's length after the last whole record is not a log's tail.
        {"a long tail", record(1) + std::string(300, 'x'), record(1) + std::string(300, 'x')},
        {"text", std::string(5000, 't'), std::string(5000, 't')},
        {"a frame without its timestamp", liveFrame(1), liveFrame(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write("log.kss", c.content);
        const LiveLogRepair repair = repairLiveLogTail(path);
        EXPECT_FALSE(repair.error);
        EXPECT_EQ(repair.bytesCut, c.content.size() - c.after.size());
        EXPECT_EQ(TempDir::read(path), c.after);
    }
    const LiveLogRepair none = repairLiveLogTail(dir.path("none.kss"));
    ASSERT_TRUE(none.error);
    EXPECT_EQ(none.error->error, ENOENT);
}

TEST(LiveLogRepairTest, ARepairedLogTakesTheNextRecordInStep) {
    TempDir dir;
    LiveLog log(test::directoryOf(dir), [] { return test::liveTime; });
    const std::string path = log.pathFor(test::liveTime);
    dir.write(path.substr(path.rfind('/') + 1), record(1) + record(2).substr(0, 50));
    EXPECT_EQ(repairLiveLogTail(path).bytesCut, 50u);
    log.append(liveFrame(3));
    EXPECT_EQ(TempDir::read(path), record(1) + record(3));
}

}  // namespace
}  // namespace quernavil
