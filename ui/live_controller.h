// The window's live mode: the "TCP client" check box, the connection state shown
// once a second, and the hand-over of every arrival to the session.
#pragma once

#include <QObject>
#include <QString>
#include <string>
#include <utility>

#include "kiss_tcp_client.h"

class QCheckBox;
class QFrame;
class QLabel;
class QTimer;

namespace quernavil {

class Session;
class WindowRefresh;

// The controls live mode drives; none is owned.
struct LiveControls {
    QCheckBox* tcpClientCheck = nullptr;  // Check5
    QTimer* timer = nullptr;              // Timer1
    QFrame* stateLamp = nullptr;          // Shape10
    QLabel* connectionLabel = nullptr;    // Label2
};

class LiveController : public QObject {
    Q_OBJECT

  public:
    // Wires itself to the check box and the timer; frames are handled by the
    // session inside a refresh batch of the window.
    LiveController(const LiveControls& controls, Session& session, WindowRefresh& refresh);
    ~LiveController() override;

    // Sets the lamp to the state's colour and returns the state's text.
    QString updateConnectionState();

    KissTcpClient& client() { return client_; }

    // Why the last attempt failed or the last connection ended, in words; empty
    // while none has. The lamp's tooltip says it too.
    const QString& lastFailure() const { return lastFailure_; }
    // Where the server and port are set, for the reason a missing one gives.
    void setSettingsFile(QString path) { settingsFile_ = std::move(path); }

  signals:
    // Every arrival has been handed to the session, inside the window's refresh batch.
    void arrivalHandled();

  private:
    void onCheckToggled(bool checked);
    void onTick();
    void onBytesReceived(const QByteArray& bytes);
    // Keeps the reason of a failure and shows it in the lamp's tooltip.
    void noteFailure(int state);

    LiveControls controls_;
    Session& session_;
    WindowRefresh& refresh_;
    KissTcpClient client_;
    // Puts what the live log took on stable storage within a second.
    QTimer* syncTimer_;
    // The server of the newest connection, as the frames ledger names it.
    std::string source_;
    QString lastFailure_;
    QString settingsFile_ = QStringLiteral("conf.ini");
};

}  // namespace quernavil
