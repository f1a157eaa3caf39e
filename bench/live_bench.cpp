// Frames pushed by a loopback KISS server as fast as it can, each one decoded,
// shown and appended to the live log (opened, written and closed per frame):
// through the real window shown offscreen, and through the frame handler alone.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "archive.h"
#include "headless_view.h"
#include "import_fixtures.h"
#include "kiss_tcp_client.h"
#include "live_controller.h"
#include "main_window.h"
#include "station_logger.h"
#include "telemetry_mix.h"
#include "window_controls.h"

using namespace quernavil;

namespace {

constexpr int frameCount = 10000;

std::string frame(int i) {
    return test::kissFrame(test::ax25Frame(bench::busyStreamText(i)));
}

std::string stream(int frames) {
    std::string out;
    for (int i = 0; i < frames; ++i) out += frame(i);
    return out;
}

// A server on 127.0.0.1 that takes a client and, from its own thread, writes
// each of `writes` to it as fast as the connection takes them, or one every
// `pause` when one is given; then closes, and does the same for the next of
// its `clients`.
class PushingServer {
  public:
    explicit PushingServer(std::vector<std::string> writes,
                           std::chrono::microseconds pause = std::chrono::microseconds{0},
                           int clients = 1)
        : writes_(std::move(writes)), pause_(pause), clients_(clients) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        socklen_t size = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PushingServer() {
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

  private:
    void serve() {
        for (int i = 0; i < clients_; ++i) serveOne();
    }
    void serveOne() {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 30000) != 1) return;
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0) return;
        const int on = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto next = std::chrono::steady_clock::now();
        for (const std::string& bytes : writes_) {
            if (pause_.count() > 0) {
                next += pause_;
                std::this_thread::sleep_until(next);
            }
            std::size_t sent = 0;
            while (sent < bytes.size()) {
                const ssize_t n =
                    ::send(client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
        ::close(client);
    }

    std::vector<std::string> writes_;
    std::chrono::microseconds pause_;
    int clients_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

std::string temporaryDirectory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quernavil-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
}

std::uintmax_t logBytes(const std::string& directory) {
    std::uintmax_t total = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().extension() == ".kss") total += entry.file_size();
    }
    return total;
}

bool runUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// A main window shown offscreen whose application directory, and so whose live
// log, is a fresh temporary directory.
struct ShownWindow {
    ShownWindow() {
        window.show();
        QCoreApplication::processEvents();
    }
    ~ShownWindow() { std::filesystem::remove_all(directory); }

    // Frames missing from the store, and one more when the log lacks bytes.
    std::int64_t lost(int frames, std::size_t frameBytes) {
        std::int64_t missing = frames - window.session().stateForTests().store.decodedCount();
        if (logBytes(directory) != 30u * static_cast<std::size_t>(frames) + frameBytes) ++missing;
        return missing;
    }

    std::string directory = temporaryDirectory();
    MainWindow window{QFile::decodeName(directory.c_str())};
};

// The goal's case: 10,000 frames from a real connection into the window shown
// offscreen, pushed in one go (argument 0) or one frame per write at the given
// rate (frames per second). While the window paints, the socket gathers what
// arrives and the next read hands all of it over, so paints never outnumber
// reads and a fast server is never kept waiting for one paint per frame.
void BM_LiveFramesIntoWindow(benchmark::State& state) {
    const auto rate = state.range(0);
    std::vector<std::string> writes;
    std::size_t frameBytes = 0;
    for (int i = 0; i < frameCount; ++i) {
        writes.push_back(frame(i));
        frameBytes += writes.back().size();
    }
    if (rate == 0) writes = {stream(frameCount)};
    const auto pause = std::chrono::microseconds(rate == 0 ? 0 : 1'000'000 / rate);

    std::int64_t lost = 0;
    std::int64_t arrivals = 0;  // reads, each followed by one refresh of the window
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownWindow>();
        MainWindow& window = shown->window;
        PushingServer server(writes, pause);
        window.session().stateForTests().config.remoteHost = "127.0.0.1";
        window.session().stateForTests().config.remotePort = server.port();
        QObject::connect(&test::live(window).client(), &KissTcpClient::bytesReceived,
                         [&] { ++arrivals; });
        state.ResumeTiming();

        test::tcpClientCheck(window)->setChecked(true);
        runUntil(
            [&] { return window.session().stateForTests().store.decodedCount() >= frameCount; },
            300000);

        state.PauseTiming();
        lost += shown->lost(frameCount, frameBytes);
        test::tcpClientCheck(window)->setChecked(false);
        shown.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["arrivals"] = static_cast<double>(arrivals);
}
BENCHMARK(BM_LiveFramesIntoWindow)
    ->Arg(0)
    ->Arg(2000)
    ->Arg(5000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The worst case for the window: every frame is an arrival of its own, and the
// window repaints after each one (chart, record view, counters). No socket: the
// arrivals go straight into the client's signal. Fewer frames: a paint per
// frame is slow, and a real connection never asks for it (see above).
void BM_LiveFramesOneByOneIntoWindow(benchmark::State& state) {
    constexpr int oneByOneCount = 2000;
    std::vector<QByteArray> frames;
    std::size_t frameBytes = 0;
    for (int i = 0; i < oneByOneCount; ++i) {
        const std::string one = frame(i);
        frames.emplace_back(one.data(), static_cast<qsizetype>(one.size()));
        frameBytes += one.size();
    }
    std::int64_t lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto shown = std::make_unique<ShownWindow>();
        state.ResumeTiming();

        for (const QByteArray& arrival : frames) {
            emit test::live(shown->window).client().bytesReceived(arrival);
            QCoreApplication::processEvents();
        }

        state.PauseTiming();
        lost += shown->lost(oneByOneCount, frameBytes);
        shown.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * oneByOneCount);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_LiveFramesOneByOneIntoWindow)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same stream with the headless view, which shows nothing: what the receiver itself costs.
void BM_LiveFramesIntoHandler(benchmark::State& state) {
    const std::string bytes = stream(frameCount);
    std::int64_t lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string directory = temporaryDirectory();
        auto view =
            std::make_unique<HeadlessView>(nullptr, HeadlessView::ValueBoxes::Dropped, directory);
        Session& session = view->session();
        const AppState& app = session.stateForTests();
        KissTcpClient client;
        QObject::connect(&client, &KissTcpClient::bytesReceived, [&](const QByteArray& b) {
            session.receive(std::string_view(b.constData(), static_cast<std::size_t>(b.size())));
        });
        PushingServer server({bytes});
        client.setEndpoint("127.0.0.1", server.port());
        state.ResumeTiming();

        client.connectToServer();
        runUntil([&] { return app.store.decodedCount() >= frameCount; }, 300000);

        state.PauseTiming();
        lost += frameCount - app.store.decodedCount();
        if (logBytes(directory) != 30u * frameCount + bytes.size()) ++lost;
        client.close();
        std::filesystem::remove_all(directory);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_LiveFramesIntoHandler)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One run of the headless station logger taking `frameCount` frames, as
// BM_StationLogger describes: the milliseconds from its start to the end of its
// stop, and the frames lost (a frame not decoded, a log of the wrong length or
// a frame not archived counts).
struct LoggerRun {
    double milliseconds = 0;
    std::int64_t lost = 0;
};

LoggerRun runStationLogger(int servers, int connections, bool syncing, bool sharing,
                           bool archiving) {
    const int perConnection = frameCount / (servers * connections);
    const int total = perConnection * servers * connections;
    const std::string burst = stream(perConnection);
    const std::string directory = temporaryDirectory();
    std::vector<std::unique_ptr<PushingServer>> pushing;
    StationOptions options;
    for (int i = 0; i < servers; ++i) {
        pushing.push_back(std::make_unique<PushingServer>(
            std::vector<std::string>{burst}, std::chrono::microseconds{0}, connections));
        const int port = pushing.back()->port();
        options.servers.push_back({"127.0.0.1", port, "127.0.0.1:" + std::to_string(port)});
    }
    options.logDirectory = directory;
    options.reconnect = true;
    options.backoff = {std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                       std::chrono::seconds(60)};
    if (sharing) {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const std::string url = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/";
        probe.close();
        options.share = quernavil::ShareSettings{url, {47963, "QX7ZB", 49.73145, 8.95564}};
    }
    const std::string archive = directory + "/archive.sqlite";
    if (archiving) options.archivePath = archive;
    std::FILE* nowhere = std::fopen("/dev/null", "w");
    auto logger = std::make_unique<StationLogger>(options, nowhere, nowhere);
    logger->logForTests().setSyncing(syncing);
    logger->start();

    const auto start = std::chrono::steady_clock::now();
    runUntil([&] { return logger->store().decodedCount() >= total; }, 300000);
    logger->stop(0);
    LoggerRun run;
    run.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();

    run.lost = total - logger->store().decodedCount();
    if (logBytes(directory) != static_cast<std::uintmax_t>(servers * connections) *
                                   (30u * perConnection + burst.size())) {
        ++run.lost;
    }
    if (archiving) {
        std::string error;
        const auto stored = Archive::open(archive, Archive::Access::Read, error);
        const auto info = stored ? stored->info(error) : std::nullopt;
        run.lost += total - (info ? static_cast<std::int64_t>(info->frames) : 0);
    }
    logger.reset();
    pushing.clear();
    std::fclose(nowhere);
    std::filesystem::remove_all(directory);
    return run;
}

// The headless station logger, as a station runs it: 10,000 frames from
// `servers` servers (argument 0), each closing the connection after every
// burst and accepted again, `connections` times (argument 1), with the live log
// synced within a second (argument 2 = 1) or left to the system's writeback (0).
// The wait before reconnecting is a millisecond here, so what is measured is
// the logger's own work, not its patience. With argument 3 = 1 every frame is
// also queued for sharing, to a server that refuses connections, so that what
// is measured is the queueing alone. What is timed is a running logger taking
// the burst: its start (opening the daily log, the share queue and the
// network's set-up, once per run) comes before the timing, for every variant.
void BM_StationLogger(benchmark::State& state) {
    std::int64_t lost = 0;
    for (auto _ : state) {
        const LoggerRun run =
            runStationLogger(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                             state.range(2) != 0, state.range(3) != 0,
                             // Each frame also added to a mission archive,
                             // committed once a second and at the stop.
                             state.range(4) != 0);
        state.SetIterationTime(run.milliseconds / 1000);
        lost += run.lost;
    }
    state.SetItemsProcessed(state.iterations() * frameCount);
    state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_StationLogger)
    ->Args({1, 1, 0, 0, 0})
    ->Args({1, 1, 1, 0, 0})
    ->Args({1, 1, 1, 1, 0})
    ->Args({1, 1, 1, 0, 1})
    ->Args({2, 5, 0, 0, 0})
    ->Args({2, 5, 1, 0, 0})
    ->Args({2, 5, 1, 1, 0})
    ->Args({2, 5, 1, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// What sharing costs the station logger: runs of BM_StationLogger/1/1/1 without
// and with sharing, in turn, so that both see the machine alike (a virtual
// machine's speed drifts by a fifth from one second to the next). Reported:
// `extra_pct`, the median over the pairs of how much longer the run with
// sharing took, in percent, i.e. how many fewer frames per second it logs.
void BM_ShareCost(benchmark::State& state) {
    const int pairs = static_cast<int>(state.range(0));
    std::vector<double> extra;
    std::vector<double> without, with;
    std::int64_t lost = 0;
    for (auto _ : state) {
        for (int i = 0; i < pairs; ++i) {
            const LoggerRun plain = runStationLogger(1, 1, true, false, false);
            const LoggerRun shared = runStationLogger(1, 1, true, true, false);
            lost += plain.lost + shared.lost;
            without.push_back(plain.milliseconds);
            with.push_back(shared.milliseconds);
            extra.push_back(100 * (shared.milliseconds / plain.milliseconds - 1));
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        const std::size_t n = v.size();
        return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    };
    state.counters["extra_pct"] = median(extra);
    state.counters["without_ms"] = median(without);
    state.counters["with_ms"] = median(with);
    state.counters["lost"] = static_cast<double>(lost);
}
// 11 pairs for the figure; one pair for a brief run.
BENCHMARK(BM_ShareCost)
    ->Arg(11)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
