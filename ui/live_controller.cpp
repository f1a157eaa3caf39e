#include "live_controller.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QTimer>

#include "live_connection_state.h"
#include "live_log.h"
#include "program_paths.h"
#include "session.h"
#include "window_look.h"
#include "window_refresh.h"

namespace quernavil {

namespace {

// The server as the frames ledger names it: HOST:PORT, an IPv6 address in brackets.
std::string serverName(const AppConfig& config) {
    std::string host = config.remoteHost;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return host + ":" + (config.remotePort ? std::to_string(*config.remotePort) : config.portText);
}

}  // namespace

LiveController::LiveController(const LiveControls& controls, Session& session,
                               WindowRefresh& refresh)
    : controls_(controls), session_(session), refresh_(refresh), syncTimer_(new QTimer(this)) {
    syncTimer_->setSingleShot(true);
    connect(syncTimer_, &QTimer::timeout, this, [this] { session_.syncLiveLog(); });
    connect(controls_.tcpClientCheck, &QCheckBox::toggled, this, &LiveController::onCheckToggled);
    connect(controls_.timer, &QTimer::timeout, this, &LiveController::onTick);
    connect(&client_, &KissTcpClient::bytesReceived, this, &LiveController::onBytesReceived);
    connect(&client_, &KissTcpClient::streamEnded, this, [this] { session_.endOfStream(source_); });
}

LiveController::~LiveController() {
    // The session may go before the client; the client must not reach it any more.
    client_.disconnect(this);
}

QString LiveController::updateConnectionState() {
    const int state = client_.state();
    const ConnectionStateLook look = connectionStateLook(state);
    setBackground(controls_.stateLamp, QColor(look.lamp.red, look.lamp.green, look.lamp.blue));
    noteFailure(state);
    return QString::fromLatin1(look.text.data(), static_cast<qsizetype>(look.text.size()));
}

void LiveController::onCheckToggled(bool checked) {
    if (checked) {
        // The label keeps its text until the next tick shows the attempt's progress.
        const AppConfig& config = session_.config();
        client_.setEndpoint(config.remoteHost, config.remotePort);
        // A per-user log directory may not exist yet; should it not be made, every
        // frame's append reports the missing directory as it would anyway.
        makeDirectory(QFile::decodeName(QByteArray::fromStdString(session_.liveLog().directory())));
        // Half a record left by a power cut would put every later record out of step.
        session_.repairLiveLog();
        // A frame still open from the last connection is dropped; the new server's
        // frames are numbered from 1 and shown as the newest live source.
        session_.endOfStream(source_);
        source_ = serverName(config);
        session_.endOfStream(source_);
        client_.connectToServer();
        // The label and lamp wait for the tick; the reason is there at once.
        noteFailure(client_.state());
        controls_.timer->start();
    } else {
        client_.close();
        controls_.connectionLabel->setText(updateConnectionState());
        controls_.timer->stop();
    }
}

void LiveController::onTick() {
    controls_.connectionLabel->setText(updateConnectionState());
}

void LiveController::onBytesReceived(const QByteArray& bytes) {
    WindowRefresh::Batch batch(refresh_);
    session_.receive(source_,
                     std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (session_.liveLog().syncPending() && !syncTimer_->isActive()) {
        syncTimer_->start(LiveLog::syncDelay);
    }
    emit arrivalHandled();
}

void LiveController::noteFailure(int state) {
    static const QString plainTip = QStringLiteral("TCP client state");
    if (state == StateError) {
        const AppConfig& config = session_.config();
        if (config.remoteHost.empty() || !config.remotePort) {
            lastFailure_ = QStringLiteral(
                               "No server to connect to: %1 sets no TCP_SERVER and TCP_PORT. "
                               "View > Connection... sets them.")
                               .arg(settingsFile_);
        } else {
            lastFailure_ =
                QStringLiteral("The connection to %1 failed: %2")
                    .arg(QString::fromStdString(serverName(config)), client_.errorText());
        }
    } else if (state == StatePeerClosing) {
        lastFailure_ = QStringLiteral("The server %1 closed the connection.")
                           .arg(QString::fromStdString(serverName(session_.config())));
    }
    const QString tip = state == StateError || state == StatePeerClosing
                            ? plainTip + QStringLiteral(": ") + lastFailure_
                            : plainTip;
    if (controls_.stateLamp->toolTip() != tip) controls_.stateLamp->setToolTip(tip);
}

}  // namespace quernavil
