#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>

class QTcpSocket;

namespace orvane {

using HttpHeaders = QList<std::pair<QByteArray, QByteArray>>;

// An HTTP/1.1 server on 127.0.0.1 (a free port) for tests, inside the test's event loop. Replies are
// scripted per method and path as a queue; a reply can be delayed, never sent, or cut off after a
// number of bytes. Every request is recorded. Keep-alive connections and pipelined requests are served
// in order; request bodies are read by Content-Length.
// Note: QNetworkAccessManager resends a GET once when its connection closes before any byte of the
// reply arrived (a stall ended by closeAllConnections(), closedAfter(0)); such a call counts two hits.
//
//   FakeHttpServer server;
//   server.enqueue("GET", "/health", FakeHttpServer::Reply::json(200, QJsonObject{{"ok", true}}));
//   client.setBaseURL(server.baseURL());
//   waitUntil([&] { return server.hits("GET", "/health") == 1; });
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Reply {
        int status = 200;
        HttpHeaders headers; // sent as given; Content-Length is added unless given here
        QByteArray body;
        std::chrono::milliseconds delay{0};   // wait before replying
        bool stall = false;                   // never reply; the connection stays open
        qsizetype closeAfterBytes = -1;       // >= 0: send that many bytes of the response, then close
        std::chrono::milliseconds trickle{0}; // > 0: the head at once, then the body one byte per this interval

        static Reply json(int status, const QJsonValue& body); // an object or an array
        static Reply text(int status, const QByteArray& body, const QByteArray& contentType = "text/plain");
        static Reply empty(int status);
        static Reply stalled();
        // The reply `base`, cut off after `bytes` bytes of the whole response (status line included).
        static Reply closedAfter(qsizetype bytes, Reply base = empty(200));
        // The reply `base`, its body sent one byte every `every`: it never goes idle, it only never ends in time.
        static Reply trickled(std::chrono::milliseconds every, Reply base);

        Reply& withHeader(const QByteArray& name, const QByteArray& value);
        Reply& after(std::chrono::milliseconds wait);
    };

    struct Request {
        QByteArray method;
        QByteArray target; // raw path and query as sent: "/persons/a%2Fb?limit=5"
        QByteArray path;   // the target before "?"
        QByteArray query;  // the target after "?", raw; empty when none
        QByteArray version;
        HttpHeaders headers; // in the order sent
        QByteArray body;

        // The first header of that name (case-insensitive); empty when absent.
        QByteArray header(const QByteArray& name) const;
        bool hasHeader(const QByteArray& name) const;
        QJsonObject jsonObject() const; // the body as a JSON object; empty when it is not one
    };

    using Handler = std::function<Reply(const Request&)>;

    explicit FakeHttpServer(QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_server.serverPort(); }
    // "http://127.0.0.1:<port>", no trailing slash.
    QString baseURL() const;
    QUrl url() const { return QUrl(baseURL()); }
    // The base URL followed by `pathAndQuery` as written ("/x?y=1").
    QUrl url(const QString& pathAndQuery) const;

    // Queues `reply` for the next request with `method` and `path` (the target before "?").
    void enqueue(const QByteArray& method, const QByteArray& path, Reply reply);
    // Answers requests to `method` and `path` whose queue is empty.
    void setHandler(const QByteArray& method, const QByteArray& path, Handler handler);
    // Answers everything else (404 with no body unless set).
    void setDefaultReply(Reply reply);

    // Every request received, oldest first.
    QList<Request> requests() const { return m_requests; }
    QList<Request> requests(const QByteArray& method, const QByteArray& path) const;
    int hits(const QByteArray& method, const QByteArray& path) const;
    // Scripted replies not used yet.
    int queuedReplies(const QByteArray& method, const QByteArray& path) const;
    // Connections accepted so far (keep-alive reuses one).
    int connectionsAccepted() const { return m_connectionsAccepted; }

    // Closes every open connection (stalled ones included) without replying.
    void closeAllConnections();

private:
    struct Connection {
        QByteArray buffer;
        bool busy = false; // a reply is pending (delayed or stalled)
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void serveNext(QTcpSocket* socket);
    Reply replyFor(const Request& request);
    void send(QTcpSocket* socket, const Reply& reply, bool closeAfter);
    // The rest of a trickled reply, one byte per tick; then the connection serves on as after any reply.
    void trickle(QTcpSocket* socket, QByteArray rest, std::chrono::milliseconds every, bool closeAfter);
    void finishReply(QTcpSocket* socket, bool closeAfter);

    static QByteArray routeKey(const QByteArray& method, const QByteArray& path);

    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
    QHash<QByteArray, QQueue<Reply>> m_queues;
    QHash<QByteArray, Handler> m_handlers;
    QHash<QByteArray, int> m_hits;
    QList<Request> m_requests;
    Reply m_defaultReply = Reply::empty(404);
    int m_connectionsAccepted = 0;
};

} // namespace orvane
