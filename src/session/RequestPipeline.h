#pragma once

#include "foundation/memory/FreedMemory.h"
#include "foundation/queue/HandOff.h"
#include "platform/ErrorReporting.h"
#include "session/AuthSessionStore.h"
#include "session/EngineAPIError.h"
#include "session/HttpExchange.h"
#include "session/RequestOutcome.h"
#include "session/SessionRefresh.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QString>

#include <chrono>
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
    QByteArray idempotencyKey;   // empty when none was sent
};

// What the pipeline needs beyond the base URL; tests shorten the time-outs and catch the reports.
struct RequestPipelineSettings {
    RequestTimeoutTable timeouts = kRequestTimeouts;
    SessionRefreshSettings refresh = SessionRefreshSettings::live();
    // The error reporting of server failures (status 500 and above); empty: nothing reported.
    std::function<void(int status, const QString& path, const std::optional<QString>& requestID)>
        reportHTTPServerError = [](int status, const QString& path, const std::optional<QString>& requestID) {
            ErrorReporting::reportServerError(status, path, requestID);
        };
    // Takes the place of the network for JSON and typed calls (tests): `done` gets what the server did, once, on the
    // GUI thread. Empty: the real network.
    std::function<void(const PipelineExchange&, std::function<void(HttpExchange)> done)> exchange;
};

// A POST that may be resent after a time-out names its logical request, so the server acts on it once: the
// header's value is made here, once, and the built request keeps it across every resend.
inline constexpr char kIdempotencyKeyHeader[] = "Idempotency-Key";
QMap<QString, QString> withIdempotencyKey(const QString& method, bool retryOnTimeout, QMap<QString, QString> headers);

// The session test of every call: the same local session as at entry, or none then and none now.
// A refresh in between (same local session, new tokens and revision) is no change.
bool sessionUnchanged(const std::optional<AuthSessionSnapshot>& since);

using SessionLoader = std::function<std::optional<AuthSessionSnapshot>()>;

// The one rule for a reply whose session may have changed since `since`: the outcome while the session `now` is the
// same one, else `changed` in its place, never data of the session that is gone.
template <class T>
RequestOutcome<T> outcomeInSession(RequestOutcome<T> outcome, const std::optional<AuthSessionSnapshot>& since,
                                   const std::optional<AuthSessionSnapshot>& now)
{
    if (!sameLocalSession(since, now))
        return std::unexpected(RequestError(AuthSessionError::changed));
    return outcome;
}

// Queues `completion` on the GUI thread and returns at once; it runs there exactly once, with `outcomeInSession`
// against the session `load` reads in that turn. `before`, when given, sees the outcome as it came first.
template <class T>
void deliverInSession(RequestOutcome<T> outcome, std::optional<AuthSessionSnapshot> since, SessionLoader load,
                      std::function<void(RequestOutcome<T>)> completion,
                      std::function<void(const RequestOutcome<T>&)> before = {})
{
    // Posted from a decoding worker while the application shuts down, there is no one left to deliver to.
    QObject* context = QCoreApplication::instance();
    if (!context)
        return;
    QMetaObject::invokeMethod(context,
                              handedOff([outcome = std::move(outcome), since = std::move(since), load = std::move(load),
                                         completion = std::move(completion), before = std::move(before)]() mutable {
                                  if (before)
                                      before(outcome);
                                  if (completion)
                                      completion(outcomeInSession(std::move(outcome), since,
                                                                  load ? load() : loadSessionSnapshot()));
                              }),
                              Qt::QueuedConnection);
}

// Queues the hand-off of `outcome` to `completion` on the GUI thread and returns at once. There the
// session is tested again: a changed session replaces whatever the outcome was with `changed`.
template <class T>
void deliverOnMainQueue(RequestOutcome<T> outcome, std::optional<AuthSessionSnapshot> session,
                        std::function<void(RequestOutcome<T>)> completion)
{
    deliverInSession<T>(std::move(outcome), std::move(session), {}, std::move(completion));
}

// The request id of a failed reply: a non-empty "X-Request-ID" header, else a non-empty string
// "request_id" of the body's object.
std::optional<QString> requestID(const HttpExchange& reply);

// The error of a reply by its status (below 400: none). Logs and reports as the status demands.
std::optional<EngineAPIError> classifyResponse(const HttpExchange& reply, const QString& path,
                                               const RequestPipelineSettings& settings);

// The longest wait a "Retry-After" is read as: a day. Every caller waits at most this, or less by its own rule, and
// no conversion of it to finer units can overflow.
inline constexpr std::chrono::seconds kLongestRetryAfter = std::chrono::hours(24);
// "Retry-After" as whole seconds from 0 to kLongestRetryAfter: a decimal integer, a larger one read as the longest.
// An HTTP date, a fraction, a negative number, spaces or a repeated header (joined with a comma) give none.
std::optional<std::chrono::seconds> parseRetryAfter(const QByteArray& value);
// The "Retry-After" of `reply`, read as parseRetryAfter does: the one reading of the header for every caller.
std::optional<std::chrono::seconds> retryAfterOf(const HttpExchange& reply);

// The body or the failure of the data road, before it becomes the caller's type.
using ReplyResult = std::expected<QByteArray, RequestError>;

// An empty body is an empty object; anything but an object is `invalidResponse("<redacted>")`.
RequestOutcome<QJsonObject> parseJSONObjectReply(const ReplyResult& result, const QString& path);

// Bodies of at least this size are parsed on a worker. A smaller one parses in less time than the two thread
// switches of the hop take (16 KiB: a fraction of a millisecond).
inline constexpr qsizetype kOffThreadDecodeBytes = 16 * 1024;

// Runs `decode` with the final result of the send step on a worker of the global pool, so parsing a large body never
// holds the GUI thread; `decode` ends in deliverOnMainQueue, which brings the outcome back. A failure, or a body
// below kOffThreadDecodeBytes, is decoded on this thread. The memory a body of kGiveBackAfterBytes or more leaves
// freed on the worker is given back once it is decoded.
void decodeOffMainThread(ReplyResult result, std::function<void(const ReplyResult&)> decode);

// A body this large, decoded and let go, leaves tens of megabytes freed in the workers' arenas.
inline constexpr qsizetype kGiveBackAfterBytes = 1024 * 1024;

// `completion` as it is for a small body; for a body of kGiveBackAfterBytes or more, `completion` and then the memory
// freed by then given back: what the caller did not keep of a large reply is let go when it returns.
template <class T>
std::function<void(RequestOutcome<T>)> givingMemoryBackAfter(const ReplyResult& result,
                                                             std::function<void(RequestOutcome<T>)> completion)
{
    if (!result || result->size() < kGiveBackAfterBytes)
        return completion;
    return [completion = std::move(completion)](RequestOutcome<T> outcome) {
        completion(std::move(outcome));
        giveFreedMemoryBack();
    };
}

// A download's handler: moves or reads the downloaded file; its failure becomes the call's outcome.
using DownloadFileHandler = std::function<std::expected<void, RequestError>(const QString& filePath)>;

// One call on its way through the pipeline, as its owner sets it out. `owner` is asked at each later step whether it
// is still there (a call whose owner is gone ends as engine offline); `build` makes the request for the session in
// force when the call leaves, none when it cannot be made.
struct PipelineCall {
    QPointer<QObject> owner;
    QString path; // as the caller gave it, for the logs
    RequestTimeout timeout = RequestTimeout::s60;
    bool retryOnTimeout = false;
    std::optional<AuthSessionSnapshot> session; // taken at entry
    RequestPipelineSettings settings;
    std::function<std::optional<APIRequest>(const std::optional<AuthSessionSnapshot>& current)> build;
};

// Enters `call` (a refresh first when the token is about to expire), sends it, resends once after a time-out when
// it may and once after a refreshed 401, and hands the body or the failure to `handleReply`.
void sendThroughPipeline(PipelineCall call, std::function<void(ReplyResult)> handleReply);
// The same road for a download to a file: `handleFile` takes the file, `done` the outcome.
void downloadThroughPipeline(PipelineCall call, DownloadFileHandler handleFile,
                             std::function<void(RequestOutcome<void>)> done);

} // namespace orvane
