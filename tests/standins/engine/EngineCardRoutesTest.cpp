/*
 * Plays the app's part against a seeded engine: it polls the rack, ask and restock cards, then
 * dismisses, completes or mutes some and polls again to see what is left. Poll replies go through
 * the app's own response decoders, so one the app could not read fails here too. Dismissals,
 * completions and mutes have to outlast a new seed(), and what a poll returns depends on the
 * seed() and open() calls before it.
 */
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "commerce/CommerceCards.h"

#include "SuggestionIds.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

// The card routes on the seeded engine.
class EngineCardRoutesTest : public engine::test::SeededEngine {
protected:
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a list. A reply that does not decode is recorded as a
    // failure and yields an empty list, so the caller still runs on.
    template <class Response>
    QStringList polled(const QString& path)
    {
        const EngineReply reply = post(path);
        EXPECT_EQ(reply.status, 200);
        auto decoded = Response::decode(QJsonDocument::fromJson(reply.body).object());
        EXPECT_TRUE(decoded.has_value()) << "the app reads it";
        return decoded ? idsOf(decoded->cards) : QStringList();
    }

    QStringList rack() { return polled<RackPollResponse>(QStringLiteral("/api/v1/commerce/rack/poll")); }
    QStringList asks() { return polled<AskPollResponse>(QStringLiteral("/api/v1/commerce/asks/poll")); }
    QStringList restock() { return polled<RestockPollResponse>(QStringLiteral("/api/v1/commerce/restock/poll")); }
};

TEST_F(EngineCardRoutesTest, ThePollsServeTheSeededCardsToTheSignedInAccountOnly)
{
    EXPECT_EQ(rack(), (QStringList{"rack-demo-001", "rack-demo-002", "rack-demo-003"}));
    EXPECT_EQ(asks(), (QStringList{"ask-demo-001", "ask-demo-002", "ask-demo-003"}));
    EXPECT_EQ(restock(), (QStringList{"restock-demo-001", "restock-demo-002", "restock-demo-003"}));

    // Seeded times are ages before the seeding.
    const qint64 nowMs = m_clock->now().toMSecsSinceEpoch();
    const QJsonArray cards = post(QStringLiteral("/api/v1/commerce/asks/poll")).json().value("cards").toArray();
    // The match is exact because the test never advances m_clock between seeding and polling: the
    // first ask is 40 minutes old, 40 * 60 * 1000 = 2,400,000 ms.
    EXPECT_EQ(cards.first().toObject().value("asked_at_ms").toInteger(), nowMs - 40 * 60 * 1000);
    for (const QJsonValue& card : cards)
        EXPECT_LT(card.toObject().value("asked_at_ms").toInteger(), nowMs);

    // A signed-in mute or interaction without its key or id gets 400, so the 401 for "{}" shows
    // the session is checked before the body.
    for (const char* path :
         {"/api/v1/commerce/rack/poll", "/api/v1/commerce/asks/poll", "/api/v1/commerce/restock/poll",
          "/api/v1/dismiss/rack-demo-001", "/api/v1/commerce/restock/mute", "/interaction"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(post(QString::fromLatin1(path), "{}", false).status, 401);
    }
    // The loop tried to dismiss rack-demo-001, so a dismissal that took effect despite its 401
    // would leave two cards.
    EXPECT_EQ(rack().size(), 3) << "a refused call changes nothing";
}

TEST_F(EngineCardRoutesTest, DismissedAndCompletedCardsAreGoneForGood)
{
    EXPECT_EQ(post(QStringLiteral("/api/v1/dismiss/rack-demo-002"), QByteArray()).status, 200);
    EXPECT_EQ(post(QStringLiteral("/api/v1/dismiss/rack-demo-002"), QByteArray()).status, 200) << "again: no harm";
    // An id that was never seeded is told apart from one already dismissed: 404 here, 200 for the
    // repeat above.
    EXPECT_EQ(post(QStringLiteral("/api/v1/dismiss/no%2Fsuch"), QByteArray()).status, 404);
    const EngineReply done = post(QStringLiteral("/interaction"), QJsonObject{{"suggestion_id", "ask-demo-001"},
                                                                              {"action", "complete"},
                                                                              {"timestamp_ms", 1}});
    EXPECT_EQ(done.status, 200);
    // Only "complete" retires an ask. "open" is accepted too, but ask-demo-002 has to stay in the
    // polls below.
    const EngineReply other = post(QStringLiteral("/interaction"), QJsonObject{{"suggestion_id", "ask-demo-002"},
                                                                               {"action", "open"},
                                                                               {"timestamp_ms", 1}});
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(post(QStringLiteral("/interaction"), QJsonObject{{"action", "complete"}}).status, 400);

    EXPECT_EQ(rack(), (QStringList{"rack-demo-001", "rack-demo-003"}));
    EXPECT_EQ(asks(), (QStringList{"ask-demo-002", "ask-demo-003"}));

    // Seeding again at the next start does not bring them back.
    seed();
    open();
    EXPECT_EQ(rack(), (QStringList{"rack-demo-001", "rack-demo-003"}));
    EXPECT_EQ(asks(), (QStringList{"ask-demo-002", "ask-demo-003"}));
}

TEST_F(EngineCardRoutesTest, AMutedProductsRestockCardsStopComing)
{
    const EngineReply muted = post(
        QStringLiteral("/api/v1/commerce/restock/mute"),
        QJsonObject{{"product_key", "cascade-platinum-62"}, {"product_name", "Pods"}, {"muted", true}});
    EXPECT_EQ(muted.status, 200);
    auto decoded = RestockMuteResponse::decode(muted.json());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->productKey, "cascade-platinum-62");
    EXPECT_TRUE(decoded->muted);
    // The mute goes by product, not by card: one product_key takes away both restock-demo-001 and
    // restock-demo-002.
    EXPECT_EQ(restock(), QStringList{"restock-demo-003"});
    seed();
    EXPECT_EQ(restock(), QStringList{"restock-demo-003"});

    // In turn: no key, an empty key, and a "muted" that is a string instead of a JSON boolean.
    for (const QJsonObject& bad :
         {QJsonObject{{"product_name", "x"}, {"muted", true}}, QJsonObject{{"product_key", ""}, {"muted", true}},
          QJsonObject{{"product_key", "biotrue-solution-10oz"}, {"muted", "yes"}}}) {
        EXPECT_EQ(post(QStringLiteral("/api/v1/commerce/restock/mute"), bad).status, 400);
    }
    EXPECT_EQ(restock(), QStringList{"restock-demo-003"});
}

// A database of the schema before cards opens, gains the card tables and keeps its accounts and sessions.
TEST_F(EngineCardRoutesTest, AnOlderDatabaseGainsTheCardTablesOnOpen)
{
    const QString userId = m_service->store().userByEmail(engine::test::kDemoEmail)->value().id;
    // The service is closed before its database is rewound, and m_service stays null until open(),
    // so the user id has to be read first.
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("cards")));

    open();
    auto user = m_service->store().userByEmail(engine::test::kDemoEmail);
    ASSERT_TRUE(user.has_value() && user->has_value());
    EXPECT_EQ((*user)->id, userId);
    // The session still signs requests in; the new tables start empty.
    EXPECT_TRUE(rack().isEmpty());
    seed();
    EXPECT_EQ(rack().size(), 3);
}

} // namespace
