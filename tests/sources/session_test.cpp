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
    void fieldSelected(int field) override { hooks.push_back("field " + std::to_string(field)); }
    void importStarted() override { hooks.push_back("started"); }
    void importFinished(const ImportOutcome& outcome) override {
        hooks.push_back(outcome.cancelled ? "finished cancelled" : "finished");
    }
    void liveStateChanged(int state) override { hooks.push_back("live " + std::to_string(state)); }
    std::vector<std::string> hooks;
};

struct SessionObserverTest : ::testing::Test {
    SessionObserverTest() { session.addObserver(&observer); }

    TempDir dir;
    RecordingView window;
    Session session{window, directoryOf(dir)};
    HookLog observer;
};

// Each decoded line: its rows first, then the field, so a chart redrawn on the
// field already sees them.
TEST_F(SessionObserverTest, ImportTellsStartRowsFieldAndEndInOrder) {
    const std::string file = dir.write("a.kss", liveFrame(1) + liveFrame(2));
    session.beginImport();
    const ImportOutcome outcome = session.importChosen(std::vector<std::string>{file}, ImportKind::Kiss);
    ASSERT_TRUE(outcome.completed());
    ASSERT_EQ(session.store().rowCount(RecordType::EM_MN), 2);
    const std::vector<std::string> expected = {"started", "rows",    "field 1",
                                               "rows",    "field 1", "finished"};
    EXPECT_EQ(observer.hooks, expected);
}

TEST_F(SessionObserverTest, CancelledImportStillEnds) {
    session.beginImport();
    session.importChosen(std::nullopt, ImportKind::Kiss);
    const std::vector<std::string> expected = {"started", "finished cancelled"};
    EXPECT_EQ(observer.hooks, expected);
}

TEST_F(SessionObserverTest, LiveStateAndFieldChoiceAreTold) {
    session.setLiveState(6);
    session.setLiveState(7);
    session.selectField(12);
    const std::vector<std::string> expected = {"live 6", "live 7", "field 12"};
    EXPECT_EQ(observer.hooks, expected);
}

TEST_F(SessionObserverTest, RemovedObserverHearsNothingMore) {
    session.removeObserver(&observer);
    session.setLiveState(7);
    session.selectField(3);
    session.beginImport();
    EXPECT_TRUE(observer.hooks.empty());
}

// An observer may make another leave while both are being told (a window
// closed from a hook); the one that left hears nothing more, not even the
// report under way, since it may be gone already.
TEST_F(SessionObserverTest, ObserverThatLeavesWhileOthersAreToldHearsNothingMore) {
    struct Closer : SessionObserver {
        void fieldSelected(int) override {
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

    session.selectField(4);
    session.selectField(5);
    EXPECT_EQ(closer.told, 1);
    EXPECT_TRUE(observer.hooks.empty());
    // Both left for good; joining again works as before.
    session.addObserver(&observer);
    session.selectField(6);
    EXPECT_EQ(observer.hooks, std::vector<std::string>{"field 6"});
}

}  // namespace
