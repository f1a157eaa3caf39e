// A SIDS server of the tests' own on 127.0.0.1: it records every request it
// receives (HTTP/1.1, kept alive) and answers each as the test says. It can go
// down (refusing connections) and come back on the same port; with a
// certificate it speaks HTTPS.
#pragma once

#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quernavil::test {

class SidsTestServer : public QObject {
  public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray contentType;
        QByteArray body;
    };
    struct Answer {
        int status = 201;
        QByteArray body;
    };

    // Plain HTTP, or HTTPS with the certificate and key (PEM) given.
    explicit SidsTestServer(const QByteArray& certificatePem = {}, const QByteArray& keyPem = {}) {
        if (!certificatePem.isEmpty()) {
            auto server = std::make_unique<QSslServer>();
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(QSslCertificate(certificatePem));
            configuration.setPrivateKey(QSslKey(keyPem, QSsl::Rsa));
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            server->setSslConfiguration(configuration);
            server_ = std::move(server);
            tls_ = true;
        } else {
            server_ = std::make_unique<QTcpServer>();
        }
        // QSslServer hands the socket over once the handshake is done.
        connect(server_.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) accept(socket);
        });
    }

    // Listens on `port` (any free one for 0); false when it cannot.
    bool listen(quint16 port = 0) { return server_->listen(QHostAddress::LocalHost, port); }
    // Down: refuses new connections and drops the open ones.
    void goDown() {
        server_->close();
        for (const auto& socket : sockets_) {
            if (socket) socket->abort();
        }
        sockets_.clear();
    }
    bool listening() const { return server_->isListening(); }
    quint16 port() const { return port_ != 0 ? port_ : (port_ = server_->serverPort()); }
    std::string url() const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) +
               "/api/telemetry/";
    }

    // The answer to the request with this index (from 0); 201 without a body unless set.
    std::function<Answer(const Request&, std::size_t index)> answer;
    std::vector<Request> requests;
    int connections = 0;  // accepted so far

  private:
    void accept(QTcpSocket* socket) {
        socket->setParent(this);
        sockets_.push_back(socket);
        ++connections;
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            serve(socket, *buffer);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0) {
            buffer->append(socket->readAll());
            serve(socket, *buffer);
        }
    }

    void serve(QTcpSocket* socket, QByteArray& buffer) {
        for (;;) {
            const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) return;
            const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
            Request request;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            qsizetype length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                const QByteArray name = lines[i].left(colon).trimmed().toLower();
                const QByteArray value = lines[i].mid(colon + 1).trimmed();
                if (name == "content-length") length = value.toLongLong();
                if (name == "content-type") request.contentType = value;
            }
            if (buffer.size() < headEnd + 4 + length) return;
            request.body = buffer.mid(headEnd + 4, length);
            buffer.remove(0, headEnd + 4 + length);
            const Answer reply = answer ? answer(request, requests.size()) : Answer{};
            requests.push_back(std::move(request));
            QByteArray response = "HTTP/1.1 " + QByteArray::number(reply.status) + " " +
                                  phrase(reply.status) + "\r\nContent-Type: text/plain\r\n" +
                                  "Content-Length: " + QByteArray::number(reply.body.size()) +
                                  "\r\n\r\n" + reply.body;
            socket->write(response);
        }
    }

    static QByteArray phrase(int status) {
        switch (status) {
            case 200:
                return "OK";
            case 201:
                return "Created";
            case 400:
                return "Bad Request";
            case 408:
                return "Request Timeout";
            case 429:
                return "Too Many Requests";
            case 503:
                return "Service Unavailable";
            default:
                return "Status";
        }
    }

    std::unique_ptr<QTcpServer> server_;
    bool tls_ = false;
    mutable quint16 port_ = 0;
    std::vector<QPointer<QTcpSocket>> sockets_;
};

// Runs the event loop (so that the server answers at once) until `done`, for
// `ms` at most; whether it is done.
inline bool runUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(2);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

}  // namespace quernavil::test
