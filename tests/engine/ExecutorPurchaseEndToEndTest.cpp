// A purchase the shopping agent checks out in Chrome, from the seeded suggestion to the order notification: the real
// engine, the live signing wiring with this machine's software key in an in-memory login keychain, the bundle's
// helper, and the shared order watcher (over the shared client) on a fake timeline. A mandate names an https origin,
// so the client's key names one for the loopback engine.

#include "BuildPaths.h"
#include "ChromeNativeHost.h"
#include "HostState.h"
#include "checkout/EarlierOrder.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/LinkWalletDevice.h"
#include "checkout/PurchaseBlockModel.h"
#include "checkout/ShownPurchase.h"
#include "commerce/CommercePrepareTracker.h"
#include "engine/EngineClient.h"
#include "foundation/time/Scheduler.h"
#include "platform/core/Bundle.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "session/JwtClaims.h"

#include "AwaitValue.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "FakeWorkspace.h"
#include "InMemoryLoginKeychain.h"
#include "QtPrinters.h"
#include "QuietPurchaseLinks.h"
#include "StoredHostState.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "engine/Suggestion.h"
#include "standins/engine/EngineTestKit.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QString kSuggestion = QStringLiteral("buy-demo-001");
const QString kAudience = QStringLiteral("https://api.nembry.test");
const QString kQueuedText = QStringLiteral(
    "The shopping agent is checking out in Chrome; it places the order only at a total within your limit.");

class ExecutorPurchaseEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    InMemoryLoginKeychain login{home.path()};
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    FakeWorkspace::Installed workspace;
    FakeUserNotificationCenter::Installed centre;
    std::shared_ptr<FakeScheduler> watcherTime = std::make_shared<FakeScheduler>();
    CommercePrepareTracker tracker;
    std::unique_ptr<EngineClient> client;
    std::unique_ptr<PurchaseLinkDelivery::Service> links;
    std::unique_ptr<PurchaseBlockModel> model;
    std::optional<SignedPurchaseMandate> sent;
    QList<QUrl> spendPages;   // the spend pages the agent handed on
    bool approveSpend = true; // the user's answer on the spend's page
    bool closeAtApproval = false;
    qsizetype ordersBefore = 0;

    void SetUp() override
    {
        // The shopping agent takes its steps as fast as the engine's clock ticks.
        ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--agent-step-ms", "0",
                                  "--seed", engine::test::demoSeedPath()}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        EngineClient& shared = EngineClient::shared();
        shared.setBaseURL(engine.baseURL());
        ASSERT_TRUE(engine::test::connectToEngine(shared, engine));
        EngineClientEnvironment env = engine::test::isolatedEnvironment([this] { return home.defaults(); });
        env.signingKey = [](const QUuid& userID, const QString&, LoopbackAudience) {
            return PurchaseSigningKey(userID, kAudience);
        };
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false, env);
        client->setPrepareTracker(&tracker);
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));
        centre.fake->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
        ExecutorOrderWatcher::shared().setScheduler(watcherTime);

        links = testing::quietPurchaseLinks([this] { return home.defaults(); });

        PurchaseBlockModel::Dependencies deps;
        deps.client = client.get();
        deps.prepareTracker = &tracker;
        deps.signedInUserID = [] { return currentSessionAccount(); };
        deps.purchaseLinks = links.get();
        deps.scheduler = Scheduler::live();
        deps.orders = &ExecutorOrderLedger::shared();
        // The agent asks Link for the spend and hands on its page, where the user approves it.
        deps.linkSpend = [this](const QString& runID, const QString&, LinkSpendRequestRunner::PageHandler onApproval,
                                LinkSpendRequestRunner::PageHandler, LinkSpendRequestRunner::Completion completion) {
            const QUrl page = engine::test::askLinkForSpend(http, engine, runID);
            onApproval(page);
            spendPages.append(page);
            // The window closes while Link waits: nobody hears how the request ends.
            if (closeAtApproval)
                return;
            EXPECT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(http), page, approveSpend), 200);
            // As the agent reports it: the order placed, or Link's refusal.
            if (approveSpend)
                completion(LinkSpendResult{QStringLiteral("order_placed"), true, {}});
            else
                completion(std::unexpected(
                    LinkSpendRequestRunner::RunError::agentFailed(QStringLiteral("spend_request_denied"))));
        };
        Suggestion suggestion;
        suggestion.id = kSuggestion;
        model = std::make_unique<PurchaseBlockModel>(suggestion, deps);

        // The live wiring, with the application's executable taken from the bundle the build made.
        ShoppingAgentSetup::Dependencies setup = ShoppingAgentSetup::Dependencies::live();
        setup.executablePath = [] { return Bundle::main().executablePath(); };
        setup.apiBaseURL = [] { return kAudience; };
        ExecutorSigning signing = ExecutorSigning::live(*client, setup);
        signing.confirm = [this, confirm = signing.confirm](const QString& runID, const SignedPurchaseMandate& mandate,
                                                            const std::optional<QString>& deviceID,
                                                            ExecutorSigning::ConfirmCompletion completion) {
            sent = mandate;
            confirm(runID, mandate, deviceID, std::move(completion));
        };
        model->setExecutorSigningSeam(signing);
        const std::optional<QString> user = currentSessionAccount();
        ASSERT_TRUE(user);
        home.defaults()->setString(QLatin1String(kLinkWalletDeviceIDPrefix) + *user,
                                   QStringLiteral("3f6d2a9e-8c41-4b7a-9e25-1d0c6b7a5e42"));
    }

    void TearDown() override
    {
        model.reset();
        client.reset();
        ExecutorOrderWatcher::shared().setScheduler(Scheduler::live());
    }

    // A "complete" run whose agent filled the cart and now waits at executor_ready for this machine's signature.
    CommerceRunStepResponse executorReady()
    {
        ordersBefore = orders();
        EngineClient& engineClient = *client;
        model->loadIntent();
        EXPECT_TRUE(waitUntil([this] { return model->state() != PurchaseBlockModel::LoadState::loading(); }, 30s));
        // Pressed as the purchase sheet presses: the run's terms are held against the prepared purchase it draws.
        model->setShownPurchase(ShownPurchase::onSheet(*model->prepared()));
        model->startCheckout(false, false, QStringLiteral("complete"), false, false, std::nullopt, {});
        EXPECT_TRUE(waitUntil([this] { return model->currentRunID() && !model->isPreparingCheckout(); }, 30s));
        const QString runID = model->currentRunID().value_or(QString());
        using Step = std::optional<CommerceRunStepResponse>;
        awaitValue<Step>([&](auto done) {
            engineClient.stepCommerceRun(runID, QJsonObject{{"start_executor", true}}, done);
        });
        // The agent fills the cart on its own clock, then waits for this machine's signature.
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto status = awaitValue<std::optional<CommerceRunStatusResponse>>(
                    [&](auto done) { engineClient.fetchCommerceRunStatus(runID, done); });
                return status && status->state == QStringLiteral("waiting_for_user");
            },
            30s));
        const Step ready = awaitValue<Step>(
            [&](auto done) { engineClient.stepCommerceRun(runID, QJsonObject(), done); });
        EXPECT_TRUE(ready && ready->stepKey == QStringLiteral("executor_ready"));
        return ready.value_or(CommerceRunStepResponse());
    }

    // The purchase holds an executor_ready run with its terms, to approve; its id, empty when it has none.
    QString readyToApprove()
    {
        const CommerceRunStepResponse ready = executorReady();
        if (!ready.signingTerms || !model->currentRunID())
            return {};
        model->setLastRunStep(ready);
        return *model->currentRunID();
    }

    std::optional<PurchaseSigningKey> key() const { return client->purchaseSigningKey(); }

    // The watcher polls on its timeline until it asks the desktop for a notification.
    bool watcherTellsSomething()
    {
        return waitUntil(
            [this] {
                watcherTime->advance(ExecutorOrderWatcher::kPollInterval);
                return !centre.fake->requests().isEmpty();
            },
            60s);
    }

    // The engine's orders for the demo account.
    qsizetype orders() const
    {
        return engine::test::demoCommerceRecords(data.filePath("engine.sqlite"), QStringLiteral("order")).size();
    }
};

TEST_F(ExecutorPurchaseEndToEnd, EnrolsSignsConfirmsAndHearsOfTheOrder)
{
    const CommerceRunStepResponse ready = executorReady();
    ASSERT_TRUE(ready.signingTerms);
    const QString runID = *model->currentRunID();
    model->setLastRunStep(ready);
    ASSERT_EQ(model->pendingSigningTerms(), ready.signingTerms);
    const std::optional<QString> user = currentSessionAccount();
    ASSERT_TRUE(user);

    model->confirmWithLink(runID);
    ASSERT_TRUE(waitUntil([this] { return !model->isConfirmingOrder(); }, 60s)) << model->runMessage()->toStdString();

    // This machine's key was enrolled: the engine took its proof, the agent is on, the host can find it.
    ASSERT_TRUE(key());
    const auto registered = key()->registeredEnrollment();
    ASSERT_TRUE(registered && *registered);
    EXPECT_EQ(model->purchaseSigningEnrolled(), true);
    EXPECT_EQ(home.defaults()->boolValue(QStringLiteral("shoppingAgentEnabled:") + user->toLower()), true);
    const std::optional<QString> hostPath = ShoppingAgentSetup::helperExecutableURL(Bundle::main().executablePath());
    ASSERT_TRUE(hostPath);
    for (const QString& path : ChromeNativeHost::manifestURLs()) {
        QFile manifest(path);
        ASSERT_TRUE(manifest.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(manifest.readAll(), ChromeNativeHost::manifest(*hostPath));
    }
    const std::optional<HostState> state = storedHostState(*login.keychain);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->user_id, user->toLower());
    EXPECT_EQ(state->audience, kAudience);
    EXPECT_EQ(state->enrollment, **registered);

    // Signed and confirmed: the engine verified the mandate for this run, Link asked the user for the spend once, and
    // only then was the order queued.
    ASSERT_EQ(spendPages.size(), 1);
    EXPECT_TRUE(spendPages.first().toString().startsWith(engine.linkOrigin() + "/spend/"));
    ASSERT_TRUE(model->lastConfirmResponse());
    EXPECT_EQ(model->lastConfirmResponse()->safetyStatus, QStringLiteral("executor_queued"));
    EXPECT_EQ(model->runMessage(), kQueuedText);
    ASSERT_TRUE(sent);

    // The native host's gate takes the same mandate over the stored state, for a job bound to this run.
    QTemporaryDir ledger;
    const auto gate = state->purchaseGate(PressPermitLedger(ledger.path()));
    ASSERT_TRUE(gate.has_value());
    const PurchaseTerms& terms = *ready.signingTerms;
    PurchaseJobBinding job;
    job.runID = QUuid::fromString(runID);
    job.merchantOrigin = terms.merchantOrigin;
    job.productID = terms.productID;
    job.variantID = terms.variantID;
    job.title = terms.title;
    job.options = terms.options;
    job.quantity = terms.quantity;
    job.unitPrice = terms.unitPrice;
    EXPECT_TRUE(gate->authorizeProfileRelease(*sent, job, QDateTime::currentSecsSinceEpoch()).has_value());
    PurchaseJobBinding otherRun = job;
    otherRun.runID = QUuid::createUuid();
    EXPECT_FALSE(gate->authorizeProfileRelease(*sent, otherRun, QDateTime::currentSecsSinceEpoch()).has_value());

    // The agent places the order on its own; the watcher's polls find it, and the purchase still open shows it, which
    // tells the user: no notification says it again.
    ASSERT_TRUE(ExecutorOrderWatcher::shared().watching().contains(runID));
    ASSERT_TRUE(waitUntil(
        [&] {
            watcherTime->advance(ExecutorOrderWatcher::kPollInterval);
            const auto kept = ExecutorOrderLedger::shared().record(*user, runID);
            return kept && kept->state == ExecutorOrderRecord::State::placed && kept->seen;
        },
        60s))
        << "the order was not shown";
    ASSERT_TRUE(model->lastConfirmResponse());
    EXPECT_TRUE(model->lastConfirmResponse()->settled);
    EXPECT_EQ(model->lastConfirmResponse()->state, QStringLiteral("order_placed"));
    EXPECT_EQ(ExecutorOrderLedger::shared().record(*user, runID)->total, terms.confirmedGrandTotal);
    QTest::qWait(200);
    EXPECT_FALSE(std::ranges::any_of(centre.fake->requests(), [&](const UserNotificationRequest& r) {
        return r.identifier == QStringLiteral("executor-order-") + runID;
    }));
}

// The user refuses the spend on Link's page: the run ends with Link's sentence and no order, kept as ended and told by
// the window (nothing to follow or tell after a restart), and the card is offered as a plain purchase again, not as
// ordered.
TEST_F(ExecutorPurchaseEndToEnd, ASpendRefusedInLinkEndsWithNothingOrderedOrKept)
{
    approveSpend = false;
    const qsizetype before = orders();
    ASSERT_GE(before, 0);
    const QString runID = readyToApprove();
    ASSERT_FALSE(runID.isEmpty());
    const std::optional<QString> user = currentSessionAccount();
    ASSERT_TRUE(user);

    // While Link waits for the user, the card's purchase waits there: nothing says it was ordered.
    bool sawWaiting = false;
    QObject watch;
    QObject::connect(&ExecutorOrderLedger::shared(), &ExecutorOrderLedger::changed, &watch, [&] {
        if (const auto earlier = EarlierOrder::ofSignedInAccount(kSuggestion)) {
            EXPECT_TRUE(earlier->awaitingLink) << earlier->line(QLocale::c(), QTimeZone::utc()).toStdString();
            sawWaiting = sawWaiting || earlier->awaitingLink;
        }
    });
    model->confirmWithLink(runID);
    ASSERT_TRUE(waitUntil([this] { return !model->isConfirmingOrder(); }, 60s)) << model->runMessage()->toStdString();

    ASSERT_EQ(spendPages.size(), 1);
    EXPECT_TRUE(sawWaiting);
    EXPECT_EQ(model->runMessage(), QStringLiteral("You declined this payment in Link. No order was placed."));
    EXPECT_FALSE(model->isAwaitingLinkApproval());
    const auto status = awaitValue<std::optional<CommerceRunStatusResponse>>(
        [&](auto done) { client->fetchCommerceRunStatus(runID, done); });
    ASSERT_TRUE(status);
    EXPECT_EQ(status->state, QStringLiteral("blocked"));
    EXPECT_EQ(orders(), before);
    // Kept as ended, told by the window that showed it: no order to name on the card.
    const auto kept = ExecutorOrderLedger::shared().record(*user, runID);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, ExecutorOrderRecord::State::ended);
    EXPECT_TRUE(kept->seen);
    EXPECT_EQ(EarlierOrder::ofSignedInAccount(kSuggestion), std::nullopt);
    // The watcher followed the run from its approval; the window told its end, so once it looks again it has nothing
    // of it to follow or tell.
    watcherTime->advance(ExecutorOrderWatcher::kPollInterval);
    EXPECT_TRUE(waitUntil([&] { return !ExecutorOrderWatcher::shared().watching().contains(runID); }, 30s));
    QTest::qWait(100);
    EXPECT_TRUE(centre.fake->requests().isEmpty());
}

// The window is closed while Link waits for the user: the spend approved on Link's page is still followed to its order
// and told once.
TEST_F(ExecutorPurchaseEndToEnd, AnOrderApprovedAfterTheWindowClosedIsFollowedAndToldOnce)
{
    closeAtApproval = true;
    const QString runID = readyToApprove();
    ASSERT_FALSE(runID.isEmpty());
    const std::optional<QString> user = currentSessionAccount();
    ASSERT_TRUE(user);
    model->confirmWithLink(runID);
    ASSERT_TRUE(waitUntil([this] { return !spendPages.isEmpty(); }, 60s)) << model->runMessage()->toStdString();

    // Closed at "Approve in Link": the purchase and its spend request are gone; the user approves on the page.
    model.reset();
    EXPECT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(http), spendPages.first(), true), 200);
    ASSERT_TRUE(ExecutorOrderWatcher::shared().watching().contains(runID));
    ASSERT_TRUE(watcherTellsSomething());
    const auto kept = ExecutorOrderLedger::shared().record(*user, runID);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, ExecutorOrderRecord::State::placed);
    EXPECT_TRUE(waitUntil([&] { return ExecutorOrderLedger::shared().record(*user, runID)->notified; }, 10s));
    const auto earlier = EarlierOrder::ofSignedInAccount(kSuggestion);
    ASSERT_TRUE(earlier);
    EXPECT_FALSE(earlier->inFlight);
    EXPECT_TRUE(earlier->line(QLocale::c(), QTimeZone::utc()).startsWith(QStringLiteral("Ordered ")));
    for (int i = 0; i < 3; ++i)
        watcherTime->advance(ExecutorOrderWatcher::kPollInterval);
    QTest::qWait(200);
    ASSERT_EQ(centre.fake->requests().size(), 1);
    EXPECT_EQ(centre.fake->requests().first().identifier, QStringLiteral("executor-order-") + runID);
    EXPECT_TRUE(centre.fake->requests().first().content.title.startsWith(QStringLiteral("Ordered ")));
    EXPECT_EQ(orders(), 1 + ordersBefore);
}

} // namespace
} // namespace orvane
