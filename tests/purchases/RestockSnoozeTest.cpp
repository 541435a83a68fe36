/*
 * Tests how a snooze is stored, matched and forgotten. Snoozing a card writes one end time under
 * several keys (its id, its product key and its normalised name), and filtering a list hides each
 * card for which one of those keys is still running. Filtering also cleans up: once entries have
 * ended it rewrites the store and posts a change, and otherwise it leaves both alone. The current
 * time is passed in, so no test waits. The last test runs the same filter inside a real client
 * poll.
 */
#include "purchases/RestockPanelController.h"

#include "engine/EngineClient.h"

#include "CardClientFixture.h"
#include "QtPrinters.h"
#include "RestockSnoozeFixture.h"
#include "SuggestionIds.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Controller = RestockPanelController;

const QDateTime kNow = QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

RestockCard card(const QString& id, const QString& productKey, const QString& name)
{
    RestockCard c;
    c.suggestionId = id;
    c.productKey = productKey;
    c.productName = name;
    return c;
}

// The store keeps epoch seconds as a double, so milliseconds survive as a fraction.
double seconds(const QDateTime& date)
{
    return date.toMSecsSinceEpoch() / 1000.0;
}

using RestockSnoozeTest = RestockSnoozeFixture;

TEST_F(RestockSnoozeTest, SignedOutNothingIsReadWrittenOrPosted)
{
    // This entry has 60 seconds left and would hide s1 if it were read while signed out.
    defaults->set(kStoreKey, QJsonObject{{"s1", seconds(kNow) + 60}});
    // No session and a session with an empty account id must behave alike.
    for (const std::optional<QString>& who : {std::optional<QString>(), std::optional<QString>("")}) {
        account = who;
        EXPECT_TRUE(Controller::loadSnoozes().isEmpty());
        Controller::saveSnoozes({{"s2", 1.0}});
        Controller::snooze(card("s3", "soap", "Soap"), kNow.addDays(7), kNow);
        EXPECT_EQ(idsOf(Controller::removeSnoozed({card("s1", "", "")}, kNow)), QStringList{"s1"});
    }
    EXPECT_EQ(defaults->keys(), QStringList{kStoreKey});
    EXPECT_EQ(stored(), (QJsonObject{{"s1", seconds(kNow) + 60}}));
    EXPECT_EQ(posts, 0);
}

TEST_F(RestockSnoozeTest, ASnoozeWritesEveryKeyOfTheCard)
{
    const QDateTime until = kNow.addSecs(604800);
    // A name is lower-cased, each run of characters outside a-z and 0-9 becomes one space, and the
    // ends are trimmed. Accented letters count as separators, so "Crème brûlée" gives "cr me br l
    // e". A name with nothing left, or an empty product key, adds no key. Product keys are stored
    // as they are, capitals included.
    const struct {
        RestockCard card;
        QStringList keys;
    } rows[] = {
        {card("s1", "soap-1", "Oat Milk – 1L (Barista)"), {"s1", "product:soap-1", "name:oat milk 1l barista"}},
        {card("s2", "", "Crème brûlée"), {"s2", "name:cr me br l e"}},
        {card("s3", "", " –()!? "), {"s3"}},
        {card("s4", "Key With Case", ""), {"s4", "product:Key With Case"}},
    };
    for (const auto& row : rows) {
        defaults->remove(kStoreKey);
        posts = 0;
        Controller::snooze(row.card, until, kNow);
        QJsonObject expected;
        for (const QString& key : row.keys)
            expected.insert(key, seconds(until));
        EXPECT_EQ(stored(), expected) << row.card.suggestionId.toStdString();
        EXPECT_EQ(Controller::snoozeKeys(row.card), row.keys);
        EXPECT_EQ(posts, 1);
    }
    EXPECT_EQ(Controller::nameKey("Oat Milk – 1L (Barista)"), "name:oat milk 1l barista");
    EXPECT_EQ(Controller::nameKey("--!!--"), std::nullopt);
    // The leading É is dropped rather than turned into an E.
    EXPECT_EQ(Controller::normalizedName("  ÉCLAIR 2x  "), "clair 2x");
}

TEST_F(RestockSnoozeTest, ASnoozeDropsEndedEntriesAndNonNumbersAreSkippedThenGone)
{
    // "ended" stops exactly at kNow and "later" one second after it, which puts the boundary to
    // the test: an entry whose time has come is over.
    defaults->set(kStoreKey, QJsonObject{{"ended", seconds(kNow)},
                                         {"later", seconds(kNow) + 1},
                                         {"text", "soon"},
                                         {"flag", true},
                                         {"list", QJsonArray{1}}});
    // Loading skips values that aren't numbers, a Boolean included, but still returns ended
    // entries; it doesn't look at the time.
    EXPECT_EQ(Controller::loadSnoozes(), (Controller::Snoozes{{"ended", seconds(kNow)}, {"later", seconds(kNow) + 1}}));
    Controller::snooze(card("s1", "", ""), kNow.addDays(1), kNow);
    // Snoozing loads, prunes and writes the whole map back, so the skipped values vanish from the
    // store along with the ended one.
    EXPECT_EQ(stored(), (QJsonObject{{"later", seconds(kNow) + 1}, {"s1", seconds(kNow.addDays(1))}}));
}

TEST_F(RestockSnoozeTest, SavingAnEmptyMapRemovesTheKey)
{
    Controller::saveSnoozes({{"s1", 5.0}});
    EXPECT_TRUE(defaults->contains(kStoreKey));
    Controller::saveSnoozes({});
    EXPECT_FALSE(defaults->contains(kStoreKey));
    // Both saves post, the one that removes the key included.
    EXPECT_EQ(posts, 2);
}

TEST_F(RestockSnoozeTest, ACardIsHiddenUntilItsDateAndTheFirstLaterFilterForgetsIt)
{
    const QDateTime until = kNow.addDays(7);
    Controller::snooze(card("s1", "soap", "Soap"), until, kNow);
    // The snooze above posted once; the counts below are for the filter alone.
    posts = 0;
    const QList<RestockCard> cards{card("a", "tea", "Tea"), card("s1", "soap", "Soap"), card("b", "jam", "Jam")};

    // One millisecond before the end the card is still hidden.
    EXPECT_EQ(idsOf(Controller::removeSnoozed(cards, until.addMSecs(-1))), (QStringList{"a", "b"}));
    EXPECT_EQ(posts, 0); // nothing ended: nothing written
    // One snooze, three entries: "s1", "product:soap" and "name:soap".
    EXPECT_EQ(stored().size(), 3);

    // At the end time itself the card is back in its old place. All three entries end together, so
    // the map becomes empty and its key is removed, with one post for the lot.
    EXPECT_EQ(idsOf(Controller::removeSnoozed(cards, until)), (QStringList{"a", "s1", "b"}));
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(defaults->contains(kStoreKey));
    // Nothing is left to forget, so a later filter neither writes nor posts.
    EXPECT_EQ(idsOf(Controller::removeSnoozed(cards, until.addDays(1))), (QStringList{"a", "s1", "b"}));
    EXPECT_EQ(posts, 1);
}

TEST_F(RestockSnoozeTest, LaterCardsOfTheSameProductStayHidden)
{
    Controller::snooze(card("s1", "soap", "Lavender Soap"), kNow.addDays(7), kNow);
    // None has the snoozed id. The first matches by product key and the second by name, since
    // "lavender  soap!" normalises to "lavender soap". "SOAP" isn't the stored "soap", and that
    // card has no name to match by.
    const QList<RestockCard> cards{
        card("new-key", "soap", "Other name"),
        card("new-name", "other", "lavender  soap!"),
        card("shown", "other", "Other name"),
        card("case", "SOAP", ""),
    };
    EXPECT_EQ(idsOf(Controller::removeSnoozed(cards, kNow.addDays(1))), (QStringList{"shown", "case"}));
    const auto snoozes = Controller::loadSnoozes();
    EXPECT_TRUE(Controller::isSnoozed(cards[0], snoozes, kNow));
    EXPECT_FALSE(Controller::isSnoozed(cards[0], snoozes, kNow.addDays(7)));
    EXPECT_FALSE(Controller::isSnoozed(cards[0], {}, kNow));
}

// The application's client filters each restock poll through the real snoozes of the signed-in account.
class RestockSnoozeWiringTest : public CardClientFixture {};

TEST_F(RestockSnoozeWiringTest, TheLiveClientsRestockPollDropsASnoozedCard)
{
    startConnected();
    const QList<RestockCard> served{restockCard("a", "soap"), restockCard("b", "tea"), restockCard("c", "jam")};
    server.setHandler("POST", kRestockPoll, [served](const auto&) { return pollReply(served); });
    // The rack and ask polls have no handler here and get an empty list of cards.
    server.setDefaultReply(FakeHttpServer::Reply::json(200, QJsonObject{{"cards", QJsonArray()}}));
    int posts = 0;
    QObject observer;
    NotificationBus::defaultBus().observe("orvane.restockSnoozeChanged", &observer,
                                          [&posts](const QVariantMap&) { ++posts; });

    // "old" is never served: card b has to be hidden through its product, "tea", and not through
    // its id.
    Controller::snooze(restockCard("old", "tea"), clock->now().addDays(7), clock->now());
    EXPECT_EQ(posts, 1);
    // The snooze landed under the account the fixture signed in, the one whose snoozes the poll
    // reads.
    EXPECT_TRUE(home.defaults()->contains("restockSnoozedUntil." + kCardUser1));

    bool completed = false;
    // The list is complete only when the callback runs, so it isn't read before that.
    client->pollCards([&completed] { completed = true; });
    ASSERT_TRUE(waitUntil([&] { return completed; }));
    EXPECT_EQ(idsOf(client->pendingRestockCards()), (QStringList{"a", "c"}));
}

} // namespace
} // namespace orvane
