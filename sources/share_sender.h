// Sends the frames of a share journal to a SIDS server over HTTP(S), oldest
// first and one request at a time, journaling each answer before the next
// request. A server that is down, busy (408, 429) or failing (5xx) is tried
// again after 1 s, then 2, 4, ... up to 60 s, and after any answer at 1 s
// again; any other answer that is not 2xx refuses the frame for good.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "share_journal.h"

class QNetworkReply;

namespace quernavil {

// The waits between attempts and the time the sender tells them by; tests give
// one of their own to let a long outage pass in a moment.
class ShareClock {
  public:
    virtual ~ShareClock() = default;
    virtual std::chrono::system_clock::time_point now() const;
    // Calls `then` once `wait` has passed, from the event loop.
    virtual void wait(std::chrono::milliseconds wait, QObject* context, std::function<void()> then);
};

struct ShareEvent {
    enum class Kind { Sent, Rejected, Retrying };
    Kind kind = Kind::Sent;
    std::uint64_t seq = 0;  // the frame's number in the journal
    int status = 0;         // HTTP status, 0 when none came
    std::string firstLine;  // of a rejection's answer
    int attempts = 0;       // of a frame being retried, so far
};

class ShareSender : public QObject {
    Q_OBJECT

  public:
    static constexpr std::chrono::milliseconds firstWait{1000};
    static constexpr std::chrono::milliseconds longestWait{60000};
    // A server that takes longer than this to answer counts as down.
    static constexpr std::chrono::milliseconds answerTimeout{30000};

    // `journal` and `clock` (when given) are not owned. What happens goes to `err`,
    // each line stamped with the UTC time.
    ShareSender(ShareJournal& journal, const QUrl& url, std::FILE* err, ShareClock* clock = nullptr,
                QObject* parent = nullptr);
    ~ShareSender() override;

    // Starts sending when a frame waits and nothing is under way, and has what
    // was appended to the journal synced within a second: call after each enqueue.
    void wake();
    // Has the network set up now (Qt's HTTP thread, the proxy look-up, the TLS
    // library and certificates, a connection to the server), so that the first
    // frame's request does not pay for it on the logger's time. Sends nothing;
    // a server that cannot be reached is told at the first request, as always.
    void prepare();
    // Abandons the request in flight (that frame is sent again next time) and
    // sends nothing more.
    void stop();

    // Nothing waits, and no request or answer is under way.
    bool idle() const;
    std::uint64_t sent() const { return sent_; }
    std::uint64_t rejected() const { return rejected_; }
    // The wait before the next attempt after a failure, as it stands.
    std::chrono::milliseconds nextWait() const { return nextWait_; }

    void setOnEvent(std::function<void(const ShareEvent&)> onEvent) {
        onEvent_ = std::move(onEvent);
    }

    // The URL as messages show it: without user name, password or query, which
    // may hold a secret.
    static std::string shownUrl(const QUrl& url);

  signals:
    // Every frame in the journal has its answer.
    void drained();

  private:
    void sendNext();
    void onFinished(QNetworkReply* reply);
    void answered(const ShareAnswer& answer);
    void failed(int status, const std::string& reason);
    void waitThenSend();
    void scheduleSync();
    void tell(const std::string& text);

    ShareJournal& journal_;
    QUrl url_;
    std::string shownUrl_;
    std::FILE* err_;
    ShareClock ownClock_;
    ShareClock* clock_;
    QNetworkAccessManager network_;
    QTimer syncTimer_;
    QPointer<QNetworkReply> inFlight_;
    std::uint64_t inFlightSeq_ = 0;
    std::string body_;
    std::string sslProblem_;                  // of the request in flight
    std::optional<ShareAnswer> unjournaled_;  // an answer still to be journaled
    bool waiting_ = false;                    // for the wait before the next attempt
    bool stopped_ = false;
    int attempts_ = 0;  // of the oldest frame
    std::chrono::milliseconds nextWait_ = firstWait;
    std::uint64_t sent_ = 0;
    std::uint64_t rejected_ = 0;
    // An outage: from the first failure to the next answer, and on until the
    // frames queued meanwhile are through.
    bool outage_ = false;
    bool serverBack_ = false;
    std::chrono::system_clock::time_point outageSince_;
    std::uint64_t sentAtOutage_ = 0;
    std::uint64_t rejectedAtOutage_ = 0;
    std::function<void(const ShareEvent&)> onEvent_;
};

}  // namespace quernavil
