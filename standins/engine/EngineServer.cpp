/*
 * Converts each HTTP request to an EngineRequest, passes it to the handler and writes the reply
 * back on the same socket. Before the handler runs, the method and path are checked for a fault,
 * which can delay the answer, drop the connection or put an error in its place. A fault can also
 * let the handler do its work first, so that a client sees a failure although the change was made.
 */
#include "EngineServer.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace orvane::engine {

namespace {

QByteArray methodText(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    case QHttpServerRequest::Method::Connect:
        return "CONNECT";
    case QHttpServerRequest::Method::Trace:
        return "TRACE";
    default:
        return "UNKNOWN";
    }
}

EngineRequest toEngineRequest(const QHttpServerRequest& request)
{
    EngineRequest out;
    out.method = methodText(request.method());
    // Kept percent-encoded, so a %2F inside a segment stays distinct from a real separator.
    out.path = request.url().path(QUrl::FullyEncoded);
    out.query = request.query();
    // Header names ignore case in HTTP, while the engine looks them up in lower case, such as
    // "authorization".
    for (const auto& [name, value] : request.headers())
        out.headers.insert(name.toLower(), value);
    out.body = request.body();
    return out;
}

void writeReply(QHttpServerResponder& responder, const EngineReply& reply)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
    for (const auto& [name, value] : reply.headers)
        responder.writeHeader(name, value);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    responder.writeBody(reply.body);
}

EngineReply faultReply(const Fault& fault)
{
    // The status must be set; handleRequest checks that before calling. This reply bypasses
    // EngineService::handle, so it gets its request id here.
    EngineReply r = errorReply(*fault.status, QStringLiteral("injected_fault"), QStringLiteral("Injected fault"));
    if (fault.retryAfter)
        r.setHeader("Retry-After", QByteArray::number(*fault.retryAfter));
    stampRequestId(r);
    return r;
}

} // namespace

EngineServer::EngineServer(EngineService& service, QObject* parent)
    : EngineServer([&service](const EngineRequest& request) { return service.handle(request); }, parent)
{
}

EngineServer::EngineServer(Handler handler, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_handle(std::move(handler))
{
}

std::expected<quint16, QString> EngineServer::listenOnLoopback(quint16 port)
{
    auto* server = new QTcpServer(this);
    if (!server->listen(QHostAddress::LocalHost, port)) {
        // Read before the delete below, which takes the server and its error text away.
        const QString error = server->errorString();
        delete server;
        return std::unexpected(error);
    }
    bind(server);
    return server->serverPort();
}

bool EngineServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const EngineRequest engineRequest = toEngineRequest(request);
    const std::optional<Fault> fault = m_faults.take(engineRequest.method, engineRequest.path);
    if (!fault) {
        auto responder = makeResponder(request, socket);
        writeReply(responder, m_handle(engineRequest));
        return true;
    }

    // A route that acts first has done its work whatever becomes of its reply.
    std::optional<EngineReply> acted;
    if (fault->actFirst)
        acted = m_handle(engineRequest);
    // The request and fault are captured by value, as a delayed reply outlives this call. A drop
    // beats a status, a status beats the handler's reply, and a reply from acting first is reused
    // so the handler runs once. With actFirst and status 503, the work is done and the client
    // still gets 503.
    auto respond = [this, engineRequest, fault, acted](QHttpServerResponder& responder, QTcpSocket* s) {
        if (fault->drop) {
            s->abort();
            return;
        }
        writeReply(responder, fault->status ? faultReply(*fault) : acted ? *acted : m_handle(engineRequest));
    };
    if (fault->delayMs == 0) {
        auto responder = makeResponder(request, socket);
        respond(responder, socket);
        return true;
    }
    // The timer lives with the socket: a client that gives up first takes the pending reply with it.
    auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
    // Unless it acted first, the handler runs only when the timer fires, so a socket destroyed
    // earlier means its work is not done at all.
    QTimer::singleShot(fault->delayMs, socket, [responder, respond, socket] { respond(*responder, socket); });
    return true;
}

void EngineServer::missingHandler(const QHttpServerRequest&, QTcpSocket*)
{
    // handleRequest answers every request itself.
}

} // namespace orvane::engine
