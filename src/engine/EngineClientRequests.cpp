// The engine client's entries into the request pipeline: the wire path of each family, the request as built for
// the session in force, and the JSON, reply and download calls.
#include "engine/EngineClient.h"

#include "foundation/json/Json.h"
#include "session/ApiLogger.h"
#include "session/ClientIdentity.h"
#include "session/RequestPipeline.h"

#include <QPointer>
#include <QUrl>

namespace orvane {

namespace {

// QUrl decodes "%2E", and the network layer resolves dot segments, so an id of "." or ".." would reach
// another route: such a path is not sent at all.
bool hasDotSegment(const QUrl& url)
{
    // Encoded slashes stay encoded in this form, so the split sees only real separators. Whole
    // segments are compared: "/persons/../user" is caught, while "/persons/a.b" passes.
    const QStringList segments = url.path(QUrl::FullyEncoded).split(u'/');
    return segments.contains(QStringLiteral(".")) || segments.contains(QStringLiteral(".."));
}

} // namespace

// Puts "/api/v1" in front of a path that belongs to one of the listed families and leaves the
// others as they are. "/persons/7" becomes "/api/v1/persons/7", while "/status" goes out
// unchanged. A path already under "/api/" is returned at once, so running the result through again
// adds no second prefix.
QString EngineClient::apiPath(const QString& path)
{
    if (path.startsWith(QLatin1String("/api/")))
        return path;
    static const char* const families[] = {"/persons", "/dismiss",      "/relationships", "/relationship_event",
                                           "/user",    "/cross_tenant", "/oauth",         "/commerce",
                                           "/feedback"};
    for (const char* family : families) {
        const QLatin1String f(family);
        // A family matches as a whole segment only: "/user", "/user/timezone" and "/user?x=1" do,
        // "/users" does not. The size test must come before at(), which may not be called with an
        // index past the end.
        if (path == f
            || (path.startsWith(f) && path.size() > f.size()
                && (path.at(f.size()) == QLatin1Char('/') || path.at(f.size()) == QLatin1Char('?'))))
            return QStringLiteral("/api/v1") + path;
    }
    return path;
}

// Reads the session at the moment of the call. The pipeline calls go to buildRequest instead,
// because they are handed the session to use.
std::optional<APIRequest> EngineClient::makeRequest(const QString& method, const QString& path,
                                                    const std::optional<QJsonObject>& body, RequestTimeout timeout,
                                                    const QMap<QString, QString>& headers) const
{
    return buildRequest(method, path, body, timeout, headers, loadSessionSnapshot());
}

// Builds one request for exactly the session passed in and never loads one itself, so the pipeline
// can call it again with a newer session. Gives nullopt when the URL is unusable, and then nothing
// may be sent.
std::optional<APIRequest> EngineClient::buildRequest(const QString& method, const QString& path,
                                                     const std::optional<QJsonObject>& body, RequestTimeout timeout,
                                                     const QMap<QString, QString>& headers,
                                                     const std::optional<AuthSessionSnapshot>& session) const
{
    const QString wirePath = apiPath(path);
    // StrictMode makes a malformed path, such as one with a stray "%", an invalid URL. The default
    // tolerant mode would repair it silently and might ask for something else.
    const QUrl url(m_baseURL + wirePath, QUrl::StrictMode);
    if (!url.isValid() || hasDotSegment(url)) {
        qCCritical(apiLogger).noquote() << QStringLiteral("Invalid URL: %1%2").arg(m_baseURL, wirePath);
        return std::nullopt;
    }
    APIRequest built;
    built.request = QNetworkRequest(url);
    built.method = method.toUtf8();
    applyClientIdentityHeaders(built.request);
    built.timeout = interval(m_pipeline.timeouts, timeout);
    // An empty JSON object still counts as a body and is sent as "{}" with its content type; only
    // nullopt leaves both out.
    if (body) {
        built.body = json::compactBytes(*body);
        built.request.setRawHeader("Content-Type", "application/json");
    }
    // Without a session the request is still built, just with no Authorization header.
    if (session)
        built.request.setRawHeader("Authorization", "Bearer " + session->accessToken.toUtf8());
    applyHeaders(built.request, headers);
    return built;
}

// The session is read once, before sending, and travels with the reply to deliverOnMainQueue, so
// the result is delivered against the session it was asked under. Parsing is handed to
// decodeOffMainThread to keep large replies from holding up the caller's thread.
void EngineClient::requestJSON(const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                               RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                               JSONCompletion completion)
{
    const auto session = loadSessionSnapshot();
    sendForReply(method, path, body, timeout, retryOnTimeout, headers, session,
                 [session, path, completion = std::move(completion)](ReplyResult result) {
                     decodeOffMainThread(std::move(result), [session, path, completion](const ReplyResult& result) {
                         deliverOnMainQueue(parseJSONObjectReply(result, path), session,
                                            givingMemoryBackAfter(result, completion));
                     });
                 });
}

// The common send path for calls that want the raw reply; requestJSON adds the parsing on top.
void EngineClient::sendForReply(const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                                RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                                const std::optional<AuthSessionSnapshot>& session,
                                std::function<void(ReplyResult)> handleReply)
{
    // Worked out once, outside the build function, so each request built for this call carries the
    // same headers. Moving it inside would work the idempotency key out again on each build.
    const QMap<QString, QString> sentHeaders = withIdempotencyKey(method, retryOnTimeout, headers);
    PipelineCall call;
    call.owner = this;
    call.path = path;
    call.timeout = timeout;
    call.retryOnTimeout = retryOnTimeout;
    call.session = session;
    call.settings = m_pipeline;
    // The build function may run after the client is destroyed; the QPointer is null by then and
    // the result is nullopt. It uses the session the pipeline passes as `current`, not the one
    // captured when the call began.
    call.build = [client = QPointer<EngineClient>(this), method, path, body, timeout,
                  sentHeaders](const auto& current) {
        return client ? client->buildRequest(method, path, body, timeout, sentHeaders, current) : std::nullopt;
    };
    sendThroughPipeline(std::move(call), std::move(handleReply));
}

// Like sendForReply, but the reply goes to a file handler and the request has neither a body nor
// extra headers. Only the outcome is passed to the completion, checked against the session read
// here.
void EngineClient::download(const QString& method, const QString& path, RequestTimeout timeout, FileHandler handleFile,
                            DownloadCompletion completion)
{
    const auto session = loadSessionSnapshot();
    PipelineCall call;
    call.owner = this;
    call.path = path;
    call.session = session;
    call.settings = m_pipeline;
    call.build = [client = QPointer<EngineClient>(this), method, path, timeout](const auto& current) {
        return client ? client->buildRequest(method, path, std::nullopt, timeout, {}, current) : std::nullopt;
    };
    downloadThroughPipeline(std::move(call), std::move(handleFile),
                            [session, completion = std::move(completion)](RequestOutcome<void> outcome) {
                                deliverOnMainQueue(std::move(outcome), session, completion);
                            });
}

} // namespace orvane
