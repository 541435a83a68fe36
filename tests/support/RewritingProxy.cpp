/*
 * Accepts connections on a loopback port, gathers one request from each, sends it upstream and
 * writes the reply back, possibly changed. readFrom() buffers bytes per socket until the request
 * is whole, forward() records and sends it, and answer() applies the rules once the reply has
 * finished. m_pending ties a socket to its unfinished request, and m_forwarded ties a reply to the
 * client waiting for it. Everything runs from the event loop of one thread, so the tables need no
 * locks.
 */
#include "RewritingProxy.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>

namespace orvane::testing {

namespace {

// Headers that belong to one hop, not to the request or reply carried.
bool hopHeader(const QByteArray& name)
{
    const QByteArray lower = name.toLower();
    // Lengths and encodings are dropped because the body is written anew. Without an
    // Accept-Encoding of the client's, QNetworkAccessManager negotiates compression itself and
    // hands over decompressed content, which a copied Content-Encoding would then misdescribe.
    return lower == "host" || lower == "content-length" || lower == "connection" || lower == "transfer-encoding"
           || lower == "accept-encoding" || lower == "content-encoding" || lower == "keep-alive";
}

} // namespace

RewritingProxy::RewritingProxy(QUrl upstream, QObject* parent)
    : QObject(parent)
    , m_upstream(std::move(upstream))
{
    // A redirect goes back to the client as the server sent it, instead of being followed here.
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // A reply's signals also reach Qt's own objects on the manager's network thread (the one that hands a request's
    // body over), and when one of those goes, it frees what the reply's ended connections hold, there: a slot
    // connected to the reply, its captures with it, would be destroyed on that thread. So nothing of ours hangs on a
    // reply: each is answered from the manager's `finished`, connected once, on this thread.
    connect(&m_network, &QNetworkAccessManager::finished, this, &RewritingProxy::answer);
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            m_pending.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_pending.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

RewritingProxy::~RewritingProxy()
{
    // The server's sockets go with it, after this object's members: none may call back into them.
    for (QTcpSocket* socket : m_server.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

bool RewritingProxy::listen()
{
    // Port 0 lets the system pick a free port, so baseURL() is meaningful only after this has
    // succeeded.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString RewritingProxy::baseURL() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_server.serverPort());
}

void RewritingProxy::rewrite(const QRegularExpression& path, Rewrite change)
{
    m_rewrites.append({path, std::move(change)});
}

void RewritingProxy::notFound(const QRegularExpression& path, std::function<bool(const QJsonObject&)> when)
{
    m_notFound.append({path, std::move(when)});
}

qsizetype RewritingProxy::count(const QByteArray& method, const QByteArray& suffix) const
{
    return std::ranges::count_if(m_requests,
                                 [&](const Request& r) { return r.method == method && r.path.endsWith(suffix); });
}

void RewritingProxy::readFrom(QTcpSocket* socket)
{
    auto pending = m_pending.find(socket);
    // readyRead can fire several times for one request. Once it has been sent on, later bytes are
    // ignored, so it is never sent twice.
    if (pending == m_pending.end() || pending->forwarded)
        return;
    pending->buffer += socket->readAll();
    const qsizetype end = pending->buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QByteArray head = pending->buffer.left(end);
    qsizetype length = 0;
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            length = line.mid(colon + 1).trimmed().toLongLong();
    }
    // Waits for the head, the four-byte separator and the body: a head of 80 bytes with
    // Content-Length 20 needs 104 bytes. Without that header the length stays 0 and the request
    // counts as having no body.
    if (pending->buffer.size() < end + 4 + length)
        return;
    pending->forwarded = true;
    forward(socket, head, pending->buffer.mid(end + 4, length));
}

void RewritingProxy::forward(QTcpSocket* socket, const QByteArray& head, const QByteArray& body)
{
    QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.takeFirst().trimmed().split(' ');
    const QByteArray method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    // Rules and the record see the path without its query, "/runs" for "/runs?limit=5", while the
    // whole target goes upstream.
    const QByteArray path = target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    m_requests.append({method, path});

    QNetworkRequest request(QUrl(m_upstream.toString() + QString::fromLatin1(target)));
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed();
        if (colon > 0 && !hopHeader(name))
            request.setRawHeader(name, line.mid(colon + 1).trimmed());
    }
    m_forwarded.insert(m_network.sendCustomRequest(request, method, body), {QPointer<QTcpSocket>(socket), path});
}

void RewritingProxy::answer(QNetworkReply* reply)
{
    reply->deleteLater();
    // The entry is taken out even when the client has left, so inFlight() falls with each finished
    // reply. The QPointer is null once the socket is deleted, and the reply is then discarded.
    const Forwarded forwarded = m_forwarded.take(reply);
    QTcpSocket* client = forwarded.client;
    if (!client)
        return;
    const QString path = QString::fromLatin1(forwarded.path);
    int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QByteArray content = reply->readAll();
    bool replaced = false;
    // The first rule that matches and whose condition holds wins. For a path "/runs/7" and a
    // pattern capturing the last part, the detail reads "No run 7.". A reply that is not a JSON
    // object reaches the condition as an empty object.
    for (const auto& [pattern, when] : m_notFound) {
        const QRegularExpressionMatch match = pattern.match(path);
        if (!match.hasMatch() || !when(QJsonDocument::fromJson(content).object()))
            continue;
        status = 404;
        content = QJsonDocument(
                      QJsonObject{{QStringLiteral("error"), QStringLiteral("not_found")},
                                  {QStringLiteral("detail"), QStringLiteral("No run %1.").arg(match.captured(1))}})
                      .toJson(QJsonDocument::Compact);
        ++m_notFoundServed;
        replaced = true;
        break;
    }
    // Content is parsed afresh for each rewrite, so a later one sees what an earlier one changed.
    // A "not found" answer put in above is left alone, and so is content that is not a JSON
    // object.
    for (const auto& [pattern, change] : m_rewrites) {
        if (replaced || !pattern.match(path).hasMatch())
            continue;
        QJsonDocument document = QJsonDocument::fromJson(content);
        if (!document.isObject())
            continue;
        QJsonObject object = document.object();
        change(object);
        content = QJsonDocument(object).toJson(QJsonDocument::Compact);
    }
    // The status is 0 when the server gave no HTTP response, for example on a refused connection;
    // the client then gets 502.
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status ? status : 502) + " Proxied\r\n";
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        if (!hopHeader(name))
            out += name + ": " + value + "\r\n";
    }
    // The length is counted after the changes, since a rewrite can alter the size.
    out += "Content-Length: " + QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n" + content;
    client->write(out);
    // Closes only after the pending bytes are written, so the reply is not cut short.
    client->disconnectFromHost();
}

} // namespace orvane::testing
