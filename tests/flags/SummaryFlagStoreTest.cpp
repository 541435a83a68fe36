/*
 * Runs the summary flag store against a fake sender and checks both what each flag sends and what
 * the store shows afterwards. The two static builders, for key parts and for the displayed
 * snapshot, are tested directly on a sample relationship. The other tests go through the cycle
 * fixture: a flag call adds one entry to the sender's list, answer(index, outcome) settles that
 * entry, and the queries then read the new state. Indexes follow the order of the flag calls, so
 * moving a call changes which one is answered.
 */
#include "flags/SummaryFlagStore.h"

#include "graph/Relationship.h"

#include "FakeFlagSender.h"
#include "FlagStoreCycle.h"
#include "QtPrinters.h"
#include "SummaryFlagFakes.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The store over the fake sender.
class RecordedSummaryFlagStore : public SummaryFlagStore {
public:
    RecordedSummaryFlagStore(FakeFlagSender::Send send, AccountReader account, NotificationBus& bus)
        : SummaryFlagStore(fakeSummarySend(std::move(send)), std::move(account), bus)
    {
    }
};

using SummaryFlagStoreCycle = FlagStoreCycle<RecordedSummaryFlagStore>;
using Reason = SummaryFlagReason;
using Half = SummaryHalf;

// Joins the topics inside one key part. Two topics, "climbing" and "bread", therefore still make a
// single part, and the list keeps four parts however many topics there are.
const QString kSep = QString(QChar(0x1E));

// Fills both halves with different texts, topics and dates, so a mix-up of halves shows as a
// mismatch. The essence text ends in a space on purpose: the key must carry the text as stored,
// untrimmed.
Relationship person(const QString& id = QStringLiteral("p"))
{
    Relationship r;
    r.peer_id = id;
    r.display_name = QStringLiteral("Maya");
    r.summary_essence = QStringLiteral("Old friend from school ");
    r.topics_essence = QStringList{"climbing", "bread"};
    r.essence_generated_at = QStringLiteral("2026-11-02T10:00:00Z");
    r.summary_recent = QStringLiteral("Planning a trip to Porto");
    r.topics_recent = QStringList{"travel"};
    r.recent_generated_at = QStringLiteral("2026-12-01T08:00:00Z");
    r.recent_frozen_at = QStringLiteral("2026-12-01T07:00:00Z");
    return r;
}

TEST(SummaryFlagStore, KeyPartsTakeTheHalfAsStored)
{
    Relationship unfrozen = person();
    unfrozen.recent_frozen_at.reset();
    Relationship bare;
    bare.peer_id = "p";
    // An empty topic list next to an unset text: both must come out as empty strings, without
    // shortening the list of parts.
    bare.topics_recent = QStringList{};
    const struct {
        const char* why;
        Relationship relationship;
        Half half;
        // In order: the code, the half's text, its joined topics and the frozen date. The last is
        // an empty string when there is no date, and for the essence half.
        QStringList parts;
    } cases[] = {
        {"essence ignores the frozen date",
         person(),
         Half::essence,
         {"c", "Old friend from school ", "climbing" + kSep + "bread", ""}},
        {"recent with its frozen date",
         person(),
         Half::recent,
         {"c", "Planning a trip to Porto", "travel", "2026-12-01T07:00:00Z"}},
        {"recent without a frozen date", unfrozen, Half::recent, {"c", "Planning a trip to Porto", "travel", ""}},
        {"nothing stored", bare, Half::recent, {"c", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(SummaryFlagStore::keyParts("c", c.relationship, c.half), c.parts);
    }
}

TEST(SummaryFlagStore, DisplayedSnapshotKeepsOnlyTextsThatFit)
{
    Relationship r = person();
    // 256 characters still fit and 257 do not. A text that is too long is left out whole, not cut
    // short.
    r.display_name = QString(256, u'a');
    // Has no effect on the essence snapshot just below, which carries its own half's date. It
    // explains why the recent snapshots further down lack recent_generated_at.
    r.recent_generated_at = QString(257, u'b');
    EXPECT_EQ(SummaryFlagStore::displayedSnapshot(r, Half::essence),
              (QJsonObject{{"display_name", QString(256, u'a')}, {"essence_generated_at", "2026-11-02T10:00:00Z"}}));
    r.display_name = QString(257, u'a');
    EXPECT_EQ(SummaryFlagStore::displayedSnapshot(r, Half::recent),
              (QJsonObject{{"recent_frozen_at", "2026-12-01T07:00:00Z"}}));
    // With a null name, no frozen date and a generated date still at 257 characters, nothing is
    // left to put in the snapshot.
    r.display_name = QString();
    r.recent_frozen_at.reset();
    EXPECT_EQ(SummaryFlagStore::displayedSnapshot(r, Half::recent), QJsonObject());
}

TEST_F(SummaryFlagStoreCycle, EachHalfIsItsOwnSubjectWithTheHalfInTheCodeOnly)
{
    const Relationship p = person();
    // A note of nothing but white space counts as no note: it is sent as nullopt and adds no part
    // to the key.
    store->flag(p, Half::recent, Reason::wrongTone, QString(" \n "));
    store->flag(p, Half::essence, Reason::other, QString("  she moved  "));

    ASSERT_EQ(sender.sent().size(), 2);
    const FakeFlagSender::Sent& recent = sender.sent()[0];
    EXPECT_EQ(recent.subject, "p") << "the peer id goes out, not the subject";
    EXPECT_EQ(recent.reason, "recent_wrong_tone");
    EXPECT_EQ(recent.note, std::nullopt);
    EXPECT_EQ(recent.key, FlagGesture::makeIdempotencyKey("p#recent", SummaryFlagStore::keyParts("recent_wrong_tone", p,
                                                                                                 Half::recent)));
    const FakeFlagSender::Sent& essence = sender.sent()[1];
    EXPECT_EQ(essence.reason, "essence_other");
    EXPECT_EQ(essence.note, "she moved");
    // A real note is trimmed first and then becomes a fifth key part, so the same reason with
    // another note gets another key.
    QStringList parts = SummaryFlagStore::keyParts("essence_other", p, Half::essence);
    parts.append("she moved");
    EXPECT_EQ(essence.key, FlagGesture::makeIdempotencyKey("p#essence", parts));

    EXPECT_EQ(store->ledger().shown.value("p#recent").reason, "wrong_tone") << "the gesture keeps the plain reason";
    EXPECT_EQ(store->flaggedReason(p, Half::recent), Reason::wrongTone);
    EXPECT_EQ(store->flaggedNote(p, Half::recent), std::nullopt);
    EXPECT_EQ(store->flaggedReason(p, Half::essence), Reason::other);
    EXPECT_EQ(store->flaggedNote(p, Half::essence), "she moved");

    // Failing one half leaves the other alone.
    answer(0, FlagOutcome::failed);
    EXPECT_EQ(store->flaggedReason(p, Half::recent), std::nullopt);
    EXPECT_EQ(store->flaggedReason(p, Half::essence), Reason::other);
}

TEST_F(SummaryFlagStoreCycle, NothingToShowStillHandsAnEmptyMap)
{
    Relationship r;
    // With only an id there is no name or date to snapshot, yet the sender still receives an empty
    // object.
    r.peer_id = "q";
    store->flag(r, Half::essence, Reason::stale, std::nullopt);
    EXPECT_EQ(sender.sent().last().displayed, QJsonObject());
}

TEST_F(SummaryFlagStoreCycle, ANewSummaryNoLongerShowsTheOldFlag)
{
    const Relationship before = person();
    store->flag(before, Half::recent, Reason::other, QString("not a trip"));
    answer(0, FlagOutcome::recorded);

    // The first three changes touch a part of the recent half's key, so the flag no longer matches
    // what is on screen. The last two touch nothing in that key, so the flag stays visible.
    const struct {
        const char* why;
        std::function<void(Relationship&)> change;
        bool stillShown;
    } cases[] = {
        {"a new recent text", [](Relationship& r) { r.summary_recent = "Started a new job"; }, false},
        {"new recent topics", [](Relationship& r) { r.topics_recent = QStringList{"work"}; }, false},
        {"a new frozen date", [](Relationship& r) { r.recent_frozen_at = "2026-12-09T00:00:00Z"; }, false},
        {"a new essence only", [](Relationship& r) { r.summary_essence = "Cousin"; }, true},
        {"a new display name only", [](Relationship& r) { r.display_name = "Maya R."; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // Each case starts from the original again, so the changes do not add up.
        Relationship after = before;
        c.change(after);
        EXPECT_EQ(store->flaggedReason(after, Half::recent).has_value(), c.stillShown);
        EXPECT_EQ(store->flaggedNote(after, Half::recent).has_value(), c.stillShown);
    }
    // The entry itself stays in the ledger; the queries above hide it by comparing it with the
    // current summary.
    EXPECT_TRUE(store->ledger().shown.contains("p#recent"));
}

TEST_F(SummaryFlagStoreCycle, ARefusalShowsOnOneHalfUntilAnySummaryFlagIsRecorded)
{
    const Relationship p = person();
    const Relationship q = person("q");
    store->flag(p, Half::recent, Reason::madeUp, std::nullopt);
    answer(0, FlagOutcome::rateLimited);
    EXPECT_TRUE(store->isRefused("p", Half::recent));
    EXPECT_FALSE(store->isRefused("p", Half::essence));
    EXPECT_FALSE(store->isRefused("q", Half::recent));

    // Another person and another half: one recorded summary flag anywhere is enough to lift the
    // refusal.
    store->flag(q, Half::essence, Reason::wrong, std::nullopt);
    answer(1, FlagOutcome::recorded);
    EXPECT_FALSE(store->isRefused("p", Half::recent));
    EXPECT_EQ(store->refusedSubject(), "p#recent") << "the mark stays; the ledger no longer backs it";
}

TEST_F(SummaryFlagStoreCycle, AccountNotificationsAlwaysClearTheRefusal)
{
    const Relationship p = person();
    // The recorded flag has to come before the refused one, because a later recorded flag would
    // lift the refusal this test needs.
    store->flag(p, Half::essence, Reason::stale, std::nullopt);
    answer(0, FlagOutcome::recorded);
    store->flag(p, Half::recent, Reason::stale, std::nullopt);
    answer(1, FlagOutcome::rateLimited);
    ASSERT_TRUE(store->isRefused("p", Half::recent));

    signInAs(QString("user-1"));
    // Lets the work queued by the notification run before the state is checked.
    runLaterTurns();
    EXPECT_EQ(store->refusedSubject(), std::nullopt);
    EXPECT_FALSE(store->isRefused("p", Half::recent));
    EXPECT_EQ(store->flaggedReason(p, Half::essence), Reason::stale) << "the same account keeps its flags";

    signInAs(QString("user-2"));
    runLaterTurns();
    EXPECT_TRUE(store->ledger().shown.isEmpty());
}

} // namespace
} // namespace orvane
