/*
 * Checks how engine payloads are decoded from JSON and encoded back, along with equality of the
 * engine state and expiry of a cache entry. A decode yields either a whole value or no value, so
 * the tests look at has_value() before reading fields. Full samples are decoded, encoded and
 * decoded again, and must come back equal. The tests share no state and can run in any order.
 */
#include "engine/EngineStatus.h"
#include "JsonText.h"

#include <QJsonDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(EngineStatusModelsTest, StatusIsLenientAboutMissingAndNullKeysButNotAboutTypes)
{
    const auto empty = EngineStatus::decode(QJsonObject());
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(*empty, EngineStatus{});
    EXPECT_TRUE(empty->version.isEmpty());
    EXPECT_FALSE(empty->openSuggestions.has_value());

    const auto nullVersion = EngineStatus::decode(jsonObject(R"({"version":null,"message_count":null})"));
    ASSERT_TRUE(nullVersion.has_value());
    EXPECT_EQ(nullVersion->version, "");
    EXPECT_EQ(nullVersion->messageCount, 0);

    EXPECT_FALSE(EngineStatus::decode(jsonObject(R"({"version":3})")).has_value());
    // One element of the wrong type rejects the whole status; the list is not cut down to its
    // valid entries.
    EXPECT_FALSE(EngineStatus::decode(jsonObject(R"({"sources_connected":["a",1]})")).has_value());
    EXPECT_FALSE(EngineStatus::decode(QJsonValue(QStringLiteral("ok"))).has_value());

    // The unknown key "extra" must not make the decode fail.
    const auto full = EngineStatus::decode(jsonObject(
        R"({"version":"1.2","message_count":7,"suggestion_count":2,"active_groups":1,"open_suggestions":3,
            "sources_connected":["gmail"],"backfill_status":"done","extra":true})"));
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->openSuggestions, 3);
    EXPECT_EQ(full->sourcesConnected, QStringList{"gmail"});
    EXPECT_EQ(EngineStatus::decode(full->encode()).value(), *full);
}

TEST(EngineStatusModelsTest, StatusEncodesSevenKeysLeavingOutAbsentOptionals)
{
    // QJsonObject::keys() returns keys sorted, so the expected list has to stay alphabetical.
    EXPECT_EQ(EngineStatus{}.encode().keys(),
              (QStringList{"active_groups", "message_count", "sources_connected", "suggestion_count", "version"}));
    EngineStatus s;
    // Zero is a present value, not an absent one, so its key is written: the five default keys
    // plus these two make 7.
    s.openSuggestions = 0;
    s.backfillStatus = QStringLiteral("running");
    EXPECT_EQ(s.encode().size(), 7);
}

TEST(EngineStatusModelsTest, VersionAndContactCardRequiredKeys)
{
    EXPECT_TRUE(
        VersionInfo::decode(jsonObject(R"({"version":"1","api_version":"v1","python_version":"3.12"})")).has_value());
    // python_version is missing here, and the decode fails although git_sha is given; the sample
    // above passes without git_sha.
    EXPECT_FALSE(VersionInfo::decode(jsonObject(R"({"version":"1","api_version":"v1","git_sha":"abc"})")).has_value());

    const auto noPhone = ContactCard::decode(jsonObject(R"({"emails":[],"discoverability_enabled":false})"));
    ASSERT_TRUE(noPhone.has_value());
    EXPECT_FALSE(noPhone->phone.has_value());
    EXPECT_FALSE(ContactCard::decode(jsonObject(R"({"phone":null,"discoverability_enabled":true})")).has_value());

    const auto card = ContactCard::decode(jsonObject(
        R"({"phone":{"identifier":"+15550100","verified":true},
            "emails":[{"identifier":"a@example.com","is_primary":true,"verified":false,"verified_at":"2026-01-01"}],
            "discoverability_enabled":true})"));
    ASSERT_TRUE(card.has_value());
    EXPECT_EQ(card->phone->identifier, "+15550100");
    EXPECT_EQ(card->emails.at(0).verifiedAt, QStringLiteral("2026-01-01"));
    // The phone had no verified_at, so the key must be left out altogether: contains() would also
    // be true for a null.
    EXPECT_FALSE(card->encode().value("phone").toObject().contains("verified_at"));
    EXPECT_EQ(ContactCard::decode(card->encode()).value(), *card);
}

TEST(EngineStatusModelsTest, EngineStateEqualityComparesTheErrorText)
{
    EXPECT_EQ(EngineState(), EngineState::offline());
    EXPECT_EQ(EngineState::error("a"), EngineState::error("a"));
    EXPECT_NE(EngineState::error("a"), EngineState::error("b"));
    EXPECT_NE(EngineState::starting(), EngineState::running());
    EXPECT_EQ(EngineState::error("x").errorMessage(), QStringLiteral("x"));
}

TEST(EngineStatusModelsTest, CacheEntryIsFreshForLessThanItsTimeToLive)
{
    // The current time is passed to isFresh, so a fixed instant tests expiry without waiting.
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    const CacheEntry<QJsonObject> entry{QJsonObject(), t0, 5.0};
    EXPECT_TRUE(entry.isFresh(t0));
    EXPECT_TRUE(entry.isFresh(t0.addMSecs(4999)));
    // The limit is exclusive: with 5.0 seconds to live, 4999 ms is fresh and 5000 ms is not.
    EXPECT_FALSE(entry.isFresh(t0.addSecs(5)));
}

} // namespace
} // namespace orvane
