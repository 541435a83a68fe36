/*
 * Checks the bookkeeping that keeps a card list steady while user actions and server polls
 * overlap. A poll takes its number from startPoll and hands it to apply with the reply; apply
 * refuses replies that are not newer than the last applied one and filters out cards being acted
 * on or just confirmed. An action enters through begin and is settled by acknowledge or fail. No
 * server or clock is involved: the order of the calls plays the part of timing.
 */
#include "commerce/PendingCardActions.h"
#include "commerce/CommerceCards.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

AskCard card(const QString& id, qint64 askedAt = 1000, const QString& text = QStringLiteral("Get milk"))
{
    AskCard c;
    c.suggestionId = id;
    c.groupId = QStringLiteral("g");
    c.text = text;
    c.askedAtMs = askedAt;
    return c;
}

// A refused reply and an empty list both give no ids, so tests that expect a refusal check the
// optional itself.
QStringList ids(const std::optional<QList<AskCard>>& cards)
{
    QStringList out;
    for (const AskCard& c : cards.value_or(QList<AskCard>{}))
        out.append(c.suggestionId);
    return out;
}

// Still lists the cards acted on, as a server reply would, so a missing id can only come from the
// filtering.
const QList<AskCard> kReply{card("a"), card("b"), card("c")};

TEST(PendingCardActionsPolls, NumbersPollsAndDropsOvertakenReplies)
{
    PendingCardActions<AskCard> actions;
    EXPECT_EQ(actions.startPoll(), 1);
    EXPECT_EQ(ids(actions.apply(kReply, 1)), (QStringList{"a", "b", "c"})) << "the first poll of a session applies";
    EXPECT_EQ(actions.newestApplied, 1);

    // Two polls are out at once and the later one answers first; 3 is accepted although 2 was
    // never applied.
    EXPECT_EQ(actions.startPoll(), 2);
    EXPECT_EQ(actions.startPoll(), 3);
    EXPECT_TRUE(actions.apply({card("x")}, 3));
    EXPECT_FALSE(actions.apply(kReply, 2)) << "poll 2 answered after poll 3 was applied";
    EXPECT_FALSE(actions.apply(kReply, 3)) << "the same poll twice";
    // Refused replies leave the newest applied number where it was.
    EXPECT_EQ(actions.newestApplied, 3);
    EXPECT_EQ(actions.pollsStarted, 3);
}

TEST(PendingCardActionsPolls, AnInFlightCardStaysHiddenFromEveryReply)
{
    PendingCardActions<AskCard> actions;
    actions.begin(card("b"));
    const qint64 poll = actions.startPoll();
    EXPECT_EQ(ids(actions.apply(kReply, poll)), (QStringList{"a", "c"}));
    EXPECT_EQ(ids(actions.apply(kReply, actions.startPoll())), (QStringList{"a", "c"}));
    // Applying replies hides the card but does not settle its action.
    EXPECT_EQ(actions.inFlight.size(), 1);
}

// The user dismisses "b" while poll 7 is on its way and the server confirms before poll 7 returns.
TEST(PendingCardActionsPolls, AConfirmedCardShowsAgainOnlyAfterAPollStartedLater)
{
    PendingCardActions<AskCard> actions;
    // Sets the counters directly so that the next poll is number 7.
    actions.pollsStarted = 6;
    actions.newestApplied = 6;

    const qint64 seven = actions.startPoll();
    actions.begin(card("b"));
    actions.acknowledge("b");
    EXPECT_TRUE(actions.inFlight.isEmpty());
    // Records the newest poll started so far, since reply 7 may have been put together before the
    // server handled the action.
    EXPECT_EQ(actions.acknowledgedAt.value("b"), 7);

    EXPECT_EQ(ids(actions.apply(kReply, seven)), (QStringList{"a", "c"}));
    EXPECT_EQ(actions.acknowledgedAt.value("b"), 7) << "7 is not below 7: kept";

    // Filtering comes before pruning: the record at 7 still hides the card in reply 8, and is then
    // dropped because 7 is below 8.
    EXPECT_EQ(ids(actions.apply(kReply, actions.startPoll())), (QStringList{"a", "c"})) << "poll 8 hides it once more";
    EXPECT_FALSE(actions.acknowledgedAt.contains("b"));

    EXPECT_EQ(ids(actions.apply(kReply, actions.startPoll())), (QStringList{"a", "b", "c"}))
        << "from poll 9 on the server's list counts";
}

TEST(PendingCardActionsPolls, AStaleReplyDoesNotPruneAcknowledgements)
{
    PendingCardActions<AskCard> actions;
    const qint64 one = actions.startPoll();
    const qint64 two = actions.startPoll();
    actions.begin(card("a"));
    actions.acknowledge("a"); // recorded at 2
    // Started after the confirmation at 2, so its reply is the one that hides "a" a last time and
    // clears the record.
    const qint64 three = actions.startPoll();
    EXPECT_TRUE(actions.apply(kReply, two));
    EXPECT_FALSE(actions.apply(kReply, one));
    EXPECT_EQ(actions.acknowledgedAt.value("a"), 2);
    EXPECT_EQ(ids(actions.apply(kReply, three)), (QStringList{"b", "c"}));
    EXPECT_TRUE(actions.acknowledgedAt.isEmpty());
}

TEST(PendingCardActionsSettling, FailReturnsTheStoredCardOnceAndUnknownIdsChangeNothing)
{
    PendingCardActions<AskCard> actions;
    actions.begin(card("a", 1000, "first"));
    actions.begin(card("a", 1000,
                       "second")); // a second action on the same id replaces the entry
    EXPECT_EQ(actions.inFlight.size(), 1);

    // Hands back the stored card, so the caller can list it again, and forgets the entry.
    const auto back = actions.fail("a");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, QStringLiteral("second"));
    EXPECT_TRUE(actions.inFlight.isEmpty());

    EXPECT_FALSE(actions.fail("a")) << "a second completion for the same action";
    actions.acknowledge("a");
    EXPECT_TRUE(actions.acknowledgedAt.isEmpty()) << "acknowledging an id not in flight records nothing";

    actions.begin(card("b"));
    actions.acknowledge("b");
    EXPECT_FALSE(actions.fail("b")) << "one answer settles the id";
    // Asks contains, because value would return 0 for a missing id too. The late failure must not
    // undo the confirmation.
    EXPECT_TRUE(actions.acknowledgedAt.contains("b"));
}

TEST(PendingCardActionsSettling, AFailedCardGoesBackInItsPlaceUnlessAPollBroughtItBack)
{
    PendingCardActions<AskCard> actions;
    QList<AskCard> shown{card("new", 300), card("mid", 200), card("old", 100)};

    // A copy, because the next steps remove the card from the list.
    const AskCard acted = shown.at(1);
    actions.begin(acted);
    shown.removeAt(1);

    const auto back = actions.fail(acted.suggestionId);
    ASSERT_TRUE(back);
    // The place comes from the asking time, not from a remembered index: 200 belongs between 300
    // and 100.
    const QList<AskCard> restored = back->inserted(shown);
    EXPECT_EQ(ids(restored), (QStringList{"new", "mid", "old"}));
    EXPECT_EQ(ids(back->inserted(restored)), ids(restored)) << "already listed: the list stays as it is";
}

// An accented e may be one code point or an e plus a combining accent. QString's own comparison
// tells them apart, so ids have to be matched in a normalized form.
TEST(PendingCardActionsSettling, CanonicallyEquivalentIdsNameOneCard)
{
    PendingCardActions<AskCard> actions;
    actions.begin(card(QStringLiteral("caf\u00e9")));
    EXPECT_EQ(ids(actions.apply({card(QStringLiteral("cafe\u0301")), card("x")}, actions.startPoll())),
              QStringList{"x"});
    // The entry stored under one spelling is found by the other.
    EXPECT_TRUE(actions.fail(QStringLiteral("cafe\u0301")));
}

} // namespace
