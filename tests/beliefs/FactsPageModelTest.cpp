/*
 * Drives FactsPageModel one faked reply at a time and checks its state in between. A load asks for
 * beliefs first, and that reply decides what follows: beliefs mode with the older rules fetched
 * afterwards, a request for the facts, or failure. Tests must therefore answer the beliefs request
 * before a facts request exists to be answered. Each new load raises loadID, and replies belonging
 * to an earlier number are dropped; a retry of the older rules keeps the current number.
 */
#include "beliefs/FactsPageModel.h"

#include "FactsPageFixture.h"

#include "CapturingLog.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace orvane {
namespace {

using FactsArea = FactsPageModel::StateArea;

// The model belongs to the derived struct, so it is built after the services it uses and destroyed
// before them. Being a pointer, it can also be ended early while requests still wait.
struct FactsModelHarness : test::FactsPageServices {
    std::unique_ptr<FactsPageModel> model = std::make_unique<FactsPageModel>(engine, store, vocabulary, bus);

    QStringList keysOf(const QList<CommerceFact>& facts) const
    {
        QStringList keys;
        for (const CommerceFact& fact : facts)
            keys.append(fact.fact_key);
        return keys;
    }
};

// Everything the page shows from, to tell that a reply changed nothing.
struct FactsModelSnapshot {
    // The members are copies, so a snapshot keeps the old state while the model moves on. The
    // defaulted comparison sees only what is listed here: a new piece of model state needs a
    // member and an initialiser too.
    QList<CommerceFact> facts;
    QList<CommerceBelief> beliefs;
    QList<BeliefHeadline> headlines;
    QList<CommerceFact> legacyRules;
    bool legacyFailed, beliefsReady, loading, failed, showAll, includeStale;
    qint64 loadID;

    explicit FactsModelSnapshot(const FactsPageModel& m)
        : facts(m.facts())
        , beliefs(m.beliefs())
        , headlines(m.headlines())
        , legacyRules(m.legacyRules())
        , legacyFailed(m.legacyFailed())
        , beliefsReady(m.beliefsReady())
        , loading(m.loading())
        , failed(m.failed())
        , showAll(m.showAll())
        , includeStale(m.includeStale())
        , loadID(m.loadID())
    {
    }
    bool operator==(const FactsModelSnapshot&) const = default;
};

TEST(FactsPageModel, StartsLoadingAndEmptyInFactsMode)
{
    FactsModelHarness m;
    // Loading is already true before any request goes out, so the page starts on the spinner and
    // not on an empty list. Load number 0 means that no load has begun.
    EXPECT_TRUE(m.model->loading());
    EXPECT_FALSE(m.model->failed() || m.model->beliefsReady() || m.model->legacyFailed() || m.model->showAll()
                 || m.model->includeStale());
    EXPECT_EQ(m.model->loadID(), 0);
    EXPECT_EQ(m.model->stateArea(), FactsArea::spinner);
    EXPECT_EQ(m.sent(test::kBeliefsPath), 0) << "nothing loads at creation";
}

TEST(FactsPageModel, TheBeliefsReplyDecidesTheRestOfTheLoad)
{
    // A 404 counts as "not ready" and goes on to the facts, with the expired ones if asked for. A
    // 500, or a 200 without the ready field, ends the load as failed and sends nothing more. When
    // beliefs are ready, loading ends at once, although the request for the older rules is still
    // waiting.
    const struct {
        const char* name;
        bool includeStale;
        int status;
        QJsonObject body;
        bool beliefsReady, loading, failed;
        qsizetype beliefs;
        QString next; // the request that follows; empty for none
    } cases[] = {
        {"ready", false, 200, test::readyReply({test::beliefJson("a"), test::beliefJson("b")}), true, false, false, 2,
         test::kFactsPath},
        {"ready without lists", false, 200, QJsonObject{{"ready", true}}, true, false, false, 0, test::kFactsPath},
        {"not ready", false, 200, test::kNotReady, false, true, false, 0, test::kFactsPath},
        {"not ready, expired facts asked for", true, 200, test::kNotReady, false, true, false, 0,
         test::kStaleFactsPath},
        {"not found", false, 404, QJsonObject{{"detail", "no such route"}}, false, true, false, 0, test::kFactsPath},
        {"not found, expired facts asked for", true, 404, QJsonObject{}, false, true, false, 0, test::kStaleFactsPath},
        {"server error", false, 500, QJsonObject{}, false, false, true, 0, QString()},
        {"a reply without ready", false, 200, QJsonObject{{"beliefs", QJsonArray{}}}, false, false, true, 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactsModelHarness m;
        if (c.includeStale)
            m.model->setIncludeStale(true); // loads
        else
            m.model->load();
        EXPECT_EQ(m.model->loadID(), 1);
        EXPECT_EQ(m.net.calls("GET", test::kBeliefsPath).value(0).timeout, RequestTimeout::s10);
        EXPECT_TRUE(m.net.calls("GET", test::kBeliefsPath).value(0).retryOnTimeout);
        m.answer(test::kBeliefsPath, c.status, c.body);

        EXPECT_EQ(m.model->beliefsReady(), c.beliefsReady);
        EXPECT_EQ(m.model->loading(), c.loading);
        EXPECT_EQ(m.model->failed(), c.failed);
        EXPECT_EQ(m.model->beliefs().size(), c.beliefs);
        // Adding both paths proves that a single follow-up went out, so the plain and the expired
        // variants are never both requested for one load.
        EXPECT_EQ(m.waiting(test::kFactsPath) + m.waiting(test::kStaleFactsPath), c.next.isEmpty() ? 0 : 1);
        if (!c.next.isEmpty()) {
            EXPECT_EQ(m.waiting(c.next), 1);
        }
        if (c.beliefsReady) {
            EXPECT_EQ(m.model->countText(), QStringLiteral("%1 beliefs").arg(c.beliefs));
        }
    }
}

TEST(FactsPageModel, TheFactsOfANotReadyLoadEndItAndAFailureLeavesNone)
{
    FactsModelHarness m;
    m.model->load();
    m.answer(test::kBeliefsPath, 200, test::kNotReady);
    m.answer(test::kFactsPath, 200,
             test::factsReply({test::factJson("diet:dairy"), test::factJson("taste:0123456789ab:0123abcd")}));
    EXPECT_FALSE(m.model->loading());
    EXPECT_EQ(m.keysOf(m.model->facts()), (QStringList{"diet:dairy", "taste:0123456789ab:0123abcd"}))
        << "the facts list keeps every key";
    EXPECT_EQ(m.model->stateArea(), FactsArea::facts);

    // The two facts of the first load outlast the start of the second and the not-ready reply.
    // Only the 500 clears them, so the failed state does not sit on top of an old list.
    m.model->load();
    m.answer(test::kBeliefsPath, 200, test::kNotReady);
    EXPECT_TRUE(m.model->loading());
    EXPECT_EQ(m.model->facts().size(), 2) << "kept while the spinner shows";
    m.answer(test::kFactsPath, 500);
    EXPECT_TRUE(m.model->facts().isEmpty());
    EXPECT_TRUE(m.model->failed());
    EXPECT_EQ(m.model->stateArea(), FactsArea::failed);
}

TEST(FactsPageModel, OlderRulesLeaveOutTheBeliefsOwnFactsAndAFailureKeepsTheBeliefs)
{
    FactsModelHarness m;
    m.model->load();
    m.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a"), test::beliefJson("b")}));
    m.answer(test::kFactsPath, 503);
    EXPECT_TRUE(m.model->legacyFailed());
    EXPECT_TRUE(m.model->legacyRules().isEmpty());
    EXPECT_EQ(m.model->beliefs().size(), 2);
    EXPECT_EQ(m.model->headlines().size(), 1);
    EXPECT_TRUE(m.model->beliefsReady());
    EXPECT_FALSE(m.model->loading() || m.model->failed()) << "the older rules leave the load's state alone";
    EXPECT_EQ(m.model->stateArea(), FactsArea::beliefs);

    // The retry goes out under the same load number and stays failed until its answer.
    m.model->loadLegacyRules();
    EXPECT_EQ(m.model->loadID(), 1);
    EXPECT_EQ(m.sent(test::kBeliefsPath), 1);
    EXPECT_TRUE(m.model->legacyFailed());
    m.answer(test::kFactsPath, 200,
             test::factsReply({test::factJson("taste:0123456789ab:0123abcd"),
                               test::factJson("Taste:0123456789ab:0123abcd"), test::factJson("diet:dairy")}));
    EXPECT_FALSE(m.model->legacyFailed());
    // Three facts arrive and two remain. The lower-case taste key belongs to the beliefs and is
    // left out, while "Taste" does not match their form and stays.
    EXPECT_EQ(m.keysOf(m.model->legacyRules()), (QStringList{"Taste:0123456789ab:0123abcd", "diet:dairy"}));
    EXPECT_TRUE(m.model->facts().isEmpty()) << "older rules are not the facts list";
}

TEST(FactsPageModel, OnlyAWholeLowerCaseKeyOfTheBeliefsFormIsTheirs)
{
    // The form is lower-case letters, a colon, twelve lower-case hex digits, a colon and eight
    // more, with nothing before or after. The newline case matters because a "$" anchor in a
    // regular expression also matches just before a final newline, which would let that key
    // through.
    const struct {
        const char* key;
        bool beliefs;
    } cases[] = {
        {"taste:0123456789ab:0123abcd", true},    {"a:ffffffffffff:00000000", true},
        {"Taste:0123456789ab:0123abcd", false},   {"taste:0123456789AB:0123abcd", false},
        {"taste:0123456789ab:0123ABCD", false},   {"taste:0123456789ab:0123abcd:x", false},
        {"x taste:0123456789ab:0123abcd", false}, {"taste:0123456789ab:0123abcd\n", false},
        {"taste:0123456789a:0123abcd", false},    {"taste2:0123456789ab:0123abcd", false},
        {":0123456789ab:0123abcd", false},        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FactsPageModel::isBeliefFactKey(QString::fromUtf8(c.key)), c.beliefs) << c.key;
}

TEST(FactsPageModel, RepliesOfAnEarlierLoadChangeNothing)
{
    // Where the late reply is for facts or older rules, the lambda first answers the beliefs
    // request, because only that brings the second request out. It then starts load 2, which has
    // sent just its own beliefs request by the time the late reply comes.
    const struct {
        const char* name;
        // Leaves a reply of the first load waiting on `late` after a newer load began.
        std::function<void(FactsModelHarness&)> overtake;
        QString late;
        QJsonObject reply;
    } cases[] = {
        {"beliefs, after the switch", [](FactsModelHarness& m) { m.model->setIncludeStale(true); }, test::kBeliefsPath,
         test::readyReply({test::beliefJson("a")})},
        {"facts, after the switch",
         [](FactsModelHarness& m) {
             m.answer(test::kBeliefsPath, 200, test::kNotReady);
             m.model->setIncludeStale(true);
         },
         test::kFactsPath, test::manyFacts(3)},
        {"older rules, after the switch",
         [](FactsModelHarness& m) {
             m.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a")}));
             m.model->setIncludeStale(true);
         },
         test::kFactsPath, test::manyFacts(3)},
        {"beliefs, after an account change", [](FactsModelHarness& m) { m.postAuthChange(); }, test::kBeliefsPath,
         test::readyReply({test::beliefJson("a")})},
        {"facts, after an account change",
         [](FactsModelHarness& m) {
             m.answer(test::kBeliefsPath, 404);
             m.postAuthChange();
         },
         test::kFactsPath, test::manyFacts(3)},
        {"older rules, after an account change",
         [](FactsModelHarness& m) {
             m.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a")}));
             m.postAuthChange();
         },
         test::kFactsPath, test::manyFacts(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FactsModelHarness m;
        m.model->load();
        c.overtake(m);
        ASSERT_EQ(m.model->loadID(), 2);
        // Taken after the newer load began, so the changes made by the switch or the account
        // change are not blamed on the late reply.
        const FactsModelSnapshot before(*m.model);
        const int requests = int(m.net.calls().size());
        // In the beliefs cases two requests wait on the same path. The oldest is answered first,
        // so this reply belongs to load 1.
        m.answer(c.late, 200, c.reply);
        EXPECT_TRUE(FactsModelSnapshot(*m.model) == before);
        EXPECT_EQ(m.net.calls().size(), requests) << "a dropped reply asks for nothing more";
    }
}

TEST(FactsPageModel, RepliesAfterTheModelIsGoneAreDropped)
{
    FactsModelHarness m;
    m.model->load();
    // The request is still waiting when the model goes away. A ready reply would normally lead to
    // a request for the older rules, so a count of zero shows that the reply was not acted on.
    m.model.reset();
    m.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a")}));
    EXPECT_EQ(m.sent(test::kFactsPath), 0);
}

TEST(FactsPageModel, AnAccountChangeEmptiesEveryListAndLoadsAgain)
{
    FactsModelHarness m;
    // Fills every list before the account changes. Load 1 brings 60 facts, and load 2 switches to
    // beliefs mode without clearing them. The retry then adds two older rules, whose keys "f0" and
    // "f1" are not of the beliefs' form.
    m.model->setIncludeStale(true);
    m.answer(test::kBeliefsPath, 200, test::kNotReady);
    m.answer(test::kStaleFactsPath, 200, test::manyFacts(60));
    m.model->showAllFacts();
    m.model->load();
    m.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a"), test::beliefJson("b")}));
    // The older rules are requested on the plain path even though the switch for expired facts is
    // on.
    m.answer(test::kFactsPath, 500);
    m.model->loadLegacyRules();
    m.answer(test::kFactsPath, 200, test::manyFacts(2));
    ASSERT_EQ(m.model->facts().size(), 60);
    ASSERT_EQ(m.model->legacyRules().size(), 2);
    ASSERT_TRUE(m.model->beliefsReady() && m.model->showAll());

    m.postAuthChange();
    EXPECT_TRUE(m.model->facts().isEmpty() && m.model->beliefs().isEmpty() && m.model->headlines().isEmpty()
                && m.model->legacyRules().isEmpty());
    EXPECT_FALSE(m.model->beliefsReady() || m.model->showAll() || m.model->legacyFailed());
    EXPECT_TRUE(m.model->includeStale());
    EXPECT_TRUE(m.model->loading());
    // The switch, the explicit load and the account change make three; the older-rules retry in
    // between does not count.
    EXPECT_EQ(m.model->loadID(), 3);
    EXPECT_EQ(m.waiting(test::kBeliefsPath), 1);
}

TEST(FactsPageModel, AppearingLoadsTheVocabularyFirstAndTheSwitchReloadsOnlyOnAChange)
{
    FactsModelHarness m;
    // Stays -1 if the vocabulary is never loaded, and becomes 0 only if that happens before the
    // first beliefs request. The callback is never completed, so the beliefs load must not wait
    // for it.
    int beliefsWhenVocabularyLoaded = -1;
    FeedbackVocabularyStore vocabulary(
        [&](FeedbackVocabularyStore::Completion) { beliefsWhenVocabularyLoaded = m.sent(test::kBeliefsPath); });
    FactsPageModel model(m.engine, m.store, vocabulary, m.bus);
    model.appeared();
    EXPECT_EQ(beliefsWhenVocabularyLoaded, 0);
    EXPECT_EQ(m.sent(test::kBeliefsPath), 1);

    model.setIncludeStale(false);
    EXPECT_EQ(m.sent(test::kBeliefsPath), 1) << "no change, no load";
    // The first load is still unanswered here, and a real change starts another without waiting
    // for it.
    model.setIncludeStale(true);
    EXPECT_EQ(m.sent(test::kBeliefsPath), 2);
    EXPECT_EQ(model.loadID(), 2);
}

TEST(FactsPageModel, SealedItemsStayAndAreCountedOnceInTheLog)
{
    CapturingLog log;
    FactsModelHarness m;
    m.model->load();
    // Text beginning with "kenc:" marks an item as still sealed. The item is kept in its list and
    // only adds to the count.
    QJsonObject sealedBelief = test::beliefJson("s");
    sealedBelief["statement"] = "kenc:v1:abc";
    m.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a"), sealedBelief}));
    m.answer(test::kFactsPath, 200, test::factsReply({test::factJson("r", "kenc:x")}));
    EXPECT_EQ(m.model->beliefs().size(), 2);
    EXPECT_EQ(m.model->legacyRules().size(), 1) << "older rules are kept too, and not counted";

    m.model->load();
    m.answer(test::kBeliefsPath, 200, test::kNotReady);
    m.answer(test::kFactsPath, 200,
             test::factsReply({test::factJson("a"), test::factJson("b", "kenc:1"), test::factJson("c", "kenc:2")}));
    EXPECT_EQ(m.model->facts().size(), 3);

    // Nothing is sealed in this load, so it must add no line. The log has one line per load with
    // its total, not one per item.
    m.model->load();
    m.answer(test::kBeliefsPath, 200, test::readyReply({test::beliefJson("a")}));
    EXPECT_EQ(
        log.systemLines().filter(QStringLiteral("sealed")),
        (QStringList{"[Orvane] 1 beliefs arrived still sealed", "[Orvane] 2 commerce facts arrived still sealed"}));
}

} // namespace
} // namespace orvane
