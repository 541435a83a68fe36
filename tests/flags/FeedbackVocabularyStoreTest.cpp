/*
 * Checks how a server reply listing reason codes is decoded, and how a store turns it into the
 * reasons on offer. JSON passes through FeedbackVocabularies::decode, which gives no value for a
 * malformed reply. The decoded value reaches the store either directly through apply() or through
 * the completion handed to the store's fetch function, and in that second case it takes effect in
 * a later turn of the event queue. Load tests therefore call loadIfNeeded(), answer the completion
 * they held back, run the queued work and then look at the lists.
 */
#include "flags/FeedbackVocabularyStore.h"

#include "CapturingLog.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace orvane {
namespace {

using Tier = TierFlagReason;
using Fact = FactFlagReason;
using Summary = SummaryFlagReason;

// Start of the log line expected when no tier code matches. The codes received follow, joined by
// commas, so an empty list leaves this prefix bare and "a" with "b" ends it in "a,b".
const QString kNoReasonLine = QStringLiteral("[Orvane] feedback vocabulary has no reason this build knows: ");

// Runs the work queued for a later turn of the GUI thread.
void runLaterTurns()
{
    // Delivers what is already posted to this thread's objects and returns, with no event loop
    // running, so a test can look at the store both before and after a queued result lands.
    QCoreApplication::sendPostedEvents();
}

// A reply that fails to decode marks the test as failed without stopping it. The caller then goes
// on with empty vocabularies, so later mismatches in the same test may just follow from this one.
FeedbackVocabularies decoded(const QJsonObject& json)
{
    auto vocabularies = FeedbackVocabularies::decode(json);
    EXPECT_TRUE(vocabularies.has_value()) << QJsonDocument(json).toJson().toStdString();
    return vocabularies.value_or(FeedbackVocabularies{});
}

TEST(FeedbackVocabularies, DecodingIsStrict)
{
    // The limit lies above 4294967295, so passing it through a 32-bit integer would change it and
    // break both the value check and the round trip.
    const QJsonObject full{{"commerce_fact", QJsonArray{"stale"}},
                           {"person_tier", QJsonArray{"too_far"}},
                           {"person_summary", QJsonArray{"essence_stale"}},
                           {"note_max_length", 5000000000LL}};
    const auto decodedFull = FeedbackVocabularies::decode(full);
    ASSERT_TRUE(decodedFull.has_value());
    EXPECT_EQ(decodedFull->note_max_length, 5000000000LL) << "a 64-bit limit";
    EXPECT_EQ(decodedFull->encode(), full);

    // The two lists are required but may be empty; the summary list and the note limit may be
    // missing. QJsonObject returns its keys sorted, which makes the comparison with a fixed list
    // stable.
    const auto minimal = FeedbackVocabularies::decode(
        QJsonObject{{"commerce_fact", QJsonArray{}}, {"person_tier", QJsonArray{}}});
    ASSERT_TRUE(minimal.has_value());
    EXPECT_EQ(minimal->encode().keys(), (QStringList{"commerce_fact", "person_tier"})) << "absent members are left out";

    const struct {
        const char* why;
        QString key;
        QJsonValue value;
    } broken[] = {
        {"no tier list", "person_tier", QJsonValue(QJsonValue::Undefined)},
        {"no fact list", "commerce_fact", QJsonValue(QJsonValue::Undefined)},
        {"a limit as text", "note_max_length", "280"},
        {"a fractional limit", "note_max_length", 2.5},
        {"a code that is not text", "person_tier", QJsonArray{"too_far", 3}},
        {"summary codes not in a list", "person_summary", "essence_stale"},
    };
    for (const auto& b : broken) {
        // Starts again from the complete reply, so one member differs from a good reply and the
        // rejection can be put down to it. An undefined value in the table means the member is
        // taken out.
        QJsonObject json = full;
        if (b.value.isUndefined())
            json.remove(b.key);
        else
            json.insert(b.key, b.value);
        EXPECT_FALSE(FeedbackVocabularies::decode(json).has_value()) << b.why;
    }
}

TEST(FeedbackVocabularyStore, StartsWithTheFullListsAndNoNotes)
{
    const FeedbackVocabularyStore store([](auto) {});
    EXPECT_EQ(store.tierReasons(), allCases<Tier>());
    EXPECT_EQ(store.factReasons(), allCases<Fact>());
    EXPECT_EQ(store.summaryReasons(), allCases<Summary>());
    EXPECT_TRUE(store.summaryFlagsOffered());
    EXPECT_EQ(store.noteLimit(), std::nullopt);
    EXPECT_FALSE(store.loaded());
}

// A reply works as a filter on the local lists: unknown codes drop out, the order stays local, and
// a list with no known code leaves the current one in place. Each case uses a new store, so the
// current list is the full one.
TEST(FeedbackVocabularyStore, ApplyNarrowsButNeverAddsOrReorders)
{
    // Keeps the tier list full in the cases about other members, and keeps the log line for
    // unmatched tiers out of them.
    const QJsonArray allTier{"too_close", "too_far", "dont_know_them", "other"};
    const QList<Tier> tier = allCases<Tier>();
    const QList<Fact> fact = allCases<Fact>();
    const QList<Summary> summary = allCases<Summary>();
    const std::optional<qint64> noLimit;
    struct Case {
        const char* why;
        QJsonObject reply;
        QList<Tier> tier;
        QList<Fact> fact;
        QList<Summary> summary;
        // Depends on the reply holding a summary code, known or not: "essence_x" matches no reason
        // yet turns the offer on, while an empty or absent list turns it off.
        bool summaryOffered;
        std::optional<qint64> noteLimit;
        QStringList log;
    };
    // In the first case too_far, too_close and x come out as tooClose, tooFar and then
    // unspecified, which is added though the server did not name it. Matching is case-sensitive,
    // so "Stale" adds nothing beside "stale". A summary reason needs its essence_ and recent_
    // codes together, which is why essence_made_up alone yields none. Limits of 0 and -1 end up
    // the same as a missing limit.
    const Case cases[] = {
        {"tier codes in local order, the foreign one dropped",
         {{"commerce_fact", QJsonArray{}}, {"person_tier", QJsonArray{"too_far", "too_close", "x"}}},
         {Tier::tooClose, Tier::tooFar, Tier::unspecified},
         fact,
         summary,
         false,
         noLimit,
         {}},
        {"no tier codes at all",
         {{"commerce_fact", QJsonArray{}}, {"person_tier", QJsonArray{}}},
         tier,
         fact,
         summary,
         false,
         noLimit,
         {kNoReasonLine}},
        {"only unknown tier codes",
         {{"commerce_fact", QJsonArray{}}, {"person_tier", QJsonArray{"a", "b"}}},
         tier,
         fact,
         summary,
         false,
         noLimit,
         {kNoReasonLine + "a,b"}},
        {"fact codes narrowed, unspecified appended",
         {{"commerce_fact", QJsonArray{"never_said", "stale", "Stale"}}, {"person_tier", allTier}},
         tier,
         {Fact::stale, Fact::neverSaid, Fact::unspecified},
         summary,
         false,
         noLimit,
         {}},
        {"a summary reason needs both halves",
         {{"commerce_fact", QJsonArray{}},
          {"person_tier", allTier},
          {"person_summary", QJsonArray{"essence_stale", "recent_stale", "essence_made_up"}}},
         tier,
         fact,
         {Summary::stale},
         true,
         noLimit,
         {}},
        {"summary codes that match no reason still offer summary flags",
         {{"commerce_fact", QJsonArray{}}, {"person_tier", allTier}, {"person_summary", QJsonArray{"essence_x"}}},
         tier,
         fact,
         summary,
         true,
         noLimit,
         {}},
        {"empty summary codes",
         {{"commerce_fact", QJsonArray{}}, {"person_tier", allTier}, {"person_summary", QJsonArray{}}},
         tier,
         fact,
         summary,
         false,
         noLimit,
         {}},
        {"a note limit",
         {{"commerce_fact", QJsonArray{}}, {"person_tier", allTier}, {"note_max_length", 280}},
         tier,
         fact,
         summary,
         false,
         280,
         {}},
        {"a note limit of 0",
         {{"commerce_fact", QJsonArray{}}, {"person_tier", allTier}, {"note_max_length", 0}},
         tier,
         fact,
         summary,
         false,
         noLimit,
         {}},
        {"a negative note limit",
         {{"commerce_fact", QJsonArray{}}, {"person_tier", allTier}, {"note_max_length", -1}},
         tier,
         fact,
         summary,
         false,
         noLimit,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        CapturingLog log;
        FeedbackVocabularyStore store([](auto) {});
        store.apply(decoded(c.reply));
        EXPECT_EQ(store.tierReasons(), c.tier);
        EXPECT_EQ(store.factReasons(), c.fact);
        EXPECT_EQ(store.summaryReasons(), c.summary);
        EXPECT_EQ(store.summaryFlagsOffered(), c.summaryOffered);
        EXPECT_EQ(store.noteLimit(), c.noteLimit);
        // Compares the whole log, so cases with an empty list also prove that unmatched fact or
        // summary codes are not reported; the tier list is the one that logs.
        EXPECT_EQ(log.systemLines(), c.log);
    }
}

TEST(FeedbackVocabularyStore, AListTheServerEmptiesKeepsTheNarrowedOne)
{
    CapturingLog log;
    FeedbackVocabularyStore store([](auto) {});
    store.apply(decoded({{"commerce_fact", QJsonArray{"stale"}},
                         {"person_tier", QJsonArray{"other"}},
                         {"person_summary", QJsonArray{"essence_wrong", "recent_wrong"}},
                         {"note_max_length", 100}}));
    // The second reply matches nothing, so the lists stay as the first reply left them instead of
    // widening to the full ones. The summary offer and the note limit are not kept that way: they
    // follow the latest reply.
    store.apply(decoded({{"commerce_fact", QJsonArray{}}, {"person_tier", QJsonArray{}}}));
    EXPECT_EQ(store.tierReasons(), (QList<Tier>{Tier::other, Tier::unspecified}));
    EXPECT_EQ(store.factReasons(), (QList<Fact>{Fact::stale, Fact::unspecified}));
    EXPECT_EQ(store.summaryReasons(), QList<Summary>{Summary::wrong});
    EXPECT_FALSE(store.summaryFlagsOffered());
    EXPECT_EQ(store.noteLimit(), std::nullopt) << "a reply without a limit switches notes off";
    // The first reply named a known tier and logged nothing; the single line comes from the second
    // one.
    EXPECT_EQ(log.systemLines().size(), 1);
}

// The store with a fetch that keeps its completions for the test to answer.
struct HeldFetch {
    QList<FeedbackVocabularyStore::Completion> completions;
    FeedbackVocabularyStore::Fetch fetch()
    {
        // The returned function points back at this object, so the HeldFetch has to outlive the
        // store's calls to it. The tests declare it before the store for that reason.
        return [this](FeedbackVocabularyStore::Completion done) { completions.append(std::move(done)); };
    }
};

// Leaves the fact and summary codes empty, so applying it changes just the tier list, to tooFar
// and unspecified, and the limit.
const FeedbackVocabularies kNarrow = [] {
    FeedbackVocabularies v;
    v.person_tier = {"too_far"};
    v.note_max_length = 10;
    return v;
}();

TEST(FeedbackVocabularyStore, LoadsOnceUnlessALoadFailed)
{
    HeldFetch held;
    FeedbackVocabularyStore store(held.fetch());
    store.loadIfNeeded();
    store.loadIfNeeded();
    EXPECT_EQ(held.completions.size(), 1) << "a second view before the reply starts no second load";
    // Already true while the reply is outstanding: the flag means a load was started and has not
    // failed, not that data has arrived.
    EXPECT_TRUE(store.loaded());

    // Taking the completion out empties the list, so a size of 1 further down can only come from a
    // new fetch.
    held.completions.takeFirst()(std::nullopt);
    EXPECT_TRUE(store.loaded()) << "the result is applied in a later turn";
    runLaterTurns();
    EXPECT_FALSE(store.loaded());
    EXPECT_EQ(store.tierReasons(), allCases<Tier>()) << "a failed load keeps the lists";

    store.loadIfNeeded();
    ASSERT_EQ(held.completions.size(), 1) << "after a failure the next call sends again";
    held.completions.takeFirst()(kNarrow);
    runLaterTurns();
    EXPECT_EQ(store.tierReasons(), (QList<Tier>{Tier::tooFar, Tier::unspecified}));
    EXPECT_EQ(store.noteLimit(), 10);
    store.loadIfNeeded();
    EXPECT_TRUE(held.completions.isEmpty()) << "a successful load is never repeated";
}

TEST(FeedbackVocabularyStore, AReplyFromAnotherThreadIsAppliedOnTheGuiThread)
{
    HeldFetch held;
    FeedbackVocabularyStore store(held.fetch());
    QThread* appliedOn = nullptr;
    // Connected without a context object, the lambda runs in whichever thread emits the signal, so
    // it records where the change was really applied.
    QObject::connect(&store, &FeedbackVocabularyStore::changed, [&] { appliedOn = QThread::currentThread(); });
    store.loadIfNeeded();
    std::thread worker([&] { held.completions.first()(kNarrow); });
    worker.join();
    // The worker has finished by now, so full lists here show that the completion merely queued
    // its result.
    EXPECT_EQ(store.tierReasons(), allCases<Tier>());
    runLaterTurns();
    EXPECT_EQ(store.tierReasons(), (QList<Tier>{Tier::tooFar, Tier::unspecified}));
    EXPECT_EQ(appliedOn, QCoreApplication::instance()->thread());
}

TEST(FeedbackVocabularyStore, AReplyAfterTheStoreIsGoneDoesNothing)
{
    HeldFetch held;
    auto store = std::make_unique<FeedbackVocabularyStore>(held.fetch());
    store->loadIfNeeded();
    store->loadIfNeeded();
    store.reset();
    // The completion outlives the store that made it and must not reach into the destroyed object.
    held.completions.first()(kNarrow);
    runLaterTurns();

    // Gone between the reply and its turn.
    store = std::make_unique<FeedbackVocabularyStore>(held.fetch());
    store->loadIfNeeded();
    // The completion of the first store is still in the list, so the new one is the last.
    held.completions.last()(kNarrow);
    store.reset();
    runLaterTurns();
    // There is no state left to compare; getting here without a crash is the result.
    SUCCEED();
}

} // namespace
} // namespace orvane
