#include "session/HttpExchange.h"

#include "foundation/queue/ApplicationEnd.h"

#include "FakeHttpServer.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QPointer>

#include <optional>

using namespace orvane;

namespace {

// A reply body over the request's limit is abandoned; one at the limit, or without one, comes through.
TEST(HttpExchange, ABodyOverTheLimitIsATransportError)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QByteArray body(64 * 1024, 'x');
    server.setHandler("GET", "/photo", [&](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::text(200, body, "image/png");
    });
    const std::optional<qint64> limits[] = {body.size() - 1, body.size(), std::nullopt};
    for (const auto& limit : limits) {
        std::optional<HttpExchange> result;
        ExchangeRequest request{QNetworkRequest(server.url(QStringLiteral("/photo"))), "GET", std::nullopt,
                                std::chrono::seconds(10), limit};
        startExchange(std::move(request), [&](HttpExchange exchange) { result = std::move(exchange); });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        const bool over = limit && *limit < body.size();
        EXPECT_EQ(result->transportError, over);
        EXPECT_EQ(result->isHttpResponse, !over);
        EXPECT_EQ(result->body, over ? QByteArray() : body);
        if (over) {
            EXPECT_EQ(result->errorDescription, QStringLiteral("The response is too large."));
        }
    }
}

// At quit the shared manager goes while the application is whole: its thread joined, a request still under way
// dropped without an answer (at exit, a reply reaching a half-destroyed application crashed). A later request
// gets a new manager.
TEST(HttpExchange, TheSharedManagerEndsBeforeTheApplicationWithARequestUnderWay)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setHandler("GET", "/status",
                      [](const FakeHttpServer::Request&) { return FakeHttpServer::Reply::stalled(); });
    server.setHandler("GET", "/health", [](const FakeHttpServer::Request&) {
        return FakeHttpServer::Reply::text(200, "ok", "text/plain");
    });
    const QPointer<QNetworkAccessManager> before = &sharedNetworkManager();
    bool answered = false;
    startExchange({QNetworkRequest(server.url(QStringLiteral("/status"))), "GET", std::nullopt,
                   std::chrono::seconds(10), std::nullopt},
                  [&](HttpExchange) { answered = true; });
    ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/status") == 1; }));

    applicationEnding();
    EXPECT_TRUE(before.isNull());
    EXPECT_FALSE(answered);

    std::optional<HttpExchange> later;
    startExchange({QNetworkRequest(server.url(QStringLiteral("/health"))), "GET", std::nullopt,
                   std::chrono::seconds(10), std::nullopt},
                  [&](HttpExchange exchange) { later = std::move(exchange); });
    ASSERT_TRUE(waitUntil([&] { return later.has_value(); }));
    EXPECT_EQ(later->status, 200);
    server.closeAllConnections();
}

} // namespace
