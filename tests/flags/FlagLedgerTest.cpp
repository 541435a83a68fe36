/*
 * Checks how a flag tap is identified and how a ledger shows taps before the server has answered
 * them. A tap enters through record(), which displays it, marks it pending and gives it an order
 * number. settle() later takes it out of pending and, depending on the outcome, confirms it or
 * rolls the display back. reset() empties the ledger when the account changes. Ledgers can be
 * copied and compared as values, so several tests take a snapshot and check the whole state at
 * once.
 */
#include "flags/FlagLedger.h"
#include "flags/FlagGesture.h"

#include "QtPrinters.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <vector>

namespace orvane {

// Failures name the tap by its reason and note.
void PrintTo(const FlagGesture& g, std::ostream* os)
{
    *os << g.subjectRef.toStdString() << '/' << g.reason.value_or("<none>").toStdString() << '/'
        << g.note.value_or("<none>").toStdString();
}

namespace {

// The key is the start of the SHA-256 hex digest over the subject and its parts, joined with
// U+001F. Its 32 hex digits cover the first 16 of the 32 digest bytes. Fixed vectors pin the
// format, so a change in joining, encoding or length shows up here.
TEST(FlagGestureTest, IdempotencyKeyVectors)
{
    struct Case {
        const char* why;
        QString subject;
        QStringList parts;
        QString key;
    };
    const Case cases[] = {
        {"subject alone", "a", {}, "ca978112ca1bbdcafac231b39a23dc4d"},
        {"one empty part still adds a separator", "a", {""}, "69fc94c033d1f48cef62e24c0833e6ba"},
        {"reason and a displayed text", "p1", {"too_far", "2"}, "00fe652b442c3d7492e1dbb855ffa6e7"},
    };
    for (const Case& c : cases) {
        const QString key = FlagGesture::makeIdempotencyKey(c.subject, c.parts);
        EXPECT_EQ(key, c.key) << c.why;
        EXPECT_EQ(key.size(), 32) << c.why;
    }

    // Parts are joined unescaped: a separator inside a part is the same as two parts.
    EXPECT_EQ(FlagGesture::makeIdempotencyKey("p1", {QStringLiteral("too_far\u001F2")}),
              FlagGesture::makeIdempotencyKey("p1", {"too_far", "2"}));
    // A non-ASCII subject is hashed as UTF-8: "é" is C3 A9, whose SHA-256 begins so.
    EXPECT_EQ(FlagGesture::makeIdempotencyKey(QStringLiteral("\u00E9")),
              QString::fromLatin1(
                  QCryptographicHash::hash(QByteArray("\xC3\xA9"), QCryptographicHash::Sha256).toHex().left(32)));
    // Changing nothing but the note must change the key, or two different remarks with the same
    // reason would count as one submission.
    EXPECT_NE(FlagGesture::makeIdempotencyKey("p1", {"too_far", "note"}),
              FlagGesture::makeIdempotencyKey("p1", {"too_far", "other note"}));
}

// Trimming covers Unicode blanks such as the no-break space and the line separator, but leaves
// line breaks inside the text. A note with nothing left becomes absent, so later code has one form
// of "no note" to handle.
TEST(FlagGestureTest, NormalizedNote)
{
    struct Case {
        std::optional<QString> note;
        std::optional<QString> normalized;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral(" \n\t "), std::nullopt},
        {QStringLiteral("\u00A0note\u2028"), QStringLiteral("note")},
        {QStringLiteral("  first\nsecond\r\n"), QStringLiteral("first\nsecond")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FlagGesture::normalizedNote(c.note), c.normalized) << c.note.value_or("<absent>").toStdString();
}

// Every call makes a new tapID, so two taps with the same subject and reason share an idempotency
// key yet remain separate entries in the ledger. The note is left out of the key here.
FlagGesture tap(const QString& subject, const QString& reason, std::optional<QString> note = std::nullopt)
{
    return FlagGesture{subject, FlagGesture::makeIdempotencyKey(subject, {reason}), QUuid::createUuid(), reason,
                       std::move(note)};
}

TEST(FlagLedgerTest, RecordShowsAtOnceAndNumbersTaps)
{
    FlagLedger ledger(QStringLiteral("u1"));
    EXPECT_EQ(ledger, FlagLedger(QStringLiteral("u1")));
    const FlagGesture a = tap("s", "wrong");
    const FlagGesture b = tap("s", "stale");
    ledger.record(a);
    ledger.record(b);
    EXPECT_EQ(ledger.shown.value("s"), b);
    EXPECT_EQ(ledger.pending, (QSet<QUuid>{a.tapID, b.tapID}));
    EXPECT_EQ(ledger.order.value(a.tapID), 1);
    EXPECT_EQ(ledger.order.value(b.tapID), 2);
    // Despite its name this holds the last number given out: it is raised before use, so the first
    // tap gets 1 and it stands at 2 after two taps.
    EXPECT_EQ(ledger.nextOrder, 2);
    EXPECT_TRUE(ledger.confirmed.isEmpty());
}

TEST(FlagLedgerTest, SettleOutcomesInArrivalOrder)
{
    // Taps A (with a note) and B on subject "s", recorded in that order, then settled as listed.
    enum Tap { A, B };
    struct Step {
        Tap tap;
        FlagOutcome outcome;
    };
    struct Case {
        const char* why;
        std::vector<Tap> recorded;
        std::vector<Step> settled;
        // An empty value here or in confirmed means the subject must have no entry whatever, not
        // an entry with an empty gesture.
        std::optional<Tap> shown;
        std::optional<Tap> confirmed;
        bool rateLimited;
    };
    using enum FlagOutcome;
    // A has order 1 and B order 2. When B is recorded first, the later answer for A carries the
    // lower number and cannot replace B as confirmed. An unsuccessful tap changes the display just
    // when it is the one shown; the display then returns to the confirmed tap, or to nothing if
    // there is none.
    const Case cases[] = {
        {"newest in flight stays shown", {A, B}, {{A, recorded}}, B, A, false},
        {"then B fails: back to A", {A, B}, {{A, recorded}, {B, failed}}, A, A, false},
        {"B recorded before A: newest stays confirmed", {A, B}, {{B, recorded}, {A, recorded}}, B, B, false},
        {"A rate-limited while B in flight", {A, B}, {{A, rateLimited}}, B, std::nullopt, true},
        {"replaced tap failing leaves the display", {A, B}, {{A, failed}}, B, std::nullopt, false},
        {"lone failure without a confirmed flag", {A}, {{A, failed}}, std::nullopt, std::nullopt, false},
        {"lone unreadable answer", {A}, {{A, unreadable}}, std::nullopt, std::nullopt, false},
        {"lone rate limit rolls back too", {A}, {{A, rateLimited}}, std::nullopt, std::nullopt, true},
        {"second settle of a tap is ignored", {A}, {{A, recorded}, {A, failed}}, A, A, false},
        {"lone recorded tap", {A}, {{A, recorded}}, A, A, false},
    };
    for (const Case& c : cases) {
        // Indexed by the Tap enum, so A must stay first and B second.
        const FlagGesture gestures[] = {tap("s", "wrong", QStringLiteral("A's note")), tap("s", "stale")};
        FlagLedger ledger(QStringLiteral("u1"));
        for (const Tap t : c.recorded)
            ledger.record(gestures[t]);
        for (const Step& step : c.settled)
            ledger.settle(gestures[step.tap], step.outcome);
        if (c.shown)
            EXPECT_EQ(ledger.shown.value("s"), gestures[*c.shown]) << c.why;
        else
            EXPECT_FALSE(ledger.shown.contains("s")) << c.why;
        if (c.confirmed)
            EXPECT_EQ(ledger.confirmed.value("s"), gestures[*c.confirmed]) << c.why;
        else
            EXPECT_FALSE(ledger.confirmed.contains("s")) << c.why;
        EXPECT_EQ(ledger.rateLimited, c.rateLimited) << c.why;
        // An order number is dropped together with its pending entry; differing sizes would mean
        // that settled taps leave numbers behind.
        EXPECT_EQ(ledger.pending.size(), ledger.order.size()) << c.why;
    }
}

TEST(FlagLedgerTest, FailureRollsBackToTheConfirmedFlagWithItsNote)
{
    FlagLedger ledger(QStringLiteral("u1"));
    const FlagGesture a = tap("s", "wrong", QStringLiteral("A's note"));
    const FlagGesture b = tap("s", "stale");
    ledger.record(a);
    ledger.settle(a, FlagOutcome::recorded);
    ledger.record(b);
    EXPECT_EQ(ledger.shown.value("s"), b);
    ledger.settle(b, FlagOutcome::failed);
    // The complete gesture comes back, not just its reason, so the user sees the earlier note
    // again.
    EXPECT_EQ(ledger.shown.value("s").note, QStringLiteral("A's note"));
    EXPECT_EQ(ledger.shown.value("s"), a);
    // Still the order of A: the failed B was number 2 and must not raise the mark that later
    // answers are measured against.
    EXPECT_EQ(ledger.confirmedOrder.value("s"), 1);
}

TEST(FlagLedgerTest, SettleOfAnUnknownOrSettledTapChangesNothing)
{
    FlagLedger ledger(QStringLiteral("u1"));
    const FlagGesture a = tap("s", "wrong");
    ledger.record(a);
    ledger.settle(a, FlagOutcome::recorded);
    // Leaves one tap in flight, so a settle that wrongly acted on the ledger would have pending
    // state to disturb.
    ledger.record(tap("t", "wrong"));
    const FlagLedger before = ledger;
    for (const FlagOutcome outcome :
         {FlagOutcome::recorded, FlagOutcome::rateLimited, FlagOutcome::unreadable, FlagOutcome::failed}) {
        ledger.settle(a, outcome);
        // This tap has a tapID the ledger has not seen. Even a rate-limited outcome for it must
        // not set the mark.
        ledger.settle(tap("s", "never recorded"), outcome);
        EXPECT_EQ(ledger, before);
    }
}

TEST(FlagLedgerTest, RateLimitMarkLastsUntilARecordedTap)
{
    FlagLedger ledger(QStringLiteral("u1"));
    // Records and settles a new tap in one go and returns the mark as it stands afterwards. The
    // mark carries over between calls, so the order of the four checks below matters: a failed or
    // unreadable answer leaves it set, and a recorded one clears it.
    const auto send = [&ledger](FlagOutcome outcome) {
        const FlagGesture g = tap("s", "wrong");
        ledger.record(g);
        ledger.settle(g, outcome);
        return ledger.rateLimited;
    };
    EXPECT_TRUE(send(FlagOutcome::rateLimited));
    EXPECT_TRUE(send(FlagOutcome::failed));
    EXPECT_TRUE(send(FlagOutcome::unreadable));
    EXPECT_FALSE(send(FlagOutcome::recorded));
}

TEST(FlagLedgerTest, ResetKeepsTheSameAccountAndEmptiesForAnother)
{
    // Covers having no account as well: going from none to none counts as the same account and
    // must keep the taps in flight.
    for (const std::optional<QString>& account : {std::optional<QString>(), std::optional<QString>("u1")}) {
        FlagLedger ledger(account);
        const FlagGesture a = tap("s", "wrong");
        ledger.record(a);
        ledger.settle(a, FlagOutcome::rateLimited);
        ledger.record(tap("s", "stale"));
        const FlagLedger before = ledger;
        ledger.reset(account);
        EXPECT_EQ(ledger, before) << "same account changes nothing, the mark included";
        ASSERT_TRUE(ledger.rateLimited);
    }

    FlagLedger ledger(QStringLiteral("u1"));
    const FlagGesture confirmed = tap("s", "wrong");
    const FlagGesture inFlight = tap("t", "wrong");
    ledger.record(confirmed);
    ledger.settle(confirmed, FlagOutcome::recorded);
    ledger.record(inFlight);
    ledger.record(tap("u", "wrong"));
    // The tap was made inline, so it is fetched back from the display, where it is still the one
    // shown for "u".
    ledger.settle(ledger.shown.value("u"), FlagOutcome::rateLimited);

    ledger.reset(QStringLiteral("u2"));
    FlagLedger emptied(QStringLiteral("u2"));
    // Three taps were recorded above, and the counter is the one thing that survives. Comparing
    // whole ledgers also proves that the rate-limit mark and the confirmed flags are gone.
    emptied.nextOrder = 3;
    EXPECT_EQ(ledger, emptied);

    // A completion from before the reset is ignored.
    ledger.settle(inFlight, FlagOutcome::recorded);
    EXPECT_EQ(ledger, emptied);

    // Order numbers continue after the reset.
    const FlagGesture next = tap("s", "wrong");
    ledger.record(next);
    EXPECT_EQ(ledger.order.value(next.tapID), 4);

    // Having no account differs from "u2", so this empties the ledger too, while the counter stays
    // at the 4 reached by the last tap.
    ledger.reset(std::nullopt);
    EXPECT_EQ(ledger.account, std::nullopt);
    EXPECT_TRUE(ledger.shown.isEmpty());
    EXPECT_EQ(ledger.nextOrder, 4);
}

} // namespace
} // namespace orvane
