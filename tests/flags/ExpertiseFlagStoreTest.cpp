/*
 * Checks a flag store whose readers take the whole item and not just its id: a flag counts as
 * shown only while the item still reads as it did when it was flagged. The tests flag items,
 * answer the captured sends by index, and then ask the store about the same item or a changed one.
 * Besides the ledger, the store remembers one refused item, which is cleared by a recorded flag or
 * by an account notification. Callers may pass a completion, which is called once, when their tap
 * is settled.
 */
#include "flags/ExpertiseFlagStore.h"

#include "graph/ExpertiseItem.h"

#include "FakeFlagSender.h"
#include "FlagStoreCycle.h"
#include "QtPrinters.h"
#include "RecordedExpertiseFlagStore.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using ExpertiseFlagStoreCycle = FlagStoreCycle<RecordedExpertiseFlagStore>;
using Reason = ExpertiseFlagReason;

ExpertiseItem item(const QString& id, const QString& domain = QStringLiteral("Sourdough"),
                   std::optional<QString> level = QStringLiteral("professional"))
{
    ExpertiseItem made;
    made.id = id;
    made.domain = domain;
    made.level = std::move(level);
    return made;
}

TEST_F(ExpertiseFlagStoreCycle, KeysCarryTheWholeDomainButOnlyAFittingOneIsSent)
{
    // 256 scalars still fit; 300 do not, and an empty domain counts as unfit too. In the unfit
    // cases the displayed snapshot is left out of the send, but the key keeps the full domain, so
    // two long domains that differ still get different keys.
    const struct {
        const char* why;
        QString domain;
        bool sent;
    } cases[] = {
        {"a short domain", QStringLiteral("Sourdough"), true},
        {"256 scalars", QString(256, u'a'), true},
        {"300 scalars", QString(300, u'a'), false},
        {"empty", QString(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case gets its own id, so no flag replaces the one before it.
        const ExpertiseItem flagged = item(QStringLiteral("e-") + c.why, c.domain);
        store->flag(flagged, Reason::overstated, std::nullopt);
        const FakeFlagSender::Sent& sent = sender.sent().last();
        EXPECT_EQ(sent.reason, "overstated");
        EXPECT_EQ(sent.displayed.has_value(), c.sent);
        EXPECT_EQ(sent.key,
                  FlagGesture::makeIdempotencyKey(flagged.id, {"overstated", c.domain, "professional", "", ""}));
    }
}

TEST_F(ExpertiseFlagStoreCycle, ReadersRecomputeTheKeyOfTheItemAsItReadsNow)
{
    const ExpertiseItem a = item("a");
    store->flag(a, Reason::other, QString("  only bread  "));
    // The reader takes the trimmed note from the shown flag into the key it recomputes, so a flag
    // with a note is still found.
    EXPECT_EQ(store->flaggedReason(a), Reason::other);
    EXPECT_EQ(store->flaggedNote(a), "only bread");

    // The same item with another level no longer matches, although the ledger keeps the flag.
    const ExpertiseItem relabelled = item("a", "Sourdough", QString("authority"));
    EXPECT_EQ(store->flaggedReason(relabelled), std::nullopt);
    EXPECT_EQ(store->flaggedNote(relabelled), std::nullopt);
    EXPECT_TRUE(store->ledger().shown.contains("a"));

    // A second reason replaces the first; when it fails after the first was recorded, the first is back.
    answer(0, FlagOutcome::recorded);
    store->flag(a, Reason::stale, std::nullopt);
    EXPECT_EQ(store->flaggedReason(a), Reason::stale);
    EXPECT_EQ(store->flaggedNote(a), std::nullopt);
    answer(1, FlagOutcome::failed);
    EXPECT_EQ(store->flaggedReason(a), Reason::other);
    EXPECT_EQ(store->flaggedNote(a), "only bread");
}

TEST_F(ExpertiseFlagStoreCycle, ARefusalShowsOnItsItemUntilAFlagIsRecorded)
{
    const ExpertiseItem a = item("a");
    const ExpertiseItem b = item("b");
    QList<FlagOutcome> seen;
    // The completion runs inside answer(0) below, so its check sees the state the store had at
    // that moment.
    store->flag(a, Reason::madeUp, std::nullopt, [&](FlagOutcome outcome) {
        seen.append(outcome);
        EXPECT_TRUE(store->isRefused(a)) << "the refusal is marked before the caller hears of it";
    });
    answer(0, FlagOutcome::rateLimited);
    EXPECT_EQ(seen, QList<FlagOutcome>{FlagOutcome::rateLimited});
    EXPECT_TRUE(store->isRefused(a));
    EXPECT_FALSE(store->isRefused(b));

    // The refusal is one mark for the whole store, so recording a flag on b clears the mark on a.
    store->flag(b, Reason::wrong, std::nullopt);
    answer(1, FlagOutcome::recorded);
    EXPECT_FALSE(store->isRefused(a));
    EXPECT_FALSE(store->isRefused(b));
    answer(0, FlagOutcome::recorded);
    EXPECT_EQ(seen.size(), 1) << "a settled tap calls nobody again";
}

TEST_F(ExpertiseFlagStoreCycle, AccountChangesResetTheLedgerAndAlwaysClearTheRefusal)
{
    const ExpertiseItem a = item("a");
    const ExpertiseItem b = item("b");
    // The flag on b is confirmed first, so that something is left in the ledger when the refused
    // flag on a rolls back.
    store->flag(b, Reason::stale, std::nullopt);
    answer(0, FlagOutcome::recorded);
    store->flag(a, Reason::stale, std::nullopt);
    answer(1, FlagOutcome::rateLimited);
    ASSERT_EQ(store->refusedSubject(), "a");

    // The same account: the ledger stays, the refusal goes.
    signInAs(QString("user-1"));
    runLaterTurns();
    EXPECT_EQ(store->refusedSubject(), std::nullopt);
    EXPECT_EQ(store->flaggedReason(b), Reason::stale);

    // Another account: a tap from before calls its completion never.
    int calls = 0;
    store->flag(a, Reason::wrong, std::nullopt, [&](FlagOutcome) { ++calls; });
    signInAs(QString("user-2"));
    runLaterTurns();
    EXPECT_TRUE(store->ledger().shown.isEmpty());
    // This is the third tap, so its index is 2. Its ledger entry went with the old account, and
    // the late answer finds no tap to settle.
    answer(2, FlagOutcome::recorded);
    EXPECT_EQ(calls, 0);
}

} // namespace
} // namespace orvane
