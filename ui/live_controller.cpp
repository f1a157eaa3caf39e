#include "live_controller.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTimer>

#include "live_connection_state.h"
#include "main_window.h"
#include "window_look.h"

namespace quernavil {

namespace {

// The server as the frames ledger names it: HOST:PORT, an IPv6 address in brackets.
std::string serverName(const AppConfig& config) {
    std::string host = config.remoteHost;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return host + ":" + (config.remotePort ? std::to_string(*config.remotePort) : config.portText);
}

}  // namespace

LiveController::LiveController(MainWindow& window)
    : window_(window),
      log_(QFile::encodeName(window.applicationDirectory()).toStdString()),
      handler_(window.state(), window.decoder(), *this, log_) {
    connect(window_.tcpClientCheck(), &QCheckBox::toggled, this, &LiveController::onCheckToggled);
    connect(window_.timer(), &QTimer::timeout, this, &LiveController::onTick);
    connect(&client_, &KissTcpClient::bytesReceived, this, &LiveController::onBytesReceived);
    connect(&client_, &KissTcpClient::streamEnded, this, [this] { handler_.endOfStream(); });
}

LiveController::~LiveController() {
    // The client outlives the handler among the members; it must not call it any more.
    client_.disconnect(this);
}

QString LiveController::updateConnectionState() {
    const ConnectionStateLook look = connectionStateLook(client_.state());
    setBackground(window_.stateLamp(), QColor(look.lamp.red, look.lamp.green, look.lamp.blue));
    return QString::fromLatin1(look.text.data(), static_cast<qsizetype>(look.text.size()));
}

void LiveController::onCheckToggled(bool checked) {
    if (checked) {
        // The label keeps its text until the next tick shows the attempt's progress.
        const AppConfig& config = window_.state().config;
        client_.setEndpoint(config.remoteHost, config.remotePort);
        handler_.endOfStream();
        handler_.observeFrames(&window_.frameLedger(), serverName(config));
        client_.connectToServer();
        window_.timer()->start();
    } else {
        client_.close();
        window_.connectionLabel()->setText(updateConnectionState());
        window_.timer()->stop();
    }
}

void LiveController::onTick() {
    window_.connectionLabel()->setText(updateConnectionState());
}

void LiveController::onBytesReceived(const QByteArray& bytes) {
    auto batch = window_.refreshBatch();
    handler_.receive(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

int LiveController::scrollValue() const {
    return window_.scrollBar()->value();
}

void LiveController::setScrollMaximum(int maximum) {
    window_.setScrollMaximum(maximum);
}

void LiveController::setRecordCounter(std::string_view text) {
    window_.setRecordCounter(text);
}

void LiveController::setStatusLine(std::string_view text) {
    window_.setStatusLine(text);
}

void LiveController::showRecord(int record) {
    window_.showRecord(record);
}

void LiveController::selectField(int field) {
    window_.selectField(field);
}

void LiveController::showMessageBox(std::string_view text) {
    // Not modal: frames go on arriving and being shown while it waits for OK.
    auto* box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Live log"),
                        QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())),
                        QMessageBox::Ok, &window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box_ = box;
    box->show();
}

bool LiveController::messageBoxOpen() const {
    return !box_.isNull() && box_->isVisible();
}

}  // namespace quernavil
