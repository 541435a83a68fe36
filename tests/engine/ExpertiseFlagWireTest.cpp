/*
 * Sends expertise flags from a store through an EngineClient to a fake HTTP server and compares
 * each request that arrives with what was flagged. The fixture signs in first, then builds the
 * store from the client's sender, a fixed user id and a notification bus. Each case queues a
 * reply, flags the item and matches the idempotency key in the ledger against the header that was
 * sent.
 */
#include "EndpointTest.h"

#include "engine/EngineClient.h"
#include "flags/ExpertiseFlagStore.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/ExpertiseItem.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

// The expertise store through the real sender: the item id stays one path segment.
class ExpertiseFlagWire : public PipelineFixture {
protected:
    NotificationBus bus;
    std::unique_ptr<ExpertiseFlagStore> store;

    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        store = std::make_unique<ExpertiseFlagStore>(
            ExpertiseFlagStore::sendThrough(*client), [] { return std::optional<QString>("user-1"); }, bus);
    }
};

TEST_F(ExpertiseFlagWire, TheIdIsOnePathSegmentAndTheBodyShowsTheDomain)
{
    ExpertiseItem item;
    item.id = QStringLiteral("exp/1");
    item.domain = QStringLiteral("Sourdough");
    // The note arrives trimmed, and without a note the body has no note key at all.
    const struct {
        std::optional<QString> note;
        QJsonObject body;
    } cases[] = {
        {QString(" starter only "),
         {{"reason", "overstated"}, {"note", "starter only"}, {"displayed", QJsonObject{{"domain", "Sourdough"}}}}},
        {std::nullopt, {{"reason", "overstated"}, {"displayed", QJsonObject{{"domain", "Sourdough"}}}}},
    };
    // The slash in exp/1 has to arrive as %2F, because a bare slash would split the id into two
    // segments.
    const QByteArray path = "/api/v1/feedback/expertise/exp%2F1";
    for (const auto& c : cases) {
        server.enqueue("POST", path, Reply::json(200, QJsonObject{{"status", "recorded"}}));
        // Both cases share one server, so the wait below looks for one request more than this
        // count.
        const qsizetype before = server.requests().size();
        store->flag(item, ExpertiseFlagReason::overstated, c.note);
        // Read before any waiting, so the ledger must hold the entry as soon as flag returns.
        const QString key = store->ledger().shown.value(item.id).idempotencyKey;
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == before + 1; }));
        const auto sent = server.requests().last();
        EXPECT_EQ(sent.target, path);
        EXPECT_EQ(sent.header("Idempotency-Key"), key.toLatin1());
        EXPECT_EQ(sent.jsonObject(), c.body);
    }
}

} // namespace
} // namespace orvane
