/*
 * Tests which suggestion cards become system notifications, when, and what is remembered about
 * them. A reply with cards goes to the client, which compares it with the ids in the store,
 * applies the hours and the daily cap, writes its records and then asks the notification centre
 * for permission. The notification itself appears only after the permission answer has been
 * processed. For cards to buy, the first reply of a session only fills the store, so the tests
 * send one reply to seed it and a second one to announce. Restock cards go another way, with a
 * memory of times per suggestion and product.
 */
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/AppTimeZone.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Status = UserNotificationAuthorizationStatus;
using CardText = EngineClient::CardText;

// Subject of the session token and also the suffix of the key under which the restock memory is
// stored.
const QString kUser = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

QTimeZone zone(const char* name)
{
    return QTimeZone(QByteArray(name));
}

// The text follows from the id, so "f" gives "Text f" and the expected bodies can be read off the
// ids.
QList<CardText> cards(const QStringList& ids)
{
    QList<CardText> out;
    for (const QString& id : ids)
        out.append({id, QStringLiteral("Text ") + id});
    return out;
}

// The end is excluded: prefix "a" from 0 to 5 gives a0 to a4.
QStringList idRange(const QString& prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out << prefix + QString::number(i);
    return out;
}

// The text is fixed and serves as the body when one card is announced alone. An empty product key
// stands for a card without a product.
RestockCard restockCard(const QString& id, const QString& productKey, double intervalDays = 7)
{
    RestockCard card;
    card.suggestionId = id;
    card.text = QStringLiteral("Coffee beans are probably running low");
    card.productKey = productKey;
    card.productName = QStringLiteral("Coffee beans");
    card.expectedIntervalDays = intervalDays;
    return card;
}

// A client over a fake clock, an in-memory store, a recording notification centre and pinned zones: the system zone
// for the hours, the app's zone for the day.
class CardAnnouncementsTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();
    // The expiry is taken from the real clock and not from the fake one, so the token is good for
    // an hour of real time whatever at() sets.
    std::optional<AuthSessionSnapshot> session = AuthSessionSnapshot{
        JwtBuilder().sub(kUser).exp(QDateTime::currentSecsSinceEpoch() + 3600).token(), QStringLiteral("refresh"),
        QStringLiteral("session-1"), QStringLiteral("rev-1")};
    std::optional<QString> bundleID = QStringLiteral("com.orvane.app");
    QTimeZone systemZone = zone("Europe/Berlin");
    QTimeZone appZone = zone("Europe/Berlin");
    std::unique_ptr<EngineClient> client;

    // The environment's lambdas read the fixture's fields when they are called. A test can
    // therefore replace the store, the centre, the session or a zone after the client has been
    // built, and the client gets the new one at its next call.
    CardAnnouncementsTest()
    {
        center->setAuthorizationStatus(Status::authorized);
        EngineClientEnvironment env;
        // The scheduler runs on the same fake clock, so the two can't disagree about the time.
        env.scheduler = std::make_shared<FakeScheduler>(clock);
        env.clock = clock;
        env.loadSession = [this] { return session; };
        env.defaults = [this] { return defaults; };
        env.bundleIdentifier = [this] { return bundleID; };
        env.notificationCenter = [this] { return std::static_pointer_cast<UserNotificationCenter>(center); };
        env.systemTimeZone = [this] { return systemZone; };
        env.dateFormatter = [this](const QString& format, bool posix) {
            return std::make_shared<const DateFormatter>(format, posix ? QLocale::c() : QLocale(), appZone);
        };
        // No test here connects the client; they call the announcement methods directly.
        client = std::make_unique<EngineClient>(QStringLiteral("http://127.0.0.1:9"), false, true, env);
    }

    // Sets the clock to a wall time of the system zone.
    void at(int day, int hour, int minute)
    {
        // Every date lies in March 2026. In the default zone, at(10, 12, 0) is 11:00 UTC.
        clock->setNow(QDateTime(QDate(2026, 3, day), QTime(hour, minute), systemZone));
    }

    // What reached the centre once the permission answers came.
    QList<UserNotificationRequest> delivered()
    {
        // The answers to permission requests arrive through the event loop, so without this call
        // the list would lack the latest posts. The list is cumulative: it holds all requests
        // since the centre was made.
        QCoreApplication::processEvents();
        return center->requests();
    }

    QSet<QString> stored(const QString& key) const
    {
        // A key that was never written reads as an empty set. The set also drops order and
        // duplicates, so its size counts distinct ids.
        const QStringList ids = defaults->stringListValue(key).value_or(QStringList());
        return QSet<QString>(ids.cbegin(), ids.cend());
    }
};

// ------------------------------------------------------------------------------------------------------ First sight

TEST_F(CardAnnouncementsTest, FirstReplyOfASessionSeedsTheStoreAndLaterCardsAreAnnouncedAlone)
{
    at(10, 12, 0);
    const QStringList five = idRange("a", 0, 5);
    // On first sight the five cards are only recorded. No permission is requested and the day's
    // count isn't even created, so seeding uses up none of the daily allowance.
    client->notifyNewCards(cards(five), EngineClient::kNotifiedAskIds);
    EXPECT_TRUE(delivered().isEmpty());
    EXPECT_EQ(center->authorizationRequests(), 0);
    EXPECT_EQ(stored("notifiedAskIds"), QSet<QString>(five.cbegin(), five.cend()));
    // The session id is stored beside the ids; it tells whether the list was seeded in this
    // session.
    EXPECT_EQ(defaults->stringValue("notifiedAskIdsSession"), QStringLiteral("session-1"));
    EXPECT_FALSE(defaults->contains("askNotifCount"));

    // Five of the six ids are known, so f alone is new: it gives the identifier, and the title is
    // the one for a single card.
    client->notifyNewCards(cards(QStringList(five) << "f"), EngineClient::kNotifiedAskIds);
    const auto requests = delivered();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].identifier, "ask-f");
    EXPECT_EQ(requests[0].content.title, "Something to buy");
    EXPECT_EQ(requests[0].content.body, "Text f");
    EXPECT_EQ(requests[0].content.categoryIdentifier, "ASK_CARD");
    EXPECT_EQ(requests[0].content.userInfo, (QVariantMap{{"ask_card", true}}));
    EXPECT_TRUE(requests[0].content.defaultSound);
    EXPECT_EQ(stored("notifiedAskIds").size(), 6);

    // The same reply again holds nothing new.
    client->notifyNewCards(cards(QStringList(five) << "f"), EngineClient::kNotifiedAskIds);
    EXPECT_EQ(delivered().size(), 1);
    // The count rises with an announcement and not with a reply, so three replies leave it at 1.
    EXPECT_EQ(defaults->integerValue("askNotifCount"), 1);
}

TEST_F(CardAnnouncementsTest, SwitchedOffNewCardsAreRecordedSilentlyAndNeverAnnouncedLater)
{
    at(10, 12, 0);
    defaults->setBool("askNotificationsEnabled", false);
    client->notifyNewCards(cards({"a"}), EngineClient::kNotifiedRackIds);
    client->notifyNewCards(cards({"a", "b"}), EngineClient::kNotifiedRackIds);
    // With the switch off, b is still added to the known ids, but no permission is requested and
    // the day's record isn't started.
    EXPECT_EQ(stored("notifiedRackIds"), (QSet<QString>{"a", "b"}));
    EXPECT_EQ(center->authorizationRequests(), 0);
    EXPECT_FALSE(defaults->contains("askNotifDay"));

    defaults->setBool("askNotificationsEnabled", true);
    // The switch is on again, yet b was recorded while it was off and no longer counts as new.
    client->notifyNewCards(cards({"a", "b"}), EngineClient::kNotifiedRackIds);
    EXPECT_TRUE(delivered().isEmpty());
}

TEST_F(CardAnnouncementsTest, AReplyThatGrowsTheStorePastThreeHundredIsStoredAsTheReply)
{
    at(10, 12, 0);
    // The first reply seeds exactly 300 ids, the largest store that is kept whole.
    client->notifyNewCards(cards(idRange("id-", 0, 300)), EngineClient::kNotifiedAskIds);
    ASSERT_EQ(stored("notifiedAskIds").size(), 300);

    // The reply holds id-250 to id-299 and two new ids, 52 in all. Adding the new ones would make
    // 302, over 300, so the store becomes the reply's 52 ids and id-0 to id-249 are forgotten.
    // What is new is judged against the old store, so the title counts 2.
    const QStringList reply = idRange("id-", 250, 300) << "new-1"
                                                       << "new-2";
    client->notifyNewCards(cards(reply), EngineClient::kNotifiedAskIds);
    EXPECT_EQ(stored("notifiedAskIds"), QSet<QString>(reply.cbegin(), reply.cend()));
    const auto requests = delivered();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].content.title, "2 things to buy");
}

TEST_F(CardAnnouncementsTest, WithoutASessionNothingIsAnnouncedOrRecorded)
{
    at(10, 12, 0);
    session.reset();
    client->notifyNewCards(cards({"a"}), EngineClient::kNotifiedAskIds);
    // The second reply is needed, because a first one would stay silent even with a session. The
    // store must have no keys at all afterwards, not even an empty list.
    client->notifyNewCards(cards({"a", "b"}), EngineClient::kNotifiedAskIds);
    EXPECT_TRUE(delivered().isEmpty());
    EXPECT_TRUE(defaults->keys().isEmpty());
}

// ------------------------------------------------------------------------------------------------- Hours and caps

TEST_F(CardAnnouncementsTest, OnlyHoursEightToTwentyOneOfTheSystemZoneAnnounce)
{
    // The app shows another zone; the hours still go by the system's.
    appZone = zone("Asia/Tokyo");
    // Both edges of the window, a minute apart. At 7:59 in Berlin it is 15:59 in Tokyo, and at
    // 21:59 it is 5:59, so judging by the app's zone would turn both of those rows round.
    const struct {
        int hour;
        int minute;
        bool posts;
    } rows[] = {{7, 59, false}, {8, 0, true}, {21, 59, true}, {22, 0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(QStringLiteral("%1:%2").arg(row.hour).arg(row.minute).toStdString());
        // A new store and centre for each row, so that its first reply seeds again and neither the
        // count nor the posts of the row before carry over.
        defaults = Defaults::inMemory();
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(Status::authorized);
        at(10, row.hour, row.minute);
        client->notifyNewCards(cards({"a"}), EngineClient::kNotifiedAskIds);
        client->notifyNewCards(cards({"a", "b"}), EngineClient::kNotifiedAskIds);
        EXPECT_EQ(delivered().size(), row.posts ? 1 : 0);
        // Leaving b out of the store at night is what allows it to be announced later; had it been
        // recorded, it would count as known in the morning.
        EXPECT_EQ(stored("notifiedAskIds").contains("b"), row.posts) << "quiet hours record nothing";
        EXPECT_EQ(defaults->contains("askNotifCount"), row.posts);
    }
}

TEST_F(CardAnnouncementsTest, ACardSeenAtNightIsAnnouncedNextMorningWithTheReplysOtherNewCards)
{
    at(10, 20, 0);
    client->notifyNewCards(cards({"a"}), EngineClient::kNotifiedAskIds);
    at(10, 23, 30);
    // At 23:30 b is neither announced nor recorded, so it is still new the next day.
    client->notifyNewCards(cards({"a", "b"}), EngineClient::kNotifiedAskIds);
    EXPECT_TRUE(delivered().isEmpty());

    at(11, 8, 1);
    client->notifyNewCards(cards({"a", "b", "c", "d", "e"}), EngineClient::kNotifiedAskIds);
    const auto requests = delivered();
    ASSERT_EQ(requests.size(), 1);
    // The new cards are b, c, d and e. The identifier comes from the first of them, the title
    // counts all four, and the body stops after three texts, so e appears only in the number.
    EXPECT_EQ(requests[0].identifier, "ask-b");
    EXPECT_EQ(requests[0].content.title, "4 things to buy");
    EXPECT_EQ(requests[0].content.body, "Text b \u00B7 Text c \u00B7 Text d");
    EXPECT_EQ(stored("notifiedAskIds").size(), 5);
}

TEST_F(CardAnnouncementsTest, RackAndAskShareThreeADayRestockHasItsOwnAndTheAppsNewDayResets)
{
    // Day boundary of the app's zone (UTC+9) at 15:00 UTC, within the system zone's hours.
    systemZone = QTimeZone::utc();
    appZone = zone("Asia/Tokyo");
    // 9:00 UTC is 18:00 in Tokyo on the same date. The two lists are seeded separately, since each
    // has its own store, and neither seeding counts towards the cap.
    at(10, 9, 0);
    client->notifyNewCards(cards({"a0"}), EngineClient::kNotifiedAskIds);
    client->notifyNewCards(cards({"r0"}), EngineClient::kNotifiedRackIds);

    client->notifyNewCards(cards({"a0", "a1"}), EngineClient::kNotifiedAskIds);
    client->notifyNewCards(cards({"r0", "r1"}), EngineClient::kNotifiedRackIds);
    at(10, 14, 59);
    // 14:59 UTC is 23:59 in Tokyo, the last minute of the app's day. With a1 and r1 before it, a2
    // is the third announcement, which fills the cap shared by both lists.
    client->notifyNewCards(cards({"a0", "a1", "a2"}), EngineClient::kNotifiedAskIds);
    EXPECT_EQ(delivered().size(), 3);
    EXPECT_EQ(defaults->stringValue("askNotifDay"), "2026-03-10");
    EXPECT_EQ(defaults->integerValue("askNotifCount"), 3);

    // The fourth of the day is not posted, and the capped reply records nothing.
    client->notifyNewCards(cards({"r0", "r1", "r2"}), EngineClient::kNotifiedRackIds);
    EXPECT_EQ(delivered().size(), 3);
    EXPECT_FALSE(stored("notifiedRackIds").contains("r2"));
    EXPECT_EQ(defaults->integerValue("askNotifCount"), 3);

    // Restock counts on its own.
    defaults->setBool(EngineClient::kRestockNotificationsEnabled, true);
    // The four cards differ in suggestion and product, so nothing but the cap can hold one back.
    // Three are posted, which with the three above makes 6.
    for (int i = 0; i < 4; ++i)
        client->notifyRestockCards({restockCard(QStringLiteral("s%1").arg(i), QStringLiteral("p%1").arg(i))});
    EXPECT_EQ(delivered().size(), 6);
    EXPECT_EQ(defaults->integerValue("restockNotifCount"), 3);

    // 15:00 UTC is midnight in the app's zone: a new day there, the same day in the system zone.
    at(10, 15, 0);
    // As r2 was not recorded when the cap held it back, it still counts as new here. It and s9
    // bring the total from 6 to 8, and each count starts again at 1 under the new date.
    client->notifyNewCards(cards({"r0", "r1", "r2"}), EngineClient::kNotifiedRackIds);
    client->notifyRestockCards({restockCard("s9", "p9")});
    EXPECT_EQ(delivered().size(), 8);
    EXPECT_EQ(defaults->stringValue("askNotifDay"), "2026-03-11");
    EXPECT_EQ(defaults->integerValue("askNotifCount"), 1);
    EXPECT_EQ(defaults->stringValue("restockNotifDay"), "2026-03-11");
    EXPECT_EQ(defaults->integerValue("restockNotifCount"), 1);
}

// ---------------------------------------------------------------------------------------------------- Restock due

TEST(RestockNotificationDueTest, IntervalsAndTheSuggestionRule)
{
    const QDateTime now = QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Seven days are 7 × 86,400 = 604,800 seconds and thirty days are 2,592,000. An interval of
    // 45, 0, -3 or not a number is treated as 30 days. The exact second is already due, one second
    // less is not.
    const struct {
        const char* name;
        double intervalDays;
        qint64 secondsAgo;
        bool due;
    } rows[] = {
        {"7 days, one second short", 7, 604'799, false},         {"7 days, to the second", 7, 604'800, true},
        {"45 days gives 30, short", 45, 2'591'999, false},       {"45 days gives 30", 45, 2'592'000, true},
        {"0 days gives 30, short", 0, 2'591'999, false},         {"0 days gives 30", 0, 2'592'000, true},
        {"not a number gives 30, short", nan, 2'591'999, false}, {"not a number gives 30", nan, 2'592'000, true},
        {"a negative interval gives 30", -3, 2'591'999, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const RestockCard card = restockCard("s2", "beans", row.intervalDays);
        // Only the product is in memory, under its key with the "product:" prefix. Suggestion s2
        // is not, as it would block the announcement whatever the interval.
        const QHash<QString, QDateTime> memory{{"product:beans", now.addSecs(-row.secondsAgo)}};
        EXPECT_EQ(EngineClient::restockNotificationDue(card, memory, now), row.due);
    }

    // A product never announced is due; a suggestion already in memory never is, however old.
    EXPECT_TRUE(EngineClient::restockNotificationDue(restockCard("s2", "beans"), {}, now));
    // Here the suggestion's own id is in memory. Even 400 days, far past any interval, don't make
    // it due again.
    const QHash<QString, QDateTime> old{{"s2", now.addDays(-400)}};
    EXPECT_FALSE(EngineClient::restockNotificationDue(restockCard("s2", "beans"), old, now));
    EXPECT_FALSE(EngineClient::restockNotificationDue(restockCard("s2", ""), old, now))
        << "no product: the id is the key";
}

TEST_F(CardAnnouncementsTest, AnAnnouncementStampsBothKeysPrunesThirtyDayOldEntriesAndStoresTheMemory)
{
    at(10, 12, 0);
    defaults->setBool(EngineClient::kRestockNotificationsEnabled, true);
    const QDateTime now = clock->now();
    // Three entries from before: one exactly 30 days old, which is pruned, one a second younger,
    // which stays, and the beans from 8 days ago, which are past their interval of 7 and so due.
    client->notifiedRestock = {{"exactly-30-days", now.addSecs(-2'592'000)},
                               {"just-under", now.addSecs(-2'591'999)},
                               {"product:beans", now.addDays(-8)}};
    // Both cards go out as one notification. The first stamps its id and its product; the second
    // has no product and stamps only its id.
    client->notifyRestockCards({restockCard("s1", "beans"), restockCard("s2", "")});
    ASSERT_EQ(delivered().size(), 1);

    // The beans move from 8 days ago to now, and s1 and s2 are added. With just-under that makes
    // four entries.
    const QHash<QString, QDateTime> expected{
        {"just-under", now.addSecs(-2'591'999)}, {"product:beans", now}, {"s1", now}, {"s2", now}};
    EXPECT_EQ(client->notifiedRestock, expected);
    const auto stored = defaults->dictionaryValue("notifiedRestock." + kUser);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), 4);
    // Times are stored as seconds since the epoch, with the milliseconds as the fraction, so
    // reading them back gives equal times.
    EXPECT_DOUBLE_EQ(stored->value("s1").toDouble(), now.toMSecsSinceEpoch() / 1000.0);
    EXPECT_EQ(EngineClient::loadNotifiedRestock(kUser, *defaults), expected) << "reads back as written";
}

TEST_F(CardAnnouncementsTest, RestockMemoryChangesOnlyWithTheSwitchOnAndIsStoredOnlyForAnAccount)
{
    at(10, 12, 0);
    // A missing value, false and the string "true" all leave the switch off; only a real boolean
    // true turns it on. While it is off, the memory isn't touched either.
    for (const QJsonValue& value : {QJsonValue(QJsonValue::Undefined), QJsonValue(false), QJsonValue("true")}) {
        if (value.isUndefined())
            defaults->remove(EngineClient::kRestockNotificationsEnabled);
        else
            defaults->set(EngineClient::kRestockNotificationsEnabled, value);
        client->notifyRestockCards({restockCard("s1", "beans")});
        EXPECT_TRUE(client->notifiedRestock.isEmpty());
        EXPECT_TRUE(delivered().isEmpty());
    }

    defaults->setBool(EngineClient::kRestockNotificationsEnabled, true);
    // A token that is present but has an empty subject names no account, so it must behave like
    // having no session at all.
    const std::optional<AuthSessionSnapshot> emptySubject = AuthSessionSnapshot{
        JwtBuilder().sub("").exp(QDateTime::currentSecsSinceEpoch() + 3600).token(), "r", "session-2", "rev"};
    for (const auto& signedOut : {std::optional<AuthSessionSnapshot>(), emptySubject}) {
        session = signedOut;
        // Cleared so that the second case can announce the same card again; the entries left by
        // the first case would hold it back.
        client->notifiedRestock.clear();
        client->notifyRestockCards({restockCard("s1", "beans")});
        // The two entries are the suggestion's id and its product key.
        EXPECT_EQ(client->notifiedRestock.keys().size(), 2) << "the memory serves this run";
        // Used: the same suggestion is not announced twice.
        client->notifyRestockCards({restockCard("s1", "beans")});
    }
    // One post for each of the two cases. The repeated call in each case added none, as the memory
    // already held the card.
    EXPECT_EQ(delivered().size(), 2);
    // Nothing may be stored under the prefix, whatever follows it, because there is no account to
    // keep the memory for.
    for (const QString& key : defaults->keys())
        EXPECT_FALSE(key.startsWith("notifiedRestock.")) << key.toStdString();
}

// -------------------------------------------------------------------------------------------------------- Content

TEST(CardNotificationContentTest, CardsToBuy)
{
    // The title gives the number of texts, while the body joins at most the first three: five
    // texts give "5 things to buy" over A, B and C.
    const struct {
        QStringList texts;
        const char* title;
        const char* body;
    } rows[] = {
        {{"Oat milk"}, "Something to buy", "Oat milk"},
        {{"Oat milk", "Batteries"}, "2 things to buy", "Oat milk \u00B7 Batteries"},
        {{"A", "B", "C", "D", "E"}, "5 things to buy", "A \u00B7 B \u00B7 C"},
    };
    for (const auto& row : rows) {
        FakeUserNotificationCenter center;
        // The first argument is the permission answer. This calls the posting step directly,
        // without the store, hours or caps.
        EngineClient::postAskNotification(true, center, row.texts, "first");
        ASSERT_EQ(center.requests().size(), 1);
        const UserNotificationRequest request = center.requests().first();
        EXPECT_EQ(request.identifier, "ask-first");
        EXPECT_EQ(request.content.title, row.title);
        EXPECT_EQ(request.content.body, row.body);
        EXPECT_EQ(request.content.categoryIdentifier, "ASK_CARD");
        EXPECT_EQ(request.content.userInfo, (QVariantMap{{"ask_card", true}}));
        EXPECT_TRUE(request.content.defaultSound);
    }
    FakeUserNotificationCenter refused;
    // With permission refused, the call must leave the centre without any request.
    EngineClient::postAskNotification(false, refused, {"Oat milk"}, "first");
    EXPECT_TRUE(refused.requests().isEmpty());
}

TEST(CardNotificationContentTest, RestockOneCardOrADigest)
{
    FakeUserNotificationCenter center;
    const RestockCard beans = restockCard("s1", "beans");
    // Three calls make two requests, as the last one has no permission. One card is shown with its
    // own text, two as a digest.
    EngineClient::postRestockNotification(true, {beans}, center);
    EngineClient::postRestockNotification(true, {beans, restockCard("s2", "filters")}, center);
    EngineClient::postRestockNotification(false, {beans}, center);
    const auto requests = center.requests();
    ASSERT_EQ(requests.size(), 2);

    EXPECT_EQ(requests[0].identifier, "restock-s1");
    EXPECT_EQ(requests[0].content.title, "Time to reorder?");
    EXPECT_EQ(requests[0].content.body, beans.text);
    EXPECT_EQ(requests[0].content.categoryIdentifier, "RESTOCK_CARD");
    // A single card carries its suggestion and product along, so the notification identifies both
    // by itself.
    EXPECT_EQ(requests[0].content.userInfo, (QVariantMap{{"restock_suggestion_id", "s1"},
                                                         {"restock_product_key", "beans"},
                                                         {"restock_product_name", "Coffee beans"}}));
    EXPECT_TRUE(requests[0].content.defaultSound);

    // The digest also takes its identifier from the first card, but its category differs and its
    // data holds a flag in place of a product.
    EXPECT_EQ(requests[1].identifier, "restock-s1");
    EXPECT_EQ(requests[1].content.title, "Time to reorder?");
    EXPECT_EQ(requests[1].content.body, "2 things look due for a reorder");
    EXPECT_EQ(requests[1].content.categoryIdentifier, "RESTOCK_DIGEST");
    EXPECT_EQ(requests[1].content.userInfo, (QVariantMap{{"restock_digest", true}}));
}

// ----------------------------------------------------------------------------------------------------- Permission

TEST_F(CardAnnouncementsTest, DeniedPermissionShowsNothingButTheBookkeepingGoesOn)
{
    at(10, 12, 0);
    center->setAuthorizationStatus(Status::denied);
    defaults->setBool(EngineClient::kRestockNotificationsEnabled, true);
    client->notifyNewCards(cards({"a"}), EngineClient::kNotifiedAskIds);
    client->notifyNewCards(cards({"a", "b"}), EngineClient::kNotifiedAskIds);
    client->notifyRestockCards({restockCard("s1", "beans")});

    // Written before the answer arrives.
    EXPECT_EQ(center->authorizationRequests(), 2);
    EXPECT_EQ(defaults->integerValue("askNotifCount"), 1);
    EXPECT_EQ(defaults->integerValue("restockNotifCount"), 1);
    EXPECT_TRUE(stored("notifiedAskIds").contains("b"));
    EXPECT_TRUE(client->notifiedRestock.contains("s1"));
    // Only now are the refusals processed. They keep the notifications from showing but don't undo
    // the records checked above.
    EXPECT_TRUE(delivered().isEmpty());
}

TEST_F(CardAnnouncementsTest, WithoutABundleIdentifierNothingIsRegisteredOrPostedButTheBookkeepingGoesOn)
{
    at(10, 12, 0);
    bundleID.reset();
    defaults->setBool("hasCompletedOnboarding", true);
    defaults->setBool(EngineClient::kRestockNotificationsEnabled, true);
    // Without a bundle identifier the client must not touch the centre at all: no delegate, no
    // categories, and not even a look at the permission status.
    client->setUpNotifications();
    client->notifyNewCards(cards({"a"}), EngineClient::kNotifiedAskIds);
    client->notifyNewCards(cards({"a", "b"}), EngineClient::kNotifiedAskIds);
    client->notifyRestockCards({restockCard("s1", "beans")});

    EXPECT_TRUE(delivered().isEmpty());
    EXPECT_FALSE(center->delegateSet());
    EXPECT_TRUE(center->categorySets().isEmpty());
    EXPECT_EQ(center->statusReads(), 0);
    EXPECT_EQ(center->authorizationRequests(), 0);
    // The announcements count against the day and their cards become known, just as if they had
    // been shown.
    EXPECT_EQ(defaults->integerValue("askNotifCount"), 1);
    EXPECT_EQ(defaults->integerValue("restockNotifCount"), 1);
    EXPECT_TRUE(stored("notifiedAskIds").contains("b"));
    EXPECT_TRUE(defaults->contains("notifiedRestock." + kUser));
}

} // namespace
} // namespace orvane
