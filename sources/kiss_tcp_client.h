// The live connection: a TCP client that receives a KISS stream and reports its
// progress as the state numbers 0 to 9 of live_connection_state.h. It never
// sends anything and never reconnects by itself.
//
// The socket is read directly rather than through QTcpSocket, which reports a
// reset by the server (RST) as an orderly close: a reset is an error here.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

class QHostInfo;
class QSocketNotifier;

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
    // Why the last attempt failed or the connection broke.
    QString errorText() const { return errorText_; }
    // The server reset the connection (rather than closing it in order).
    bool wasReset() const { return ending_ == Ending::Reset; }

  signals:
    // The attempt succeeded; bytes may follow.
    void connected();
    // Every byte that arrived, in order, cut wherever the network cut it.
    void bytesReceived(const QByteArray& bytes);
    // The connection is over (closed by either side, failed or broken), or the
    // attempt failed. Comes from the event loop, never from within connectToServer().
    void streamEnded();

  private:
    enum class Phase { Idle, Resolving, Connecting, Connected };
    enum class Ending { None, PeerClosed, Failed, Reset };

    void onLookedUp(const QHostInfo& info);
    void tryNextAddress();
    void onConnectDone();
    void onReadable();
    // Ends the connection or attempt as `ending`, telling streamEnded from the event loop.
    void end(Ending ending, QString reason);
    void releaseSocket();
    // Back to closed without telling anyone.
    void reset();

    std::string host_;
    std::optional<int> port_;
    Phase phase_ = Phase::Idle;
    Ending ending_ = Ending::None;
    QString errorText_;
    QList<QHostAddress> addresses_;  // still to try
    int lookupId_ = -1;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    // Counts attempts, so that an end told late is dropped once a new attempt began.
    unsigned attempt_ = 0;
    bool starting_ = false;  // within connectToServer()
};

}  // namespace quernavil
