/*
 * Runs a real EngineClient against a live engine process holding the demo seed and checks that
 * what one call saves or changes is what a later call reads back. The fixture starts the engine,
 * signs in over plain HTTP and connects the client, in that order, before a test body runs.
 * Operations with a completion go through await, which turns the callback into a value; rack cards
 * and purchase history have no completion here, so those tests wait on the client's state instead.
 */
#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "SuggestionIds.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "commerce/CommerceShippingProfile.h"
#include "engine/TimeZoneServerReply.h"
#include "foundation/time/UserTimezoneSettings.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The app's client against the real engine with the demo seed, signed in as the demo account, at noon UTC so that
// new rack cards would be announced.
class SettingsEndToEnd : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the client, declared last, goes before the engine
    // it talks to and before the home its environment reads defaults from.
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
    std::unique_ptr<EngineClient> client;

    void SetUp() override
    {
        // A failed assertion in SetUp makes gtest skip the test body, so no test runs against an
        // engine that did not start or a client that did not connect.
        ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                                  buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        EngineClientEnvironment env = engine::test::isolatedEnvironment([this] { return home.defaults(); });
        env.clock = clock;
        // The scheduler runs on the same clock object the client reads, so timers and timestamps
        // cannot drift apart.
        env.scheduler = std::make_shared<FakeScheduler>(clock);
        env.systemTimeZone = [] { return QTimeZone::utc(); };
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false, env);
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
    }

    // Runs one operation to its completion.
    template <class T>
    std::optional<T> await(const std::function<void(std::function<void(T)>)>& start)
    {
        // T cannot be deduced from a lambda passed as std::function, so each caller names it. If
        // no value comes within 30 s the expectation fails and the result is empty.
        std::optional<T> out;
        start([&out](T value) { out = std::move(value); });
        EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 30s));
        return out;
    }

    std::optional<qint64> announcements() const
    {
        // Empty, rather than zero, for as long as nothing has written the counter.
        return home.defaults()->integerValue(QStringLiteral("askNotifCount"));
    }
};

TEST_F(SettingsEndToEnd, ShippingProfileIsSavedLoadedAndCleared)
{
    using Loaded = RequestOutcome<std::optional<CommerceShippingProfile>>;
    // The result has two layers: the outer one says whether the request succeeded, the inner one
    // whether the account has a profile.
    const auto load = [&] { return *await<Loaded>([&](auto done) { client->fetchShippingProfile(done); }); };
    Loaded none = load();
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());

    CommerceShippingProfile profile;
    profile.email = QStringLiteral("demo@nembry.test");
    profile.firstName = QStringLiteral("Dee");
    profile.address1 = QStringLiteral("1 Main St");
    profile.country = QStringLiteral("US");
    EXPECT_EQ(await<bool>([&](auto done) { client->saveShippingProfile(profile, done); }), true);
    const Loaded saved = load();
    ASSERT_TRUE(saved.has_value() && saved->has_value());
    // Comparing the encoded forms covers the fields left unset above as well as the four that were
    // filled in.
    EXPECT_EQ(saved->value().encode(), profile.encode());

    EXPECT_EQ(await<bool>([&](auto done) { client->clearShippingProfile(done); }), true);
    EXPECT_EQ(await<bool>([&](auto done) { client->clearShippingProfile(done); }), false) << "nothing left to clear";
    // A false from clearing does not by itself prove that the profile is gone, so it is loaded
    // once more.
    const Loaded cleared = load();
    ASSERT_TRUE(cleared.has_value());
    EXPECT_FALSE(cleared->has_value());
}

TEST_F(SettingsEndToEnd, AKnownZoneIsAnsweredAndAnUnknownOneRejected)
{
    // A zone together with false for automatic pins the account to that zone.
    const auto pinned = await<TimeZoneServerReply>(
        [&](auto done) { client->updateTimezoneSettings(QStringLiteral("Europe/Berlin"), false, done); });
    ASSERT_TRUE(pinned && pinned->settings());
    EXPECT_EQ(pinned->settings()->effective, "Europe/Berlin");
    EXPECT_FALSE(pinned->settings()->automatic);

    EXPECT_EQ(await<TimeZoneServerReply>(
                  [&](auto done) { client->updateTimezoneSettings(QStringLiteral("Mars/Olympus_Mons"), false, done); }),
              TimeZoneServerReply::rejected());
    EXPECT_EQ(await<TimeZoneServerReply>(
                  [&](auto done) { client->reportDeviceTimezone(QStringLiteral("Mars/Olympus_Mons"), done); }),
              TimeZoneServerReply::rejected());
    const auto device = await<TimeZoneServerReply>(
        [&](auto done) { client->reportDeviceTimezone(QStringLiteral("Asia/Tokyo"), done); });
    ASSERT_TRUE(device && device->settings());
    // The device report is accepted, but the pin outranks it: the effective zone stays Berlin, not
    // Tokyo.
    EXPECT_EQ(device->settings()->effective, "Europe/Berlin") << "still pinned";
    const auto read = await<std::optional<UserTimezoneSettings>>(
        [&](auto done) { client->fetchTimezoneSettings(done); });
    EXPECT_EQ(*read, device->settings());
}

TEST_F(SettingsEndToEnd, AJottedCardIsADuplicateTheSecondTimeAndNeverAnnounced)
{
    // The first rack reply takes the seeded cards as seen.
    client->pollRackCards();
    // This wait has to end before the first jot; a card jotted earlier could arrive within that
    // first reply and be taken as seen with the three seeded ones.
    ASSERT_TRUE(waitUntil([&] { return client->pendingRackCards().size() == 3; }, 30s));

    using Jot = RequestOutcome<EngineClient::RackJot>;
    const auto jot = [&] {
        return *await<Jot>(
            [&](auto done) { client->jotRackItem(QStringLiteral("Oat milk"), QStringLiteral("menu_bar"), done); });
    };
    const Jot first = jot();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->duplicate);
    ASSERT_EQ(first->cards.size(), 1);
    const Jot second = jot();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->duplicate);
    // A duplicate still hands back cards: the ones the first jot made.
    EXPECT_EQ(idsOf(second->cards), idsOf(first->cards));

    client->pollRackCards();
    // Two jots add one card, 3 + 1 = 4, because the second was a duplicate.
    ASSERT_TRUE(waitUntil([&] { return client->pendingRackCards().size() == 4; }, 30s));
    EXPECT_EQ(client->pendingRackCards().last().suggestionId, first->cards.first().suggestionId);
    EXPECT_EQ(announcements(), std::nullopt) << "the jotted card is not announced";

    // A card that reaches the account some other way is.
    const auto other = http.send("POST", engine.url("/api/v1/commerce/rack/jot"), R"({"text": "Tea", "source": "web"})",
                                 {{"Authorization", "Bearer " + loadSessionSnapshot()->accessToken.toLatin1()},
                                  {"Content-Type", "application/json"}});
    ASSERT_EQ(other.status, 200);
    // The card was posted with the plain HTTP client, so this client first learns of it from the
    // poll: 4 + 1 = 5 pending, and one announcement.
    client->pollRackCards();
    ASSERT_TRUE(waitUntil([&] { return client->pendingRackCards().size() == 5; }, 30s));
    EXPECT_EQ(announcements(), 1);
}

TEST_F(SettingsEndToEnd, TheSeededHistoryLoadsNewestFirstWithItsTotal)
{
    client->loadPurchaseHistory();
    ASSERT_TRUE(waitUntil([&] { return client->purchaseHistory().loadedValue() != nullptr; }, 30s));
    const auto* loaded = client->purchaseHistory().loadedValue();
    QStringList ids;
    for (const PurchaseHistoryItem& item : loaded->items)
        ids << item.id;
    EXPECT_EQ(ids, (QStringList{"purchase-demo-001", "purchase-demo-002", "purchase-demo-003", "purchase-demo-004",
                                "purchase-demo-005"}));
    EXPECT_EQ(loaded->total, 5);
    EXPECT_EQ(loaded->items.first().price, 21.49);
    // A purchase without a price stays empty instead of turning into zero.
    EXPECT_EQ(loaded->items[3].price, std::nullopt);
}

} // namespace
} // namespace orvane
