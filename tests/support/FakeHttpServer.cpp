/*
 * Runs scripted HTTP replies over loopback, driven wholly by socket signals and timers. Bytes from
 * a socket gather in its connection's buffer; serveNext cuts one complete request off the front,
 * records it, marks the connection busy and picks a reply, which send writes at once or after a
 * delay. finishReply then clears the mark and goes on to the next buffered request, so one
 * connection never has two replies under way. An entry in m_connections means the server still
 * serves that socket: later steps look it up again and stop when it is gone. Replies must be
 * scripted before their request is fully read, because the choice is made at that moment.
 */
#include "FakeHttpServer.h"

#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

namespace orvane {

namespace {

// Requests larger than this are a test bug, not something to buffer forever.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;

// An unlisted code still gives a well-formed status line: 418 goes out as "HTTP/1.1 418 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 410:
        return "Gone";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

bool hasHeader(const HttpHeaders& headers, const QByteArray& name)
{
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// --- Reply -------------------------------------------------------------------------------------

FakeHttpServer::Reply FakeHttpServer::Reply::json(int status, const QJsonValue& body)
{
    // A value that is neither array nor object becomes an empty object, so a string or null is
    // sent as "{}".
    const QJsonDocument doc = body.isArray() ? QJsonDocument(body.toArray()) : QJsonDocument(body.toObject());
    return text(status, doc.toJson(QJsonDocument::Compact), "application/json");
}

FakeHttpServer::Reply FakeHttpServer::Reply::text(int status, const QByteArray& body, const QByteArray& contentType)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::empty(int status)
{
    Reply r;
    r.status = status;
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::stalled()
{
    Reply r;
    r.stall = true;
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::closedAfter(qsizetype bytes, Reply base)
{
    base.closeAfterBytes = bytes;
    return base;
}

FakeHttpServer::Reply FakeHttpServer::Reply::trickled(std::chrono::milliseconds every, Reply base)
{
    base.trickle = every;
    return base;
}

// Changes the reply in place, so calls chain. On a temporary, copy the result within the same
// expression; a kept reference would dangle.
FakeHttpServer::Reply& FakeHttpServer::Reply::withHeader(const QByteArray& name, const QByteArray& value)
{
    headers.append({name, value});
    return *this;
}

FakeHttpServer::Reply& FakeHttpServer::Reply::after(std::chrono::milliseconds wait)
{
    delay = wait;
    return *this;
}

// --- Request -----------------------------------------------------------------------------------

QByteArray FakeHttpServer::Request::header(const QByteArray& name) const
{
    for (const auto& [n, v] : headers) {
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

bool FakeHttpServer::Request::hasHeader(const QByteArray& name) const
{
    // The qualified name is needed: inside the class, plain hasHeader finds this one-argument
    // member and hides the free function.
    return orvane::hasHeader(headers, name);
}

QJsonObject FakeHttpServer::Request::jsonObject() const
{
    return QJsonDocument::fromJson(body).object();
}

// --- Server ------------------------------------------------------------------------------------

FakeHttpServer::FakeHttpServer(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    // Port 0 lets the system pick a free port, which port() reads back; isListening() tells
    // whether it worked.
    m_server.listen(QHostAddress::LocalHost, 0);
}

FakeHttpServer::~FakeHttpServer()
{
    // The sockets are children of m_server, which is destroyed after m_connections. One still open
    // then could run its disconnected handler on a map that is gone.
    closeAllConnections();
}

QString FakeHttpServer::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const
{
    return QUrl(baseURL() + pathAndQuery);
}

QByteArray FakeHttpServer::routeKey(const QByteArray& method, const QByteArray& path)
{
    // Gives keys such as "GET /health". Incoming requests are keyed without their query, so a
    // route scripted as "/x?y=1" is never matched.
    return method + ' ' + path;
}

void FakeHttpServer::enqueue(const QByteArray& method, const QByteArray& path, Reply reply)
{
    m_queues[routeKey(method, path)].enqueue(std::move(reply));
}

void FakeHttpServer::setHandler(const QByteArray& method, const QByteArray& path, Handler handler)
{
    // A second handler for the same route replaces the first.
    m_handlers.insert(routeKey(method, path), std::move(handler));
}

void FakeHttpServer::setDefaultReply(Reply reply)
{
    m_defaultReply = std::move(reply);
}

QList<FakeHttpServer::Request> FakeHttpServer::requests(const QByteArray& method, const QByteArray& path) const
{
    QList<Request> out;
    for (const Request& r : m_requests) {
        if (r.method == method && r.path == path)
            out.append(r);
    }
    return out;
}

int FakeHttpServer::hits(const QByteArray& method, const QByteArray& path) const
{
    return m_hits.value(routeKey(method, path));
}

int FakeHttpServer::queuedReplies(const QByteArray& method, const QByteArray& path) const
{
    return int(m_queues.value(routeKey(method, path)).size());
}

void FakeHttpServer::closeAllConnections()
{
    const QList<QTcpSocket*> sockets = m_connections.keys();
    m_connections.clear();
    for (QTcpSocket* socket : sockets) {
        // Detached first, or abort() would run the disconnected handler for a socket already being
        // dropped. Deletion is deferred because a route handler may call this while serveNext is
        // still using the socket.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        ++m_connectionsAccepted;
        m_connections.insert(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Does nothing when send or finishReply has already erased the entry; the socket
            // itself is still deleted here.
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer.append(socket->readAll());
    // While a reply is pending the bytes only gather; finishReply picks them up, which keeps
    // pipelined replies in order.
    if (!it->busy)
        serveNext(socket);
}

void FakeHttpServer::serveNext(QTcpSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || it->busy)
        return;
    QByteArray& buffer = it->buffer;

    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) {
        // Checked only while the blank line is missing, so bodies may be larger. abort() erases
        // this entry through the disconnected handler, so nothing may touch it afterwards.
        if (buffer.size() > kMaxHeaderBytes)
            socket->abort();
        return;
    }
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3) {
        socket->abort();
        return;
    }

    Request request;
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    // Nothing is decoded: "/persons/a%2Fb?limit=5" gives the path "/persons/a%2Fb" and the query
    // "limit=5", so routes are scripted in escaped form.
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    // A missing Content-Length reads as 0, meaning no body. With headerEnd 100 and a length of 20,
    // total is 124; if 130 bytes are buffered, 6 stay for the next request.
    const qsizetype bodyLength = request.header("Content-Length").toLongLong();
    const qsizetype total = headerEnd + 4 + bodyLength;
    // Nothing has been consumed yet, so the head is simply parsed again when more bytes arrive.
    if (buffer.size() < total)
        return; // the rest of the body is still on its way
    request.body = buffer.mid(headerEnd + 4, bodyLength);
    buffer.remove(0, total);

    const QByteArray connectionHeader = request.header("Connection").toLower();
    // HTTP/1.0 closes unless asked to keep alive; other versions stay open unless asked to close.
    const bool closeAfter = connectionHeader == "close"
                            || (request.version == "HTTP/1.0" && connectionHeader != "keep-alive");

    m_requests.append(request);
    ++m_hits[routeKey(request.method, request.path)];
    it->busy = true;

    // A handler run in here may close all connections, so the iterator and buffer reference must
    // not be used from this point on. A stalled reply leaves busy set, and later requests on that
    // connection go unserved.
    const Reply reply = replyFor(request);
    if (reply.stall)
        return;
    if (reply.delay.count() > 0) {
        // The socket is the timer's context: a connection closed meanwhile drops the reply.
        QTimer::singleShot(reply.delay, socket, [this, socket, reply, closeAfter] { send(socket, reply, closeAfter); });
        return;
    }
    send(socket, reply, closeAfter);
}

FakeHttpServer::Reply FakeHttpServer::replyFor(const Request& request)
{
    const QByteArray key = routeKey(request.method, request.path);
    auto queue = m_queues.find(key);
    // Each queued reply is used once: with two queued and a handler set, the third request reaches
    // the handler.
    if (queue != m_queues.end() && !queue->isEmpty())
        return queue->dequeue();
    if (const auto handler = m_handlers.constFind(key); handler != m_handlers.cend())
        return (*handler)(request);
    return m_defaultReply;
}

void FakeHttpServer::send(QTcpSocket* socket, const Reply& reply, bool closeAfter)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;

    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    // On a connection kept open, the client needs the length to know where the body ends. A
    // scripted value is sent even if it differs from the body's size.
    if (!hasHeader(reply.headers, "Content-Length"))
        bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (closeAfter && !hasHeader(reply.headers, "Connection"))
        bytes += "Connection: close\r\n";
    bytes += "\r\n";
    // Tested before the cut-off, so a reply with both settings is trickled whole.
    if (reply.trickle.count() > 0) {
        socket->write(bytes);
        trickle(socket, reply.body, reply.trickle, closeAfter);
        return;
    }
    bytes += reply.body;

    // Counts from the status line: 17 sends exactly "HTTP/1.1 200 OK" and its line break. A count
    // beyond the end sends everything, then closes.
    if (reply.closeAfterBytes >= 0) {
        socket->write(bytes.left(reply.closeAfterBytes));
        m_connections.erase(it);
        socket->disconnectFromHost(); // after the bytes already written
        return;
    }
    socket->write(bytes);
    finishReply(socket, closeAfter);
}

void FakeHttpServer::trickle(QTcpSocket* socket, QByteArray rest, std::chrono::milliseconds every, bool closeAfter)
{
    // The socket is the timer's context: a connection the client gave up on ends the trickle.
    QTimer::singleShot(every, socket, [this, socket, rest = std::move(rest), every, closeAfter]() mutable {
        // The timer's context covers only a deleted socket; one dropped but still awaiting
        // deletion is caught here.
        if (!m_connections.contains(socket))
            return;
        // The end takes a tick of its own: a 3-byte body at 10 ms finishes after about 40 ms.
        if (rest.isEmpty()) {
            finishReply(socket, closeAfter);
            return;
        }
        socket->write(rest.left(1));
        trickle(socket, rest.mid(1), every, closeAfter);
    });
}

void FakeHttpServer::finishReply(QTcpSocket* socket, bool closeAfter)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    if (closeAfter) {
        m_connections.erase(it);
        socket->disconnectFromHost();
        return;
    }
    // Cleared before serveNext, which returns at once on a busy connection. Bytes already buffered
    // raise no new readyRead, so they must be served from here.
    it->busy = false;
    if (!it->buffer.isEmpty())
        serveNext(socket); // a pipelined request
}

} // namespace orvane
