// The frames window's Shared column over live frames sent to a SIDS server of
// the test's own: each cell follows its frame's answers, one cell at a time.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <cstdio>
#include <filesystem>

#include "frames_window.h"
#include "import_fixtures.h"
#include "live_share.h"
#include "session.h"
#include "sids_test_server.h"
#include "window_fixture.h"

namespace quernavil {
namespace {

using test::SidsTestServer;

// Each answer is given by request index from one flat list, so the requests are expected in the
// frames' order.
TEST(FramesShare, TheSharedColumnFollowsEachAnswer) {
    QStandardPaths::setTestModeEnabled(true);
    const struct {
        std::string text;
        std::vector<SidsTestServer::Answer> answers;
        // Frame 2's body expects the tab shown as a space and everything after the newline
        // dropped; frame 3 expects the 503 to be retried and then end on the 200.
        std::string shown;  // once every answer is in
    } frames[] = {
        {"EM_MN,1", {{200, "ok"}}, "sent 200"},
        {"EM_MN,2", {{400, "bad frame\tcolumn 3\nsecond line"}}, "rejected 400 bad frame column 3"},
        {"EM_MN,3", {{503, ""}, {200, ""}}, "sent 200"},
    };
    // Flattened to 200, 400, 503, 200: four answers for three frames.
    std::vector<SidsTestServer::Answer> answers;
    for (const auto& frame : frames) {
        answers.insert(answers.end(), frame.answers.begin(), frame.answers.end());
    }
    SidsTestServer sids;
    // `answers` is declared before `sids` and so outlives it.
    sids.answer = [&](const SidsTestServer::Request&, std::size_t index) { return answers[index]; };
    ASSERT_TRUE(sids.listen());

    test::TempDir dir;
    std::filesystem::create_directories(dir.path("logs"));
    test::RecordingView view;
    Session session(view, dir.path("logs"));
    session.keepFrameLedger(Session::Merging::Off);
    std::string error;
    const auto share = LiveShare::open({sids.url(), {47963, "QX7ZB", 49.73145, 8.95564}},
                                       dir.path("logs"), stderr, error);
    // On failure the handle is empty and `error` holds the reason printed here.
    ASSERT_TRUE(share) << error;
    shareLiveFrames(session, *share);
    FramesWindow window(session, QString::fromStdString(dir.path("quernavil.ini")));
    auto* model = window.findChild<QTableView*>("FrameTable")->model();
    const auto shown = [&](int row) {
        return model->index(row, FrameLedgerModel::Shared).data().toString().toStdString();
    };

    // A frame read from a file is not shared.
    const std::string file = dir.write("a.kss", test::dataFrame("EM_MN,0"));
    // Imported first, so row 0 is the file's frame and row i+1 is frames[i].
    session.importFiles({file}, LineEnds::AsTheyAre);
    for (const auto& frame : frames) session.receive("kiss:1", test::dataFrame(frame.text));
    window.refresh();
    // One imported frame plus three received ones.
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(shown(0), "");
    for (int row = 1; row < 4; ++row) EXPECT_EQ(shown(row), "queued");

    // Spies are attached after the first refresh, so only changes made by answers are counted.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    std::vector<std::string> third;  // the last frame's cell as it changes
    // Reads the cell when each signal fires, which captures the short-lived retry text.
    QObject::connect(model, &QAbstractItemModel::dataChanged, [&](const QModelIndex& at) {
        if (at.row() == 3) third.push_back(shown(3));
    });
    // Four requests mean the third frame was sent twice.
    EXPECT_TRUE(test::runUntil([&] { return sids.requests.size() >= answers.size(); }, 30000));
    // The last request can arrive before its answer reaches the table, hence this second wait.
    EXPECT_TRUE(test::runUntil([&] { return shown(3) == "sent 200"; }, 30000));
    for (std::size_t i = 0; i < std::size(frames); ++i) {
        EXPECT_EQ(shown(static_cast<int>(i) + 1), frames[i].shown) << frames[i].text;
    }
    EXPECT_EQ(third, (std::vector<std::string>{"retrying 1", "sent 200"}));
    // Only the Shared cell of the frame that changed: one signal per answer.
    EXPECT_EQ(changed.size(), 4);
    for (const auto& signal : changed) {
        const auto from = signal[0].value<QModelIndex>();
        const auto to = signal[1].value<QModelIndex>();
        // Equal corners mean each signal covers a single cell.
        EXPECT_EQ(from, to);
        EXPECT_EQ(from.column(), FrameLedgerModel::Shared);
    }
    EXPECT_EQ(reset.size(), 0);

    // For a look by hand (under Xvfb, at scale 1 and 2): the Shared column.
    if (const QByteArray shots = qgetenv("QUERNAVIL_SHOTS_DIR"); !shots.isEmpty()) {
        window.resize(1200, 300);
        window.show();
        auto* table = window.findChild<QTableView*>("FrameTable");
        table->scrollToBottom();
        table->horizontalScrollBar()->setValue(table->horizontalScrollBar()->maximum());
        // Lets the show and scrolling paint before the grab.
        QTest::qWait(300);
        // The rounded pixel ratio in the name keeps the scale 1 and scale 2 shots apart.
        window.grab().save(QString::fromUtf8(shots) + QStringLiteral("/frames-shared-scale") +
                           QString::number(qRound(window.devicePixelRatioF())) +
                           QStringLiteral(".png"));
    }
    // Clears the session's share while `share`, declared after `session`, is still alive.
    session.shareFramesWith({});
}

}  // namespace
}  // namespace quernavil
