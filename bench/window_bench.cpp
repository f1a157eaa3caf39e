// The window's costly paths: one chart drawing of a full series, and an import
// of a large KISS file through the window (staged and eager refresh, alone and
// with the analysis and frames windows open) beside the same import without a
// window. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis_window.h"
#include "frames_window.h"
#include "log_view.h"
#include "main_window.h"
#include "session.h"
#include "telemetry_store.h"
#include "trend_chart.h"
#include "window_controls.h"
#include "window_start.h"

using namespace quernavil;

namespace {

constexpr long long startTime = 1599868800;  // 2020-09-12 00:00:00 UTC

void fillSeries(TelemetryStore& store, RecordType type, int rows) {
    for (int i = 1; i <= rows; ++i) {
        const int row = *store.appendRow(type);
        store.setColumn(type, row, 0, static_cast<double>(startTime + 20LL * i));
        store.setColumn(type, row, 2, 5.0 + 0.5 * std::sin(i / 300.0));
    }
}

void drawFullSeries(benchmark::State& state, bool bars) {
    TelemetryStore store;
    fillSeries(store, RecordType::EM_MN, TelemetrySeries::maxRows);
    TrendChart chart;
    chart.resize(705, 305);
    chart.show();
    const ChartDrawing drawing{1, TelemetrySeries::maxRows, QStringLiteral("Solar Voltage"), bars};
    for (auto _ : state) {
        chart.draw(drawing, store);
        // Paint now: a queued replot would otherwise be folded into the next one.
        chart.replot(QCustomPlot::rpImmediateRefresh);
    }
    state.SetItemsProcessed(state.iterations() * TelemetrySeries::maxRows);
}

void BM_ChartDrawBars32767(benchmark::State& state) {
    drawFullSeries(state, true);
}
void BM_ChartDrawLine32767(benchmark::State& state) {
    drawFullSeries(state, false);
}
BENCHMARK(BM_ChartDrawBars32767)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChartDrawLine32767)->Unit(benchmark::kMillisecond);

// --- Imports -----------------------------------------------------------------

std::string ax25Frame(const std::string& text) {
    std::string frame;
    for (const char* call : {"CQ    ", "QX7ZB "}) {
        for (int i = 0; i < 6; ++i) frame.push_back(static_cast<char>(call[i] << 1));
        frame.push_back('\x61');
    }
    frame += "\x03\xF0";
    frame += std::string(15, '\x01');
    return frame + text;
}

std::string kissDataFrame(const std::string& payload) {
    std::string out = "\xC0";
    out.push_back('\0');
    for (const char c : payload) {
        if (c == '\xC0') {
            out += "\xDB\xDC";
        } else if (c == '\xDB') {
            out += "\xDB\xDD";
        } else {
            out.push_back(c);
        }
    }
    return out + "\xC0";
}

// A live logger's file: a timestamp frame before every data frame, all twelve
// record types in a realistic mix, main power most often; frames 2 s apart.
std::string mixedKissContent(int frames, long long start) {
    static const char* const lines[] = {
        "EM,MN,%lld,4100,5200,120,3,4,25,3300",
        "V1,RL,%lld,3300,7400,21,35,0x1F",
        "ER,MN,%lld,4090,5100,110,2,3,24,3290",
        "V1,MS,%lld,-87,-72,120",
        "EM,MN,%lld,4102,5180,121,3,4,25,3301",
        "CU,L,%lld,3295,23,0x3",
        "A1,FLAGS,%lld,2,17,0x0",
        "U2,RL,%lld,3310,7390,22,36,0x0A",
        "A1,MAG,%lld,-21342,1203,40121",
        "U2,MS,%lld,-91,-75,-210",
        "CU,R_LOG,%lld,3301,24,0x7",
        "A1,GYRO,%lld,12,-3,5",
        "A1,POSITION,%lld,48.137154,11.576124",
        "EM,MN,%lld,4098,5210,119,3,4,26,3299",
    };
    std::string content;
    char text[96];
    for (int i = 0; i < frames; ++i) {
        std::snprintf(text, sizeof text, lines[i % std::size(lines)], start + 2LL * i);
        content +=
            "\xC0\x09"
            "2020-09-12 14:03:27.123 UTC\xC0";
        content += kissDataFrame(ax25Frame(text));
    }
    return content;
}

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string writeMixedKissFile(int frames) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quernavil-window-bench-" + std::to_string(::getpid()) + "-" +
                               std::to_string(frames) + ".kss"))
                                 .string();
    writeFile(path, mixedKissContent(frames, startTime));
    return path;
}

std::map<int, std::string> writtenFiles;

const std::string& kissFile(int frames) {
    auto& path = writtenFiles[frames];
    if (path.empty()) path = writeMixedKissFile(frames);
    return path;
}

void importThroughWindow(benchmark::State& state, bool eager) {
    const int frames = static_cast<int>(state.range(0));
    const QString path = QString::fromStdString(kissFile(frames));
    const QString directory =
        QString::fromStdString(std::filesystem::temp_directory_path().string());
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh window each time: the store is never cleared and would fill up.
        auto window = std::make_unique<MainWindow>(directory);
        test::refresh(*window).setEager(eager);
        window->show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window->importPaths({path});
        QCoreApplication::processEvents();  // the paint the user waits for
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// The staged refresh that the window uses.
void BM_WindowKissImport(benchmark::State& state) {
    importThroughWindow(state, false);
}
// The literal refresh: the chart and the log redrawn after every frame.
void BM_WindowKissImportEager(benchmark::State& state) {
    importThroughWindow(state, true);
}
BENCHMARK(BM_WindowKissImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowKissImportEager)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same import with the analysis window (six fields of five record types
// checked) and the frames window open. The clock stops when both windows have
// taken in every row and frame and the paints have run: what the user waits for.
void BM_WindowKissImportWithAnalysisAndFrames(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const QString path = QString::fromStdString(kissFile(frames));
    const QString directory =
        QString::fromStdString(std::filesystem::temp_directory_path().string());
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MainWindow>(directory);
        window->show();
        window->openAnalysis();
        AnalysisWindow* analysis = test::analysisWindow(*window);
        analysis->setCheckedFields({0, 1, 7, 15, 20, 24});
        window->showFramesWindow();
        FramesWindow* framesWindow = test::framesWindow(*window);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window->importPaths({path});
        analysis->refreshNow();
        framesWindow->refresh();
        QCoreApplication::processEvents();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_WindowKissImportWithAnalysisAndFrames)->Arg(100000)->Unit(benchmark::kMillisecond);

// What the hidden log costs when its tab is opened after a large import.
void BM_WindowOutputTabAfterKissImport(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const QString path = QString::fromStdString(kissFile(frames));
    const QString directory =
        QString::fromStdString(std::filesystem::temp_directory_path().string());
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MainWindow>(directory);
        window->show();
        window->importPaths({path});
        QTabWidget* tabs = test::tabs(*window);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        tabs->setCurrentIndex(2);
        QCoreApplication::processEvents();
        state.PauseTiming();
        window.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_WindowOutputTabAfterKissImport)->Arg(100000)->Unit(benchmark::kMillisecond);

// A value of /proc/self/status in MiB ("VmRSS", "VmHWM").
double statusMiB(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024;
    }
    return 0;
}

// A damaged or hostile file of frames of 1 MB each (just under the 1 MiB that a
// KISS file frame may have): opening the Output tab after its import, and what
// the window holds then. Run it on its own (--benchmark_filter=HugeFrames) for
// the peak to be this import's.
void BM_WindowOutputTabAfterHugeFrames(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const auto path = std::filesystem::temp_directory_path() /
                      ("quernavil-window-bench-huge-" + std::to_string(::getpid()) + ".kss");
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < frames; ++i) {
            out << kissDataFrame(ax25Frame("EM,MN," + std::to_string(startTime + 20LL * i) +
                                           ",4100,5200,120,3,4,25,3300" +
                                           std::string(1'000'000, '7')));
        }
    }
    const QString directory =
        QString::fromStdString(std::filesystem::temp_directory_path().string());
    double logCharacters = 0;
    double heldMiB = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<MainWindow>(directory);
        window->show();
        window->importPaths({QString::fromStdString(path.string())});
        QTabWidget* tabs = test::tabs(*window);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        tabs->setCurrentIndex(2);
        QCoreApplication::processEvents();
        state.PauseTiming();
        logCharacters = static_cast<double>(test::outputLog(*window)->byteCount());
        heldMiB = statusMiB("VmRSS");
        window.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.counters["log_chars"] = logCharacters;
    state.counters["rss_MiB"] = heldMiB;
    state.counters["peak_rss_MiB"] = statusMiB("VmHWM");
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_WindowOutputTabAfterHugeFrames)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same import with no window at all, as the headless commands run it.
class PlainWindow : public TelemetryView {
  public:
    void appendLogLine(std::string_view line) override { log.append(line); }
    void selectField(int) override {}
    void resetFields() override {}
    void showRecord(int) override {}
    std::string log;
};

void BM_HeadlessKissImport(benchmark::State& state) {
    const int frames = static_cast<int>(state.range(0));
    const std::string path = kissFile(frames);
    // One log for every iteration, emptied but keeping its room. A fresh one grew
    // by doubling into fresh pages: in a process that had not yet freed that much
    // memory this cost twice the import itself, once one had it cost nearly
    // nothing, so the figure hung on the benchmarks run before it.
    PlainWindow window;
    for (auto _ : state) {
        state.PauseTiming();
        window.log.clear();
        auto session = std::make_unique<Session>(window);
        state.ResumeTiming();
        benchmark::DoNotOptimize(session->importFiles({path}, LineEnds::AsTheyAre));
        // Torn down off the clock, as the window benchmarks tear down theirs.
        state.PauseTiming();
        session.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_HeadlessKissImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// --- Start-up ----------------------------------------------------------------

constexpr int days = 365;
constexpr int framesPerDay = 280;

// A year of a live logger's daily files in a directory of their own.
struct DailyFiles {
    std::filesystem::path directory;
    std::vector<std::string> paths;
};

const DailyFiles& yearOfDailyFiles() {
    static const DailyFiles files = [] {
        DailyFiles made;
        made.directory = std::filesystem::temp_directory_path() /
                         ("quernavil-window-bench-" + std::to_string(::getpid()) + "-year");
        std::filesystem::create_directories(made.directory);
        for (int day = 0; day < days; ++day) {
            const long long start = startTime + 86400LL * day;
            const std::time_t when = static_cast<std::time_t>(start);
            char name[32];
            std::strftime(name, sizeof name, "%Y-%m-%d_brimsok.kss", std::gmtime(&when));
            const std::string path = (made.directory / name).string();
            writeFile(path, mixedKissContent(framesPerDay, start));
            made.paths.push_back(path);
        }
        return made;
    }();
    return files;
}

// Ends the wait at the chart's first paint after the import has finished.
class StartupEnd : public QObject, public SessionObserver {
  public:
    StartupEnd(MainWindow& window, QEventLoop& loop, bool importing)
        : window_(window), loop_(loop), imported_(!importing) {
        window_.session().addObserver(this);
        test::chart(window_)->installEventFilter(this);
    }
    ~StartupEnd() override {
        test::chart(window_)->removeEventFilter(this);
        window_.session().removeObserver(this);
    }
    void importFinished(const ImportOutcome&) override { imported_ = true; }
    bool reached() const { return painted_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (imported_ && event->type() == QEvent::Paint && !painted_) {
            painted_ = true;
            loop_.quit();
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    MainWindow& window_;
    QEventLoop& loop_;
    bool imported_;
    bool painted_ = false;
};

// The program's start-up with a year of daily files named on the command line:
// the window built and shown, every file imported, and the chart painted with
// the last file's rows (the chart's first paint after the import ends the run).
// peak_rss_MB is the process's peak; run this benchmark alone to read it as the
// start-up's peak.
// With no files (argument 0) it ends at the window's first paint.
void BM_WindowStartup365Days(benchmark::State& state) {
    const DailyFiles& files = yearOfDailyFiles();
    const QString directory = QString::fromStdString(files.directory.string());
    const std::vector<std::string> paths =
        state.range(0) == 0 ? std::vector<std::string>() : files.paths;
    int chartRows = 0;
    for (auto _ : state) {
        QEventLoop loop;
        const auto window =
            startMainWindow(programPaths(directory, FilePlacement::ProgramDirectory), paths);
        StartupEnd end(*window, loop, !paths.empty());
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // never waits for ever
        loop.exec();
        state.PauseTiming();
        if (!end.reached()) state.SkipWithError("the chart never painted");
        chartRows = test::chart(*window)->rowCount();
        state.ResumeTiming();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["chart_rows"] = chartRows;
    state.SetItemsProcessed(state.iterations() * paths.size() * framesPerDay);
}
BENCHMARK(BM_WindowStartup365Days)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The folder of the last file read is remembered in a test location, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [frames, path] : writtenFiles) std::filesystem::remove(path);
    std::filesystem::remove_all(yearOfDailyFiles().directory);
    return 0;
}
