/*
 * Flags one recommendation through the store, the client and a fake HTTP server, then compares
 * what arrived on the wire with what the store kept.
 */
#include "EndpointTest.h"

#include "engine/EngineClient.h"
#include "flags/RecommendationFlagStore.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/RecommendItem.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

// The recommendation store through the real sender.
class RecommendationFlagWire : public PipelineFixture {
protected:
    NotificationBus bus;
    std::unique_ptr<RecommendationFlagStore> store;

    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        // The store sends through the client, so it is built after the base set-up and the
        // sign-in.
        store = std::make_unique<RecommendationFlagStore>(
            RecommendationFlagStore::sendThrough(*client), [] { return std::optional<QString>("user-1"); }, bus);
    }
};

TEST_F(RecommendationFlagWire, TheIdIsOnePathSegmentWhileTheStoreKeepsItAsGiven)
{
    RecommendItem item;
    item.id = QStringLiteral("a/b c");
    item.item = QStringLiteral(" Everyday Backpack ");
    // The slash becomes %2F and the space %20, so the id cannot split into two segments.
    const QByteArray path = "/api/v1/feedback/recommendation/a%2Fb%20c";
    server.enqueue("POST", path, Reply::json(429, QJsonObject{{"detail", "slow down"}}));

    store->flag(item, RecommendationFlagReason::notARecommendation, QString(" said in jest "));
    ASSERT_TRUE(store->ledger().shown.contains(item.id));
    // Read before waiting for the refusal, so the header is compared with the key held while the
    // flag was shown.
    const QString key = store->ledger().shown.value(item.id).idempotencyKey;
    ASSERT_TRUE(waitUntil([&] { return store->isRefused(item); }));
    // The refusal is filed under the raw id, not the encoded one.
    EXPECT_EQ(store->refusedSubject(), item.id);
    ASSERT_EQ(server.requests().size(), 1);
    const auto sent = server.requests().last();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.target, path);
    EXPECT_EQ(sent.header("Idempotency-Key"), key.toLatin1());
    // The note and the item name both lose their outer spaces before they are sent.
    EXPECT_EQ(sent.jsonObject(), (QJsonObject{{"reason", "not_a_recommendation"},
                                              {"note", "said in jest"},
                                              {"displayed", QJsonObject{{"item", "Everyday Backpack"}}}}));
}

} // namespace
} // namespace orvane
