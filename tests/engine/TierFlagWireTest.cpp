/*
 * Runs the tier flag store against a fake HTTP server and compares the request that arrives with
 * the state of the store's ledger. Each test queues a reply for one path, flags a relationship,
 * and waits until the ledger shows that the answer was handled. The first reply accepts the flag
 * and the second refuses it, which covers both ways a shown flag can end.
 */
#include "EndpointTest.h"

#include "engine/EngineClient.h"
#include "flags/AccuracyFlagStore.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/Relationship.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

// The tier store through the real sender: what reaches the server is what the ledger holds.
class TierFlagWire : public PipelineFixture {
protected:
    // Declared ahead of the store, so it is destroyed after it.
    NotificationBus bus;
    std::unique_ptr<AccuracyFlagStore> store;

    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        store = std::make_unique<AccuracyFlagStore>(
            AccuracyFlagStore::sendThrough(*client), [] { return std::optional<QString>("user-1"); }, bus);
    }
};

TEST_F(TierFlagWire, ThePeerIdIsOnePathSegmentAndTheKeyIsTheLedgers)
{
    const QString peer = QStringLiteral("a/b?c d");
    // The slash becomes %2F, the question mark %3F and the space %20. Unencoded, the slash would
    // split the peer id into two segments and the question mark would start a query.
    const QByteArray path = "/api/v1/feedback/tier/a%2Fb%3Fc%20d";
    server.enqueue("POST", path, Reply::json(200, QJsonObject{{"status", "recorded"}}));
    Relationship r;
    r.peer_id = peer;
    store->flagTier(r, TierFlagReason::unspecified, QString("  "));
    // Read before any wait: the flag is shown, with its key, as soon as flagTier returns and ahead
    // of the server's answer.
    const QString key = store->ledger().shown.value(peer).idempotencyKey;
    ASSERT_EQ(key.size(), 32);

    ASSERT_TRUE(waitUntil([&] { return store->ledger().confirmed.contains(peer); }));
    ASSERT_EQ(server.requests().size(), 1);
    const auto sent = server.requests().first();
    EXPECT_EQ(sent.target, path);
    EXPECT_EQ(sent.header("Idempotency-Key"), key.toLatin1());
    EXPECT_EQ(sent.jsonObject(), QJsonObject()) << "no reason, note or displayed snapshot";
    EXPECT_EQ(store->flaggedReason(peer), TierFlagReason::unspecified);
}

TEST_F(TierFlagWire, AServerRefusalRollsTheFlagBack)
{
    const QByteArray path = "/api/v1/feedback/tier/p-1";
    server.enqueue("POST", path, Reply::json(429, QJsonObject{{"detail", "slow down"}}));
    Relationship r;
    r.peer_id = QStringLiteral("p-1");
    r.effective_tier = 4;
    store->flagTier(r, TierFlagReason::tooFar, QString("n"));
    // An empty pending set marks the refusal as handled; checking sooner could still find the flag
    // shown.
    ASSERT_TRUE(waitUntil([&] { return store->ledger().pending.isEmpty(); }));
    EXPECT_TRUE(store->ledger().rateLimited);
    EXPECT_FALSE(store->ledger().shown.contains("p-1"));
    // The tier on display travels with the flag: effective_tier 4 is sent as served_tier 4 inside
    // displayed.
    EXPECT_EQ(server.requests().first().jsonObject(),
              (QJsonObject{{"reason", "too_far"}, {"note", "n"}, {"displayed", QJsonObject{{"served_tier", 4}}}}));
}

} // namespace
} // namespace orvane
