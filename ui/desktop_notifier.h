// Desktop notifications (org.freedesktop.Notifications over the session bus).
// Where no session bus or no notification server runs nothing breaks and
// nothing waits: the call is sent without waiting for its answer, and a failed
// one is only counted.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <optional>

namespace quernavil {

class DesktopNotifier : public QObject {
    Q_OBJECT

  public:
    // On the user's session bus, reached at the first notification.
    explicit DesktopNotifier(QObject* parent = nullptr);
    // On the bus at `address` (a private bus, in tests).
    DesktopNotifier(const QString& address, QObject* parent = nullptr);
    ~DesktopNotifier() override;

    void notify(const QString& summary, const QString& body);

    int sent() const { return sent_; }          // handed to the bus
    int answered() const { return answered_; }  // the server took them
    int failed() const { return failed_; }      // no bus, no server, or an error answer

  signals:
    void finished();  // a call was answered, or could not be sent

  private:
    QDBusConnection& bus();

    QString address_;
    QString connectionName_;
    std::optional<QDBusConnection> bus_;
    int sent_ = 0;
    int answered_ = 0;
    int failed_ = 0;
};

}  // namespace quernavil
