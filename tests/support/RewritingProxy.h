#pragma once

// A loopback HTTP proxy in front of a server (the stand-in engine), as one in the network would stand: each request
// goes on as it came, each reply comes back as the server sent it, except that the JSON object of a reply whose path
// a rewrite names is changed first, or answered with the server's own "not found" while a rule says so. Every request
// is recorded. GUI thread; one request per connection.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>

class QNetworkReply;
class QTcpSocket;

namespace orvane::testing {

class RewritingProxy : public QObject {
    Q_OBJECT
public:
    using Rewrite = std::function<void(QJsonObject& reply)>;
    struct Request {
        QByteArray method;
        QByteArray path; // the target before "?"
    };

    // `upstream`: "http://127.0.0.1:<port>", where requests go on to.
    explicit RewritingProxy(QUrl upstream, QObject* parent = nullptr);
    ~RewritingProxy() override;

    bool listen();
    // "http://127.0.0.1:<port>" of the proxy itself.
    QString baseURL() const;

    // Changes the JSON object replies to requests whose path matches `path`; rewrites apply in the order added.
    void rewrite(const QRegularExpression& path, Rewrite change);
    // Answers a request whose path matches `path` with a 404 as the engine words it ("No run <first capture>."),
    // whenever `when` says so of the server's own reply; the request went on to the server all the same.
    void notFound(const QRegularExpression& path, std::function<bool(const QJsonObject& reply)> when);
    // How many replies `notFound` replaced.
    int notFoundServed() const { return m_notFoundServed; }
    // Requests sent on whose reply has not come back yet.
    int inFlight() const { return int(m_forwarded.size()); }
    // Every request that came through, oldest first.
    const QList<Request>& requests() const { return m_requests; }
    // How many requests with `method` went to a path ending in `suffix`.
    qsizetype count(const QByteArray& method, const QByteArray& suffix) const;

private:
    struct Pending {
        QByteArray buffer;
        bool forwarded = false;
    };
    // A request sent on: where its answer goes.
    struct Forwarded {
        QPointer<QTcpSocket> client;
        QByteArray path;
    };

    void readFrom(QTcpSocket* socket);
    void forward(QTcpSocket* socket, const QByteArray& head, const QByteArray& body);
    void answer(QNetworkReply* reply);

    QUrl m_upstream;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
    QHash<QTcpSocket*, Pending> m_pending;
    QList<std::pair<QRegularExpression, Rewrite>> m_rewrites;
    QList<std::pair<QRegularExpression, std::function<bool(const QJsonObject&)>>> m_notFound;
    int m_notFoundServed = 0;
    QHash<QNetworkReply*, Forwarded> m_forwarded;
    QList<Request> m_requests;
};

} // namespace orvane::testing
