// The road of one cloud call: entry (refresh first when the token is about to expire), building,
// sending, reply handling with one resend after a time-out and one refresh-and-resend after a 401,
// error mapping, and the hand-off to the caller on the GUI thread.
//
// The session file is the only truth and is re-read at every step that can run at another moment
// (entry, after a refresh, at the reply, at delivery). Steps that run back to back in one stretch of
// work share that stretch's read: a write landing between them could not be told from one landing
// just after them.
#include "session/RequestPipeline.h"

#include "foundation/json/Json.h"
#include "foundation/log/Log.h"
#include "foundation/strict/Strict.h"
#include "session/ApiLogger.h"
#include "session/ClientIdentity.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QTemporaryFile>
#include <QThread>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>

namespace orvane {

namespace {

constexpr double kNearExpirySeconds = 300;

// A JSON reply body longer than this is far beyond anything the servers send: it is refused as broken (an invalid
// response) as soon as its length shows, never read whole into memory or handed on.
constexpr qint64 kMaxReplyBodyBytes = 64 * 1024 * 1024;

// The exchange stopped at the request's maxBodyBytes (it says so in its description), or a replaced network handed
// over a body past the bound.
bool bodyTooLarge(const HttpExchange& reply)
{
    return reply.body.size() > kMaxReplyBodyBytes
           || (reply.transportError && !reply.timedOut
               && reply.errorDescription == QLatin1String("The response is too large."));
}

// What a request carries from its entry to its completion.
struct RequestContext {
    std::optional<AuthSessionSnapshot> session; // taken at entry
    QString path;                               // as the caller gave it, for the logs
    bool retryOnTimeout = false;
    RequestTimeout timeoutClass = RequestTimeout::s60;
    bool allowRefresh = true;
    APIRequest request; // the built request, for a resend
    qint64 startMs = 0;
    QPointer<QObject> owner; // gone: the call ends as engine offline
    RequestPipelineSettings settings;
};

using ReplyStep = std::function<void(ReplyResult)>;
using Session = std::optional<AuthSessionSnapshot>;
using DownloadStep = std::function<void(RequestOutcome<void>)>;

QString methodText(const APIRequest& request)
{
    return request.method.isEmpty() ? QStringLiteral("?") : QString::fromLatin1(request.method);
}

std::unexpected<RequestError> failure(RequestError error)
{
    return std::unexpected(std::move(error));
}

// A session about to expire is refreshed first, on a worker (the lease wait sleeps); a failed
// refresh still sends. The continuation runs on the GUI thread with the session as read then.
void enter(const Session& session, const SessionRefreshSettings& refresh, std::function<void(Session)> continuation)
{
    if (tokenExpires(session, kNearExpirySeconds)) {
        systemLog(QStringLiteral("[Orvane] token near expiry — refreshing before next request"));
        runInBackground([session = *session, refresh, continuation]() {
            refreshSession(
                session,
                [continuation](bool) { runOnMainThread([continuation] { continuation(loadSessionSnapshot()); }); },
                refresh);
        });
        return;
    }
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        continuation(session);
        return;
    }
    runOnMainThread([continuation] { continuation(loadSessionSnapshot()); });
}

// ---------------------------------------------------------------------------------------------
// Data road

// `current`: the session as read in this stretch of work.
void send(RequestContext context, ReplyStep step, const Session& current);

// After the refresh a 401 asked for: the session as read now, with its token on the request and no
// second refresh allowed; or why the call ends here.
std::expected<Session, RequestError> prepareResend(RequestContext& context, bool refreshed)
{
    const Session current = refreshed ? loadSessionSnapshot() : Session{};
    if (!refreshed || !sameLocalSession(context.session, current))
        return failure(EngineAPIError::authExpired());
    if (!context.owner)
        return failure(EngineAPIError::engineOffline());
    if (current)
        context.request.request.setRawHeader("Authorization", "Bearer " + current->accessToken.toUtf8());
    context.allowRefresh = false;
    return current;
}

void resendAfterRefresh(RequestContext context, ReplyStep step, bool refreshed)
{
    const auto current = prepareResend(context, refreshed);
    if (!current) {
        step(std::unexpected(current.error()));
        return;
    }
    context.retryOnTimeout = false;
    send(std::move(context), std::move(step), *current);
}

void handleResponse(RequestContext context, ReplyStep step, const HttpExchange& reply)
{
    const Session current = loadSessionSnapshot();
    if (!sameLocalSession(context.session, current)) {
        step(failure(AuthSessionError::changed));
        return;
    }
    const qint64 durationMs = QDateTime::currentMSecsSinceEpoch() - context.startMs;
    const QString method = methodText(context.request);

    if (bodyTooLarge(reply)) {
        qCCritical(apiLogger).noquote() << QStringLiteral("%1 %2 → reply refused (%3ms): larger than %4 bytes")
                                               .arg(method, context.path, QString::number(durationMs),
                                                    QString::number(kMaxReplyBodyBytes));
        step(failure(EngineAPIError::invalidResponse(QString::fromLatin1(kRedacted))));
        return;
    }
    if (reply.transportError || !reply.isHttpResponse) {
        if (reply.transportError) {
            qCCritical(apiLogger).noquote()
                << QStringLiteral("%1 %2 → error (%3ms): %4")
                       .arg(method, context.path, QString::number(durationMs), reply.failureDescription());
        }
        // A reply still unfinished at its deadline was slow, not lost: sent again, it would only hold the call as
        // long once more.
        if (reply.timedOut && !reply.pastDeadline && context.retryOnTimeout) {
            qCInfo(apiLogger).noquote() << QStringLiteral("Retrying %1 %2 after timeout").arg(method, context.path);
            if (!context.owner) {
                step(failure(EngineAPIError::engineOffline()));
                return;
            }
            context.retryOnTimeout = false;
            send(std::move(context), std::move(step), current);
            return;
        }
        if (reply.timedOut) {
            step(failure(EngineAPIError::timeout()));
            return;
        }
        if (reply.transportError) {
            step(failure(EngineAPIError::engineOffline()));
            return;
        }
    }

    qCInfo(apiLogger).noquote() << QStringLiteral("%1 %2 → %3 (%4ms)")
                                       .arg(method, context.path, QString::number(reply.status),
                                            QString::number(durationMs));
    if (reply.status == 401 && !current) {
        // Sent while nobody was signed in: there is no session to refresh, and a read that waited on one here would
        // end after a sign-in meanwhile, answering for an account it never asked as.
        step(failure(EngineAPIError::authExpired()));
        return;
    }
    if (reply.status == 401 && context.allowRefresh && context.owner) {
        systemLog(QStringLiteral("[Orvane] 401 on %1 — refreshing token and retrying").arg(context.path));
        const SessionRefreshSettings refresh = context.settings.refresh;
        refreshThenRetry(
            current,
            [context = std::move(context), step = std::move(step)](bool refreshed) {
                runOnMainThread([context, step, refreshed] { resendAfterRefresh(context, step, refreshed); });
            },
            refresh);
        return;
    }
    if (auto error = classifyResponse(reply, context.path, context.settings)) {
        step(failure(std::move(*error)));
        return;
    }
    step(reply.body);
}

void send(RequestContext context, ReplyStep step, const Session& current)
{
    if (!sameLocalSession(context.session, current)) {
        step(failure(AuthSessionError::changed));
        return;
    }
    context.startMs = QDateTime::currentMSecsSinceEpoch();
    if (const auto replaced = context.settings.exchange) {
        const QUrl url = context.request.request.url();
        PipelineExchange seen;
        seen.method = context.request.method;
        seen.target = url.path(QUrl::FullyEncoded)
                      + (url.hasQuery() ? QStringLiteral("?") + url.query(QUrl::FullyEncoded) : QString());
        seen.body = context.request.body;
        seen.timeout = context.timeoutClass;
        seen.retryOnTimeout = context.retryOnTimeout;
        seen.idempotencyKey = context.request.request.rawHeader(QByteArray(kIdempotencyKeyHeader));
        replaced(seen, [context = std::move(context), step = std::move(step)](HttpExchange reply) {
            handleResponse(context, step, reply);
        });
        return;
    }
    ExchangeRequest exchange = context.request;
    exchange.maxBodyBytes = exchange.maxBodyBytes.value_or(kMaxReplyBodyBytes);
    startExchange(std::move(exchange), [context = std::move(context), step = std::move(step)](HttpExchange reply) {
        handleResponse(context, step, reply);
    });
}

// ---------------------------------------------------------------------------------------------
// Download road

void sendDownload(RequestContext context, DownloadFileHandler handleFile, DownloadStep step, const Session& current);

void handleDownloadResponse(RequestContext context, DownloadFileHandler handleFile, DownloadStep step,
                            const HttpExchange& reply, const std::shared_ptr<QTemporaryFile>& file)
{
    const Session current = loadSessionSnapshot();
    if (!sameLocalSession(context.session, current)) {
        step(failure(AuthSessionError::changed));
        return;
    }
    const QString method = methodText(context.request);
    if (reply.timedOut) {
        qCCritical(apiLogger).noquote() << QStringLiteral("%1 %2 → timed out").arg(method, context.path);
        step(failure(EngineAPIError::timeout()));
        return;
    }
    if (!reply.transportError && reply.isHttpResponse && file && file->isOpen()) {
        if (reply.status == 401 && context.allowRefresh && context.owner) {
            const SessionRefreshSettings refresh = context.settings.refresh;
            refreshThenRetry(
                current,
                [context = std::move(context), handleFile = std::move(handleFile),
                 step = std::move(step)](bool refreshed) {
                    runOnMainThread([context, handleFile, step, refreshed]() mutable {
                        const auto current = prepareResend(context, refreshed);
                        if (!current) {
                            step(std::unexpected(current.error()));
                            return;
                        }
                        sendDownload(std::move(context), std::move(handleFile), std::move(step), *current);
                    });
                },
                refresh);
            return;
        }
        if (reply.status >= 400) {
            HttpExchange withBody = reply;
            file->flush();
            QFile contents(file->fileName());
            if (contents.open(QIODevice::ReadOnly))
                withBody.body = contents.readAll();
            step(failure(*classifyResponse(withBody, context.path, context.settings)));
            return;
        }
        file->flush();
        // A handler may check, copy and sync a large file: that work never holds the GUI thread. The
        // temporary file goes back there to be removed.
        runInBackground(
            [file, path = file->fileName(), handleFile = std::move(handleFile), step = std::move(step)]() mutable {
                const auto handled = handleFile(path);
                const RequestOutcome<void> outcome = handled ? RequestOutcome<void>() : failure(handled.error());
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    handedOff([file = std::move(file), step = std::move(step), outcome] { step(outcome); }),
                    Qt::QueuedConnection);
            });
        return;
    }
    qCCritical(apiLogger).noquote()
        << QStringLiteral("%1 %2 → error: %3").arg(method, context.path, reply.failureDescription());
    step(failure(EngineAPIError::engineOffline()));
}

void sendDownload(RequestContext context, DownloadFileHandler handleFile, DownloadStep step, const Session& current)
{
    if (!sameLocalSession(context.session, current)) {
        step(failure(AuthSessionError::changed));
        return;
    }
    auto file = std::make_shared<QTemporaryFile>();
    if (!file->open())
        file.reset();
    ExchangeRequest exchange = context.request;
    startExchange(
        std::move(exchange),
        [context = std::move(context), handleFile = std::move(handleFile), step = std::move(step),
         file](HttpExchange reply) { handleDownloadResponse(context, handleFile, step, reply, file); },
        file);
}

QString messageOf(const std::optional<QJsonObject>& body, int status)
{
    if (body) {
        for (const char* key : {"message", "detail", "error"}) {
            const QJsonValue value = body->value(QLatin1String(key));
            if (value.isString())
                return value.toString();
        }
    }
    return status < 500 ? QStringLiteral("Request error") : QStringLiteral("Internal server error");
}

std::optional<QJsonObject> bodyObject(const QByteArray& body)
{
    if (auto object = json::decodeBytes<QJsonObject>(body))
        return std::move(*object);
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------------------------

QString description(const RequestError& error)
{
    return std::visit(
        [](const auto& e) {
            if constexpr (std::is_same_v<std::decay_t<decltype(e)>, AuthSessionError>)
                return orvane::description(e);
            else
                return e.description();
        },
        error);
}

bool isSessionEnd(const RequestError& error)
{
    if (isSessionChanged(error))
        return true;
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api && *api == EngineAPIError::authExpired() && !loadSessionSnapshot();
}

void logRequestFailure(const QString& line, const RequestError& error)
{
    if (!isSessionEnd(error))
        qCCritical(apiLogger).noquote() << line + description(error);
}

QMap<QString, QString> withIdempotencyKey(const QString& method, bool retryOnTimeout, QMap<QString, QString> headers)
{
    const QString name = QString::fromLatin1(kIdempotencyKeyHeader);
    if (method == QLatin1String("POST") && retryOnTimeout && !headers.contains(name))
        headers.insert(name, strict::newUuidString().toLower());
    return headers;
}

bool sessionUnchanged(const std::optional<AuthSessionSnapshot>& since)
{
    return sameLocalSession(since, loadSessionSnapshot());
}

std::optional<QString> requestID(const HttpExchange& reply)
{
    if (const auto header = reply.header("X-Request-ID"); header && !header->isEmpty())
        return QString::fromUtf8(*header);
    if (const auto body = bodyObject(reply.body)) {
        const QJsonValue id = body->value(QStringLiteral("request_id"));
        if (id.isString() && !id.toString().isEmpty())
            return id.toString();
    }
    return std::nullopt;
}

std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray& value)
{
    QByteArrayView digits(value);
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits = digits.sliced(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    // Past the longest wait more digits only make it longer: the sum stops there, so no length of digits overflows.
    const qint64 longest = kLongestRetryAfter.count();
    qint64 seconds = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        seconds = std::min(seconds * 10 + (c - '0'), longest + 1);
    }
    if (negative && seconds > 0)
        return std::nullopt;
    return std::chrono::seconds(std::min(seconds, longest));
}

std::optional<std::chrono::seconds> retryAfterOf(const HttpExchange& reply)
{
    const std::optional<QByteArray> header = reply.header("Retry-After");
    return header ? parseRetryAfter(*header) : std::nullopt;
}

std::optional<EngineAPIError> classifyResponse(const HttpExchange& reply, const QString& path,
                                               const RequestPipelineSettings& settings)
{
    const int status = reply.status;
    if (status < 400)
        return std::nullopt;
    const std::optional<QString> id = requestID(reply);
    const QString message = messageOf(bodyObject(reply.body), status);
    if (status < 500) {
        systemLog(QStringLiteral("[Orvane] HTTP %1 on %2 — bodyBytes=%3")
                      .arg(QString::number(status), path, QString::number(reply.body.size())));
        if (status == 429) {
            const std::optional<std::chrono::seconds> wait = retryAfterOf(reply);
            return EngineAPIError::rateLimited(wait ? std::optional<qint64>(wait->count()) : std::nullopt, id);
        }
        if (status == 404)
            return EngineAPIError::notFound(message, id);
        return EngineAPIError::validationError(message, id);
    }
    qCCritical(apiLogger).noquote() << QStringLiteral("Server error on %1: %2").arg(path, message);
    if (settings.reportHTTPServerError)
        settings.reportHTTPServerError(status, path, id);
    return EngineAPIError::serverError(status, message, id);
}

RequestOutcome<QJsonObject> parseJSONObjectReply(const ReplyResult& result, const QString& path)
{
    if (!result)
        return std::unexpected(result.error());
    if (result->isEmpty())
        return QJsonObject{};
    if (auto object = json::decodeBytes<QJsonObject>(*result))
        return std::move(*object);
    qCCritical(apiLogger).noquote()
        << QStringLiteral("Invalid JSON from %1, bodyBytes=%2").arg(path, QString::number(result->size()));
    return std::unexpected(RequestError(EngineAPIError::invalidResponse(QString::fromLatin1(kRedacted))));
}

void decodeOffMainThread(ReplyResult result, std::function<void(const ReplyResult&)> decode)
{
    if (!result || result->size() < kOffThreadDecodeBytes) {
        decode(result);
        return;
    }
    QThreadPool::globalInstance()->start(handedOff([result = std::move(result), decode = std::move(decode)]() mutable {
        decode(result);
        const bool large = result->size() >= kGiveBackAfterBytes;
        result = ReplyResult();
        if (large)
            giveFreedMemoryBack();
    }));
}

namespace {

// The context of `call` as it leaves with the session in force, or none once `step` has its failure: the session
// changed since entry, the owner is gone, or the request cannot be built.
template <class Step>
std::optional<RequestContext> leave(const PipelineCall& call, const Session& current, const Step& step)
{
    if (!sameLocalSession(call.session, current)) {
        step(failure(AuthSessionError::changed));
        return std::nullopt;
    }
    std::optional<APIRequest> request = call.owner ? call.build(current) : std::nullopt;
    if (!request) {
        step(failure(EngineAPIError::engineOffline()));
        return std::nullopt;
    }
    RequestContext context;
    context.session = call.session;
    context.path = call.path;
    context.retryOnTimeout = call.retryOnTimeout;
    context.timeoutClass = call.timeout;
    context.allowRefresh = true;
    context.request = std::move(*request);
    context.owner = call.owner;
    context.settings = call.settings;
    return context;
}

} // namespace

void sendThroughPipeline(PipelineCall call, std::function<void(ReplyResult)> handleReply)
{
    const Session session = call.session;
    const SessionRefreshSettings refresh = call.settings.refresh;
    enter(session, refresh, [call = std::move(call), step = ReplyStep(std::move(handleReply))](const Session& current) {
        if (auto context = leave(call, current, step))
            send(std::move(*context), step, current);
    });
}

void downloadThroughPipeline(PipelineCall call, DownloadFileHandler handleFile,
                             std::function<void(RequestOutcome<void>)> done)
{
    const Session session = call.session;
    const SessionRefreshSettings refresh = call.settings.refresh;
    enter(session, refresh,
          [call = std::move(call), handleFile = std::move(handleFile),
           step = DownloadStep(std::move(done))](const Session& current) {
              if (auto context = leave(call, current, step))
                  sendDownload(std::move(*context), handleFile, step, current);
          });
}

} // namespace orvane
