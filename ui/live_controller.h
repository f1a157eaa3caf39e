// The window's live mode: the "TCP client" check box, the connection state shown
// once a second, and the handling of every frame the server sends.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "kiss_tcp_client.h"
#include "live_frame_handler.h"
#include "live_log.h"
#include "live_window.h"

class QMessageBox;

namespace quernavil {

class MainWindow;

class LiveController : public QObject, private LiveWindow {
  public:
    // Wires itself to the window's Check5 and Timer1; the live log goes to the
    // window's application directory.
    explicit LiveController(MainWindow& window);
    ~LiveController() override;

    // Sets the lamp to the state's colour and returns the state's text.
    QString updateConnectionState();

    KissTcpClient& client() { return client_; }
    LiveLog& log() { return log_; }
    LiveFrameHandler& handler() { return handler_; }
    // The live log's message box while it is open.
    QMessageBox* messageBox() const { return box_; }

  private:
    void onCheckToggled(bool checked);
    void onTick();
    void onBytesReceived(const QByteArray& bytes);

    // LiveWindow, on the main window's controls.
    int scrollValue() const override;
    void setScrollMaximum(int maximum) override;
    void setRecordCounter(std::string_view text) override;
    void setStatusLine(std::string_view text) override;
    void showRecord(int record) override;
    void selectField(int field) override;
    void showMessageBox(std::string_view text) override;
    bool messageBoxOpen() const override;
    void liveLogWritableAgain(std::int64_t unlogged) override;

    MainWindow& window_;
    KissTcpClient client_;
    LiveLog log_;
    LiveFrameHandler handler_;
    QPointer<QMessageBox> box_;
};

}  // namespace quernavil
