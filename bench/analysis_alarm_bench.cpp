// The analysis window following live frames with limit alarms on all 47 fields
// against none: 10,000 frames of all twelve record types handed to the session
// one at a time (each a live arrival), the window shown offscreen and let paint
// every 100 frames. With limits, every row goes through the window's alarm feed
// and the alarm list is found anew at each redraw; the limits either hold every
// value (no event) or none (each field's red alarm raised once, told in the
// title and as a desktop notification, and open from then on).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "analysis_window.h"
#include "dialogs.h"
#include "field_limits.h"
#include "import_fixtures.h"
#include "recording_view.h"
#include "session.h"
#include "telemetry_mix.h"

using namespace quernavil;

namespace {

constexpr int frameCount = 10000;

std::string frame(int i) {
    return test::dataFrame(bench::busyStreamText(i));
}

enum Limits { None, AllWithin, AllBeyond };

void BM_AnalysisWindowLiveFrames(benchmark::State& state) {
    const auto limitsGiven = static_cast<Limits>(state.range(0));
    std::vector<std::string> frames;
    for (int i = 0; i < frameCount; ++i) frames.push_back(frame(i));
    for (auto _ : state) {
        state.PauseTiming();
        test::TempDir dir;
        if (limitsGiven != None) {
            std::string text;
            for (int field = 0; field < fieldCount; ++field) {
                text +=
                    limitsKey(field) + (limitsGiven == AllWithin ? " = -1e9, -1e9, 1e9, 1e9\n"
                                                                 : " = 1e11, 1e11, 1e12, 1e12\n");
            }
            dir.write("limits.txt", text);
        }
        test::RecordingView view;
        Session session(view, dir.path(""));
        auto window = std::make_unique<AnalysisWindow>(
            session, QString::fromStdString(dir.path("windows.ini")));
        window->resize(1200, 800);
        window->setCheckedFields({0, 20});
        window->show();
        if (limitsGiven != None) window->loadLimits(QString::fromStdString(dir.path("limits.txt")));
        QCoreApplication::processEvents();
        state.ResumeTiming();

        for (int i = 0; i < frameCount; ++i) {
            session.receive(frames[static_cast<std::size_t>(i)]);
            if (i % 100 == 99) QCoreApplication::processEvents();
        }
        window->refreshNow();
        QCoreApplication::processEvents();

        state.PauseTiming();
        if (session.store().decodedCount() != frameCount) std::abort();
        if (limitsGiven == AllBeyond && window->unacknowledgedRedAlarms() != fieldCount)
            std::abort();
        window.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
}
BENCHMARK(BM_AnalysisWindowLiveFrames)
    ->ArgName("limits")
    ->Arg(None)
    ->Arg(AllWithin)
    ->Arg(AllBeyond)
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Answers the acknowledgement's question at once; nothing else is asked.
class AnsweringDialogs : public Dialogs {
  public:
    std::optional<QStringList> chooseFiles(const QString&) override { return std::nullopt; }
    std::optional<QString> choosePath(PathUse, const QString&, const QString&) override {
        return std::nullopt;
    }
    void message(Icon, const QString&, const QString&) override {}
    void showNotice(const QString&, const QString&) override {}
    bool noticeOpen() const override { return false; }
    std::optional<QString> askText(const QString&, const QString&) override {
        return QStringLiteral("battery test, expected");
    }
};

// With QUERNAVIL_SHOT_DIR set, no benchmarks: a picture of the window with
// alarms of an hour's records, one acknowledged, and a live red one in the title.
int saveShot(const QString& folder) {
    test::TempDir dir;
    dir.write("limits.txt",
              "EM_MN.1 = 3.6, 3.8, 4.15, 4.3\nEM_MN.3 = -, -, 150, 200 after 2\n"
              "A1_GYRO.1 = -20, -10, 10, 20\n");
    test::RecordingView view;
    Session session(view, dir.path(""));
    AnsweringDialogs dialogs;
    AnalysisWindow window(session, QString::fromStdString(dir.path("windows.ini")), &dialogs);
    window.resize(1400, 900);
    window.setCheckedFields({0, 2});
    window.show();
    window.loadLimits(QString::fromStdString(dir.path("limits.txt")));
    char text[80];
    for (int i = 0; i < 360; ++i) {
        const int volts = i % 90 < 70 ? 4000 : (i % 90 < 80 ? 4200 : 3700);
        const int current = i % 120 > 100 ? 180 : 120;
        std::snprintf(text, sizeof text, "EM,MN,%d,%d,5200,%d,3,4,25,3300", 1600000000 + i * 10,
                      volts, current);
        session.receive(test::dataFrame(text));
        std::snprintf(text, sizeof text, "A1,GYRO,%d,%d,-3,5", 1600000005 + i * 10,
                      i % 100 > 95 ? 25 : 2);
        session.receive(test::dataFrame(text));
        if (i % 20 == 0) QCoreApplication::processEvents();
    }
    window.refreshNow();
    QCoreApplication::processEvents();
    auto* list = window.findChild<QTreeWidget*>(QStringLiteral("AlarmList"));
    auto* acknowledge = window.findChild<QPushButton*>(QStringLiteral("AcknowledgeAlarm"));
    if (!list || !acknowledge || list->topLevelItemCount() < 4) return 1;
    list->setCurrentItem(list->topLevelItem(3));
    acknowledge->click();
    list->setCurrentItem(list->topLevelItem(1));
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    const QString path = folder + QStringLiteral("/i28-window-scale%1.png").arg(scale);
    std::printf("%s: %s\n", qPrintable(path), qPrintable(window.windowTitle()));
    return window.grab().save(path) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty("QUERNAVIL_SHOT_DIR"))
        return saveShot(qEnvironmentVariable("QUERNAVIL_SHOT_DIR"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
