#include "live_command.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "headless_view.h"
#include "kiss.h"
#include "kiss_tcp_client.h"
#include "live_connection_state.h"
#include "log_writer.h"
#include "program_paths.h"

namespace quernavil {

namespace {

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

    LogWriter output(stdout, true);
    HeadlessView view(&output, false, directory);
    Session& session = view.session();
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
        return options.frames && session.liveHandler().counts().handled >= *options.frames;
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
            session.receive(all.substr(start, end - start));
            start = end;
        }
        if (frameLimitReached()) finish(0);
    });
    QObject::connect(&client, &KissTcpClient::streamEnded, &app, [&] {
        session.endOfStream();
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
