/*
 * Sends desktop notifications over D-Bus without waiting for them. notify gets its connection from
 * bus(), which makes it on first use, then hands an asynchronous Notify call to a watcher whose
 * answer updates the counters. Each notify call ends in exactly one finished signal, either at
 * once when there is no connection or later when the answer arrives.
 */
#include "desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <atomic>

namespace quernavil {

DesktopNotifier::DesktopNotifier(QObject* parent) : QObject(parent) {}

DesktopNotifier::DesktopNotifier(const QString& address, QObject* parent)
    : QObject(parent), address_(address) {}

DesktopNotifier::~DesktopNotifier() {
    // Only a private connection has a name, so the shared session bus is never disconnected here.
    if (!connectionName_.isEmpty()) QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusConnection& DesktopNotifier::bus() {
    if (!bus_) {
        if (address_.isEmpty()) {
            bus_ = QDBusConnection::sessionBus();
        } else {
            // Each private connection gets a name no other notifier in the process has, since
            // connectToBus with a name already in use hands back that existing connection.
            static std::atomic<int> count{0};
            connectionName_ = QStringLiteral("quernavil-notifications-%1").arg(++count);
            bus_ = QDBusConnection::connectToBus(address_, connectionName_);
        }
    }
    return *bus_;
}

void DesktopNotifier::notify(const QString& summary, const QString& body) {
    QDBusConnection& connection = bus();
    if (!connection.isConnected()) {
        ++failed_;
        emit finished();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app name, id to replace, icon, summary, body, actions, hints, timeout (-1: the server's)
    call << QStringLiteral("QUERNAVIL") << 0u << QStringLiteral("quernavil") << summary << body
         << QStringList() << QVariantMap() << -1;
    // sent_ counts only calls handed to the bus; without a connection only failed_ grows.
    ++sent_;
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* done) {
                if (done->isError())
                    ++failed_;
                else
                    ++answered_;
                done->deleteLater();
                emit finished();
            });
}

}  // namespace quernavil
