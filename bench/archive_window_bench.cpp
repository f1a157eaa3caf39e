// The analysis window over the mission archive of archive_bench's generated
// mission: from opening on the archive with six fields checked to the first
// paint of the whole mission; one wheel zoom step and one pan step with all 47
// fields checked over the whole mission, a year, a month, a day and a pass;
// and the process's peak memory with the archive open.
//
// The mission has QUERNAVIL_ARCHIVE_FRAMES frames (1,000,000 unless set) and
// lives in QUERNAVIL_ARCHIVE_DIR, as archive_bench keeps it: an archive already
// there is used again, otherwise the mission is written and imported first.
// Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QWheelEvent>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <numeric>

#include "analysis_plot.h"
#include "analysis_window.h"
#include "archive_mission.h"
#include "archive_pyramid.h"
#include "field_catalogue.h"
#include "import_fixtures.h"
#include "session.h"
#include "window_controls.h"

extern char** environ;

using namespace quernavil;

namespace {

std::uint64_t plannedFrames() {
    const char* frames = std::getenv("QUERNAVIL_ARCHIVE_FRAMES");
    return frames != nullptr ? std::strtoull(frames, nullptr, 10) : 1000000;
}

// The mission's archive, imported by the program itself when it is not there yet.
const std::string& archivePath() {
    static const std::string path = [] {
        static test::TempDir temporary;
        const char* folder = std::getenv("QUERNAVIL_ARCHIVE_DIR");
        bench::MissionPlan plan;
        plan.frames = plannedFrames();
        const std::string directory =
            (folder != nullptr ? std::string(folder) : temporary.path("")) + "/mission-" +
            std::to_string(plan.frames);
        const std::string archive = directory + ".sqlite";
        if (std::filesystem::exists(archive)) return archive;
        std::filesystem::create_directories(directory);
        const bench::MissionFiles files = bench::writeMission(directory, plan);
        std::vector<std::string> arguments = {QUERNAVIL_EXECUTABLE, "archive", "import",
                                              "--archive", archive};
        arguments.insert(arguments.end(), files.paths.begin(), files.paths.end());
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0)
            waitpid(pid, &status, 0);
        return archive;
    }();
    return path;
}

// A front-end that shows nothing: the benchmark looks at the analysis window only.
struct QuietView : TelemetryView {
    void appendLogLine(std::string_view) override {}
    void selectField(int) override {}
    void resetFields() override {}
    void showRecord(int) override {}
};

double maxRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A window on the archive, empty session, with `fields` checked.
struct ArchiveWindow {
    explicit ArchiveWindow(const std::vector<int>& fields)
        : window(session, settings.filePath(QStringLiteral("windows.ini"))) {
        window.setCheckedFields(fields);
        window.resize(1400, 1000);
        window.show();
        QApplication::processEvents();
        window.setArchivePath(QString::fromStdString(archivePath()));
    }
    // The overview holds every checked field: the whole mission can be drawn.
    bool drawable() const {
        for (const int field : window.checkedFields()) {
            if (!window.archivePicture().overview.has(field)) return false;
        }
        return true;
    }
    // Until nothing asked of the archive is still on its way.
    void settle() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while ((window.archiveReading() || window.archiveRecordsPending()) &&
               std::chrono::steady_clock::now() < end) {
            QApplication::processEvents();
            QThread::msleep(1);
        }
        QApplication::processEvents();
    }
    QuietView view;
    Session session{view};
    QTemporaryDir settings;
    AnalysisWindow window;
};

std::vector<int> sixFields() {
    std::vector<int> fields;
    for (const RecordType type : {RecordType::EM_MN, RecordType::ER_MN, RecordType::CU_L,
                                  RecordType::A1_GYRO, RecordType::A1_MAG, RecordType::V1_RL})
        fields.push_back(fieldOf(type, 1));
    std::sort(fields.begin(), fields.end());
    return fields;
}

// From the window's making, on the archive, to the first paint of the whole
// mission with six fields; the other fields are read on after that.
void BM_ArchiveWindowOpenToFirstPaint(benchmark::State& state) {
    if (!std::filesystem::exists(archivePath())) {
        state.SkipWithError("no archive");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto window = std::make_unique<ArchiveWindow>(sixFields());
        while (!window->drawable()) {
            QApplication::processEvents();
            QThread::usleep(200);
        }
        test::plot(window->window)->replot(QCustomPlot::rpImmediateRefresh);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        if (test::plot(window->window)->fields().size() != 6) state.SkipWithError("not six fields");
        window->settle();
    }
    state.counters["max_rss_MiB"] = maxRssMiB();
}
BENCHMARK(BM_ArchiveWindowOpenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond);

// The ranges the steps run at, around the middle of the mission.
constexpr double rangeSeconds[] = {0, 365.25 * 86400, 30 * 86400, 86400, 600};
const char* const rangeNames[] = {"whole mission", "a year", "a month", "a day", "a pass"};

// One zoom step (the wheel, in and out by turns, so the range stays put) or
// one pan step (arrow keys, right and left by turns) with all 47 fields: the
// envelopes made anew from memory and the plot painted.
void BM_ArchiveWindowStepAllFields(benchmark::State& state) {
    const auto range = static_cast<std::size_t>(state.range(0));
    const bool pan = state.range(1) != 0;
    if (!std::filesystem::exists(archivePath())) {
        state.SkipWithError("no archive");
        return;
    }
    std::vector<int> fields(fieldCount);
    std::iota(fields.begin(), fields.end(), 0);
    ArchiveWindow w(fields);
    w.settle();
    AnalysisPlot* plot = test::plot(w.window);
    const auto& picture = w.window.archivePicture();
    if (!picture.firstTime) {
        state.SkipWithError("the archive holds no records");
        return;
    }
    if (range > 0) {
        const double middle = (*picture.firstTime + *picture.lastTime) / 2;
        plot->setTimeRange(QCPRange(middle, middle + rangeSeconds[range]));
    }
    const auto start = std::chrono::steady_clock::now();
    w.settle();
    state.counters["records_read_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    plot->replot(QCustomPlot::rpImmediateRefresh);
    const QPoint pos(plot->width() / 2, plot->panel(0)->center().y());
    int turn = 1;
    for (auto _ : state) {
        if (pan) {
            QKeyEvent key(QEvent::KeyPress, turn > 0 ? Qt::Key_Right : Qt::Key_Left,
                          Qt::NoModifier);
            QApplication::sendEvent(plot, &key);
        } else {
            QWheelEvent event(pos, plot->mapToGlobal(pos), QPoint(), QPoint(0, 120 * turn),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(plot, &event);
        }
        plot->replot(QCustomPlot::rpImmediateRefresh);
        turn = -turn;
    }
    bool samples = false;
    for (const int field : fields) samples = samples || plot->drawsSamples(field);
    state.SetLabel(std::string(rangeNames[range]) + (pan ? ", pan" : ", zoom") +
                   (picture.records && picture.recordsCover(fields[0], plot->timeRange().lower,
                                                            plot->timeRange().upper)
                        ? (samples ? ", samples" : ", from records")
                        : ", from buckets"));
    state.counters["fields"] = static_cast<double>(plot->fields().size());
    state.counters["columns"] = static_cast<double>(plot->columnsOf(fields[0]).size());
    state.counters["overview_MiB"] =
        static_cast<double>(picture.overview.bytes()) / (1024.0 * 1024.0);
    state.counters["max_rss_MiB"] = maxRssMiB();
}
BENCHMARK(BM_ArchiveWindowStepAllFields)
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// With QUERNAVIL_SHOT_DIR set, no benchmarks: pictures of the window with six
// fields over the whole mission, a year and a pass, the first field's highest
// samples beyond a yellow limit, for a person to look at.
int saveShots(const QString& folder) {
    ArchiveWindow w(sixFields());
    w.settle();
    const auto& picture = w.window.archivePicture();
    if (!picture.firstTime) return 1;
    AnalysisPlot* plot = test::plot(w.window);
    const int first = sixFields()[0];
    double highest = -INFINITY;
    for (const EnvelopeColumn& c : plot->columnsOf(first))
        if (c.count > 0) highest = std::max(highest, c.max);
    const FieldDescriptor& d = FieldCatalogue::descriptor(first);
    const QString limits = w.settings.filePath(QStringLiteral("limits.txt"));
    QFile file(limits);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(QStringLiteral("%1.%2 = -, -, %3, -\n")
                   .arg(QLatin1String(nameOf(d.recordType).data(), nameOf(d.recordType).size()))
                   .arg(d.column)
                   .arg(highest - std::abs(highest) * 1e-6 - 1e-9, 0, 'g', 17)
                   .toLatin1());
    file.close();
    w.window.loadLimits(limits);
    const double middle = (*picture.firstTime + *picture.lastTime) / 2;
    const struct {
        const char* name;
        double span;
    } views[] = {{"whole-mission", 0}, {"year", 365.25 * 86400}, {"pass", 900}};
    for (const auto& view : views) {
        if (view.span > 0) plot->setTimeRange(QCPRange(middle, middle + view.span));
        w.settle();
        // The readout of the column under the middle of the plot.
        const QPoint pos(plot->width() / 2, plot->panel(0)->center().y());
        QMouseEvent move(QEvent::MouseMove, pos, plot->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(plot, &move);
        QApplication::processEvents();
        w.window.grab().save(folder + QStringLiteral("/i27-window-%1-scale%2.png")
                                          .arg(QLatin1String(view.name))
                                          .arg(qEnvironmentVariable("QT_SCALE_FACTOR", "1")));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsEmpty("QUERNAVIL_SHOT_DIR"))
        return saveShots(qEnvironmentVariable("QUERNAVIL_SHOT_DIR"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
