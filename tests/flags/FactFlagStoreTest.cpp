/*
 * Exercises the store that flags both commerce facts and beliefs, keeping each flag under its
 * subject's key. A fact lives in the ledger alone, while a recorded flag on a belief is also
 * remembered as an accepted reason for the exact reading that was flagged. The reasons already
 * spent on a belief are those accepted ones joined with the flag now shown, so they vanish when
 * the belief's text or last-said time changes. Answers are given by the index of the send, and an
 * account change empties both the ledger and the accepted reasons.
 */
#include "flags/FactFlagStore.h"
#include "commerce/CommerceBelief.h"
#include "commerce/CommerceFact.h"

#include "FakeFlagSender.h"
#include "FlagStoreCycle.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Reasons = QSet<FactFlagReason>;

CommerceFact fact()
{
    return {.fact_key = QStringLiteral("f-1"),
            .kind = QStringLiteral("diet"),
            .paraphrase = QStringLiteral("Eats no meat"),
            .stated_by = QStringLiteral("self")};
}

// Sets the three things that make up a belief's reading: the statement, the inference and the
// last-said time. Confidence and since stay unset, so a test can change them and show that they do
// not count.
CommerceBelief belief()
{
    return {.belief_key = QStringLiteral("b-1"),
            .category = QStringLiteral("body"),
            .statement = QStringLiteral("Is vegetarian"),
            .inference = QStringLiteral("Skips steak"),
            .last_said_ms = 1700000000000};
}

TEST(FactFlagStoreAcceptedKey, EqualityAndHashFollowSubjectAndEveryItem)
{
    using Key = FactFlagStore::AcceptedKey;
    const Key key{"b", {"x", "y", "0"}};
    EXPECT_EQ(key, (Key{"b", {"x", "y", "0"}}));
    // Equal keys must hash alike under the same seed, or a QSet would keep both.
    EXPECT_EQ(qHash(key, 7), qHash(Key{"b", {"x", "y", "0"}}, 7));
    // Each entry differs from the key in one way: the subject, the order, the number of items, and
    // where the text is split. The last one joins to "xy0" just like the key's items, so it
    // catches a comparison made on joined text.
    const Key others[] = {{"c", {"x", "y", "0"}}, {"b", {"y", "x", "0"}}, {"b", {"x", "y"}}, {"b", {"xy", "", "0"}}};
    for (const Key& other : others) {
        SCOPED_TRACE(other.reading.join(u'|').toStdString());
        EXPECT_NE(key, other);
    }
    // Six keys go in and the last equals the first, which leaves five.
    const QSet<Key> keys{key, others[0], others[1], others[2], others[3], Key{"b", {"x", "y", "0"}}};
    EXPECT_EQ(keys.size(), 5);
}

class FactFlagStoreCycle : public FlagStoreCycle<FactFlagStore> {
protected:
    // Also runs the later turns, so the account step is over when this returns.
    void switchTo(const std::optional<QString>& account)
    {
        signInAs(account);
        runLaterTurns();
    }

    // Builds the key a test expects the store to use for a belief. A missing inference becomes an
    // empty string and keeps its place. The belief must have a last-said time, since it is read
    // without a check.
    static FactFlagStore::AcceptedKey readingOf(const CommerceBelief& b)
    {
        return {b.belief_key, {b.displayText(), b.readableInference().value_or(""), QString::number(*b.last_said_ms)}};
    }
};

TEST_F(FactFlagStoreCycle, AFactFlagIsKeyedOnItsTagTextAndNote)
{
    // The parts are the reason, the text and the note. A missing reason leaves an empty first
    // part, but a note of blanks is trimmed away and adds no part, so the second list has two
    // entries and not three.
    const struct {
        const char* why;
        FactFlagReason reason;
        std::optional<QString> note;
        std::optional<QString> sentReason;
        std::optional<QString> sentNote;
        QStringList parts;
    } cases[] = {
        {"a reason and a note",
         FactFlagReason::stale,
         QString("  moved on \n"),
         QString("stale"),
         QString("moved on"),
         {"stale", "Eats no meat", "moved on"}},
        {"no reason, a note of blanks",
         FactFlagReason::unspecified,
         QString(" \n\t "),
         std::nullopt,
         std::nullopt,
         {"", "Eats no meat"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Both cases flag the same fact, so the second flag takes the place of the first under
        // f-1.
        store->flag(fact(), c.reason, c.note);
        const QString key = FlagGesture::makeIdempotencyKey("f-1", c.parts);
        EXPECT_EQ(sender.sent().last(),
                  (FakeFlagSender::Sent{"f-1", c.sentReason, c.sentNote, fact().displayedSnapshot(), key}));
        const FlagGesture shown = store->ledger().shown.value("f-1");
        EXPECT_EQ(shown.idempotencyKey, key);
        EXPECT_EQ(shown.reason, std::nullopt) << "the reason lives only in the key";
        EXPECT_EQ(shown.note, c.sentNote);
    }
    EXPECT_EQ(changes->count(), 2) << "each flag shows in one change, before it is sent";
}

TEST_F(FactFlagStoreCycle, TheSameFactTwiceIsOneKeyWithTwoTaps)
{
    store->flag(fact(), FactFlagReason::other, QString("n"));
    const FlagGesture first = store->ledger().shown.value("f-1");
    store->flag(fact(), FactFlagReason::other, QString(" n "));
    const FlagGesture second = store->ledger().shown.value("f-1");
    ASSERT_EQ(sender.sent().size(), 2);
    EXPECT_EQ(sender.sent()[0].key, sender.sent()[1].key);
    EXPECT_NE(first.tapID, second.tapID);
    EXPECT_LT(store->ledger().order.value(first.tapID), store->ledger().order.value(second.tapID));

    // The answers come in reverse. The later tap must stay the confirmed one, so the ledger has to
    // go by the order of the taps and not by the order in which answers arrive.
    answer(1, FlagOutcome::recorded);
    answer(0, FlagOutcome::recorded);
    EXPECT_EQ(store->ledger().confirmed.value("f-1").tapID, second.tapID);
    EXPECT_TRUE(store->accepted().isEmpty()) << "facts keep nothing beyond the ledger";
}

TEST_F(FactFlagStoreCycle, SpentReasonsAreTheRecordedOnesAndTheShownFlags)
{
    store->flag(belief(), FactFlagReason::stale, std::nullopt);
    answer(0, FlagOutcome::recorded);
    EXPECT_EQ(store->accepted(), (FactFlagStore::Accepted{{readingOf(belief()), {FactFlagReason::stale}}}));
    // The ledger shows one flag for a subject, and this one replaces stale there. Stale is still
    // spent because it was accepted, and tooStrong is spent because it is shown, even with its
    // answer outstanding.
    store->flag(belief(), FactFlagReason::tooStrong, std::nullopt);
    EXPECT_EQ(store->spentReasons(belief()), (Reasons{FactFlagReason::stale, FactFlagReason::tooStrong}))
        << "the second still pending";
    ASSERT_EQ(sender.sent().size(), 2);
    EXPECT_EQ(sender.sent()[1].reason, "too_strong");
    EXPECT_EQ(sender.sent()[1].displayed, belief().displayedSnapshot());
    EXPECT_EQ(sender.sent()[1].key,
              FlagGesture::makeIdempotencyKey("b-1", {"too_strong", "Is vegetarian", "Skips steak", "1700000000000"}));

    // Neither field is part of the reading, so the belief still counts as the one that was
    // flagged.
    CommerceBelief rescored = belief();
    rescored.confidence = 0.2;
    rescored.since = QStringLiteral("2020");
    EXPECT_EQ(store->spentReasons(rescored), (Reasons{FactFlagReason::stale, FactFlagReason::tooStrong}));

    // Each change alters one item of the reading, the last by a single millisecond. That is enough
    // to free both reasons, the accepted one and the pending one, since neither matches the new
    // reading.
    const struct {
        const char* why;
        void (*change)(CommerceBelief&);
    } changes[] = {
        {"statement", [](CommerceBelief& b) { b.statement = QStringLiteral("Is vegan"); }},
        {"inference", [](CommerceBelief& b) { b.inference.reset(); }},
        {"last said", [](CommerceBelief& b) { b.last_said_ms = 1700000000001; }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.why);
        CommerceBelief changed = belief();
        c.change(changed);
        EXPECT_EQ(store->spentReasons(changed), Reasons());
    }
    // A belief with no inference and no last-said time must be accepted by the reader as well.
    EXPECT_EQ(store->spentReasons(CommerceBelief{.belief_key = QStringLiteral("b-2")}), Reasons());
}

TEST_F(FactFlagStoreCycle, OnlyAnOtherFlagShowsItsNote)
{
    CommerceBelief second = belief();
    second.belief_key = QStringLiteral("b-2");
    store->flag(belief(), FactFlagReason::other, QString(" not me "));
    // The note "old" is sent and is part of the key, but it is not shown back, because the reason
    // is not other. The reason must still be recognised from a key that holds the note.
    store->flag(second, FactFlagReason::stale, QString("old"));
    EXPECT_EQ(store->flaggedNote(belief()), "not me");
    EXPECT_EQ(store->spentReasons(belief()), Reasons{FactFlagReason::other});
    EXPECT_EQ(store->flaggedNote(second), std::nullopt);
    EXPECT_EQ(store->spentReasons(second), Reasons{FactFlagReason::stale}) << "the note is part of the key";

    store->flag(belief(), FactFlagReason::other, std::nullopt);
    EXPECT_EQ(store->flaggedNote(belief()), std::nullopt) << "no note on the shown flag";
    EXPECT_EQ(store->spentReasons(belief()), Reasons{FactFlagReason::other});
}

TEST_F(FactFlagStoreCycle, OnlyARecordedAnswerIsAccepted)
{
    const FlagOutcome refusals[] = {FlagOutcome::rateLimited, FlagOutcome::unreadable, FlagOutcome::failed};
    // Three equal taps, so that each kind of refusal meets a flag of its own.
    for (qsizetype i = 0; i < 3; ++i)
        store->flag(belief(), FactFlagReason::stale, std::nullopt);
    for (qsizetype i = 0; i < 3; ++i)
        answer(i, refusals[i]);
    EXPECT_TRUE(store->accepted().isEmpty());
    // The rate limit came first and two other refusals followed, so those do not clear the mark.
    EXPECT_TRUE(store->ledger().rateLimited);
    EXPECT_EQ(store->spentReasons(belief()), Reasons()) << "the refused flag rolled back";

    store->flag(belief(), FactFlagReason::unspecified, std::nullopt);
    // Counted after the flag is shown, which leaves the two changes made by the recorded answer.
    const qsizetype before = changes->count();
    answer(3, FlagOutcome::recorded);
    EXPECT_EQ(changes->count(), before + 2) << "the ledger and the accepted reasons each change";
    // A flag without a reason is accepted as well, under the unspecified value.
    EXPECT_EQ(store->accepted().value(readingOf(belief())), Reasons{FactFlagReason::unspecified});
    answer(3, FlagOutcome::recorded);
    EXPECT_EQ(changes->count(), before + 2);
}

TEST_F(FactFlagStoreCycle, AnotherAccountEmptiesTheLedgerAndTheAcceptedReasons)
{
    const struct {
        const char* why;
        std::optional<QString> from;
        std::optional<QString> account;
        bool kept;
    } cases[] = {
        {"the same account", QString("user-1"), QString("user-1"), true},
        {"still signed out", std::nullopt, std::nullopt, true},
        {"a sign-out", QString("user-1"), std::nullopt, false},
        {"another account", QString("user-1"), QString("user-2"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Set before the store is built, so that the store starts out under the account the case
        // names.
        sender.setAccount(c.from);
        FactFlagStore fresh(sender.send(), sender.accountReader(), bus);
        // The sender keeps its list across the cases, so the index of this case's first tap is
        // read before flagging.
        const qsizetype first = sender.sent().size();
        fresh.flag(belief(), FactFlagReason::stale, std::nullopt);
        answer(first, FlagOutcome::recorded);
        // Left unanswered, so the ledger holds a pending tap beside the confirmed one. A kept
        // ledger must then keep both, and an emptied one must lose both.
        fresh.flag(fact(), FactFlagReason::stale, std::nullopt);
        const FlagLedger ledger = fresh.ledger();
        const FactFlagStore::Accepted accepted = fresh.accepted();
        ASSERT_FALSE(accepted.isEmpty());

        switchTo(c.account);
        // The account is followed in each case, whether or not the contents are kept.
        EXPECT_EQ(fresh.ledger().account, c.account);
        if (c.kept) {
            EXPECT_EQ(fresh.ledger(), ledger);
            EXPECT_EQ(fresh.accepted(), accepted);
        } else {
            EXPECT_TRUE(fresh.ledger().shown.isEmpty());
            EXPECT_TRUE(fresh.ledger().pending.isEmpty());
            EXPECT_TRUE(fresh.accepted().isEmpty());
        }
    }
}

TEST_F(FactFlagStoreCycle, ALateAnswerAfterAnAccountSwitchChangesNothing)
{
    store->flag(belief(), FactFlagReason::stale, std::nullopt);
    switchTo(std::nullopt);
    switchTo(QString("user-2"));
    // A flag made under the new account gives the late answer something it could disturb. Answer 0
    // belongs to the first user's tap, so the ledger, the accepted reasons and the change count
    // must all stay as they are.
    store->flag(fact(), FactFlagReason::other, std::nullopt);
    const FlagLedger ledger = store->ledger();
    const qsizetype before = changes->count();

    answer(0, FlagOutcome::recorded);
    EXPECT_EQ(store->ledger(), ledger);
    EXPECT_TRUE(store->accepted().isEmpty());
    EXPECT_EQ(store->spentReasons(belief()), Reasons());
    EXPECT_EQ(changes->count(), before);
}

TEST_F(FactFlagStoreCycle, AnAnswerAfterTheStoreIsGoneIsDropped)
{
    store->flag(belief(), FactFlagReason::stale, std::nullopt);
    // The completion held by the sender outlives the store, so it must cope with the store being
    // gone. Coming through the call is the whole check.
    store.reset();
    answer(0, FlagOutcome::recorded);
    SUCCEED();
}

} // namespace
} // namespace orvane
