/*
 * Exercises the expertise read of an in-process engine against what a seed file puts behind it.
 * read() goes through the signed-in demo account and decodes with UserExpertiseResponse, so a
 * reply that type can't decode fails the test. seedWith() writes a changed seed and loads it
 * straight into the running service's store, so the next read() shows its effect. The tests share
 * the fixture's store, clock and access token, and swapping the token changes whose items are
 * read.
 */
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "beliefs/ExpertiseRow.h"
#include "foundation/time/RelativeAge.h"
#include "graph/ExpertiseItem.h"

#include "QtPrinters.h"

#include <QJsonArray>
#include <QSet>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

const QString kExpertise = QStringLiteral("/api/v1/user/expertise");

class EngineExpertiseRoutesTest : public engine::test::SeededEngine {
protected:
    // One read, as the app decodes it.
    UserExpertiseResponse read()
    {
        const EngineReply reply = send("GET", kExpertise);
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        auto decoded = UserExpertiseResponse::decode(reply.json());
        EXPECT_TRUE(decoded.has_value()) << reply.body.toStdString();
        // A bad status or a failed decode is recorded without ending the test; the caller then
        // gets a default-constructed response, so its own checks may fail as well.
        return decoded ? *decoded : UserExpertiseResponse{};
    }

    // Seeds the demo account's "expertise" with `entry`; the problem of a bad one.
    std::optional<QString> seedWith(const QJsonValue& entry)
    {
        const QString path = m_dir.filePath(QStringLiteral("seed.json"));
        EXPECT_TRUE(engine::test::writeDemoSeedWith(path, QStringLiteral("expertise"), entry));
        // The load takes its "now" from the test clock, not the system's, so ages in the seed
        // become times that a test can work out exactly.
        auto loaded = loadSeed(m_service->store(), path, m_clock->now().toSecsSinceEpoch());
        // The result is turned round: success becomes nullopt and a failure becomes its error
        // text, so a test compares with std::nullopt for "no problem".
        return loaded ? std::nullopt : std::optional(loaded.error());
    }
};

TEST_F(EngineExpertiseRoutesTest, TheDemoAccountReadsItsSeededItemsAndOthersReadNone)
{
    const UserExpertiseResponse seeded = read();
    EXPECT_EQ(seeded.status, "ready");
    // The expected time is 3 * 3600 = 10800 seconds before the clock's present time. The exact
    // match needs the clock to stand still between seeding and this check.
    EXPECT_EQ(parseISODate(seeded.generated_at), m_clock->now().addSecs(-3 * 3600)) << "the seeded age became a time";
    ASSERT_GE(seeded.items.size(), 6);
    // Several categories, one item without a category and one filed under "other"; evidence with a source no
    // label knows.
    QSet<QString> categories;
    int uncategorised = 0;
    bool unknownSource = false;
    for (const ExpertiseItem& item : seeded.items) {
        if (item.category)
            categories.insert(*item.category);
        else
            ++uncategorised;
        // An item without evidence counts as one with an empty list. value_or() returns that list
        // by value, and the loop keeps it alive until it ends.
        for (const ExpertiseEvidence& evidence : item.evidence.value_or(QList<ExpertiseEvidence>()))
            unknownSource = unknownSource || (evidence.source && !ExpertiseRow::sourceLabel(evidence.source));
    }
    EXPECT_GE(categories.size(), 4);
    EXPECT_TRUE(categories.contains("other"));
    EXPECT_EQ(uncategorised, 1);
    EXPECT_TRUE(unknownSource);

    // The last argument leaves the sign-in out, so the same path has to answer 401.
    EXPECT_EQ(send("GET", kExpertise, QByteArray(), false).status, 401);

    auto other = m_service->store().createUser(QStringLiteral("other@nembry.test"), m_clock->now().toSecsSinceEpoch());
    ASSERT_TRUE(other.has_value());
    auto tokens = m_service->startSession(*other);
    ASSERT_TRUE(tokens.has_value());
    m_access = tokens->accessToken;
    // The whole object is compared: an account with nothing seeded is "ready" with an empty list,
    // and has no generated_at key at all.
    EXPECT_EQ(send("GET", kExpertise).json(), (QJsonObject{{"status", "ready"}, {"items", QJsonArray{}}}));
}

TEST_F(EngineExpertiseRoutesTest, TheSeedSetsTheStatusAndRefusesItemsTheAppCouldNotRead)
{
    const QJsonArray items{QJsonObject{{"id", "e1"}, {"domain", "Sourdough"}, {"category", "food_drink"}}};
    ASSERT_EQ(seedWith(QJsonObject{{"status", "pending"}, {"items", items}}), std::nullopt);
    const UserExpertiseResponse pending = read();
    EXPECT_EQ(pending.status, "pending");
    EXPECT_EQ(pending.generated_at, std::nullopt);
    // Seeding replaces the account's items instead of adding to them: the demo seed gave at least
    // six, and one is left.
    EXPECT_EQ(pending.items.size(), 1);

    const struct {
        const char* why;
        QJsonValue entry;
    } bad[] = {
        {"not an object", QJsonArray{}},
        {"no items", QJsonObject{{"status", "ready"}}},
        {"an item without a domain", QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "e1"}}}}}},
        {"a category that is not a text",
         QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "e1"}, {"domain", "d"}, {"category", 3}}}}}},
        {"evidence without a text",
         QJsonObject{
             {"items", QJsonArray{QJsonObject{{"id", "e1"},
                                              {"domain", "d"},
                                              {"evidence", QJsonArray{QJsonObject{{"source", "messages"}}}}}}}}},
        {"a status that is not a text", QJsonObject{{"status", true}, {"items", QJsonArray{}}}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.why);
        EXPECT_NE(seedWith(c.entry), std::nullopt);
        // "pending" comes from the good seed above. A row such as "no items" carries "ready", so
        // an entry stored before it was checked through would show here.
        EXPECT_EQ(read().status, "pending") << "a refused seed changes nothing";
    }
}

// A database made before the expertise table existed gains it on open and keeps its accounts and sessions; the table
// starts empty, so the account reads no items until it is seeded again.
TEST_F(EngineExpertiseRoutesTest, AnOlderDatabaseGainsTheExpertiseTableOnOpen)
{
    // The service is let go before its database is rewound, and open() then starts one on the
    // older file. Rewinding under a running service would not test what happens on open.
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("user_expertise")));
    open();
    const EngineReply empty = send("GET", kExpertise);
    ASSERT_EQ(empty.status, 200) << "the session still signs in";
    EXPECT_EQ(empty.json(), (QJsonObject{{"status", "ready"}, {"items", QJsonArray{}}}));
    seed();
    EXPECT_FALSE(read().items.isEmpty());
}

} // namespace
