/*
 * Follows a tier flag from the tap to its end: it shows at once, goes out through a fake sender,
 * and is then confirmed, rolled back or dropped. The fixture's store shares a notification bus and
 * an account reader with that sender, and each test answers a captured send by its position in
 * sender.sent(). Answers and account changes reach the ledger in later event-loop turns, so what
 * is checked before those turns run differs from what is checked after. The first test needs no
 * store and covers how the displayed snapshot and the key parts are built.
 */
#include "flags/AccuracyFlagStore.h"
#include "graph/Relationship.h"

#include "FakeFlagSender.h"
#include "FlagStoreCycle.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The defaults give tier 3 and effective tier 2 on purpose: a "2" in a snapshot or key shows that
// the effective tier was read, and a "3" that the plain tier stood in.
Relationship person(const QString& peerID, std::optional<qint64> tier = 3, std::optional<qint64> effective = 2,
                    std::optional<QString> name = QString("Ada"))
{
    Relationship r;
    r.peer_id = peerID;
    r.tier = tier;
    r.effective_tier = effective;
    r.display_name = std::move(name);
    return r;
}

TEST(AccuracyFlagStore, SnapshotAndKeyPartsShowWhatTheUserSaw)
{
    // One scalar outside the basic plane takes two UTF-16 code units in a QString, so 256 repeats
    // have a size() of 512. The case that uses it passes only if the name limit counts scalars; a
    // check on size() would drop the name.
    const QString emoji = QStringLiteral("\U0001F600");
    const struct {
        const char* why;
        Relationship relationship;
        QJsonObject displayed;
        QString servedPart;
    } cases[] = {
        {"the effective tier wins",
         person("p", 3, 2, QString("Ada")),
         {{"served_tier", 2}, {"display_name", "Ada"}},
         "2"},
        {"the tier stands in", person("p", 3, std::nullopt, std::nullopt), {{"served_tier", 3}}, "3"},
        {"no tier at all", person("p", std::nullopt, std::nullopt, QString("Ada")), {{"display_name", "Ada"}}, ""},
        {"an empty name", person("p", std::nullopt, 1, QString("")), {{"served_tier", 1}}, "1"},
        {"257 scalars", person("p", std::nullopt, 1, QString(257, u'a')), {{"served_tier", 1}}, "1"},
        {"256 scalars in 512 code units",
         person("p", std::nullopt, 1, emoji.repeated(256)),
         {{"served_tier", 1}, {"display_name", emoji.repeated(256)}},
         "1"},
        {"nothing to show", person("p", std::nullopt, std::nullopt, std::nullopt), {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The snapshot just built is the input of keyParts, so the tier part of the key is what
        // was displayed: served_tier 2 gives "2", and a snapshot without a tier gives an empty
        // part. An empty or overlong name leaves the snapshot alone, and the tier beside it stays.
        const QJsonObject displayed = AccuracyFlagStore::displayedSnapshot(c.relationship);
        EXPECT_EQ(displayed, c.displayed);
        EXPECT_EQ(AccuracyFlagStore::keyParts(QString("too_far"), displayed), (QStringList{"too_far", c.servedPart}));
    }
    // Without a reason or a tier both parts are still there as empty strings, so each keeps its
    // position in the list.
    EXPECT_EQ(AccuracyFlagStore::keyParts(std::nullopt, {}), (QStringList{"", ""}));
}

using AccuracyFlagStoreCycle = FlagStoreCycle<AccuracyFlagStore>;

TEST_F(AccuracyFlagStoreCycle, AFlagShowsAtOnceAndSettlesWithOneChangeEach)
{
    EXPECT_EQ(store->ledger().account, "user-1");
    bool shownWhenSent = false;
    AccuracyFlagStore::Send send = sender.send();
    // The lambda names the store it is being passed to. That works because it runs during
    // flagTier, after construction has finished. It asks the store for its flag at the moment of
    // sending, which proves that the flag is shown before the send begins.
    AccuracyFlagStore watched(
        [&](const QString& peerID, auto reason, auto note, auto displayed, const QString& key, auto done) {
            shownWhenSent = watched.flaggedReason(peerID) == TierFlagReason::tooFar;
            send(peerID, reason, note, displayed, key, std::move(done));
        },
        sender.accountReader(), bus);
    QSignalSpy watchedChanges(&watched, &FlagStore::changed);

    watched.flagTier(person("p-1"), TierFlagReason::tooFar, QString("  she moved  "));
    EXPECT_TRUE(shownWhenSent);
    EXPECT_EQ(watchedChanges.count(), 1);
    ASSERT_EQ(sender.sent().size(), 1);
    // The note is trimmed before it is used, so the key and the sent note agree on "she moved".
    // The tier part is "2" because the effective tier wins over 3.
    const QStringList parts{"too_far", "2", "she moved"};
    EXPECT_EQ(sender.sent().first(), (FakeFlagSender::Sent{"p-1", QString("too_far"), QString("she moved"),
                                                           QJsonObject{{"served_tier", 2}, {"display_name", "Ada"}},
                                                           FlagGesture::makeIdempotencyKey("p-1", parts)}));
    EXPECT_EQ(watched.flaggedNote("p-1"), "she moved");

    answer(0, FlagOutcome::recorded);
    EXPECT_EQ(watchedChanges.count(), 2);
    EXPECT_EQ(watched.ledger().confirmed.value("p-1").reason, "too_far");
    answer(0, FlagOutcome::recorded);
    EXPECT_EQ(watchedChanges.count(), 2) << "a settled tap is not settled again";
}

TEST_F(AccuracyFlagStoreCycle, AnUnspecifiedReasonGoesOutWithoutOne)
{
    store->flagTier(person("p-1", std::nullopt, std::nullopt, std::nullopt), TierFlagReason::unspecified,
                    QString(" \n "));
    ASSERT_EQ(sender.sent().size(), 1);
    const auto& sent = sender.sent().first();
    EXPECT_EQ(sent.reason, std::nullopt);
    EXPECT_EQ(sent.note, std::nullopt) << "a note of only spaces is no note";
    EXPECT_EQ(sent.displayed, QJsonObject());
    // The blank note adds no third part, while the missing reason and missing tier keep their
    // empty places.
    EXPECT_EQ(sent.key, FlagGesture::makeIdempotencyKey("p-1", {"", ""}));
    EXPECT_EQ(store->ledger().shown.value("p-1").reason, "") << "the gesture keeps the empty raw value";
    // An empty raw value reads back as unspecified, which keeps a flag without a reason apart from
    // no flag at all, as for p-2.
    EXPECT_EQ(store->flaggedReason("p-1"), TierFlagReason::unspecified);
    EXPECT_EQ(store->flaggedReason("p-2"), std::nullopt);
}

TEST_F(AccuracyFlagStoreCycle, KeysFollowTheContent)
{
    // The four taps have the parts other/2/n, other/2/n after trimming, other/2/m and other/1/n.
    // So the first two share a key, and a changed note or a changed effective tier each makes a
    // new one.
    store->flagTier(person("p-1"), TierFlagReason::other, QString("n"));
    store->flagTier(person("p-1"), TierFlagReason::other, QString(" n "));
    store->flagTier(person("p-1"), TierFlagReason::other, QString("m"));
    store->flagTier(person("p-1", 3, 1), TierFlagReason::other, QString("n"));
    ASSERT_EQ(sender.sent().size(), 4) << "the store never refuses a tap";
    EXPECT_EQ(sender.sent()[0].key, sender.sent()[1].key);
    EXPECT_NE(sender.sent()[0].key, sender.sent()[2].key);
    EXPECT_NE(sender.sent()[0].key, sender.sent()[3].key);
}

TEST_F(AccuracyFlagStoreCycle, AFailureRollsBackToTheLastConfirmedFlag)
{
    store->flagTier(person("p-1"), TierFlagReason::tooFar, QString("first"));
    answer(0, FlagOutcome::recorded);
    store->flagTier(person("p-1"), TierFlagReason::tooClose, std::nullopt);
    EXPECT_EQ(store->flaggedReason("p-1"), TierFlagReason::tooClose);

    // The second tap had replaced the first on screen. Its failure brings back the confirmed flag
    // with its note, and a plain failure does not raise the rate limit mark.
    answer(1, FlagOutcome::failed);
    EXPECT_EQ(store->flaggedReason("p-1"), TierFlagReason::tooFar);
    EXPECT_EQ(store->flaggedNote("p-1"), "first");
    EXPECT_FALSE(store->ledger().rateLimited);

    store->flagTier(person("p-1"), TierFlagReason::other, std::nullopt);
    answer(2, FlagOutcome::rateLimited);
    EXPECT_TRUE(store->ledger().rateLimited);
    EXPECT_EQ(store->flaggedReason("p-1"), TierFlagReason::tooFar);
    EXPECT_EQ(store->refusedSubject(), std::nullopt) << "the tier store marks no refused subject";
}

TEST_F(AccuracyFlagStoreCycle, AnAnswerGivenInsideTheSendIsSettledAfterTheTap)
{
    // This sender answers before it returns, while flagTier is still on the stack. The tap must
    // still be pending straight afterwards, since its answer is applied in a later turn.
    AccuracyFlagStore eager([](const QString&, auto, auto, auto, const QString&,
                               FlagStore::FlagCompletion done) { done(FlagOutcome::recorded); },
                            sender.accountReader(), bus);
    eager.flagTier(person("p-1"), TierFlagReason::tooFar, std::nullopt);
    EXPECT_EQ(eager.ledger().pending.size(), 1);
    runLaterTurns();
    EXPECT_TRUE(eager.ledger().pending.isEmpty());
    EXPECT_TRUE(eager.ledger().confirmed.contains("p-1"));
}

TEST_F(AccuracyFlagStoreCycle, AnAnswerAfterTheStoreIsGoneIsDropped)
{
    store->flagTier(person("p-1"), TierFlagReason::tooFar, std::nullopt);
    store->flagTier(person("p-2"), TierFlagReason::tooFar, std::nullopt);
    // The two answers fall on either side of the store's end: the first is given while it lives
    // but has not been delivered, the second is given after it is destroyed. The test passes if
    // neither touches the dead store.
    sender.complete(0, FlagOutcome::recorded);
    store.reset();
    sender.complete(1, FlagOutcome::recorded);
    runLaterTurns();
    SUCCEED();
}

TEST_F(AccuracyFlagStoreCycle, ASignOutDropsTheFlagAndItsLateAnswer)
{
    store->flagTier(person("p-1"), TierFlagReason::tooFar, std::nullopt);
    signInAs(std::nullopt);
    EXPECT_TRUE(store->ledger().shown.contains("p-1")) << "the account step runs in a later turn";
    runLaterTurns();
    EXPECT_TRUE(store->ledger().shown.isEmpty());
    EXPECT_EQ(store->ledger().account, std::nullopt);
    // Counted after the reset, so that only the late answer could raise it.
    const qsizetype changesBefore = changes->count();

    answer(0, FlagOutcome::recorded);
    EXPECT_TRUE(store->ledger().confirmed.isEmpty());
    EXPECT_EQ(store->flaggedReason("p-1"), std::nullopt);
    EXPECT_EQ(changes->count(), changesBefore);
}

TEST_F(AccuracyFlagStoreCycle, ANotificationForTheSameAccountKeepsEverything)
{
    store->flagTier(person("p-1"), TierFlagReason::tooFar, std::nullopt);
    // The refusal leaves the ledger's rate limit mark set and p-2 is still pending, so the
    // comparison below covers more than an empty ledger. The recorded answer to p-2 later clears
    // the mark.
    answer(0, FlagOutcome::rateLimited);
    store->flagTier(person("p-2"), TierFlagReason::other, std::nullopt);
    const FlagLedger before = store->ledger();
    const qsizetype changesBefore = changes->count();
    signInAs(QString("user-1"));
    runLaterTurns();
    EXPECT_EQ(store->ledger(), before);
    EXPECT_EQ(changes->count(), changesBefore);

    answer(1, FlagOutcome::recorded);
    EXPECT_EQ(store->flaggedReason("p-2"), TierFlagReason::other) << "the tap is still settled";
    EXPECT_FALSE(store->ledger().rateLimited);
}

} // namespace
} // namespace orvane
