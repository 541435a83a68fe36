#pragma once

#include "agent/ErrorReporting.h"
#include "engine/EngineAPIError.h"
#include "session/AuthSessionStore.h"
#include "session/HttpExchange.h"
#include "session/RequestOutcome.h"
#include "session/SessionRefresh.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

// One network exchange of a JSON or typed call, as a stand-in for the network sees it.
struct PipelineExchange {
    QByteArray method;
    QString target; // the wire path and query, encoded as sent
    std::optional<QByteArray> body;
    RequestTimeout timeout = RequestTimeout::s60;
    bool retryOnTimeout = false; // a time-out of this exchange is followed by one more
};

// What the pipeline needs beyond the base URL; tests shorten the time-outs and catch the reports.
struct RequestPipelineSettings {
    RequestTimeoutTable timeouts = kRequestTimeouts;
    SessionRefreshSettings refresh = SessionRefreshSettings::live();
    // The error reporting of server failures (status 500 and above); empty: nothing reported.
    std::function<void(int status, const QString& path, const std::optional<QString>& requestID)> reportHTTPServerError =
        [](int status, const QString& path, const std::optional<QString>& requestID) {
            ErrorReporting::reportServerError(status, path, requestID);
        };
    // Takes the place of the network for JSON and typed calls (tests): `done` gets what the server did, once, on the
    // GUI thread. Empty: the real network.
    std::function<void(const PipelineExchange&, std::function<void(HttpExchange)> done)> exchange;
};

// The session test of every call: the same local session as at entry, or none then and none now.
// A refresh in between (same local session, new tokens and revision) is no change.
bool sessionUnchanged(const std::optional<AuthSessionSnapshot>& since);

// Queues the hand-off of `outcome` to `completion` on the GUI thread and returns at once. There the
// session is tested again: a changed session replaces whatever the outcome was with `changed`.
template <class T>
void deliverOnMainQueue(RequestOutcome<T> outcome, std::optional<AuthSessionSnapshot> session,
                        std::function<void(RequestOutcome<T>)> completion)
{
    // Posted from a decoding worker while the application shuts down, there is no one left to deliver to.
    QObject* context = QCoreApplication::instance();
    if (!context)
        return;
    QMetaObject::invokeMethod(
        context,
        [outcome = std::move(outcome), session = std::move(session), completion = std::move(completion)]() mutable {
            if (!sessionUnchanged(session))
                completion(std::unexpected(RequestError(AuthSessionError::changed)));
            else
                completion(std::move(outcome));
        },
        Qt::QueuedConnection);
}

// The request id of a failed reply: a non-empty "X-Request-ID" header, else a non-empty string
// "request_id" of the body's object.
std::optional<QString> requestID(const HttpExchange& reply);

// The error of a reply by its status (below 400: none). Logs and reports as the status demands.
std::optional<EngineAPIError> classifyResponse(const HttpExchange& reply, const QString& path,
                                               const RequestPipelineSettings& settings);

// "Retry-After" as whole seconds: a decimal integer only, so an HTTP date gives none.
std::optional<qint64> parseRetryAfter(const QByteArray& value);

// The body or the failure of the data road, before it becomes the caller's type.
using ReplyResult = std::expected<QByteArray, RequestError>;

// An empty body is an empty object; anything but an object is `invalidResponse("<redacted>")`.
RequestOutcome<QJsonObject> parseJSONObjectReply(const ReplyResult& result, const QString& path);

// Bodies of at least this size are parsed on a worker. A smaller one parses in less time than the two thread
// switches of the hop take (16 KiB: a fraction of a millisecond).
inline constexpr qsizetype kOffThreadDecodeBytes = 16 * 1024;

// Runs `decode` with the final result of the send step on a worker of the global pool, so parsing a large body never
// holds the GUI thread; `decode` ends in deliverOnMainQueue, which brings the outcome back. A failure, or a body
// below kOffThreadDecodeBytes, is decoded on this thread.
void decodeOffMainThread(ReplyResult result, std::function<void(const ReplyResult&)> decode);

} // namespace orvane
