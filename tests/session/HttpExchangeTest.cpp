#include "session/HttpExchange.h"

#include "FakeHttpServer.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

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

} // namespace
