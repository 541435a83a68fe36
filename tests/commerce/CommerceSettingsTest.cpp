/*
 * Fixes how strictly the shipping profile, agent status and sharing settings are read from JSON,
 * and what they write back. Most tests take a good object, remove, null or mistype one member, and
 * check whether decoding still yields a value. The profile is also read through the reply decoder,
 * where a null body and an empty object must end differently. The tests share only constants and a
 * helper that builds a fresh object, so they can run in any order.
 */
#include "commerce/CommerceSharingSettings.h"
#include "commerce/CommerceShippingProfile.h"
#include "commerce/ShoppingAgentStatus.h"
#include "session/ReplyDecoding.h"

#include "support/QtPrinters.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

const QStringList kProfileKeys{"email", "first_name", "last_name", "address1", "address2",
                               "city",  "province",   "country",   "zip"};

QJsonObject profileJson()
{
    // The blanks around "1 Main St" matter: the round trip below compares the request body with
    // this object, so trimming on either way would fail it.
    return {{"email", "ana@example.test"},
            {"first_name", "Ana"},
            {"last_name", "Li"},
            {"address1", " 1 Main St "},
            {"address2", "Apt 4"},
            {"city", "Oakland"},
            {"province", "CA"},
            {"country", "US"},
            {"zip", "94607"}};
}

TEST(CommerceShippingProfileDecode, EveryFieldIsRequiredButMayBeEmpty)
{
    QJsonObject o = profileJson();
    // One member goes through three states: absent fails, null fails, "" passes. A decoder that
    // falls back to an empty text would hide the first two.
    o.remove("address2");
    EXPECT_FALSE(CommerceShippingProfile::decode(o).has_value());
    o["address2"] = QJsonValue::Null;
    EXPECT_FALSE(CommerceShippingProfile::decode(o).has_value());
    o["address2"] = "";
    const auto profile = CommerceShippingProfile::decode(o);
    ASSERT_TRUE(profile.has_value());
    EXPECT_EQ(profile->address2, "");
    // Texts travel unchanged, blanks included.
    EXPECT_EQ(profile->requestBody(), o);
}

TEST(CommerceShippingProfileDecode, AReplyOfNullMeansNoProfileWhileAnEmptyObjectFails)
{
    using Optional = std::optional<CommerceShippingProfile>;
    const auto decoded = [](const QByteArray& body) {
        // Starts as an error that no case below expects, so a callback that never runs cannot pass
        // for a result. The callback must run before decodeReply returns, since got is read right
        // after it.
        RequestOutcome<Optional> got = std::unexpected(RequestError(EngineAPIError::engineOffline()));
        decodeReply<Optional>(ReplyResult(body), QStringLiteral("/commerce/settings/shipping"),
                              [&got](RequestOutcome<Optional> outcome) { got = std::move(outcome); });
        return got;
    };

    // There are two layers here: the outer value says that the reply was usable, the inner one
    // whether a profile exists.
    const auto none = decoded("null");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    const auto empty = decoded("{}");
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(std::get<EngineAPIError>(empty.error()), EngineAPIError::invalidResponse("<redacted>"));

    const auto some = decoded(json::compactBytes(profileJson()));
    ASSERT_TRUE(some && some->has_value());
    EXPECT_EQ((*some)->city, "Oakland");
}

TEST(CommerceShippingProfileBody, AnEmptyProfileSendsAllNineMembersAsEmptyTexts)
{
    const QJsonObject body = CommerceShippingProfile{}.requestBody();
    // The count catches a surplus member; the loop catches a missing one, because value() then
    // gives an undefined value that is not a string.
    EXPECT_EQ(body.keys().size(), 9);
    for (const QString& key : kProfileKeys) {
        ASSERT_TRUE(body.value(key).isString()) << key.toStdString();
        EXPECT_EQ(body.value(key).toString(), "") << key.toStdString();
    }
}

TEST(ShoppingAgentStatusDecode, OnlyEnabledIsRequired)
{
    const auto bare = ShoppingAgentStatus::decode(QJsonObject{{"enabled", true}});
    ASSERT_TRUE(bare.has_value());
    EXPECT_TRUE(bare->enabled);
    EXPECT_FALSE(bare->contactSeller);
    EXPECT_FALSE(bare->marketplace);
    EXPECT_FALSE(bare->extensionLeasing);

    // For an optional flag null passes just as absence does.
    const auto full = ShoppingAgentStatus::decode(QJsonObject{
        {"enabled", false}, {"contact_seller", true}, {"marketplace", QJsonValue::Null}, {"extension_leasing", false}});
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->contactSeller, true);
    EXPECT_FALSE(full->marketplace);
    EXPECT_EQ(full->extensionLeasing, false);

    EXPECT_FALSE(ShoppingAgentStatus::decode(QJsonObject{{"contact_seller", true}}).has_value());
    EXPECT_FALSE(ShoppingAgentStatus::decode(QJsonObject{{"enabled", QJsonValue::Null}}).has_value());
    // The number 1 is not converted to true. An optional flag is type-checked as well: "yes" below
    // fails the reply instead of counting as absent.
    EXPECT_FALSE(ShoppingAgentStatus::decode(QJsonObject{{"enabled", 1}}).has_value());
    EXPECT_FALSE(ShoppingAgentStatus::decode(QJsonObject{{"enabled", true}, {"marketplace", "yes"}}).has_value());
}

TEST(CommerceSharingSettingsDecode, OneBadSectorFailsTheReply)
{
    const QJsonObject health{{"key", "health"}, {"label", "Health"}, {"sensitive", true}};
    const QJsonObject base{
        {"opted_in", true}, {"excluded_sectors", QJsonArray{"health"}}, {"available_sectors", QJsonArray{health}}};

    const auto settings = CommerceSharingSettings::decode(base);
    ASSERT_TRUE(settings.has_value());
    ASSERT_EQ(settings->availableSectors.size(), 1);
    EXPECT_EQ(settings->availableSectors[0].id(), "health");
    EXPECT_EQ(settings->encode(), base);

    QJsonObject o = base;
    o.remove("available_sectors");
    EXPECT_FALSE(CommerceSharingSettings::decode(o).has_value());
    // An empty list is a valid answer, a missing one is not.
    o["available_sectors"] = QJsonArray();
    EXPECT_TRUE(CommerceSharingSettings::decode(o).has_value());

    QJsonObject nullSensitive = health;
    nullSensitive["sensitive"] = QJsonValue::Null;
    // The good sector comes first, so a decoder that merely skipped the bad one would return a
    // value and fail here.
    o["available_sectors"] = QJsonArray{health, nullSensitive};
    EXPECT_FALSE(CommerceSharingSettings::decode(o).has_value());

    o = base;
    o["excluded_sectors"] = QJsonArray{"health", 2};
    EXPECT_FALSE(CommerceSharingSettings::decode(o).has_value());
}

} // namespace
