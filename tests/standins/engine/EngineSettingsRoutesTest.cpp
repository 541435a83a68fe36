/*
 * Sends requests to the engine's settings, purchase history and rack jot routes and reads the
 * replies through the app's own record types, so status, JSON shape and stored value are checked
 * together. The tests share one fixture on top of SeededEngine: `send` and `post` give a reply,
 * and `decoded` expects status 200 and parses it. Several tests take the same path: read the
 * starting state, send input that must get 422, read again to see that nothing was stored, then
 * save and compare. The last test closes the service, rewinds the schema on disk and opens the
 * database again.
 */
#include "EngineTestKit.h"
#include "SeededEngine.h"

#include "commerce/CommerceCards.h"
#include "commerce/CommerceSharingSettings.h"
#include "commerce/CommerceShippingProfile.h"
#include "commerce/PurchaseHistory.h"
#include "engine/CommerceShippingClearResponse.h"
#include "engine/SourceSettings.h"
#include "foundation/time/UserTimezoneSettings.h"

#include "SuggestionIds.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::engine;

namespace {

const QString kShipping = QStringLiteral("/api/v1/commerce/settings/shipping");
const QString kSharing = QStringLiteral("/api/v1/commerce/sharing_settings");
const QString kSources = QStringLiteral("/api/v1/user/source_settings");
const QString kTimezone = QStringLiteral("/api/v1/user/timezone");
const QString kDevice = QStringLiteral("/api/v1/user/timezone/device");
const QString kHistory = QStringLiteral("/api/v1/commerce/history");
const QString kJot = QStringLiteral("/api/v1/commerce/rack/jot");

// A complete profile the shipping route accepts. The empty `address2` counts as present: an empty
// string is stored there, while a missing key is refused.
QJsonObject shippingJson()
{
    return {{"email", "demo@nembry.test"},
            {"first_name", "Dee"},
            {"last_name", "Mo"},
            {"address1", "1 Main St"},
            {"address2", ""},
            {"city", "Oakland"},
            {"province", "CA"},
            {"country", "US"},
            {"zip", "94607"}};
}

class EngineSettingsRoutesTest : public engine::test::SeededEngine {
protected:
    // Both checks are EXPECTs, so a failure is recorded and the test runs on. A body that isn't a
    // JSON object, such as `null`, reaches Record::decode as an empty object. The result is empty
    // only when decoding fails; a reply with another status whose body still decodes gives a
    // record beside the recorded failure.
    template <class Record>
    std::optional<Record> decoded(const EngineReply& reply)
    {
        EXPECT_EQ(reply.status, 200) << reply.body.toStdString();
        auto record = Record::decode(QJsonDocument::fromJson(reply.body).object());
        EXPECT_TRUE(record.has_value()) << "the app reads it: " << reply.body.toStdString();
        return record ? std::optional<Record>(*record) : std::nullopt;
    }

    // Gives an empty list when the poll can't be decoded, so a size check after it fails too.
    QStringList rack()
    {
        auto polled = decoded<RackPollResponse>(post(QStringLiteral("/api/v1/commerce/rack/poll")));
        return polled ? idsOf(polled->cards) : QStringList();
    }
};

TEST_F(EngineSettingsRoutesTest, ShippingProfileIsSavedLoadedAndCleared)
{
    // With no profile stored the route answers 200 and the JSON literal `null`. The raw body is
    // compared because parsing it into an object would make `null` look the same as `{}`.
    const EngineReply none = send("GET", kShipping);
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(none.body, "null");
    // Clearing is accepted with nothing stored. `cleared` tells the two cases apart: false here,
    // true after the save below.
    EXPECT_FALSE(decoded<CommerceShippingClearResponse>(send("DELETE", kShipping))->cleared);

    // Each field must be present and must be a string. Both requests start from a new copy of the
    // valid profile, so one key alone is wrong each time: 9 keys and 2 faults make 18 refusals.
    for (const char* key :
         {"email", "first_name", "last_name", "address1", "address2", "city", "province", "country", "zip"}) {
        SCOPED_TRACE(key);
        QJsonObject missing = shippingJson();
        missing.remove(QLatin1String(key));
        EXPECT_EQ(send("PUT", kShipping, missing).status, 422);
        QJsonObject wrongType = shippingJson();
        wrongType.insert(QLatin1String(key), 5);
        EXPECT_EQ(send("PUT", kShipping, wrongType).status, 422);
    }
    EXPECT_EQ(send("GET", kShipping).body, "null") << "a refused save stores nothing";

    const auto saved = decoded<CommerceShippingProfile>(send("PUT", kShipping, shippingJson()));
    ASSERT_TRUE(saved);
    // Compares whole objects, so a field that is dropped, renamed or added on the way fails the
    // test.
    EXPECT_EQ(saved->encode(), shippingJson());
    EXPECT_EQ(send("GET", kShipping).json(), shippingJson());
    EXPECT_TRUE(decoded<CommerceShippingClearResponse>(send("DELETE", kShipping))->cleared);
    EXPECT_EQ(send("GET", kShipping).body, "null");
}

TEST_F(EngineSettingsRoutesTest, SharingSettingsRefuseAnUnknownSector)
{
    auto settings = decoded<CommerceSharingSettings>(send("GET", kSharing));
    ASSERT_TRUE(settings);
    EXPECT_FALSE(settings->optedIn);
    EXPECT_TRUE(settings->excludedSectors.isEmpty());
    ASSERT_FALSE(settings->availableSectors.isEmpty());

    // One unknown sector refuses the whole request. `health` is accepted by itself further down,
    // yet here it isn't stored and the opt-in beside it doesn't take effect either.
    const EngineReply unknown = send(
        "POST", kSharing, QJsonObject{{"opted_in", true}, {"excluded_sectors", QJsonArray{"health", "weapons"}}});
    EXPECT_EQ(unknown.status, 422);
    // The opt-in must be a JSON boolean; a string isn't converted.
    EXPECT_EQ(send("POST", kSharing, QJsonObject{{"opted_in", "yes"}, {"excluded_sectors", QJsonArray{}}}).status, 422);
    EXPECT_FALSE(decoded<CommerceSharingSettings>(send("GET", kSharing))->optedIn) << "nothing was stored";

    settings = decoded<CommerceSharingSettings>(
        send("POST", kSharing, QJsonObject{{"opted_in", true}, {"excluded_sectors", QJsonArray{"health"}}}));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->optedIn);
    EXPECT_EQ(settings->excludedSectors, QStringList{"health"});
    EXPECT_EQ(decoded<CommerceSharingSettings>(send("GET", kSharing))->excludedSectors, QStringList{"health"});
}

TEST_F(EngineSettingsRoutesTest, SourceSettingsAreRecordedOnceSaved)
{
    auto settings = decoded<SourceSettings>(send("GET", kSources));
    ASSERT_TRUE(settings);
    // `recorded` tells an account that has never saved its choices from one that has, and turns
    // true with the first accepted PUT.
    EXPECT_FALSE(settings->recorded);

    // A source's value must be a boolean, and the `sources` key itself is required.
    EXPECT_EQ(send("PUT", kSources, QJsonObject{{"sources", QJsonObject{{"imessage", "on"}}}}).status, 422);
    EXPECT_EQ(send("PUT", kSources, QJsonObject{}).status, 422);
    // A source switched off is kept as a false entry, not left out, and `future_source` comes back
    // like the other two.
    const QMap<QString, bool> chosen{{"imessage", true}, {"gmail", false}, {"future_source", true}};
    settings = decoded<SourceSettings>(send("PUT", kSources, QJsonObject{{"sources", json::toJson(chosen)}}));
    ASSERT_TRUE(settings);
    EXPECT_EQ(*settings, (SourceSettings{true, chosen}));
    EXPECT_EQ(decoded<SourceSettings>(send("GET", kSources)), (SourceSettings{true, chosen}));
}

TEST_F(EngineSettingsRoutesTest, TimeZonesAreCheckedAgainstTheSystemsZones)
{
    auto tz = decoded<UserTimezoneSettings>(send("GET", kTimezone));
    ASSERT_TRUE(tz);
    EXPECT_TRUE(tz->automatic);
    EXPECT_EQ(tz->timezone, std::nullopt);
    // Choosing automatic while it is already on and no zone is known must leave the record as it
    // was.
    EXPECT_EQ(decoded<UserTimezoneSettings>(send("PUT", kTimezone, QJsonObject{{"auto", true}})), tz)
        << "before the device has reported";

    tz = decoded<UserTimezoneSettings>(send("POST", kDevice, QJsonObject{{"timezone", "America/Los_Angeles"}}));
    EXPECT_EQ(tz->effective, "America/Los_Angeles");
    tz = decoded<UserTimezoneSettings>(
        send("PUT", kTimezone, QJsonObject{{"auto", false}, {"timezone", "Europe/Berlin"}}));
    // The fields are the pinned zone, the automatic flag and the zone in effect. A pin wins over
    // the zone the device reported.
    EXPECT_EQ(tz, (UserTimezoneSettings{"Europe/Berlin", false, "Europe/Berlin"}));
    // Going back to automatic drops the pin and brings back Los Angeles without a new report, so
    // the device's zone has to be kept while a pin is in force.
    tz = decoded<UserTimezoneSettings>(send("PUT", kTimezone, QJsonObject{{"auto", true}}));
    EXPECT_EQ(tz, (UserTimezoneSettings{std::nullopt, true, "America/Los_Angeles"}));

    // Both routes check the name: a made-up zone is refused as a pin and as a device report, and
    // the device route also refuses an empty name and one shaped like a path.
    for (const auto& [method, path, body] : {
             std::tuple{QByteArray("PUT"), kTimezone, QJsonObject{{"auto", false}, {"timezone", "Mars/Olympus_Mons"}}},
             std::tuple{QByteArray("POST"), kDevice, QJsonObject{{"timezone", "Mars/Olympus_Mons"}}},
             std::tuple{QByteArray("POST"), kDevice, QJsonObject{{"timezone", ""}}},
             std::tuple{QByteArray("POST"), kDevice, QJsonObject{{"timezone", "../zoneinfo/UTC"}}},
         }) {
        SCOPED_TRACE(path.toStdString());
        const EngineReply refused = send(method, path, body);
        EXPECT_EQ(refused.status, 422);
        EXPECT_TRUE(refused.json().value("detail").toString().contains("Unknown time zone"));
    }
    EXPECT_EQ(send("PUT", kTimezone, QJsonObject{{"auto", false}}).status, 422) << "a pin needs a zone";
    // The tz database's other names are zones too (most systems report UTC as "Etc/UTC").
    for (const char* alias : {"Etc/UTC", "US/Eastern"}) {
        const auto reported = decoded<UserTimezoneSettings>(send("POST", kDevice, QJsonObject{{"timezone", alias}}));
        ASSERT_TRUE(reported) << alias;
        EXPECT_EQ(reported->effective, alias);
    }
    // The loop above left `US/Eastern` as the reported zone, so a known one is reported again
    // before the GET is compared with it.
    tz = decoded<UserTimezoneSettings>(send("POST", kDevice, QJsonObject{{"timezone", "America/Los_Angeles"}}));
    EXPECT_EQ(decoded<UserTimezoneSettings>(send("GET", kTimezone)), tz) << "refusals change nothing";

    EXPECT_EQ(send("POST", QStringLiteral("/api/v1/user/set_discoverability"), QJsonObject{{"enabled", true}}).status,
              200);
    // Reads the flag straight from the store, as the route's reply is checked for its status
    // alone.
    EXPECT_TRUE(
        m_service->store().discoverable(m_service->store().userByEmail(engine::test::kDemoEmail)->value().id).value());
    EXPECT_EQ(send("POST", QStringLiteral("/api/v1/user/set_discoverability"), QJsonObject{{"enabled", 1}}).status,
              422);
}

TEST_F(EngineSettingsRoutesTest, HistoryComesNewestFirstWithinTheLimitAndWithTheTotal)
{
    const auto ids = [](const PurchaseHistoryResponse& r) {
        QStringList out;
        for (const PurchaseHistoryItem& item : r.purchases)
            out << item.id;
        return out;
    };
    const auto all = decoded<PurchaseHistoryResponse>(send("GET", kHistory + "?limit=100"));
    ASSERT_TRUE(all);
    // The limit of 100 is above the five seeded purchases, so this is the full order. A smaller
    // limit cuts from the end: 2 leaves 001 and 002.
    EXPECT_EQ(ids(*all), (QStringList{"purchase-demo-001", "purchase-demo-002", "purchase-demo-003",
                                      "purchase-demo-004", "purchase-demo-005"}));
    EXPECT_EQ(all->totalPurchases, 5);
    const auto two = decoded<PurchaseHistoryResponse>(send("GET", kHistory + "?limit=2"));
    EXPECT_EQ(ids(*two), (QStringList{"purchase-demo-001", "purchase-demo-002"}));
    // The total counts what is stored, not what is returned, so it stays 5 with two items in the
    // list.
    EXPECT_EQ(two->totalPurchases, 5);
    for (const char* bad : {"?limit=0", "?limit=x", "?limit=1001"})
        EXPECT_EQ(send("GET", kHistory + QLatin1String(bad)).status, 422) << bad;
}

TEST_F(EngineSettingsRoutesTest, AJotAddsARackCardOnceAndOnlyForItsAccount)
{
    // The text is trimmed before it is stored, so the next jot, sent without the spaces, counts as
    // the same one.
    const auto first = decoded<RackJotResponse>(
        post(kJot, QJsonObject{{"text", " Oat milk "}, {"source", "menu_bar"}}));
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->duplicate);
    EXPECT_EQ(first->card.text, "Oat milk");
    EXPECT_EQ(first->card.source, "menu_bar");
    // A new jot goes to the end of the rack.
    EXPECT_EQ(rack().last(), first->card.suggestionId);

    const auto again = decoded<RackJotResponse>(post(kJot, QJsonObject{{"text", "Oat milk"}, {"source", "menu_bar"}}));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->duplicate);
    EXPECT_EQ(again->card.suggestionId, first->card.suggestionId);
    // Three other cards and the one jot. A second card for the repeated text would make this 5.
    EXPECT_EQ(rack().size(), 4);

    // Text that is blank once trimmed is refused, and so is a jot without a source.
    EXPECT_EQ(post(kJot, QJsonObject{{"text", "  "}, {"source", "menu_bar"}}).status, 422);
    EXPECT_EQ(post(kJot, QJsonObject{{"text", "Tea"}}).status, 422);
    // These requests go out without the session. `{}` lacks the fields a jot needs, so 401 instead
    // of 422 shows that the sign-in is checked before the body.
    for (const auto& [method, path] :
         {std::pair{QByteArray("POST"), kJot}, std::pair{QByteArray("GET"), kShipping},
          std::pair{QByteArray("GET"), kHistory}, std::pair{QByteArray("PUT"), kTimezone}}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(send(method, path, "{}", false).status, 401);
    }
}

// A database of the schema before these tables opens, gains them and keeps its accounts and sessions.
TEST_F(EngineSettingsRoutesTest, AnOlderDatabaseGainsTheSettingsTablesOnOpen)
{
    // Taken before the rewind, to show afterwards that the account is the same one and not one
    // made again under its email.
    const QString userId = m_service->store().userByEmail(engine::test::kDemoEmail)->value().id;
    // The service lets go of the database before the tables are dropped underneath it; open()
    // below starts a new one on the same file.
    m_service.reset();
    ASSERT_TRUE(engine::test::rewindSchemaBefore(dbPath(), QStringLiteral("shipping_profiles")));

    open();
    auto user = m_service->store().userByEmail(engine::test::kDemoEmail);
    // The outer value says whether the lookup worked, the inner one whether the account exists.
    ASSERT_TRUE(user.has_value() && user->has_value());
    EXPECT_EQ((*user)->id, userId);
    // The session still signs requests in; the new tables start empty.
    EXPECT_EQ(send("GET", kShipping).body, "null");
    // The purchase table was dropped and made again as well, so the history is empty until seed()
    // fills it.
    EXPECT_EQ(decoded<PurchaseHistoryResponse>(send("GET", kHistory))->totalPurchases, 0);
    seed();
    EXPECT_EQ(decoded<PurchaseHistoryResponse>(send("GET", kHistory))->totalPurchases, 5);
}

} // namespace
