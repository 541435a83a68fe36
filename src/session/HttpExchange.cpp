#include "session/HttpExchange.h"

#include "foundation/json/FastReader.h"
#include "foundation/queue/ApplicationEnd.h"
#include "foundation/queue/HandOff.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace orvane {

namespace {

bool onMainThread()
{
    const auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

struct ExchangeState {
    std::function<void(HttpExchange)> done;
    std::shared_ptr<QFile> sink;
    // The body so far, taken from the reply as it arrives, with room for the fast reader after it.
    QByteArray body;
    int redirects = 0;
    QDeadlineTimer deadline; // of the whole exchange, redirects included
    std::chrono::milliseconds deadlineLength{0};
};

// How one reply was cut short by our own timers.
enum class TimerEnd { none, idle, deadline };

constexpr int kMaxRedirects = 10;
constexpr qint64 kSinkReadBuffer = 1 << 20;

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void send(ExchangeRequest r, std::shared_ptr<ExchangeState> state);

// The body's length as the reply announces it, when it is one room can be made for at once: within the body limit,
// or without one, within kLargestRoomAtOnce. Else -1: the room grows as the bytes come.
constexpr qint64 kLargestRoomAtOnce = 64 * 1024 * 1024;
qint64 announcedLength(const QNetworkReply& reply, std::optional<qint64> limit)
{
    bool ok = false;
    const qint64 length = reply.header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok && length > 0 && length <= limit.value_or(kLargestRoomAtOnce) ? length : -1;
}

// Follows a redirect within the same origin (the request keeps its headers, the bearer token
// included); another origin is refused, so the token never reaches another host.
bool followRedirect(QNetworkReply* reply, int status, ExchangeRequest& r, const std::shared_ptr<ExchangeState>& state,
                    HttpExchange& refused)
{
    const QByteArray location = reply->rawHeader("Location");
    if (!isRedirect(status) || location.isEmpty())
        return false;
    const QUrl target = r.request.url().resolved(QUrl::fromEncoded(location));
    if (!sameOrigin(r.request.url(), target) || state->redirects >= kMaxRedirects) {
        refused.transportError = true;
        refused.errorDescription = state->redirects >= kMaxRedirects
                                       ? QStringLiteral("Too many redirects")
                                       : QStringLiteral("Redirect to another host refused");
        return false;
    }
    ++state->redirects;
    r.request.setUrl(target);
    if (status == 303 || ((status == 301 || status == 302) && r.method == "POST")) {
        if (r.method != "HEAD")
            r.method = "GET";
        r.body.reset();
        r.request.setRawHeader("Content-Type", QByteArray());
        r.request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
    }
    if (state->sink) {
        state->sink->resize(0);
        state->sink->seek(0);
    }
    state->body = QByteArray();
    send(std::move(r), state);
    return true;
}

void send(ExchangeRequest r, std::shared_ptr<ExchangeState> state)
{
    QNetworkRequest request = r.request;
    // Redirects are ours to decide; a 3xx without a location is a reply like any other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Our own timer decides, so a time-out is never confused with another abort.
    request.setTransferTimeout(0);

    QNetworkAccessManager& manager = sharedNetworkManager();
    QNetworkReply* reply = r.body ? manager.sendCustomRequest(request, r.method, *r.body)
                                  : manager.sendCustomRequest(request, r.method);

    auto cutBy = std::make_shared<TimerEnd>(TimerEnd::none);
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setInterval(r.timeout);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, cutBy] {
        *cutBy = TimerEnd::idle;
        reply->abort();
    });
    // Never restarted: bytes that keep coming (one every few seconds) do not hold it off.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::CoarseTimer);
    QObject::connect(deadline, &QTimer::timeout, reply, [reply, cutBy] {
        *cutBy = TimerEnd::deadline;
        reply->abort();
    });
    deadline->start(std::chrono::milliseconds(std::max<qint64>(0, state->deadline.remainingTime())));
    const auto restart = [timer] {
        if (timer->isActive())
            timer->start();
    };
    // Only a body goes up; a request without one has nothing to report on the way out.
    if (r.body)
        QObject::connect(reply, &QNetworkReply::uploadProgress, timer, restart);
    QObject::connect(reply, &QNetworkReply::downloadProgress, timer, restart);
    timer->start();

    // Kept on the reply, not in a shared flag: the progress connection may be torn down on the network thread, and a
    // capture with a destructor would be released there.
    static constexpr const char* kTooLarge = "orvaneTooLarge";
    if (const auto limit = r.maxBodyBytes) {
        // Stops as soon as the announced or received length passes the limit, before it is all in memory.
        QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit](qint64 received, qint64 total) {
            if (received > *limit || total > *limit) {
                reply->setProperty(kTooLarge, true);
                reply->abort();
            }
        });
    }

    if (state->sink) {
        // A bounded buffer makes the network thread wait for us, so a large body never piles up in memory.
        reply->setReadBufferSize(kSinkReadBuffer);
        QObject::connect(reply, &QNetworkReply::readyRead, reply,
                         [reply, state] { state->sink->write(reply->readAll()); });
    } else {
        // Taken a part at a time as it arrives, with room for the fast reader, which then parses it where it lies: the
        // GUI thread never copies a body of tens of megabytes in one step (a second, during which nothing else ran),
        // and the reply never holds the whole body beside ours.
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, state, limit = r.maxBodyBytes] {
            json::appendForFastReader(*reply, state->body, announcedLength(*reply, limit));
        });
    }
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, timer, deadline, state, cutBy, r]() mutable {
        timer->stop();
        deadline->stop();
        reply->deleteLater();
        HttpExchange exchange;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (*cutBy != TimerEnd::none) {
            exchange.timedOut = true;
            exchange.pastDeadline = *cutBy == TimerEnd::deadline;
            exchange.transportError = true;
            exchange.errorDescription = exchange.pastDeadline
                                            ? QStringLiteral("The request was still unfinished after %1 s.")
                                                  .arg(QString::number(double(state->deadlineLength.count()) / 1000.0))
                                            : QStringLiteral("The request timed out.");
        } else if (reply->property(kTooLarge).toBool()) {
            exchange.transportError = true;
            exchange.errorDescription = QStringLiteral("The response is too large.");
        } else if (status.isValid()) {
            if (followRedirect(reply, status.toInt(), r, state, exchange))
                return;
            if (!exchange.transportError) {
                exchange.isHttpResponse = true;
                exchange.status = status.toInt();
                for (const auto& pair : reply->rawHeaderPairs())
                    exchange.headers.append({pair.first, pair.second});
                if (state->sink) {
                    state->sink->write(reply->readAll());
                    state->sink->flush();
                } else {
                    json::appendForFastReader(*reply, state->body, announcedLength(*reply, r.maxBodyBytes));
                    exchange.body = std::exchange(state->body, QByteArray());
                }
            }
        } else if (reply->error() != QNetworkReply::NoError) {
            exchange.transportError = true;
            exchange.errorDescription = reply->errorString();
        }
        // What came of a body cut short goes now, not with the reply.
        state->body = QByteArray();
        auto done = std::move(state->done);
        state->done = nullptr;
        done(std::move(exchange));
    });
}

} // namespace

QNetworkAccessManager& sharedNetworkManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // Its worker thread is joined (and requests still under way dropped) while the application is whole: at
        // quit, a reply arriving on that thread would otherwise reach a half-destroyed application.
        runBeforeApplicationEnds([] { delete manager.data(); });
    }
    return *manager;
}

std::optional<QByteArray> HttpExchange::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

QString HttpExchange::failureDescription() const
{
    return errorDescription.isEmpty() ? QStringLiteral("no response") : errorDescription;
}

void runOnMainThread(std::function<void()> fn)
{
    if (onMainThread()) {
        fn();
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), handedOff(std::move(fn)), Qt::QueuedConnection);
}

void startExchange(ExchangeRequest request, std::function<void(HttpExchange)> done, std::shared_ptr<QFile> sink)
{
    auto state = std::make_shared<ExchangeState>();
    state->done = std::move(done);
    state->sink = std::move(sink);
    state->deadlineLength = request.deadline.value_or(overallDeadline(request.timeout));
    state->deadline = QDeadlineTimer(state->deadlineLength);
    runOnMainThread([request = std::move(request), state]() mutable { send(std::move(request), state); });
}

} // namespace orvane
