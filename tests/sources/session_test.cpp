// The session's observers: what they hear, in which order, and that one that
// left hears nothing more.
#include "session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_fixtures.h"
#include "live_fixtures.h"

using namespace quernavil;
using namespace quernavil::test;

namespace {

struct HookLog : SessionObserver {
    void rowsAppended() override { hooks.push_back("rows"); }
    void framesAdded() override { hooks.push_back("frames"); }
    void importFinished(const ImportOutcome& outcome) override {
        hooks.push_back(outcome.cancelled ? "finished cancelled" : "finished");
    }
    std::vector<std::string> hooks;
};

struct SessionObserverTest : ::testing::Test {
    SessionObserverTest() {
        pinLiveLog(session);
        session.addObserver(&observer);
    }

    TempDir dir;
    RecordingView window;
    Session session{window, directoryOf(dir)};
    HookLog observer;
};

// Each decoded line: its rows first, then its frame, so a chart redrawn on the
// rows already sees them; the end once the import is over.
TEST_F(SessionObserverTest, ImportTellsRowsFramesAndEndInOrder) {
    session.keepFrameLedger(Session::Merging::Off);
    const std::string file = dir.write("a.kss", liveFrame(1) + liveFrame(2));
    session.beginImport();
    const ImportOutcome outcome =
        session.importChosen(std::vector<std::string>{file}, ImportKind::Kiss);
    ASSERT_TRUE(outcome.completed());
    ASSERT_EQ(session.store().rowCount(RecordType::EM_MN), 2);
    const std::vector<std::string> expected = {"rows", "frames", "rows", "frames", "finished"};
    EXPECT_EQ(observer.hooks, expected);
}

TEST_F(SessionObserverTest, CancelledImportStillEnds) {
    session.beginImport();
    session.importChosen(std::nullopt, ImportKind::Kiss);
    const std::vector<std::string> expected = {"finished cancelled"};
    EXPECT_EQ(observer.hooks, expected);
}

// The window's connection and each server of the live logger go through the
// same call: every source's rows are told, a frame without a row only as a frame.
TEST_F(SessionObserverTest, LiveFramesOfEverySourceAreTold) {
    session.keepFrameLedger(Session::Merging::Off);
    session.receive("a.example:8001", liveFrame(1));
    session.receive("b.example:8001", liveFrame(2));
    session.receive("b.example:8001", kissFrame(std::string(10, 'x')));  // too short for telemetry
    const std::vector<std::string> expected = {"rows", "frames", "rows", "frames", "frames"};
    EXPECT_EQ(observer.hooks, expected);
}

TEST_F(SessionObserverTest, RemovedObserverHearsNothingMore) {
    session.removeObserver(&observer);
    session.receive(liveFrame(1));
    session.importFiles({dir.write("a.kss", liveFrame(2))});
    EXPECT_TRUE(observer.hooks.empty());
}

// An observer may make another leave while both are being told (a window
// closed from a hook); the one that left hears nothing more, not even the
// report under way, since it may be gone already.
TEST_F(SessionObserverTest, ObserverThatLeavesWhileOthersAreToldHearsNothingMore) {
    struct Closer : SessionObserver {
        void rowsAppended() override {
            session->removeObserver(other);
            session->removeObserver(this);
            ++told;
        }
        Session* session = nullptr;
        SessionObserver* other = nullptr;
        int told = 0;
    };
    Closer closer;
    closer.session = &session;
    closer.other = &observer;
    session.removeObserver(&observer);
    session.addObserver(&closer);
    session.addObserver(&observer);

    session.receive(liveFrame(1));
    session.receive(liveFrame(2));
    EXPECT_EQ(closer.told, 1);
    EXPECT_TRUE(observer.hooks.empty());
    // Both left for good; joining again works as before.
    session.addObserver(&observer);
    session.receive(liveFrame(3));
    EXPECT_EQ(observer.hooks, std::vector<std::string>{"rows"});
}

}  // namespace
