/*
 * Checks the route that serves what an account knows about one person. Requests pass through
 * context(), which signs them with the fixture's current m_access unless told otherwise, and
 * decoded() turns the reply into the app's record. The tests cover the seeded content, the
 * refusals, a second account and a database that gains the table on open.
 */
#include "SeededEngine.h"

#include "foundation/time/RelativeAge.h"
#include "graph/PersonContext.h"

#include <gtest/gtest.h>

namespace orvane::engine {
namespace {

class EnginePersonContextRoutesTest : public test::SeededEngine {
protected:
    EngineReply context(const QString& query, bool signedIn = true)
    {
        return send("GET", QStringLiteral("/api/v1/persons/context?") + query, QByteArray(), signedIn);
    }

    // A status other than 200 and a body that fails to decode both come back as nullopt.
    std::optional<PersonContextResponse> decoded(const EngineReply& reply)
    {
        if (reply.status != 200)
            return std::nullopt;
        auto value = PersonContextResponse::decode(reply.json());
        if (!value)
            return std::nullopt;
        return std::move(*value);
    }
};

TEST_F(EnginePersonContextRoutesTest, AnAccountReadsItsOwnPeopleOnly)
{
    // The seeded context as the app decodes it; sealed entries are served and the app leaves them out.
    const auto ada = decoded(context("person_id=peer-001&detail=brief"));
    ASSERT_TRUE(ada.has_value());
    EXPECT_EQ(ada->person_id, QString("peer-001"));
    ASSERT_TRUE(ada->data && ada->data->loops);
    // All 7 seeded loops arrive in the data, while openLoops() gives 4, so the selection happens
    // on the decoding side.
    EXPECT_EQ(ada->data->loops->size(), 7);
    EXPECT_EQ(ada->openLoops().size(), 4);
    EXPECT_EQ(ada->threads().size(), 2);
    EXPECT_EQ(ada->visibleFacts().size(), 3);
    EXPECT_EQ(ada->visibleRecommends().size(), 2);
    EXPECT_EQ(ada->visibleBought().size(), 2);
    // Seeded ages became times before now.
    const auto since = parseISODate(ada->openLoops().first().since);
    ASSERT_TRUE(since.has_value());
    EXPECT_LT(*since, m_clock->now());

    // One of the account's people without a context: the empty reply.
    const auto quiet = context("person_id=peer-027&detail=brief");
    ASSERT_EQ(quiet.status, 200);
    // A known person without a context gets 200 and the id alone, unlike an unknown id, which gets
    // 404 below.
    EXPECT_EQ(quiet.json(), (QJsonObject{{"person_id", "peer-027"}}));

    EXPECT_EQ(context("person_id=nobody&detail=brief").status, 404);
    EXPECT_EQ(context("detail=brief").status, 422) << "not taken for a person called \"context\"";
    EXPECT_EQ(context("person_id=peer-001&detail=brief", false).status, 401);

    // Another account asking for the same id finds nobody.
    auto other = m_service->store().createUser(QStringLiteral("other@nembry.test"), m_clock->now().toSecsSinceEpoch());
    ASSERT_TRUE(other.has_value());
    auto tokens = m_service->startSession(*other);
    ASSERT_TRUE(tokens.has_value());
    // Replacing m_access makes the following request come from the second account, although the id
    // is the one that worked before.
    m_access = tokens->accessToken;
    EXPECT_EQ(context("person_id=peer-001&detail=brief").status, 404);
}

TEST_F(EnginePersonContextRoutesTest, AnOlderDatabaseGainsTheContextTable)
{
    m_service.reset();
    ASSERT_TRUE(test::rewindSchemaBefore(dbPath(), QStringLiteral("person_contexts")));
    open();
    // Right after the upgrade the table is empty, so even peer-001 gets the id alone until seed()
    // fills it.
    EXPECT_EQ(context("person_id=peer-001&detail=brief").json(), (QJsonObject{{"person_id", "peer-001"}}));
    seed();
    const auto ada = decoded(context("person_id=peer-001&detail=brief"));
    ASSERT_TRUE(ada.has_value());
    EXPECT_EQ(ada->openLoops().size(), 4);
}

} // namespace
} // namespace orvane::engine
