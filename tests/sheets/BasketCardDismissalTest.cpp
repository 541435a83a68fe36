/*
 * Checks how the client drops dismissed cards from its pending lists and tells the server. A test
 * fills a list, dismisses a card, and reads back the list, the recorded request or the error text.
 * The fake pipeline holds a request until the test fails it, so the local change can be seen
 * before any reply.
 */
#include "sheets/BasketPurchaseSheetModel.h"

#include "engine/EngineClient.h"
#include "session/HookedClientFixture.h"

#include "FakePipeline.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane::testing {
namespace {

RackCard rack(const QString& id, const QString& text)
{
    RackCard c;
    c.suggestionId = id;
    c.text = text;
    return c;
}

class BasketCardDismissal : public HookedClientFixture {
protected:
    std::unique_ptr<FakePipeline> net;

    void SetUp() override
    {
        HookedClientFixture::SetUp();
        // The base set-up runs first because the fake is built on the fixture's client.
        net = std::make_unique<FakePipeline>(*client);
    }

    QStringList pendingTexts() const
    {
        QStringList out;
        for (const RackCard& c : client->pendingRackCards())
            out << c.text;
        return out;
    }
};

TEST_F(BasketCardDismissal, ARackCardLeavesTheListInOneChangeAndItsDismissalIsSentOnce)
{
    // Two cards share the ID a/b with different texts, so dismissing one must take out both: the
    // four cards shrink to "two" and "four" in a single change.
    client->setPendingRackCards({rack("a/b", "one"), rack("c", "two"), rack("a/b", "three"), rack("d", "four")});
    QList<QStringList> lists;
    QObject::connect(client.get(), &EngineClient::changed, [&] { lists << pendingTexts(); });

    client->dismissRackCard(rack("a/b", "one"));
    EXPECT_EQ(lists, (QList<QStringList>{{"two", "four"}}));
    lists.clear();
    const auto calls = net->calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0].method, "POST");
    EXPECT_EQ(calls[0].target, QStringLiteral("/api/v1/dismiss/a%2Fb")) << "one encoded segment";
    EXPECT_FALSE(calls[0].body);
    EXPECT_EQ(calls[0].timeout, RequestTimeout::s3);
    EXPECT_TRUE(calls[0].retryOnTimeout);

    // A failure puts nothing back.
    EXPECT_TRUE(net->fail("POST", calls[0].target, true));
    FakePipeline::settle();
    // The request is marked for retry on a timeout. If a second attempt is waiting it is failed
    // too, so the list is read after the last failure.
    if (net->pending("POST", calls[0].target) > 0) {
        EXPECT_TRUE(net->fail("POST", calls[0].target));
        FakePipeline::settle();
    }
    EXPECT_EQ(pendingTexts(), (QStringList{"two", "four"}));
}

TEST_F(BasketCardDismissal, AnAskCardIsDismissedWithTheUsualSentence)
{
    AskCard card;
    card.suggestionId = QStringLiteral("ask-1");
    client->setPendingAskCards({card});
    client->dismissAskCardFromBasket(card);
    EXPECT_TRUE(client->pendingAskCards().isEmpty());
    EXPECT_TRUE(net->fail("POST", QStringLiteral("/api/v1/dismiss/ask-1")));
    FakePipeline::settle();
    EXPECT_EQ(client->askActionError(), EngineClient::kDismissFailed);
}

} // namespace
} // namespace orvane::testing
