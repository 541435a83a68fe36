#include "session/HttpExchange.h"

#include "FakeHttpServer.h"
#include "PipelineFixture.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <optional>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

// A byte every 50 ms never lets a one-second idle time-out run out: only the deadline ends the exchange. A reply that
// finishes before it is whole, three idle time-outs long; one that does not is cut there, with nothing of its body
// handed on.
TEST(RequestDeadline, ATricklingReplyEndsAtTheDeadlineNotBefore)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    const QByteArray body(60, 'x'); // three seconds of trickle
    server.setHandler("GET", "/graph", [&](const FakeHttpServer::Request&) {
        return Reply::trickled(50ms, Reply::text(200, body, "application/json"));
    });
    const struct {
        std::chrono::milliseconds deadline;
        bool cut;
    } rows[] = {{2s, true}, {30s, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.deadline.count());
        std::optional<HttpExchange> result;
        ExchangeRequest request{
            QNetworkRequest(server.url(QStringLiteral("/graph"))), "GET", std::nullopt, 1s, std::nullopt, row.deadline};
        startExchange(std::move(request), [&](HttpExchange exchange) { result = std::move(exchange); });
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60s));
        EXPECT_EQ(result->timedOut, row.cut);
        EXPECT_EQ(result->pastDeadline, row.cut);
        EXPECT_EQ(result->transportError, row.cut);
        EXPECT_EQ(result->isHttpResponse, !row.cut);
        EXPECT_EQ(result->body, row.cut ? QByteArray() : body);
        if (row.cut) {
            EXPECT_EQ(result->errorDescription, QStringLiteral("The request was still unfinished after 2 s."));
        }
    }
    server.closeAllConnections();
}

// A call's deadline follows its time-out class (four idle time-outs). A trickle that misses it ends the call as a
// time-out once: it is not sent again, even where a silent one would be.
class RequestDeadlinePipeline : public PipelineFixture {};

TEST_F(RequestDeadlinePipeline, MissedDeadlineIsATimeoutWithoutAResend)
{
    setShortTimeout(RequestTimeout::s10, 500ms); // a deadline of 2 s
    const QByteArray body = R"({"count": 0, "relationships": [], "note": ")" + QByteArray(200, 'x') + R"("})";
    server.setHandler("GET", "/api/v1/relationships", [&](const FakeHttpServer::Request&) {
        return Reply::trickled(20ms, Reply::text(200, body, "application/json")); // about five seconds
    });

    const auto outcome = call("GET", "/relationships?max_tier=5", std::nullopt, RequestTimeout::s10, true);
    EXPECT_EQ(apiError(outcome), EngineAPIError::timeout());
    EXPECT_EQ(server.hits("GET", "/api/v1/relationships"), 1);
    EXPECT_TRUE(log.messages().filter("Retrying").isEmpty());
    EXPECT_EQ(log.messages()
                  .filter(QRegularExpression("^GET /relationships\\?max_tier=5 → error \\(\\d+ms\\): The request was "
                                             "still unfinished after 2 s\\.$"))
                  .size(),
              1);
    server.closeAllConnections();
}

} // namespace
} // namespace orvane
