/*
 * Takes a suggestion through the client's checkout calls and checks what the engine answers at
 * each stage. A suggestion id is turned into an intent, the intent is prepared, and a run started
 * from it is then stepped, polled and confirmed; other tests stop at the picks, refine turns,
 * detail page or price history of an intent. The fixture's helpers turn the client's completion
 * callbacks into blocking calls, so each test reads as a straight sequence. GoogleTest builds a
 * new fixture for each test, so no intent, run or key passes from one test to the next. For
 * signing, the order matters: the run must be waiting for the user and the key must be registered
 * before a mandate is confirmed.
 */
#include "BuildPaths.h"
#include "EngineStore.h"
#include "commerce/CommercePrepareTracker.h"
#include "engine/EngineClient.h"

#include "authorization/PurchaseSigningKey.h"
#include "platform/core/Keychain.h"
#include "platform/core/KeychainInMemory.h"

#include "DemoSeed.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommerceBasketLink.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommerceIntentPicks.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRun.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "engine/Suggestion.h"
#include "standins/engine/EngineTestKit.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Sets the id and leaves the other fields at their defaults, so the intents in these tests rest on
// the id alone.
Suggestion checkoutSuggestion(const QString& id)
{
    Suggestion s;
    s.id = id;
    return s;
}

// The app's client and a tracker of its own against the real engine with the demo seed; the account's purchase key
// lives in an in-memory login keychain and is registered with the engine by writing its database.
class CheckoutEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    // Holds the engine's database and is the folder given to the sign-in helper. It is declared
    // before the engine, so it is destroyed after it and the folder outlives the engine object.
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;
    CommercePrepareTracker tracker;
    std::shared_ptr<InMemoryKeychain> keychain = InMemoryKeychain::create();
    // The opener that was in force before SetUp. It is kept here because the setting is static on
    // Keychain and has to be put back for later tests.
    Keychain::LoginOpener previousOpener;

    // The steps depend on each other: the engine must have started before its base URL can be used
    // for signing in and for the client. A failed ASSERT here makes GoogleTest skip the test body
    // but still run TearDown.
    void SetUp() override
    {
        // Done before anything that can fail, so previousOpener already holds the real value when
        // TearDown runs after a failed start.
        previousOpener = Keychain::setLoginOpener(
            [this](const QString&) -> std::expected<KeychainRef, KeychainStatus> { return keychain; });
        // The shopping agent takes its steps as fast as the engine's clock ticks.
        ASSERT_TRUE(engine.start({"--db", dbPath(), "--anon-key", "anon", "--agent-step-ms", "0", "--seed",
                                  buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")));
        EngineClientEnvironment env = EngineClientEnvironment::live();
        // Clears the hooks of the live environment, and the next line makes the client read its
        // defaults from the temporary home instead of the user's own.
        env.hooks = {};
        env.defaults = [this] { return home.defaults(); };
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false, env);
        // The settings are read, changed and written back, so values other than the two refresh
        // fields stay as the client set them. Session refresh then goes to the local engine, and
        // the anon key must equal the one passed with --anon-key above.
        RequestPipelineSettings settings = client->pipelineSettings();
        settings.refresh.signInServiceURL = engine.baseURL();
        settings.refresh.anonKey = QStringLiteral("anon");
        client->setPipelineSettings(settings);
        // The client is given a pointer to the fixture's tracker, which lets a test look at the
        // tracker directly after a prepare call.
        client->setPrepareTracker(&tracker);
    }

    // The opener set in SetUp captures this fixture, so it must not stay installed once the
    // fixture is gone.
    void TearDown() override { Keychain::setLoginOpener(std::move(previousOpener)); }

    // Used both for starting the engine and for opening the store in registeredKey; the two must
    // name the same file, or the engine would not find the key written there.
    QString dbPath() const { return data.filePath(QStringLiteral("engine.sqlite")); }

    // Waits for a completion that takes a reply or nothing.
    template <class T>
    std::optional<T> await(const std::function<void(EngineClient::ReplyCompletion<T>)>& start)
    {
        // The outer optional tells whether the completion has run, the inner one is the reply
        // itself. With a single optional, an answer of "nothing" would look the same as no answer
        // yet.
        std::optional<std::optional<T>> got;
        start([&](std::optional<T> reply) { got = std::move(reply); });
        // An EXPECT is used because ASSERT macros need a function returning void.
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }, 30s));
        // A timeout also comes back as nothing, but the EXPECT above has by then failed the test.
        // A check such as EXPECT_FALSE(await(...)) therefore cannot pass merely because the engine
        // was silent.
        return got.value_or(std::nullopt);
    }

    // Keeps the whole outcome instead of reducing it to an optional as await does, because a
    // refused mandate is checked by its error kind and message. A timeout is returned as an error
    // too, after failing the test.
    RequestOutcome<CommerceRunConfirmResponse> confirm(const QString& runID, const SignedPurchaseMandate& mandate)
    {
        std::optional<RequestOutcome<CommerceRunConfirmResponse>> got;
        client->confirmCommerceRun(runID, std::nullopt, mandate, [&](auto outcome) { got = outcome; });
        EXPECT_TRUE(waitUntil([&] { return got.has_value(); }, 30s));
        return got.value_or(std::unexpected(RequestError(EngineAPIError::timeout())));
    }

    // Gives an empty id when no intent comes back, so callers that depend on the intent can check
    // for emptiness.
    QString intentFor(const QString& suggestionID)
    {
        const auto intent = await<CommerceIntentResponse>(
            [&](auto done) { client->createIntent(checkoutSuggestion(suggestionID), done); });
        return intent ? intent->intent.id : QString();
    }

    // The body decides what the step does: the tests pass start_executor to set the agent going,
    // and an empty object to get the run's present step with its terms or link.
    std::optional<CommerceRunStepResponse> step(const QString& runID, const QJsonObject& body)
    {
        return await<CommerceRunStepResponse>([&](auto done) { client->stepCommerceRun(runID, body, done); });
    }

    // The flag after completion is true for "complete" and false for other kinds such as "link".
    // The expected candidate is optional, and an empty id means that no run came back.
    QString startRun(const QString& intentID, const QString& completion, const std::optional<QString>& expected = {})
    {
        const auto run = await<CommerceRunResponse>([&](auto done) {
            client->startCommerceRun(intentID, false, false, {}, completion, completion == "complete", expected, {},
                                     done);
        });
        return run ? run->run.id : QString();
    }

    // Polls the run until `done` holds for its status; the number of progress steps each poll saw.
    QList<qsizetype> pollUntil(const QString& runID, const std::function<bool(const CommerceRunStatusResponse&)>& done)
    {
        QList<qsizetype> progress;
        // The result of waitUntil is not returned, so a run that misses the condition within 30
        // seconds just ends the polling. A caller that depends on the state has to look at it
        // afterwards, as the first test does with a new step or status call.
        waitUntil(
            [&] {
                const auto status = await<CommerceRunStatusResponse>(
                    [&](auto reply) { client->fetchCommerceRunStatus(runID, reply); });
                // A poll without a reply adds no entry and does not end the loop; the next try
                // asks again.
                if (!status)
                    return false;
                // The count is added before the condition is tested, so the last entry belongs to
                // the poll that met it. A status without a step list counts as 0, which keeps
                // early polls comparable with later ones.
                progress.append(status->progressSteps.value_or(QList<ExecutorProgressStep>{}).size());
                return done(*status);
            },
            30s);
        return progress;
    }

    // Starts the shopping agent and polls the run until it asks for the user's signature; the progress seen on the way.
    QList<qsizetype> workUntilSigning(const QString& runID)
    {
        // The agent does not have to be waited for here: the reply says "running" and the polling
        // below follows it from there.
        const auto started = step(runID, QJsonObject{{"start_executor", true}});
        EXPECT_TRUE(started && started->state == "running");
        return pollUntil(runID, [](const CommerceRunStatusResponse& s) { return s.state == "waiting_for_user"; });
    }

    // This device's purchase key for the demo account, registered with the engine.
    PurchaseSigningKey registeredKey()
    {
        // Must be the user the session was opened for, since the record below is stored under the
        // same id.
        const QUuid user = QUuid::fromString(kDemoUserId);
        // A mandate's audience is an https origin, which the loopback engine is not.
        const QString audience = QStringLiteral("https://api.nembry.test");
        PurchaseSigningKey key(
            user, audience, PurchaseKeyHardware::live(PurchaseSigningKey::service, PurchaseSigningKey::account(user)));
        // The one enrollment is used twice: it is confirmed on the key object here and written for
        // the engine below, so both sides hold the same registration.
        const auto registration = key.enroll();
        EXPECT_TRUE(registration.has_value());
        EXPECT_TRUE(key.confirmRegistered(registration->enrollment).has_value());
        // Opens the database from the test's own process while the engine is running on it, in
        // place of a registration request.
        auto store = engine::EngineStore::open(dbPath());
        EXPECT_TRUE(store.has_value());
        const auto put = (*store)->putCommerceRecord(kDemoUserId, "purchase_key", QString(),
                                                     registration->enrollment.encode());
        EXPECT_TRUE(put.has_value()) << put.error().message.toStdString();
        return key;
    }
};

TEST_F(CheckoutEndToEnd, ACompleteRunGoesFromSuggestionToAPlacedOrder)
{
    const QString intentID = intentFor("buy-demo-001");
    ASSERT_FALSE(intentID.isEmpty());
    // Asking twice must not create a second intent; the runs and the tracker checks below all rest
    // on this one id.
    EXPECT_EQ(intentFor("buy-demo-001"), intentID) << "the same suggestion gives the same intent";
    EXPECT_FALSE(
        await<CommerceIntentResponse>([&](auto done) { client->createIntent(checkoutSuggestion("no-such"), done); }));

    // Prepares for a named candidate, "cand-filters-bunn". The tracker is then asked about that
    // same pair of intent and candidate, and its count is 1 because one prepare has been made for
    // this intent.
    const auto prepared = await<CommercePrepareResponse>(
        [&](auto done) { client->prepareIntent(intentID, true, QString("cand-filters-bunn"), std::nullopt, done); });
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->status, CommercePrepareResponse::kStatusReady);
    EXPECT_TRUE(tracker.isPrepared(intentID, "cand-filters-bunn"));
    EXPECT_EQ(tracker.landings().value(intentID), 1);

    // A run for the pick the intent was not prepared for goes to the handler.
    int anotherPick = 0;
    // Counts calls of the ordinary completion for the mismatched run. It is checked on the last
    // line of the test, so a completion that arrives late, at some point during the whole
    // checkout, is noticed as well.
    int completions = 0;
    // The intent was prepared for bunn and this call expects melitta, so the client must call the
    // other-pick handler in place of the completion.
    client->startCommerceRun(
        intentID, false, false, {}, "complete", true, QString("cand-filters-melitta"), [&] { ++anotherPick; },
        [&](auto) { ++completions; });
    ASSERT_TRUE(waitUntil([&] { return anotherPick == 1; }, 30s));

    const QString runID = startRun(intentID, "complete", QString("cand-filters-bunn"));
    ASSERT_FALSE(runID.isEmpty());
    // The agent works on its own; polls only watch it go, never back.
    const QList<qsizetype> progress = workUntilSigning(runID);
    ASSERT_FALSE(progress.isEmpty());
    // The last entry is from the poll that saw "waiting_for_user", so this says that 4 steps are
    // listed when the signature is asked for.
    EXPECT_EQ(progress.last(), 4);
    // Equal neighbours are allowed, since two polls may fall between the same two steps: 1, 1, 3,
    // 4 passes and 1, 3, 2 does not.
    EXPECT_TRUE(std::ranges::is_sorted(progress)) << "the progress never goes back";
    // The polling returned only counts, so an empty step fetches the terms to sign.
    const auto signing = step(runID, {});
    ASSERT_TRUE(signing && signing->signingTerms);
    EXPECT_EQ(signing->state, "waiting_for_user");
    EXPECT_EQ(signing->stepKey, "executor_ready");
    // The terms name their run, which ties a mandate signed from them to this run and not to
    // another one of the same intent.
    EXPECT_EQ(signing->signingTerms->runID, runID);

    const PurchaseSigningKey key = registeredKey();
    // Signs the terms with a fresh random id and the present time in whole seconds since the
    // epoch.
    const auto mandate = key.signPurchase(*signing->signingTerms, QUuid::createUuid(),
                                          QDateTime::currentSecsSinceEpoch());
    ASSERT_TRUE(mandate.has_value()) << static_cast<int>(mandate.error().kind);

    // The same mandate for another run waiting for its signature is refused.
    const QString otherRun = startRun(intentID, "complete", QString("cand-filters-bunn"));
    // The second run is brought to the same waiting state first, so that the refusal is due to the
    // mandate and not to a run that is not ready for one.
    workUntilSigning(otherRun);
    const auto refused = confirm(otherRun, *mandate);
    ASSERT_FALSE(refused.has_value());
    // The request error is a variant, so the engine's own error has to be picked out before its
    // kind and message can be read.
    const auto* refusal = std::get_if<EngineAPIError>(&refused.error());
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->kind, EngineAPIError::Kind::validationError);
    EXPECT_EQ(refusal->message, "mandate_rejected");

    // Signed, the spend waits for the user in Link; approved on its page, the agent has the run.
    const auto signedRun = confirm(runID, *mandate);
    // The mandate is accepted, yet the state still reads "waiting_for_user" as it did before
    // signing. The blocker is what tells the two apart: it now names the payment approval.
    ASSERT_TRUE(signedRun.has_value());
    EXPECT_EQ(signedRun->state, "waiting_for_user");
    EXPECT_EQ(signedRun->blockers, QStringList{"payment_approval_pending"});
    const QUrl spend = engine::test::askLinkForSpend(http, engine, runID);
    ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(http), spend, true), 200);
    // The same mandate is sent again after the approval, and this call moves the run on to the
    // agent's queue.
    const auto confirmed = confirm(runID, *mandate);
    ASSERT_TRUE(confirmed.has_value());
    EXPECT_EQ(confirmed->stepKey, "executor_queued");
    // A further repeat must change nothing: it is marked idempotent and reports the same step as
    // the call before.
    const auto again = confirm(runID, *mandate);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->idempotent, true);
    EXPECT_EQ(again->stepKey, confirmed->stepKey);

    pollUntil(runID, [](const CommerceRunStatusResponse& s) { return s.state == "order_placed"; });
    // Fetches the status once more because pollUntil hands back counts, not the status that ended
    // it. This also catches a run that never reached "order_placed" in time.
    const auto placed = await<CommerceRunStatusResponse>(
        [&](auto done) { client->fetchCommerceRunStatus(runID, done); });
    ASSERT_TRUE(placed && placed->executorOrder);
    EXPECT_EQ(placed->state, "order_placed");
    EXPECT_EQ(placed->executorOrder->currency, "USD");
    EXPECT_EQ(completions, 0);
}

TEST_F(CheckoutEndToEnd, LinkRunsAreGroupedByStoreWithAndWithoutGoLinks)
{
    QStringList runs;
    // Each suggestion gets its own intent, prepare and run; the order of runs matters below, where
    // they are referred to by index.
    for (const char* id : {"buy-demo-001", "buy-demo-002", "buy-demo-003"}) {
        const QString intentID = intentFor(id);
        ASSERT_TRUE(await<CommercePrepareResponse>(
            [&](auto done) { client->prepareIntent(intentID, false, std::nullopt, std::nullopt, done); }));
        runs.append(startRun(intentID, "link"));
        ASSERT_FALSE(runs.last().isEmpty());
    }
    const auto plain = step(runs[0], {});
    ASSERT_TRUE(plain && plain->openUrl);
    EXPECT_FALSE(plain->goLink);
    // The same run is stepped again, now with a phone number. The number has blanks at both ends
    // on purpose, and a go link must still come back.
    const auto withGoLink = await<CommerceRunStepResponse>(
        [&](auto done) { client->stepCommerceRun(runs[0], QStringList{" +1 555 0100 "}, done); });
    ASSERT_TRUE(withGoLink && withGoLink->goLink);

    for (const bool wantGoLinks : {false, true}) {
        SCOPED_TRACE(wantGoLinks);
        const auto links = await<CommerceBasketLinksResponse>(
            [&](auto done) { client->fetchBasketLinks(runs, wantGoLinks, done); });
        ASSERT_TRUE(links);
        // Three runs give two links: runs 0 and 2 share amazon.com and are merged into the first,
        // while run 1 stands alone in the second. The size is asserted because the lines below
        // index into the list.
        ASSERT_EQ(links->links.size(), 2);
        EXPECT_EQ(links->links[0].merchantDomain, "amazon.com");
        EXPECT_EQ(links->links[0].runIds, (QStringList{runs[0], runs[2]}));
        EXPECT_TRUE(links->links[0].merged);
        EXPECT_EQ(links->links[1].runIds, QStringList{runs[1]});
        for (const CommerceBasketLink& link : links->links) {
            EXPECT_TRUE(link.openUrl);
            // The open link is there in both rounds; the go link must appear exactly when it was
            // asked for.
            EXPECT_EQ(link.goLink.has_value(), wantGoLinks);
        }
    }

    // Two layers as in await: the outer one for whether the callback ran, the inner one for its
    // value.
    std::optional<std::optional<qint64>> sent;
    client->pushReadyToPay(runs[1], [&](std::optional<qint64> n) { sent = n; });
    ASSERT_TRUE(waitUntil([&] { return sent.has_value(); }, 30s));
    // An empty inner optional does not compare equal to 0, so a missing reply fails here instead
    // of passing as zero pushes.
    EXPECT_EQ(*sent, 0);
}

// The picks and ranked candidates seeded with a suggestion of the demo account.
QJsonObject seededSuggestion(const QString& suggestionID)
{
    // An unreadable file becomes an empty object, and Qt's JSON lookups on missing keys give
    // undefined or empty values. The search then finds nothing and the function returns an empty
    // object, which the caller notices by the number of picks.
    const QJsonObject seed = json::readObjectFile(engine::test::demoSeedPath()).value_or(QJsonObject{});
    const QJsonValue account = seed.value("accounts").toArray().at(0);
    for (const QJsonValue& s : account["purchasable"].toArray()) {
        if (s["suggestion_id"].toString() == suggestionID)
            return s.toObject();
    }
    return {};
}

TEST_F(CheckoutEndToEnd, SeededPicksArriveWholeThroughThePicksAndPrepareReplies)
{
    const QJsonObject seeded = seededSuggestion("buy-demo-001");
    const QJsonArray seededPicks = seeded["picks"].toArray();
    ASSERT_EQ(seededPicks.size(), 2);
    const QString intentID = intentFor("buy-demo-001");

    const auto reply = await<CommerceIntentPicks>([&](auto done) { client->fetchIntentPicks(intentID, done); });
    // Checks the reply and its list before they are dereferenced below, since reading an empty
    // optional is undefined behaviour.
    ASSERT_TRUE(reply && reply->picks);
    EXPECT_EQ(reply->pending, false);
    ASSERT_EQ(reply->picks->size(), 2);
    // Every key of the fully filled pick comes back with its value, and the minimal one stays minimal.
    EXPECT_EQ(reply->picks->at(0).encode(), seededPicks[0].toObject());
    EXPECT_EQ(reply->picks->at(1).encode(), seededPicks[1].toObject());
    const CommerceBuyerPick& full = reply->picks->at(0);
    EXPECT_EQ(full.id(), "cand-filters-melitta");
    EXPECT_EQ(full.route->mechanism, CommerceRouteMechanism::kLocalExecutor);
    EXPECT_EQ(full.route->outcome, CommerceRouteOutcome::kAddToCart);
    EXPECT_FALSE(full.product->offers->isEmpty());
    EXPECT_FALSE(full.product->variants->isEmpty());

    const auto prepared = await<CommercePrepareResponse>(
        [&](auto done) { client->prepareIntent(intentID, false, std::nullopt, std::nullopt, done); });
    ASSERT_TRUE(prepared && prepared->picks && prepared->rankedCandidates);
    ASSERT_EQ(prepared->picks->size(), 2);
    // A copy, because the prepared flag is changed before comparing. Prepare marks the chosen
    // pick, so the flag is set back to the value from the picks reply and the rest of the pick
    // must then be equal.
    CommerceBuyerPick preparedPick = prepared->picks->at(0);
    EXPECT_EQ(preparedPick.prepared, true);
    preparedPick.prepared = full.prepared;
    EXPECT_EQ(preparedPick, full);
    EXPECT_EQ(prepared->picks->at(1).prepared, false);
    ASSERT_EQ(prepared->rankedCandidates->size(), 2);
    EXPECT_EQ(prepared->rankedCandidates->at(0).encode(), seeded["ranked_candidates"][0].toObject());
    // The second candidate is seeded with nothing but an id, so encoding it must not add keys with
    // default values.
    EXPECT_EQ(prepared->rankedCandidates->at(1).encode(), (QJsonObject{{"id", "cand-filters-bunn"}}));
    // No candidate was named in this prepare call, and melitta, the first pick, is the one
    // prepared. The first test names bunn and gets bunn.
    EXPECT_EQ(CommercePrepareTracker::preparedCandidateID(*prepared), "cand-filters-melitta");
}

TEST_F(CheckoutEndToEnd, SeededRefineTurnsDecodeOnePerActionType)
{
    const QString intentID = intentFor("buy-demo-001");
    const BuyerPageContext page{"picks", {"cand-filters-melitta"}, {}};
    struct Row {
        BuyerRefineTurn turn;
        QLatin1StringView type;
    };
    // Each row pairs one user turn with the action type it must produce.
    // BuyerRefineActionType::kNone appears twice, once for a typed message and once for an answer
    // turn, so both kinds of turn are sent.
    const QList<Row> rows = {
        {BuyerMessageTurn{QString("white or brown?")}, BuyerRefineActionType::kQuestion},
        {BuyerMessageTurn{QString("cheaper")}, BuyerRefineActionType::kRerank},
        {BuyerMessageTurn{QString("show me the melitta")}, BuyerRefineActionType::kHighlight},
        {BuyerMessageTurn{QString("do they tear?")}, BuyerRefineActionType::kAnswer},
        {BuyerMessageTurn{QString("I also need descaler")}, BuyerRefineActionType::kNewAsk},
        {BuyerMessageTurn{QString("something else")}, BuyerRefineActionType::kNone},
        {BuyerAnswerTurn{1}, BuyerRefineActionType::kNone},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type.data());
        const auto reply = await<BuyerRefineResponse>(
            [&](auto done) { client->refineIntent(intentID, row.turn, page, done); });
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->action.type, row.type);
        if (row.type == BuyerRefineActionType::kQuestion) {
            EXPECT_EQ(reply->action.options->size(), 2);
        }
        // "cheaper" turns the order round: bunn comes before melitta, although melitta is first in
        // the seeded picks. The ids and the full picks must agree on that order, and the reply
        // carries a budget limit of 6.0.
        if (row.type == BuyerRefineActionType::kRerank) {
            EXPECT_EQ(reply->pickIds, QStringList({"cand-filters-bunn", "cand-filters-melitta"}));
            EXPECT_EQ(reply->picks->at(0).id(), "cand-filters-bunn");
            EXPECT_EQ(reply->rankedCandidates->size(), 2);
            EXPECT_EQ(reply->constraints->budgetMax, 6.0);
        }
    }

    std::optional<RequestOutcome<BuyerRefineResponse>> setAside;
    client->refineNotThis(intentID, "cand-filters-bunn", "too thin", false, page,
                          [&](auto outcome) { setAside = outcome; });
    ASSERT_TRUE(waitUntil([&] { return setAside.has_value(); }, 30s));
    ASSERT_TRUE(setAside->has_value());
    EXPECT_EQ((*setAside)->action.type, BuyerRefineActionType::kNone);

    // A suggestion without seeded turns answers with the smallest reply.
    const QString other = intentFor("buy-demo-002");
    EXPECT_TRUE(await<CommerceIntentPicks>([&](auto done) { client->fetchIntentPicks(other, done); }));
    // "cheaper" reranks the first suggestion but gives "none" here, so the scripted answers belong
    // to a suggestion and not to the words alone. The full encoded object is compared, so an extra
    // key in the reply would fail.
    const auto smallest = await<BuyerRefineResponse>([&](auto done) {
        client->refineIntent(other, BuyerMessageTurn{QString("cheaper")}, BuyerPageContext{"picks", {}, {}}, done);
    });
    ASSERT_TRUE(smallest);
    EXPECT_EQ(smallest->encode(), (QJsonObject{{"action", QJsonObject{{"type", "none"}}}}));
}

TEST_F(CheckoutEndToEnd, TheSeededDetailPageKeepsItsNumbersAndDropsItsNonTextUnit)
{
    const QString intentID = intentFor("buy-demo-001");
    const auto picks = await<CommerceIntentPicks>([&](auto done) { client->fetchIntentPicks(intentID, done); });
    ASSERT_TRUE(picks && picks->picks);
    // The path is taken from the picks reply rather than written out, so the address the engine
    // hands out is tested together with the page behind it.
    const QString path = picks->picks->at(0).detailUrl.value_or(QString());
    const auto detail = await<BuyerPickDetail>([&](auto done) { client->fetchPickDetail(path, done); });
    ASSERT_TRUE(detail && detail->figures);

    // Numbers and units go into separate lists so that each column is compared in one go,
    // including its gaps and its order.
    QList<std::optional<double>> numbers;
    QList<std::optional<QString>> units;
    for (const BuyerPickFigure& figure : *detail->figures) {
        numbers.append(figure.number);
        units.append(figure.unit);
    }
    // Number and unit are optional independently: the first figure has 100 with "filters", the
    // second has 0.0649 with no unit, and the last two have neither.
    EXPECT_EQ(numbers, (QList<std::optional<double>>{100.0, 0.0649, std::nullopt, std::nullopt}));
    EXPECT_EQ(units, (QList<std::optional<QString>>{QString("filters"), std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(detail->owners->themes->size(), 3);
    ASSERT_EQ(detail->againstWhatYouHad->rows.size(), 3);
    EXPECT_EQ(detail->againstWhatYouHad->rows.at(2).status, "this");
    EXPECT_TRUE(detail->againstWhatYouHad->rows.at(0).purchasedAtMs.has_value());
    EXPECT_EQ(detail->beforeYouBuy->returnDays, 30);
    EXPECT_EQ(detail->offers->size(), 2);
    EXPECT_EQ(detail->ownersPending, false);
    // A missing time becomes an empty string, which does not parse, so this line checks both that
    // the field is there and that it is an ISO date.
    EXPECT_TRUE(QDateTime::fromString(detail->offersCheckedAt.value_or(QString()), Qt::ISODate).isValid());

    EXPECT_FALSE(await<BuyerPickDetail>(
        [&](auto done) { client->fetchPickDetail("/api/v1/commerce/picks/cand-filters-bunn", done); }));
}

TEST_F(CheckoutEndToEnd, ThePreparedPriceKeyArrivesWholeAndFindsItsHistory)
{
    const QString intentID = intentFor("buy-demo-001");
    const auto prepared = await<CommercePrepareResponse>(
        [&](auto done) { client->prepareIntent(intentID, false, std::nullopt, std::nullopt, done); });
    ASSERT_TRUE(prepared);
    // The seeded key holds "+", "&", "=", "#", "%", "/", blanks and a non-ASCII letter: any of them mangled on the
    // way finds no history.
    const QString key = prepared->purchaseSheet.priceKey.value_or(QString());
    EXPECT_EQ(key, QString::fromUtf8("melitta #4+100ct/100% caf\u00e9&size=4"));
    // The key is carried in two places, on the sheet and in the first candidate's metadata, and
    // both must be the same string.
    EXPECT_EQ(prepared->purchaseSheet.productCandidates->at(0).metadata->priceKey, key);

    const auto history = await<BuyerPriceHistory>([&](auto done) { client->fetchPriceHistory(key, done); });
    ASSERT_TRUE(history && history->points && history->band);
    EXPECT_EQ(history->points->size(), 4);
    EXPECT_EQ(history->points->last().price, 6.49);
    EXPECT_EQ(history->band->position, BuyerPricePosition::kBelow);
    EXPECT_EQ(history->daysObserved, 90);

    // Turns the plus sign into a blank, as form decoding of an unescaped query would.
    QString spaced = key;
    spaced.replace('+', ' ');
    // Each variant differs from the real key and must find no history, which shows that the lookup
    // above succeeded on the exact key. The key is copied before remove because that call edits
    // the string in place.
    for (const QString& other : {spaced, QString(key).remove('#'), QString()}) {
        SCOPED_TRACE(other.toStdString());
        EXPECT_FALSE(await<BuyerPriceHistory>([&](auto done) { client->fetchPriceHistory(other, done); }));
    }
}

} // namespace
} // namespace orvane
