#include "kiss_tcp_client.h"

#include "live_connection_state.h"

namespace quernavil {

KissTcpClient::KissTcpClient(QObject* parent) : QObject(parent) {
    connect(&socket_, &QTcpSocket::readyRead, this, &KissTcpClient::readAvailable);
    connect(&socket_, &QTcpSocket::errorOccurred, this, &KissTcpClient::onError);
    connect(&socket_, &QTcpSocket::disconnected, this, &KissTcpClient::onDisconnected);
}

KissTcpClient::~KissTcpClient() {
    // The socket reports its own closing; by now there is nobody left to tell.
    socket_.disconnect(this);
    socket_.abort();
}

void KissTcpClient::setEndpoint(std::string host, std::optional<int> port) {
    host_ = std::move(host);
    port_ = port;
}

void KissTcpClient::connectToServer() {
    socket_.abort();
    ending_ = Ending::None;
    if (host_.empty() || !port_ || *port_ < 1 || *port_ > 65535) {
        ending_ = Ending::Failed;
        return;
    }
    // Only reading: a server that sends nothing back to us needs no write channel.
    socket_.connectToHost(QString::fromStdString(host_), static_cast<quint16>(*port_),
                          QIODevice::ReadOnly);
}

void KissTcpClient::close() {
    const bool wasOpen = socket_.state() != QAbstractSocket::UnconnectedState;
    socket_.abort();
    ending_ = Ending::None;
    if (wasOpen) emit streamEnded();
}

int KissTcpClient::state() const {
    switch (socket_.state()) {
        case QAbstractSocket::HostLookupState:
            return StateResolvingHost;
        case QAbstractSocket::ConnectingState:
            return StateConnecting;
        case QAbstractSocket::ConnectedState:
            return StateConnected;
        case QAbstractSocket::BoundState:
            return StateOpen;
        case QAbstractSocket::ListeningState:
            return StateListening;
        case QAbstractSocket::ClosingState:
            return StatePeerClosing;
        case QAbstractSocket::UnconnectedState:
            break;
    }
    switch (ending_) {
        case Ending::PeerClosed:
            return StatePeerClosing;
        case Ending::Failed:
            return StateError;
        case Ending::None:
            break;
    }
    return StateClosed;
}

void KissTcpClient::readAvailable() {
    if (!socket_.isOpen()) return;
    const QByteArray bytes = socket_.readAll();
    if (!bytes.isEmpty()) emit bytesReceived(bytes);
}

void KissTcpClient::onError(QAbstractSocket::SocketError error) {
    // The server's orderly close also comes as an error; it is not a failure.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        if (ending_ == Ending::None) ending_ = Ending::PeerClosed;
    } else {
        ending_ = Ending::Failed;
    }
    // A failed attempt never connected, so no disconnected() follows it.
    if (socket_.state() == QAbstractSocket::UnconnectedState) emit streamEnded();
}

void KissTcpClient::onDisconnected() {
    // Bytes that came with the close are still ours.
    readAvailable();
    if (ending_ == Ending::None) ending_ = Ending::PeerClosed;
    emit streamEnded();
}

}  // namespace quernavil
