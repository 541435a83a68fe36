// A 429's Retry-After is read once, by the request pipeline, and every caller waits what it read: the graph's
// relationships, its co-channels and the session refresh, each up to its own 10 minutes and never less than its
// back-off. Through a real HTTP server, on one fake timeline.

#include "graph/GraphViewModel.h"
#include "session/RefreshBackoff.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "session/PipelineFixture.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QByteArray kRelationships = "/api/v1/relationships";
const QByteArray kCoChannels = "/api/v1/relationships/co_channels";
const QByteArray kPersons = "/api/v1/persons";

class RetryAfter : public PipelineFixture {
protected:
    void SetUp() override
    {
        PipelineFixture::SetUp();
        RequestPipelineSettings settings = client->pipelineSettings();
        settings.refresh.clock = clock;
        client->setPipelineSettings(settings);
    }

    // A 429 that carries `headers`.
    static Reply limited(const HttpHeaders& headers)
    {
        Reply reply = Reply::json(429, QJsonObject{{"detail", "slow down"}});
        for (const auto& [name, value] : headers)
            reply.withHeader(name, value);
        return reply;
    }

    // Whether an ask is held until `wait` after a first whose answer (the 429) came: `ask` runs at once, 1 s before
    // `wait` and at `wait`, each time until `ended` says what it sent has landed; only the last reaches `path` again.
    // An ask held may go out by itself when the wait ends.
    ::testing::AssertionResult waitsExactly(std::chrono::seconds wait, const QByteArray& method, const QByteArray& path,
                                            const std::function<void()>& ask, const std::function<bool()>& ended)
    {
        const int before = server.hits(method, path);
        const auto askAndLand = [&] {
            ask();
            return waitUntil(ended);
        };
        if (!askAndLand() || server.hits(method, path) != before + 1)
            return ::testing::AssertionFailure() << "the first ask did not go out once";
        scheduler->advance(wait - 1s);
        if (!askAndLand() || server.hits(method, path) != before + 1)
            return ::testing::AssertionFailure() << "asked again before " << wait.count() << " s";
        scheduler->advance(1s);
        if (!askAndLand() || !waitUntil([&] { return server.hits(method, path) == before + 2; }))
            return ::testing::AssertionFailure() << "not asked again at " << wait.count() << " s";
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
};

TEST_F(RetryAfter, EveryCallerWaitsTheOneValueThePipelineReads)
{
    const struct {
        const char* name;
        HttpHeaders headers;
        std::optional<qint64> read; // as the pipeline hands it on
        std::chrono::seconds wait;  // after a first failure, by the graph, its co-channels and the session refresh
    } rows[] = {
        {"90", {{"Retry-After", "90"}}, 90, 90s},
        {"0: the back-off's 5 s", {{"Retry-After", "0"}}, 0, 5s},
        {"-5: none", {{"Retry-After", "-5"}}, std::nullopt, 5s},
        {"1e16 s: a day, waited 10 minutes", {{"Retry-After", "10000000000000000"}}, 86400, 600s},
        {"the largest 64-bit number", {{"Retry-After", "9223372036854775807"}}, 86400, 600s},
        {"past 64 bits", {{"Retry-After", "99999999999999999999"}}, 86400, 600s},
        {"just under the callers' 10 minutes", {{"Retry-After", "599"}}, 599, 599s},
        {"just over them", {{"Retry-After", "601"}}, 601, 600s},
        {"just over a day", {{"Retry-After", "86401"}}, 86400, 600s},
        {"spaces around it", {{"Retry-After", "  90  "}}, 90, 90s},
        {"given twice", {{"Retry-After", "90"}, {"Retry-After", "600"}}, std::nullopt, 5s},
        {"a date far ahead", {{"Retry-After", "Fri, 31 Dec 9999 23:59:59 GMT"}}, std::nullopt, 5s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        signIn();
        RefreshBackoff::shared()->succeeded();
        server.setHandler("GET", kPersons, [row](const FakeHttpServer::Request&) { return limited(row.headers); });
        const auto outcome = call("GET", "/persons");
        ASSERT_TRUE(apiError(outcome));
        EXPECT_EQ(apiError(outcome)->kind, EngineAPIError::Kind::rateLimited);
        EXPECT_EQ(apiError(outcome)->retryAfter, row.read);

        server.setHandler("GET", kRelationships,
                          [row](const FakeHttpServer::Request&) { return limited(row.headers); });
        server.setHandler("GET", kCoChannels, [row](const FakeHttpServer::Request&) { return limited(row.headers); });
        GraphViewModel graph(
            GraphViewModel::fetchRelationshipsThrough(*client), GraphViewModel::fetchCoChannelsThrough(*client),
            home.configDirectory(), [] { return loadSessionSnapshot(); }, clock, scheduler);
        EXPECT_TRUE(waitsExactly(
            row.wait, "GET", kRelationships, [&] { graph.refresh(clock->now()); },
            [&] { return !graph.requestUnderWay(); }))
            << "relationships";
        EXPECT_TRUE(waitsExactly(
            row.wait, "GET", kCoChannels, [&] { graph.loadCoChannels(false); },
            [&] { return !graph.isLoadingCoChannels(); }))
            << "co-channels";

        // Every call is refused with 401, and the sign-in service answers the refresh it asks for with the 429.
        server.setHandler("GET", kPersons, [](const FakeHttpServer::Request&) { return Reply::empty(401); });
        server.setHandler("POST", kTokenPath, [row](const FakeHttpServer::Request&) { return limited(row.headers); });
        std::shared_ptr<Delivery<QJsonObject>> latest;
        EXPECT_TRUE(waitsExactly(
            row.wait, "POST", kTokenPath, [&] { latest = start("GET", "/persons"); },
            [&] { return latest->count > 0; }))
            << "session refresh";
    }
}

} // namespace
} // namespace orvane
