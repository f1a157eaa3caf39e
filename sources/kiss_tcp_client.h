// The live connection: a TCP client that receives a KISS stream and reports its
// progress as the state numbers 0 to 9 of live_connection_state.h. It never
// sends anything and never reconnects by itself.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <optional>
#include <string>

namespace quernavil {

class KissTcpClient : public QObject {
    Q_OBJECT

  public:
    explicit KissTcpClient(QObject* parent = nullptr);
    ~KissTcpClient() override;

    // The server, set once from the settings; an empty host or a missing port
    // makes every attempt fail at once.
    void setEndpoint(std::string host, std::optional<int> port);

    // Starts an attempt and returns at once; its progress shows in state().
    // An attempt that cannot start (no host, no valid port) is state 9 at once.
    void connectToServer();
    // Closes from any state; state() is 0 afterwards.
    void close();

    int state() const;
    // Why the last attempt failed or the connection broke, as the socket tells it.
    QString errorText() const { return socket_.errorString(); }

  signals:
    // Every byte that arrived, in order, cut wherever the network cut it.
    void bytesReceived(const QByteArray& bytes);
    // The connection is over (closed by either side, failed or broken).
    void streamEnded();

  private:
    enum class Ending { None, PeerClosed, Failed };

    void readAvailable();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();

    QTcpSocket socket_;
    std::string host_;
    std::optional<int> port_;
    Ending ending_ = Ending::None;
};

}  // namespace quernavil
