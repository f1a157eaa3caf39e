/*
 * ShareSender posts the journal's oldest frame as a form and waits for the reply. A 2xx or
 * refusing answer is journaled before the next frame goes; a failure waits a doubling time and
 * tries the same frame again. inFlight_, waiting_ and stopped_ guard every entry to sendNext, so
 * only one request or wait is ever under way. An answer the journal could not take is held in
 * unjournaled_ and written before anything is sent. The outage fields make sure that the first
 * failure, the first answer after it and the catch-up when the queue empties are each told once;
 * ShareClock gives the time and the waits.
 */
#include "share_sender.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <algorithm>

#include "conversions.h"

namespace quernavil {

namespace {

// Statuses after which the server may still take the frame later: 408, 429 and every 5xx.
// onFinished hands these to failed, so they are never journaled as a refusal.
bool retried(int status) {
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

// Under 120 s in seconds, under 2 h in minutes and seconds, otherwise in hours and minutes: 150 s
// gives "2 min 30 s" and 7260 s gives "2 h 1 min".
std::string durationText(std::chrono::system_clock::duration lasted) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(lasted).count();
    if (seconds < 120) return std::to_string(seconds) + " s";
    if (seconds < 7200)
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s";
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds / 60 % 60) + " min";
}

// Singular only for exactly 1, so 0 gives "0 frames".
std::string framesText(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " frame" : " frames");
}

}  // namespace

std::chrono::system_clock::time_point ShareClock::now() const {
    return std::chrono::system_clock::now();
}

// Qt drops the single shot if `context` is destroyed first, so the sender's callback never runs
// after the sender is gone.
void ShareClock::wait(std::chrono::milliseconds wait, QObject* context,
                      std::function<void()> then) {
    QTimer::singleShot(wait, context, std::move(then));
}

// Only user info, query and fragment go; scheme, host, port and path stay in the text.
std::string ShareSender::shownUrl(const QUrl& url) {
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toStdString();
}

// A null clock selects ownClock_, the sender's own ShareClock.
ShareSender::ShareSender(ShareJournal& journal, const QUrl& url, std::FILE* err, ShareClock* clock,
                         QObject* parent)
    : QObject(parent),
      journal_(journal),
      url_(url),
      shownUrl_(shownUrl(url)),
      err_(err),
      clock_(clock != nullptr ? clock : &ownClock_) {
    // Redirects are followed only when they do not go from https to http.
    network_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // A transfer that moves no data for answerTimeout (30 s) is aborted, which ends the reply as a
    // failure.
    network_.setTransferTimeout(static_cast<int>(answerTimeout.count()));
    syncTimer_.setSingleShot(true);
    // A sync error is only told here; the next scheduleSync starts the timer again while a sync is
    // still pending.
    connect(&syncTimer_, &QTimer::timeout, this, [this] {
        if (const auto error = journal_.sync())
            tell("cannot sync the share queue " + error->text());
    });
}

ShareSender::~ShareSender() {
    stop();
}

// A held unjournaled answer counts as work, so the sender is not idle while it waits to be
// written.
bool ShareSender::idle() const {
    return !inFlight_ && !waiting_ && !unjournaled_ && journal_.waiting() == 0;
}

// The sync is scheduled even when stopped or busy; a request in flight or a running wait reaches
// the new frame through sendNext by itself.
void ShareSender::wake() {
    scheduleSync();
    if (stopped_ || inFlight_ || waiting_) return;
    sendNext();
}

void ShareSender::prepare() {
    if (stopped_ || inFlight_ || waiting_) return;  // a request is on its way anyway
    // url_.port(443) gives 443 when the URL names no port; the path and query play no part here.
    if (url_.scheme() == QLatin1String("https")) {
        network_.connectToHostEncrypted(url_.host(), static_cast<quint16>(url_.port(443)));
    } else {
        network_.connectToHost(url_.host(), static_cast<quint16>(url_.port(80)));
    }
}

// Clearing inFlight_ and disconnecting before abort keeps onFinished away from the aborted reply.
// No answer is written, so the frame stays oldest. A running wait still fires, but sendNext then
// returns on stopped_.
void ShareSender::stop() {
    stopped_ = true;
    if (inFlight_) {
        QNetworkReply* reply = inFlight_;
        inFlight_.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void ShareSender::sendNext() {
    if (stopped_ || inFlight_ || waiting_) return;
    if (unjournaled_) {
        // The server answered but the journal did not take the answer: the
        // frame is not sent again, its answer is written first.
        const ShareAnswer answer = *unjournaled_;
        unjournaled_.reset();
        return answered(answer);
    }
    std::optional<FileError> readError;
    // oldest fills inFlightSeq_ and body_ with the first unanswered frame. False with readError
    // set is a read failure; false without it is an empty queue.
    if (!journal_.oldest(inFlightSeq_, body_, readError)) {
        if (readError) {
            tell("cannot read the share queue " + readError->text());
            // A read failure takes the same doubling wait as a network failure.
            return waitThenSend();
        }
        // Told only once the server answered again and the queue is empty. Counts run from the
        // outage start: sent_ 40 with sentAtOutage_ 25 gives "15 frames".
        if (outage_ && serverBack_) {
            outage_ = false;
            std::string text = "sharing to " + shownUrl_ +
                               " caught up: " + framesText(sent_ - sentAtOutage_) +
                               " sent since the outage began";
            if (rejected_ > rejectedAtOutage_) {
                text += ", " + std::to_string(rejected_ - rejectedAtOutage_) + " rejected";
            }
            tell(text);
        }
        // Emitted each time sendNext finds the queue empty, also when wake finds nothing to send.
        emit drained();
        return;
    }

    QNetworkRequest request(url_);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    // Cleared for every request, so only this request's TLS errors can explain its failure.
    sslProblem_.clear();
    QNetworkReply* reply = network_.post(request, QByteArray::fromStdString(body_));
    // A QPointer, so inFlight_ becomes null if the reply is deleted elsewhere.
    inFlight_ = reply;
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Not ignored: a server whose certificate the system does not trust
        // gets no frame, and the user is told why.
        for (const QSslError& error : errors) {
            if (!sslProblem_.empty()) sslProblem_ += "; ";
            sslProblem_ += error.errorString().toStdString();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void ShareSender::onFinished(QNetworkReply* reply) {
    reply->deleteLater();
    // A reply that is not the one in flight, as after stop, is only deleted.
    if (reply != inFlight_) return;
    inFlight_.clear();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // No status means no HTTP answer came at all; status 0 marks that for failed and for the
    // Retrying event.
    if (!statusAttribute.isValid()) {
        std::string reason = reply->errorString().toStdString();
        if (!sslProblem_.empty())
            reason = "the server's certificate is not trusted: " + sslProblem_;
        return failed(0, reason);
    }
    const int status = statusAttribute.toInt();
    // A 2xx is neither rejected nor given a first line.
    if (status >= 200 && status <= 299) return answered({status, false, {}});
    if (retried(status)) {
        const std::string phrase =
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().toStdString();
        return failed(status,
                      "HTTP " + std::to_string(status) + (phrase.empty() ? "" : " " + phrase));
    }
    // Only the first 4096 bytes are read. The line ends at the first LF, a CR just before it is
    // dropped, and the rest is cut to firstLineLimit.
    QByteArray firstLine = reply->read(4096);
    if (const qsizetype lf = firstLine.indexOf('\n'); lf >= 0) firstLine.truncate(lf);
    if (firstLine.endsWith('\r')) firstLine.chop(1);
    answered({status, true, firstLine.left(ShareJournal::firstLineLimit).toStdString()});
}

void ShareSender::answered(const ShareAnswer& answer) {
    // The first answer in an outage ends the silence; the outage itself lasts until sendNext finds
    // the queue empty.
    if (outage_ && !serverBack_) {
        serverBack_ = true;
        tell("sharing to " + shownUrl_ + " answers again after " +
             durationText(clock_->now() - outageSince_) + "; " + framesText(journal_.waiting()) +
             " queued");
    }
    // Every answer, refusals included, brings the next failure's wait back to 1 s.
    nextWait_ = firstWait;
    const std::uint64_t seq = inFlightSeq_;
    // If journaling failed and the same frame is still oldest, the answer was not recorded. It is
    // kept in unjournaled_ and written after a wait, and the frame is not posted again. If the
    // frame is gone, the answer was recorded and only the sync failed, so the sender goes on.
    if (const auto error = journal_.answerOldest(answer); error && journal_.waiting() > 0) {
        std::uint64_t oldest = 0;
        std::string body;
        std::optional<FileError> ignored;
        if (journal_.oldest(oldest, body, ignored) && oldest == seq) {
            tell("cannot journal the answer to frame " + std::to_string(seq) + ": " +
                 error->text() + "; trying again");
            unjournaled_ = answer;
            return waitThenSend();
        }
        tell("cannot sync the share queue " + error->text());
    } else if (error) {
        tell("cannot sync the share queue " + error->text());
    }
    scheduleSync();
    attempts_ = 0;
    ShareEvent event;
    event.seq = seq;
    event.status = answer.status;
    if (answer.rejected) {
        ++rejected_;
        event.kind = ShareEvent::Kind::Rejected;
        event.firstLine = answer.firstLine;
        tell("sharing to " + shownUrl_ + ": frame " + std::to_string(seq) + " rejected: HTTP " +
             std::to_string(answer.status) +
             (answer.firstLine.empty() ? "" : " " + answer.firstLine));
    } else {
        ++sent_;
    }
    // event.kind stays at its default, Sent, unless the answer was a refusal.
    if (onEvent_) onEvent_(event);
    sendNext();
}

void ShareSender::failed(int status, const std::string& reason) {
    ++attempts_;
    // Read before waitThenSend doubles it, so the message names the wait about to be made.
    const std::chrono::milliseconds wait = nextWait_;
    // Told on the first failure and on the first failure after the server answered again; further
    // failures while down stay silent. A restarted outage keeps its start time and its counts.
    if (!outage_ || serverBack_) {
        if (!outage_) {
            sentAtOutage_ = sent_;
            rejectedAtOutage_ = rejected_;
            outageSince_ = clock_->now();
        }
        outage_ = true;
        serverBack_ = false;
        tell("sharing to " + shownUrl_ + " failed: " + reason + "; " +
             framesText(journal_.waiting()) + " queued, trying again after " +
             std::to_string(wait.count() / 1000) + " s and then at most every " +
             std::to_string(longestWait.count() / 1000) + " s");
    }
    if (onEvent_) {
        ShareEvent event;
        event.kind = ShareEvent::Kind::Retrying;
        event.seq = inFlightSeq_;
        event.status = status;
        event.attempts = attempts_;
        onEvent_(event);
    }
    waitThenSend();
}

void ShareSender::waitThenSend() {
    const std::chrono::milliseconds wait = nextWait_;
    // Doubling is capped at longestWait: 1, 2, 4, 8, 16, 32, 60, 60 s.
    nextWait_ = std::min(nextWait_ * 2, longestWait);
    waiting_ = true;
    clock_->wait(wait, this, [this] {
        waiting_ = false;
        sendNext();
    });
}

// A running timer is not restarted, so a sync follows the first pending change within syncDelay
// however many changes come after it.
void ShareSender::scheduleSync() {
    if (journal_.syncPending() && !syncTimer_.isActive()) {
        syncTimer_.start(ShareJournal::syncDelay);
    }
}

void ShareSender::tell(const std::string& text) {
    if (err_ == nullptr) return;
    // The UTC text is cut to its first 19 characters, ahead of the " UTC" written after it.
    const std::string time = utcTimeText(clock_->now()).substr(0, 19);
    std::fprintf(err_, "%s UTC quernavil: %s\n", time.c_str(), text.c_str());
    // Flushed, so each line reaches `err` as soon as it is told.
    std::fflush(err_);
}

}  // namespace quernavil
