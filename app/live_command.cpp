#include "live_command.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "app_state.h"
#include "kiss.h"
#include "kiss_tcp_client.h"
#include "live_connection_state.h"
#include "live_frame_handler.h"
#include "live_log.h"
#include "live_window.h"
#include "log_writer.h"
#include "program_paths.h"
#include "telemetry_decoder.h"

namespace quernavil {

namespace {

// The window's controls as far as the live receiver reads them back, and the
// output log on standard output, one flushed line at a time.
class HeadlessLiveWindow : public LiveWindow, public DecoderOutput {
  public:
    explicit HeadlessLiveWindow(LogWriter& log) : log_(log) {}

    void appendLogLine(std::string_view line) override { log_.writeLine(line); }
    void setAddressLabel(std::string_view) override {}
    void selectField(int) override {}

    // The record scroll bar: from 1 to its maximum, which may lower the position.
    int scrollValue() const override { return scrollValue_; }
    void setScrollMaximum(int maximum) override {
        scrollMaximum_ = maximum;
        scrollValue_ = std::max(1, std::min(scrollValue_, scrollMaximum_));
    }
    void setRecordCounter(std::string_view) override {}
    void setStatusLine(std::string_view) override {}
    void showRecord(int) override {}

    // A message the window would show in a box goes to standard error; the same
    // problem again, frame after frame, is told once.
    void showMessageBox(std::string_view text) override {
        if (text == lastMessage_) return;
        lastMessage_ = text;
        std::fprintf(stderr, "quernavil: live log: %.*s\n", static_cast<int>(text.size()),
                     text.data());
    }
    bool messageBoxOpen() const override { return false; }

  private:
    LogWriter& log_;
    int scrollValue_ = 1;
    int scrollMaximum_ = LiveFrameHandler::maxRecordNumber;
    std::string lastMessage_;
};

std::string socketReason(const KissTcpClient& client) {
    const QString text = client.errorText();
    return text.isEmpty() ? std::string("the connection failed") : text.toStdString();
}

}  // namespace

int runLive(const LiveOptions& options, int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quernavil"));

    std::string directory =
        options.logDirectory
            ? *options.logDirectory
            : QFile::encodeName(
                  programPaths(QCoreApplication::applicationDirPath()).liveLogDirectory)
                  .toStdString();
    // A missing directory would lose every frame's log entry; make it first.
    if (const QString reason =
            makeDirectory(QFile::decodeName(QByteArray::fromStdString(directory)));
        !reason.isEmpty()) {
        std::fprintf(stderr, "quernavil: cannot make %s: %s\n", directory.c_str(),
                     reason.toLocal8Bit().constData());
        return 1;
    }
    while (directory.size() > 1 && directory.back() == '/') directory.pop_back();

    AppState state;
    LogWriter output(stdout, true);
    HeadlessLiveWindow window(output);
    TelemetryDecoder decoder(state.store, window);
    LiveLog log(directory);
    LiveFrameHandler handler(state, decoder, window, log);
    KissTcpClient client;
    const std::string endpoint = options.host + ":" + std::to_string(options.port);

    int status = 0;
    bool finished = false;
    // Only ever called from the event loop, so that exit() ends exec().
    const auto finish = [&](int code) {
        if (finished) return;
        finished = true;
        status = code;
        QCoreApplication::exit(code);
    };
    const auto connectionFailed = [&] {
        std::fprintf(stderr, "quernavil: connection to %s failed: %s\n", endpoint.c_str(),
                     socketReason(client).c_str());
    };
    const auto frameLimitReached = [&] {
        return options.frames && handler.counts().handled >= *options.frames;
    };

    QObject::connect(&client, &KissTcpClient::bytesReceived, &app, [&](const QByteArray& bytes) {
        if (finished) return;
        const std::string_view all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        // Fed up to each FEND in turn, so that the run stops right after the last
        // frame asked for; the handler does not care where the bytes are cut.
        std::size_t start = 0;
        while (start < all.size() && !frameLimitReached()) {
            const std::size_t fend = all.find(FEND, start);
            const std::size_t end = fend == std::string_view::npos ? all.size() : fend + 1;
            handler.receive(all.substr(start, end - start));
            start = end;
        }
        if (frameLimitReached()) finish(0);
    });
    QObject::connect(&client, &KissTcpClient::streamEnded, &app, [&] {
        handler.endOfStream();
        if (finished) return;
        if (client.state() == StateError) connectionFailed();
        finish(client.state() == StateError ? 1 : 0);
    });

    // A timer counts its milliseconds in an int, so a long run is waited for in steps.
    using std::chrono::milliseconds;
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::chrono::ceil<milliseconds>(std::chrono::duration<double>(options.seconds.value_or(0)));
    std::function<void()> waitForDeadline = [&] {
        const auto left =
            std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= milliseconds(0)) return finish(0);
        QTimer::singleShot(std::min<milliseconds>(left, std::chrono::hours(24)), &app,
                           waitForDeadline);
    };
    if (options.seconds) QTimer::singleShot(0, &app, waitForDeadline);

    client.setEndpoint(options.host, options.port);
    client.connectToServer();
    if (client.state() == StateError) {
        connectionFailed();
        return 1;
    }
    QCoreApplication::exec();
    client.close();

    std::string reason;
    if (!output.finish(reason)) {
        std::fprintf(stderr, "quernavil: cannot write standard output: %s\n", reason.c_str());
        return 1;
    }
    return status;
}

}  // namespace quernavil
