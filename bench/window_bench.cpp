// The window's costly paths: one chart drawing of a full series, and an import
// of a large KISS file through the window (staged and eager refresh) beside the
// same import without a window. Runs on Qt's offscreen platform.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTabWidget>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "session.h"
#include "main_window.h"
#include "telemetry_store.h"
#include "trend_chart.h"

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
// record types in a realistic mix, main power most often.
std::string writeMixedKissFile(int frames) {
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
        std::snprintf(text, sizeof text, lines[i % std::size(lines)], startTime + 2LL * i);
        content +=
            "\xC0\x09"
            "2020-09-12 14:03:27.123 UTC\xC0";
        content += kissDataFrame(ax25Frame(text));
    }
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("quernavil-window-bench-" + std::to_string(::getpid()) + "-" +
                               std::to_string(frames) + ".kss"))
                                 .string();
    std::ofstream(path, std::ios::binary)
        .write(content.data(), static_cast<std::streamsize>(content.size()));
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
        window->refresh().setEager(eager);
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
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window->tabs()->setCurrentIndex(2);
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
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window->tabs()->setCurrentIndex(2);
        QCoreApplication::processEvents();
        state.PauseTiming();
        logCharacters = window->outputLog()->document()->characterCount();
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
    for (auto _ : state) {
        state.PauseTiming();
        PlainWindow window;
        auto session = std::make_unique<Session>(window);
        state.ResumeTiming();
        benchmark::DoNotOptimize(session->importFiles({path}, false));
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_HeadlessKissImport)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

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
    return 0;
}
