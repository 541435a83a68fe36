/*
 * Checks how flags on recommendations are keyed, sent, shown and withdrawn, using a fake sender in
 * place of the network. The fixture supplies `store` and `sender`; a test flags an item, inspects
 * the request in sender.sent(), and settles it with answer(), whose index is the position of that
 * request in sending order. A flag shows from the moment of the tap, and the readers find it by
 * comparing what was flagged with the item as it reads now. Refusals and account changes are then
 * played against that ledger.
 */
#include "flags/RecommendationFlagStore.h"

#include "graph/RecommendItem.h"

#include "FakeFlagSender.h"
#include "FlagStoreCycle.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Rec = RecommendationFlagReason;

// The store over the fake sender, with the item text carried as the request's "displayed" object.
class RecordedRecommendationFlagStore : public RecommendationFlagStore {
public:
    // The store hands over the item text as a plain optional string, while the fake sender takes
    // an optional JSON object. The lambda bridges the two and keeps an absent text absent, so
    // tests can tell "not sent" from "sent empty".
    RecordedRecommendationFlagStore(FakeFlagSender::Send send, AccountReader account, NotificationBus& bus)
        : RecommendationFlagStore(
            [send = std::move(send)](const QString& id, const QString& reason, const std::optional<QString>& note,
                                     const std::optional<QString>& itemText, const QString& key, FlagCompletion done) {
                send(id, reason, note, itemText ? std::optional(QJsonObject{{"item", *itemText}}) : std::nullopt, key,
                     std::move(done));
            },
            std::move(account), bus)
    {
    }
};

using RecommendationFlagStoreCycle = FlagStoreCycle<RecordedRecommendationFlagStore>;

// The reason text carries outer spaces so that the key tests can show it is trimmed.
RecommendItem recommendation(const QString& id,
                             const std::optional<QString>& text = QStringLiteral("Everyday Backpack"))
{
    RecommendItem r;
    r.id = id;
    r.item = text;
    r.kind = QStringLiteral("product");
    r.sentiment = QStringLiteral("negative");
    r.reason = QStringLiteral(" The zips broke ");
    return r;
}

TEST_F(RecommendationFlagStoreCycle, KeysHoldTheItemAsShownButOnlyAFittingTextIsSent)
{
    const QString smile = QStringLiteral("\U0001F600"); // one scalar, two UTF-16 units
    // The limit for sending is 256 Unicode scalars, not UTF-16 units: 256 smiles take 512 units
    // and are still sent, while 257 are not. The key has no such limit and holds the long text
    // whole. A sealed text leaves an empty string in the key, so the parts after it keep their
    // places.
    const struct {
        const char* why;
        QString text;
        QString keyed;
        bool sent;
    } cases[] = {
        {"trimmed", QStringLiteral(" Everyday Backpack "), QStringLiteral("Everyday Backpack"), true},
        {"sealed", QStringLiteral("kenc:v1:QUJD"), QString(), false},
        {"256 scalars", smile.repeated(256), smile.repeated(256), true},
        {"257 scalars", smile.repeated(257), smile.repeated(257), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // One store serves the whole loop, so each case gets its own id and cannot meet an earlier
        // case's flag.
        const RecommendItem item = recommendation(QStringLiteral("r-") + c.why, c.text);
        store->flag(item, Rec::madeUp, std::nullopt);
        const FakeFlagSender::Sent& sent = sender.sent().last();
        EXPECT_EQ(sent.subject, item.id);
        EXPECT_EQ(sent.reason, "made_up");
        EXPECT_EQ(sent.displayed, c.sent ? std::optional(QJsonObject{{"item", c.keyed}}) : std::nullopt);
        EXPECT_EQ(RecommendationFlagStore::keyParts(Rec::madeUp, item),
                  (QStringList{"made_up", c.keyed, "product", "negative", "The zips broke"}));
        EXPECT_EQ(sent.key,
                  FlagGesture::makeIdempotencyKey(item.id, RecommendationFlagStore::keyParts(Rec::madeUp, item)));
        // No answer has been given, so the reason is shown on the strength of the tap alone.
        EXPECT_EQ(store->flaggedReason(item), Rec::madeUp);
    }
}

TEST_F(RecommendationFlagStoreCycle, ANoteIsTheSixthPartAndReadersFollowTheItemAsItReadsNow)
{
    const RecommendItem a = recommendation("a");
    store->flag(a, Rec::other, QString("  only the red one \n"));
    // Five parts come from the item and the reason, and the trimmed note is appended as the sixth.
    QStringList six = RecommendationFlagStore::keyParts(Rec::other, a);
    six.append("only the red one");
    EXPECT_EQ(sender.sent().last().key, FlagGesture::makeIdempotencyKey("a", six));
    EXPECT_EQ(sender.sent().last().note, "only the red one");
    EXPECT_EQ(store->flaggedReason(a), Rec::other);
    EXPECT_EQ(store->flaggedNote(a), "only the red one");

    const RecommendItem b = recommendation("b");
    // A blank note counts as none: the key keeps its five parts and no note is read back.
    store->flag(b, Rec::other, QString("   "));
    EXPECT_EQ(sender.sent().last().key,
              FlagGesture::makeIdempotencyKey("b", RecommendationFlagStore::keyParts(Rec::other, b)));
    EXPECT_EQ(store->flaggedNote(b), std::nullopt);

    // What the key holds, changed, hides the flag; what it leaves out does not.
    const struct {
        const char* why;
        // Lambdas without captures convert to this plain function pointer, so a case must not
        // capture anything.
        void (*change)(RecommendItem&);
        bool shown;
    } changes[] = {
        {"reason text", [](RecommendItem& r) { r.reason = QStringLiteral("Heavy"); }, false},
        {"kind", [](RecommendItem& r) { r.kind = QStringLiteral("brand"); }, false},
        {"sentiment", [](RecommendItem& r) { r.sentiment.reset(); }, false},
        {"reason text trimmed otherwise", [](RecommendItem& r) { r.reason = QStringLiteral("The zips broke\n"); },
         true},
        {"category, date and mentions",
         [](RecommendItem& r) {
             r.category = QStringLiteral("tech");
             r.said_on = QStringLiteral("2024-03-15");
             r.mentions = 4;
         },
         true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.why);
        // Each change is made to a fresh copy of the flagged item, so the cases do not build on
        // one another.
        RecommendItem changed = a;
        c.change(changed);
        EXPECT_EQ(store->flaggedReason(changed), c.shown ? std::optional(Rec::other) : std::nullopt);
        EXPECT_EQ(store->flaggedNote(changed), c.shown ? std::optional<QString>("only the red one") : std::nullopt);
    }
    // A changed item hides its flag from the readers, but the ledger entry under "a" remains.
    EXPECT_TRUE(store->ledger().shown.contains("a"));
}

TEST_F(RecommendationFlagStoreCycle, ARefusalShowsOnItsRecommendationUntilAFlagIsRecorded)
{
    const RecommendItem a = recommendation("a");
    const RecommendItem b = recommendation("b");
    store->flag(a, Rec::notThem, std::nullopt);
    // A rate-limited answer does two things: it marks this recommendation as refused and takes
    // back the reason shown since the tap.
    answer(0, FlagOutcome::rateLimited);
    EXPECT_TRUE(store->isRefused(a));
    EXPECT_FALSE(store->isRefused(b));
    EXPECT_EQ(store->flaggedReason(a), std::nullopt) << "the refused tap is no longer shown";

    store->flag(b, Rec::wrong, std::nullopt);
    answer(1, FlagOutcome::recorded);
    // isRefused() needs both the mark and the ledger's agreement. Recording the flag on `b`
    // removes the second, so `a` stops showing the refusal although refusedSubject() still names
    // it.
    EXPECT_FALSE(store->isRefused(a));
    EXPECT_FALSE(store->isRefused(b));
    EXPECT_EQ(store->refusedSubject(), "a") << "the mark stays; the ledger no longer backs it";
}

TEST_F(RecommendationFlagStoreCycle, AccountNotificationsClearTheRefusalAndOnlyAnotherAccountEmptiesTheLedger)
{
    const RecommendItem a = recommendation("a");
    const RecommendItem b = recommendation("b");
    // The recorded flag on `b` comes first and the refusal on `a` second; in the other order the
    // recorded answer would already have ended the refusal.
    store->flag(b, Rec::madeUp, std::nullopt);
    answer(0, FlagOutcome::recorded);
    store->flag(a, Rec::madeUp, std::nullopt);
    answer(1, FlagOutcome::rateLimited);
    ASSERT_TRUE(store->isRefused(a));

    // A notification for the account already in use clears the refusal mark but leaves recorded
    // flags, so `b` still shows its reason.
    signInAs(QString("user-1"));
    runLaterTurns();
    EXPECT_EQ(store->refusedSubject(), std::nullopt);
    EXPECT_FALSE(store->isRefused(a));
    EXPECT_EQ(store->flaggedReason(b), Rec::madeUp);

    // This flag is left unanswered across the account change, so its refusal at index 2 arrives
    // after the ledger has been emptied and must not mark anything for user-2.
    store->flag(a, Rec::wrong, std::nullopt);
    signInAs(QString("user-2"));
    runLaterTurns();
    EXPECT_TRUE(store->ledger().shown.isEmpty());
    answer(2, FlagOutcome::rateLimited);
    EXPECT_EQ(store->refusedSubject(), std::nullopt) << "a tap from the other account marks nothing";
}

} // namespace
} // namespace orvane
