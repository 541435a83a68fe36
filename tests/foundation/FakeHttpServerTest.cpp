/*
 * Checks the scripted HTTP server that other tests can lean on, mostly through a real
 * QNetworkAccessManager and once through a bare socket. The fixture sends a request with start,
 * waits and collects the result with finish, and call does both. A request is answered from the
 * queue for its method and path, then by a handler, then by the default reply, and is recorded in
 * each case. The later tests cover replies that stall, come late or break off, where the client
 * may resend a request by itself, so those scripts answer every attempt alike.
 */
#include "FakeHttpServer.h"
#include "QtPrinters.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>

#include <memory>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// A copy of what the reply held, so it can be examined after the reply is deleted. Header names
// are stored in lower case and looked up the same way, so the case used by a test does not matter.
struct Outcome {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    // Stays 0 when the connection ended before a status line arrived.
    int status = 0;
    QByteArray body;
    QByteArray header(const char* name) const { return headers.value(QByteArray(name).toLower()); }
    QHash<QByteArray, QByteArray> headers;
};

class FakeHttpServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    // The caller must pass the returned reply to finish, which deletes it. m_transferTimeout is
    // read here, so a test has to set it before the request starts; 0 means no timeout.
    QNetworkReply* start(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                         const HttpHeaders& headers = {})
    {
        QNetworkRequest request(server.url(pathAndQuery));
        for (const auto& [name, value] : headers)
            request.setRawHeader(name, value);
        request.setTransferTimeout(m_transferTimeout);
        return network.sendCustomRequest(request, method, body);
    }

    // Takes ownership of the reply and deletes it on return, so the pointer must not be used
    // afterwards.
    Outcome finish(QNetworkReply* reply)
    {
        std::unique_ptr<QNetworkReply> owned(reply);
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        Outcome out;
        out.error = reply->error();
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A reply that failed may no longer be open for reading, and its body then stays empty.
        if (reply->isOpen())
            out.body = reply->readAll();
        for (const auto& [name, value] : reply->rawHeaderPairs())
            out.headers.insert(name.toLower(), value);
        return out;
    }

    Outcome call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                 const HttpHeaders& headers = {})
    {
        return finish(start(method, pathAndQuery, body, headers));
    }

    // Members are destroyed in reverse order, so the client goes before the server it talks to.
    FakeHttpServer server;
    QNetworkAccessManager network;
    int m_transferTimeout = 0;
};

TEST_F(FakeHttpServerTest, ServesScriptedRepliesInOrderThenTheDefault)
{
    server.enqueue("GET", "/items", FakeHttpServer::Reply::json(200, QJsonObject{{QStringLiteral("n"), 1}}));
    server.enqueue("GET", "/items", FakeHttpServer::Reply::text(429, "slow down").withHeader("Retry-After", "7"));

    const Outcome first = call("GET", QStringLiteral("/items"));
    EXPECT_EQ(first.error, QNetworkReply::NoError);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, QByteArray(R"({"n":1})"));
    EXPECT_EQ(first.header("Content-Type"), QByteArray("application/json"));

    // The query plays no part in choosing the reply: /items?page=2 takes the next one queued for
    // /items and counts as a hit on it.
    const Outcome second = call("GET", QStringLiteral("/items?page=2"));
    EXPECT_EQ(second.status, 429);
    EXPECT_EQ(second.body, QByteArray("slow down"));
    EXPECT_EQ(second.header("Retry-After"), QByteArray("7"));

    // Both queued replies are used up, so this gets the default, an empty 404.
    const Outcome third = call("GET", QStringLiteral("/items"));
    EXPECT_EQ(third.status, 404);
    EXPECT_TRUE(third.body.isEmpty());

    EXPECT_EQ(server.hits("GET", "/items"), 3);
    EXPECT_EQ(server.hits("POST", "/items"), 0);
    EXPECT_EQ(server.queuedReplies("GET", "/items"), 0);

    server.setDefaultReply(FakeHttpServer::Reply::json(503, QJsonArray{1, 2}));
    const Outcome fallback = call("DELETE", QStringLiteral("/anything"));
    EXPECT_EQ(fallback.status, 503);
    EXPECT_EQ(fallback.body, QByteArray("[1,2]"));
}

TEST_F(FakeHttpServerTest, RecordsMethodRawTargetHeadersAndBody)
{
    const QByteArray body = R"({"name":"Ada","tags":["a","b"]})";
    // The escapes matter: if %2F were decoded, the path would gain a segment and no longer be the
    // one the client asked for.
    call("POST", QStringLiteral("/persons/a%2Fb/merge?dry_run=1&q=x%20y"), body,
         {{"Content-Type", "application/json"}, {"X-Client-Id", "client-7"}, {"Authorization", "Bearer t"}});

    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpServer::Request r = server.requests().first();
    EXPECT_EQ(r.method, QByteArray("POST"));
    EXPECT_EQ(r.target, QByteArray("/persons/a%2Fb/merge?dry_run=1&q=x%20y"));
    EXPECT_EQ(r.path, QByteArray("/persons/a%2Fb/merge"));
    EXPECT_EQ(r.query, QByteArray("dry_run=1&q=x%20y"));
    EXPECT_EQ(r.header("x-client-id"), QByteArray("client-7"));
    EXPECT_EQ(r.header("AUTHORIZATION"), QByteArray("Bearer t"));
    EXPECT_FALSE(r.hasHeader("X-Missing"));
    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.jsonObject().value(QStringLiteral("name")).toString(), QStringLiteral("Ada"));
    EXPECT_EQ(server.hits("POST", "/persons/a%2Fb/merge"), 1);
    EXPECT_EQ(server.requests("POST", "/persons/a%2Fb/merge").size(), 1);
}

TEST_F(FakeHttpServerTest, HandlerAnswersWhenTheQueueIsEmpty)
{
    server.setHandler("POST", "/echo", [](const FakeHttpServer::Request& r) {
        return FakeHttpServer::Reply::text(201, "got " + r.body);
    });
    // Queued after the handler was set, yet used first: the order of the two calls does not decide
    // which one answers.
    server.enqueue("POST", "/echo", FakeHttpServer::Reply::empty(204));

    EXPECT_EQ(call("POST", QStringLiteral("/echo"), "one").status, 204);
    const Outcome second = call("POST", QStringLiteral("/echo"), "two");
    EXPECT_EQ(second.status, 201);
    EXPECT_EQ(second.body, QByteArray("got two"));
}

TEST_F(FakeHttpServerTest, KeepAliveServesSequentialRequestsOnOneConnection)
{
    // Each call finishes before the next starts, so one connection is enough, and the 404 replies
    // must not close it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call("GET", QStringLiteral("/health")).status, 404);
    EXPECT_EQ(server.hits("GET", "/health"), 3);
    EXPECT_EQ(server.connectionsAccepted(), 1);
}

TEST_F(FakeHttpServerTest, StalledReplyNeverArrivesUntilTheConnectionCloses)
{
    // Every attempt stalls: the client resends an idempotent request once its connection drops.
    server.setHandler("GET", "/slow", [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::stalled(); });
    QNetworkReply* reply = start("GET", QStringLiteral("/slow"));
    // Waits until the server has the request, so that the stall is really under way when the
    // second request is sent.
    ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/slow") == 1; }));
    // Another connection is still served while the first one stalls.
    EXPECT_EQ(call("GET", QStringLiteral("/other")).status, 404);
    EXPECT_FALSE(reply->isFinished());

    ASSERT_TRUE(waitUntil([&] {
        // Closed again on each check, because the client may have opened a new connection and sent
        // the request once more.
        server.closeAllConnections();
        return reply->isFinished();
    }));
    // The reply has finished already; this collects the result and frees it.
    const Outcome out = finish(reply);
    EXPECT_NE(out.error, QNetworkReply::NoError);
    EXPECT_EQ(out.status, 0);
}

TEST_F(FakeHttpServerTest, DelayedReplyArrivesLaterAndCanOutlastAClientTimeout)
{
    server.enqueue("GET", "/delayed", FakeHttpServer::Reply::text(200, "late").after(20ms));
    const Outcome late = call("GET", QStringLiteral("/delayed"));
    EXPECT_EQ(late.status, 200);
    EXPECT_EQ(late.body, QByteArray("late"));

    // The client gives up after 50 milliseconds, so the test never waits for the minute to pass.
    server.enqueue("GET", "/delayed", FakeHttpServer::Reply::text(200, "too late").after(60s));
    m_transferTimeout = 50;
    const Outcome timedOut = call("GET", QStringLiteral("/delayed"));
    EXPECT_EQ(timedOut.error, QNetworkReply::OperationCanceledError);
}

TEST_F(FakeHttpServerTest, ClosingMidReplyFailsTheClient)
{
    const QByteArray body(4096, 'x');
    // Nothing at all, a few bytes, and then more, though each is far short of the 4,096-byte body.
    for (qsizetype cut : {qsizetype(0), qsizetype(10), qsizetype(100)}) {
        // Every attempt is cut: the client resends a GET whose connection closed before any byte.
        server.setHandler("GET", "/cut", [&](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::closedAfter(cut, FakeHttpServer::Reply::text(200, body));
        });
        // Hits add up over the three passes, so only the difference belongs to this one. It may
        // exceed 1 because of the resends.
        const int before = server.hits("GET", "/cut");
        const Outcome out = call("GET", QStringLiteral("/cut"));
        EXPECT_EQ(out.error, QNetworkReply::RemoteHostClosedError) << cut;
        EXPECT_LT(out.body.size(), body.size()) << cut;
        EXPECT_GE(server.hits("GET", "/cut") - before, 1) << cut;
    }
}

TEST_F(FakeHttpServerTest, RawClientPipelinedRequestsAndSplitBodies)
{
    server.enqueue("POST", "/a", FakeHttpServer::Reply::text(200, "A"));
    server.enqueue("GET", "/b", FakeHttpServer::Reply::text(200, "B"));

    // A bare socket decides itself where the bytes are split, which the network manager would not
    // allow.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    // Announces ten body bytes but sends five, so the server has to keep the request open until
    // the rest comes.
    socket.write("POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n01234");
    // Lets the first part leave before the second is written, so the two are not simply joined in
    // the socket's buffer.
    ASSERT_TRUE(waitUntil([&] { return socket.bytesToWrite() == 0; }));
    // The first five bytes complete the body and the rest is already the next request, so the
    // server must stop at Content-Length and keep what follows.
    socket.write("56789GET /b HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");

    QByteArray received;
    // The second request asks for the connection to be closed, so the server hanging up marks the
    // end of both replies.
    ASSERT_TRUE(waitUntil([&] {
        received += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }));
    received += socket.readAll();

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].body, QByteArray("0123456789"));
    EXPECT_EQ(server.requests()[1].target, QByteArray("/b"));
    EXPECT_TRUE(received.startsWith("HTTP/1.1 200 OK\r\n")) << received.toStdString();
    EXPECT_EQ(received.count("HTTP/1.1 200 OK"), 2);
    // The second reply comes last, so the answers keep the order of the requests.
    EXPECT_TRUE(received.endsWith("\r\n\r\nB"));
    EXPECT_TRUE(received.contains("Connection: close\r\n"));
}

} // namespace
