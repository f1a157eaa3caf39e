// A KISS server on 127.0.0.1 for tests of the live receiver: listens on a free
// port, takes one client and sends it whatever the test asks, cut as asked.
// Runs on the test's own thread; the wait functions let the event loop run.
#pragma once

#include <sys/socket.h>

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <string_view>

namespace quernavil::test {

class LoopbackKissServer {
  public:
    // On a free port, or on `port` (which a test found free before).
    explicit LoopbackKissServer(int port = 0) {
        server_.listen(QHostAddress::LocalHost, static_cast<quint16>(port));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* next = server_.nextPendingConnection()) client_ = next;
        });
    }

    bool listening() const { return server_.isListening(); }
    int port() const { return server_.serverPort(); }

    // True once a client has connected (within `ms` milliseconds).
    bool waitForClient(int ms = 5000) {
        return QTest::qWaitFor([this] { return !client_.isNull(); }, ms);
    }

    // Writes the bytes in one write and waits until they have left for the client.
    bool send(std::string_view bytes, int ms = 5000) {
        if (client_.isNull()) return false;
        client_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        return QTest::qWaitFor([this] { return client_.isNull() || client_->bytesToWrite() == 0; },
                               ms);
    }

    // Closes the client's connection from the server's side, once what was sent
    // has gone; the next waitForClient() waits for a new client.
    void closeClient() {
        if (client_.isNull()) return;
        QTcpSocket* closing = client_;
        client_ = nullptr;
        QObject::connect(closing, &QTcpSocket::disconnected, closing, &QObject::deleteLater);
        closing->disconnectFromHost();
    }

    // Resets the client's connection (RST) instead of closing it in order.
    void resetClient() {
        if (client_.isNull()) return;
        // A zero linger time turns the close into a reset.
        const linger reset{1, 0};
        ::setsockopt(static_cast<int>(client_->socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset,
                     sizeof reset);
        client_->abort();
        client_->deleteLater();
        client_ = nullptr;
    }

    // A port on 127.0.0.1 where nothing listens: a connection there is refused.
    static int refusedPort() {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        const int port = probe.serverPort();
        probe.close();
        return port;
    }

  private:
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
};

}  // namespace quernavil::test
