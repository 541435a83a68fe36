/*
 * Checks the routes that serve an account's beliefs and facts, using an engine the fixture has
 * seeded with the demo account. Requests go through the fixture's send, and replies are read with
 * the app's decoders or compared as whole JSON objects. Times are judged against the fixture's
 * clock, so the expectations follow the seeding moment and not the real date. Some tests load a
 * changed seed into the same store, switch the account behind the token, or rewind the database
 * schema and open it again.
 */
#include "SeededEngine.h"

#include "beliefs/FactsPageModel.h"
#include "commerce/CommerceBelief.h"
#include "commerce/CommerceFact.h"
#include "foundation/time/PartialDate.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane::engine {
namespace {

const QString kBeliefs = QStringLiteral("/api/v1/commerce/beliefs");
const QString kFacts = QStringLiteral("/api/v1/commerce/facts");
const QString kStaleFacts = QStringLiteral("/api/v1/commerce/facts?include_stale=true");

class EngineBeliefRoutesTest : public test::SeededEngine {
protected:
    // A reply that does not decode gives nullopt without a failure being recorded here, so a
    // caller has to assert on the result before using it.
    std::optional<CommerceBeliefsResponse> beliefs()
    {
        const EngineReply reply = send("GET", kBeliefs);
        EXPECT_EQ(reply.status, 200);
        auto decoded = CommerceBeliefsResponse::decode(reply.json());
        if (!decoded)
            return std::nullopt;
        return std::move(*decoded);
    }

    QList<CommerceFact> facts(const QString& target)
    {
        const EngineReply reply = send("GET", target);
        EXPECT_EQ(reply.status, 200);
        auto decoded = CommerceFactsResponse::decode(reply.json());
        // ASSERT macros need a void function, so a decoding error is recorded here and an empty
        // list returned. A test that expects no facts therefore still fails on a broken reply.
        EXPECT_TRUE(decoded.has_value());
        return decoded ? decoded->facts : QList<CommerceFact>();
    }

    // Seeds the demo account again with `key` set to `value`.
    std::expected<int, QString> reseedWith(const QString& key, const QJsonValue& value)
    {
        const QString path = m_dir.filePath(QStringLiteral("seed.json"));
        EXPECT_TRUE(test::writeDemoSeedWith(path, key, value));
        // The load result goes back unchecked because some callers expect the load to fail.
        return loadSeed(m_service->store(), path, m_clock->now().toSecsSinceEpoch());
    }
};

TEST_F(EngineBeliefRoutesTest, TheDemoAccountsBeliefsAreReadyAndDatedAroundTheSeeding)
{
    const auto reply = beliefs();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ready);
    // These fields are optional in the response, and the lines below dereference them.
    ASSERT_TRUE(reply->headlines && reply->beliefs && reply->generated_at);
    EXPECT_EQ(reply->headlines->size(), 3);
    QSet<QString> categories;
    int upcoming = 0, past = 0, quiet = 0, sealed = 0;
    for (const CommerceBelief& belief : *reply->beliefs) {
        categories.insert(belief.category);
        upcoming += belief.status_now == QStringLiteral("upcoming");
        past += belief.status_now == QStringLiteral("past");
        // A belief without a notability counts as 2, so only an explicit 0 or 1, or a lower value,
        // makes it quiet.
        quiet += belief.notability.value_or(2) < 2;
        sealed += belief.isSealed();
        if (belief.last_said_ms) {
            EXPECT_LT(*belief.last_said_ms, m_clock->now().toMSecsSinceEpoch());
        }
        // A seeded upcoming plan lies ahead of the seeding day.
        if (belief.status_now == QStringLiteral("upcoming")) {
            const auto start = PartialDate::parse(belief.event_start.value_or(QString()));
            // A partial date may lack its month or day, and both are dereferenced to build the
            // QDate on the next line.
            ASSERT_TRUE(start && start->month && start->day) << belief.belief_key.toStdString();
            EXPECT_GT(QDate(start->year, *start->month, *start->day), m_clock->now().date());
        }
    }
    for (const char* category : {"rules", "body", "taste", "plans", "garden", "pets"})
        EXPECT_TRUE(categories.contains(QString::fromLatin1(category))) << category;
    EXPECT_GE(upcoming, 2);
    EXPECT_GE(past, 2);
    EXPECT_GE(quiet, 2);
    EXPECT_EQ(sealed, 1);
    EXPECT_LT(QDateTime::fromString(*reply->generated_at, Qt::ISODate), m_clock->now());
}

TEST_F(EngineBeliefRoutesTest, ExpiredFactsComeOnlyWhenAskedFor)
{
    const QList<CommerceFact> current = facts(kFacts);
    const QList<CommerceFact> all = facts(kStaleFacts);
    // The demo seed holds exactly two expired facts; adding another to it means changing this
    // number.
    EXPECT_EQ(all.size(), current.size() + 2);
    int beliefForm = 0, sealed = 0;
    for (const CommerceFact& fact : current) {
        EXPECT_NE(fact.status, QStringLiteral("expired")) << fact.fact_key.toStdString();
        beliefForm += FactsPageModel::isBeliefFactKey(fact.fact_key);
        sealed += fact.isSealed();
    }
    EXPECT_GE(beliefForm, 2);
    EXPECT_GE(current.size() - beliefForm, 5);
    EXPECT_EQ(sealed, 1);
    // Asking for stale facts must not reorder the list: its first four entries equal those of the
    // current list.
    EXPECT_EQ(all.mid(0, 4), current.mid(0, 4)) << "in stored order";
}

TEST_F(EngineBeliefRoutesTest, TheSeedSwitchesReadinessAndAnotherAccountHasNothing)
{
    ASSERT_TRUE(reseedWith(QStringLiteral("beliefs_ready"), false).has_value());
    // The whole object is compared, so an account that is not ready must send no headlines,
    // beliefs or date beside the flag.
    EXPECT_EQ(send("GET", kBeliefs).json(), (QJsonObject{{"ready", false}}));
    EXPECT_FALSE(facts(kFacts).isEmpty()) << "the facts stay";

    auto other = m_service->store().createUser(QStringLiteral("other@nembry.test"), m_clock->now().toSecsSinceEpoch());
    ASSERT_TRUE(other.has_value());
    auto tokens = m_service->startSession(*other);
    ASSERT_TRUE(tokens.has_value());
    // Later sends carry this token, so from here on the requests come from the new account, which
    // no seed has filled.
    m_access = tokens->accessToken;
    EXPECT_EQ(send("GET", kBeliefs).json(), (QJsonObject{{"ready", false}}));
    EXPECT_EQ(send("GET", kStaleFacts).json(), (QJsonObject{{"facts", QJsonArray{}}}));
}

TEST_F(EngineBeliefRoutesTest, BothRoutesAskForTheBearer)
{
    // The last argument makes send leave out the bearer token.
    for (const QString& target : {kBeliefs, kFacts, kStaleFacts})
        EXPECT_EQ(send("GET", target, {}, false).status, 401) << target.toStdString();
}

TEST_F(EngineBeliefRoutesTest, ABadEntryFailsTheSeed)
{
    // Where a belief row has both its key and category, the additional field is what must be
    // refused, such as a since given as the number 2021.
    const struct {
        const char* key;
        QJsonValue value;
    } cases[] = {
        {"beliefs_ready", "yes"},
        {"beliefs", QJsonArray{QJsonObject{{"belief_key", "b"}}}},
        {"beliefs", QJsonArray{QJsonObject{{"belief_key", "b"}, {"category", "taste"}, {"last_said_ms", 5}}}},
        {"beliefs", QJsonArray{QJsonObject{{"belief_key", "b"}, {"category", "taste"}, {"since", 2021}}}},
        {"belief_headlines", QJsonArray{QJsonObject{{"statement", "no rank"}}}},
        {"commerce_facts", QJsonArray{QJsonObject{{"fact_key", "f"}}}},
        {"commerce_facts", QJsonObject{}},
        {"beliefs_generated_at", "yesterday"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(reseedWith(QString::fromLatin1(c.key), c.value).has_value()) << c.key;
}

TEST_F(EngineBeliefRoutesTest, AnOlderDatabaseGainsTheBeliefTablesAndKeepsItsAccounts)
{
    // The service is let go before the schema is rewound, so it does not hold the database while
    // the tables change; open() then starts it on the older file.
    m_service.reset();
    ASSERT_TRUE(test::rewindSchemaBefore(dbPath(), QStringLiteral("belief_states")));
    open();
    // The session issued before the upgrade still serves.
    EXPECT_EQ(send("GET", kBeliefs).json(), (QJsonObject{{"ready", false}}));
    EXPECT_TRUE(facts(kFacts).isEmpty());
    seed();
    const auto reply = beliefs();
    ASSERT_TRUE(reply.has_value());
    EXPECT_TRUE(reply->ready);
}

} // namespace
} // namespace orvane::engine
