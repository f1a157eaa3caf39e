/*
 * Drives one outgoing TCP connection over a plain nonblocking socket watched by a QSocketNotifier.
 * connectToServer resolves the host or takes a literal address, tryNextAddress starts a connect
 * for each address in turn, onConnectDone checks the outcome and switches the notifier to reading,
 * and onReadable passes received bytes on. Every ending goes through end(), which records why and
 * emits streamEnded. Both reset() and end() bump attempt_, so a deferred or in-flight report from
 * an earlier attempt is dropped.
 */
#include "kiss_tcp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "live_connection_state.h"

namespace quernavil {

namespace {

// One read hands over at most this much, so that a fast server cannot keep the
// event loop (and the window) from everything else.
constexpr qsizetype maxBytesPerRead = 1 << 20;

QString systemText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// The socket address of `address` on `port`; its size, or 0 for an unknown protocol.
socklen_t socketAddress(const QHostAddress& address, int port, sockaddr_storage& storage) {
    // Zeroing the storage clears the fields not set below, such as the IPv6 flow info.
    storage = {};
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto& in = reinterpret_cast<sockaddr_in&>(storage);
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<std::uint16_t>(port));
        in.sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof in;
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<std::uint16_t>(port));
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6.sin6_addr, &bytes, sizeof bytes);
        // toUInt gives 0 when the scope id is empty or not a number.
        in6.sin6_scope_id = address.scopeId().toUInt();
        return sizeof in6;
    }
    return 0;
}

}  // namespace

KissTcpClient::KissTcpClient(QObject* parent) : QObject(parent) {}

KissTcpClient::~KissTcpClient() {
    // Nobody is left to tell of the closing.
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    releaseSocket();
}

void KissTcpClient::setEndpoint(std::string host, std::optional<int> port) {
    host_ = std::move(host);
    port_ = port;
}

void KissTcpClient::connectToServer() {
    reset();
    errorText_.clear();
    // starting_ makes end() defer streamEnded; the Started guard clears it on every return path,
    // the early ones included.
    starting_ = true;
    struct Started {
        bool& flag;
        ~Started() { flag = false; }
    } started{starting_};
    // A port of 0 or above 65535 cannot go into the 16-bit port field, so it fails here.
    if (host_.empty() || !port_ || *port_ < 1 || *port_ > 65535) {
        end(Ending::Failed, QStringLiteral("no server address and port to connect to"));
        return;
    }
    const QString host = QString::fromStdString(host_);
    const QHostAddress literal(host);
    // A literal IPv4 or IPv6 address skips name resolution.
    if (!literal.isNull()) {
        addresses_ = {literal};
        tryNextAddress();
        return;
    }
    phase_ = Phase::Resolving;
    // The id is kept so that onLookedUp can tell this lookup's answer from a stale or aborted one.
    lookupId_ = QHostInfo::lookupHost(host, this, &KissTcpClient::onLookedUp);
}

void KissTcpClient::close() {
    // After end() the phase is already Idle, so a later close() emits nothing a second time.
    const bool wasOpen = phase_ != Phase::Idle;
    reset();
    if (wasOpen) emit streamEnded();
}

void KissTcpClient::reset() {
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
    releaseSocket();
    addresses_.clear();
    phase_ = Phase::Idle;
    ending_ = Ending::None;
    ++attempt_;  // an end still on its way is no longer ours to tell
}

int KissTcpClient::state() const {
    // The live phase decides first; only when idle does the way the last attempt ended set the
    // state.
    switch (phase_) {
        case Phase::Resolving:
            return StateResolvingHost;
        case Phase::Connecting:
            return StateConnecting;
        case Phase::Connected:
            return StateConnected;
        case Phase::Idle:
            break;
    }
    switch (ending_) {
        case Ending::PeerClosed:
            return StatePeerClosing;
        case Ending::Failed:
        case Ending::Reset:
            return StateError;
        case Ending::None:
            break;
    }
    return StateClosed;
}

void KissTcpClient::onLookedUp(const QHostInfo& info) {
    // Answers from an earlier lookup, or ones arriving after close(), are ignored.
    if (info.lookupId() != lookupId_ || phase_ != Phase::Resolving) return;
    lookupId_ = -1;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
        end(Ending::Failed, info.errorString());
        return;
    }
    addresses_ = info.addresses();
    tryNextAddress();
}

void KissTcpClient::tryNextAddress() {
    releaseSocket();
    // lastError stays ECONNREFUSED when no address yields a usable socket address.
    int lastError = ECONNREFUSED;
    while (!addresses_.isEmpty()) {
        sockaddr_storage address;
        const socklen_t size = socketAddress(addresses_.takeFirst(), *port_, address);
        if (size == 0) continue;
        fd_ = ::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            lastError = errno;
            continue;
        }
        int result;
        do {
            result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), size);
        } while (result < 0 && errno == EINTR);
        // A nonblocking connect usually returns EINPROGRESS; an immediate 0 also goes through the
        // notifier, so one path reports both.
        if (result == 0 || errno == EINPROGRESS) {
            phase_ = Phase::Connecting;
            // Writable once the attempt is decided, either way.
            notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
            connect(notifier_.get(), &QSocketNotifier::activated, this,
                    &KissTcpClient::onConnectDone);
            return;
        }
        lastError = errno;
        releaseSocket();
    }
    end(Ending::Failed, systemText(lastError));
}

void KissTcpClient::onConnectDone() {
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the outcome of the nonblocking connect; 0 means it succeeded.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error != 0) {
        // On failure with addresses left, the next address is tried, which replaces this socket
        // and notifier.
        if (!addresses_.isEmpty()) return tryNextAddress();
        end(Ending::Failed, systemText(error));
        return;
    }
    phase_ = Phase::Connected;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &KissTcpClient::onReadable);
    emit connected();
}

void KissTcpClient::onReadable() {
    QByteArray bytes;
    bool closedByPeer = false;
    int error = 0;
    char chunk[64 * 1024];
    // The check comes before each recv, so one call can go up to 64 KiB minus one byte past the
    // limit; data left in the socket makes the notifier fire again.
    while (bytes.size() < maxBytesPerRead) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            bytes.append(chunk, static_cast<qsizetype>(n));
        } else if (n == 0) {
            closedByPeer = true;
            break;
        } else if (errno != EINTR) {
            // EAGAIN or EWOULDBLOCK only means the socket is drained for now.
            if (errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
            break;
        }
    }
    // A slot of bytesReceived may close or restart the connection; comparing attempt_ afterwards
    // detects that.
    const unsigned attempt = attempt_;
    // Bytes that came before the end are still ours.
    if (!bytes.isEmpty()) emit bytesReceived(bytes);
    if (attempt != attempt_ || phase_ != Phase::Connected) return;  // closed meanwhile
    if (error == ECONNRESET) {
        end(Ending::Reset, QStringLiteral("connection reset by the server"));
    } else if (error != 0) {
        end(Ending::Failed, systemText(error));
    } else if (closedByPeer) {
        end(Ending::PeerClosed, QString());
    }
}

void KissTcpClient::end(Ending ending, QString reason) {
    releaseSocket();
    addresses_.clear();
    phase_ = Phase::Idle;
    ending_ = ending;
    errorText_ = std::move(reason);
    // The captured number lets the deferred emit check that no later attempt or close() came in
    // between.
    const unsigned attempt = ++attempt_;
    if (!starting_) {
        emit streamEnded();
        return;
    }
    // The caller of connectToServer() hears of the failure once it has returned.
    QTimer::singleShot(0, this, [this, attempt] {
        if (attempt == attempt_) emit streamEnded();
    });
}

void KissTcpClient::releaseSocket() {
    // The notifier may be the one telling us right now: let it finish first.
    if (notifier_) {
        notifier_->setEnabled(false);
        // release() gives up ownership before deleteLater, so the unique_ptr does not delete the
        // notifier at once.
        notifier_.release()->deleteLater();
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace quernavil
