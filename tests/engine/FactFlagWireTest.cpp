/*
 * Flags one commerce fact through a store wired to a real client and follows it to a fake HTTP
 * server and back. The fixture signs in before it builds the store on the client's sender. The
 * test reads the idempotency key from the ledger's shown entries, waits until the fact is among
 * the confirmed ones, and then checks the single request the server received.
 */
#include "EndpointTest.h"

#include "commerce/CommerceFact.h"
#include "engine/EngineClient.h"
#include "flags/FactFlagStore.h"
#include "foundation/notify/NotificationBus.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;

// The fact store through the real sender: the subject stays one path segment and the body is the flag's.
class FactFlagWire : public PipelineFixture {
protected:
    NotificationBus bus;
    std::unique_ptr<FactFlagStore> store;

    void SetUp() override
    {
        PipelineFixture::SetUp();
        signIn();
        store = std::make_unique<FactFlagStore>(
            FactFlagStore::sendThrough(*client), [] { return std::optional<QString>("user-1"); }, bus);
    }
};

TEST_F(FactFlagWire, TheFactKeyIsOnePathSegmentAndTheBodyCarriesTheSnapshot)
{
    const CommerceFact fact{.fact_key = QStringLiteral("diet/no meat"),
                            .kind = QStringLiteral("diet"),
                            .subject = QStringLiteral("meat"),
                            .polarity = QStringLiteral("negative"),
                            .confidence = 0.874};
    // The slash becomes %2F and the space %20, so diet/no meat stays one segment.
    const QByteArray path = "/api/v1/feedback/fact/diet%2Fno%20meat";
    server.enqueue("POST", path, Reply::json(200, QJsonObject{{"status", "recorded"}}));
    store->flag(fact, FactFlagReason::wrongDates, QString(" since spring "));
    const QString key = store->ledger().shown.value(fact.fact_key).idempotencyKey;
    // Without this length check an empty key and a missing header could compare equal further
    // down.
    ASSERT_EQ(key.size(), 32);

    // Waiting for the confirmation rather than for the request means the reply has been handled
    // before the requests are counted.
    ASSERT_TRUE(waitUntil([&] { return store->ledger().confirmed.contains(fact.fact_key); }));
    ASSERT_EQ(server.requests().size(), 1);
    const auto sent = server.requests().first();
    EXPECT_EQ(sent.target, path);
    EXPECT_EQ(sent.header("Idempotency-Key"), key.toLatin1());
    // The confidence 0.874 is sent as 0.87, the note is trimmed, and the fact key appears in the
    // path but not in the body.
    EXPECT_EQ(sent.jsonObject(), (QJsonObject{{"reason", "wrong_dates"},
                                              {"note", "since spring"},
                                              {"displayed", QJsonObject{{"kind", "diet"},
                                                                        {"subject", "meat"},
                                                                        {"polarity", "negative"},
                                                                        {"confidence", 0.87}}}}));
}

} // namespace
} // namespace orvane
