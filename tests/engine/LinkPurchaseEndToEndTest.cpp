// A purchase paid through Link from the seeded suggestion to the placed order: the real engine, the bundled
// stand-in agent as the spend child and the real runner.

#include "BuildPaths.h"
#include "agent/FeatureMigrationManager.h"
#include "checkout/LinkWalletDevice.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareTracker.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/Scheduler.h"
#include "platform/ChildProcess.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "session/JwtClaims.h"

#include "FakeUserNotificationCenter.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"
#include "QuietPurchaseLinks.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "commerce/CommerceShippingProfile.h"
#include "engine/Suggestion.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// The seeded suggestion the purchase starts from; buyWithLink asserts that its run can be paid
// through Link.
const QString kLinkSuggestion = QStringLiteral("buy-demo-004");
// Stored under the signed-in user's key in start, so the app already has a Link device when the
// purchase begins.
const QString kSeededDevice = QStringLiteral("3f6d2a9e-8c41-4b7a-9e25-1d0c6b7a5e42");

class LinkPurchaseEndToEnd : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so home, declared first, outlives the objects whose
    // callbacks ask it for defaults, and the data directory outlives the engine object that keeps
    // its database there.
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    FakeWorkspace::Installed workspace;
    std::unique_ptr<EngineClient> client;
    CommercePrepareTracker tracker;
    std::unique_ptr<FeatureMigrationManager> manager;
    std::unique_ptr<LinkSpendRequestRunner> runner;
    std::unique_ptr<PurchaseLinkDelivery::Service> links;
    std::unique_ptr<PurchaseBlockModel> model;
    QList<QUrl> approvalPages;

    void TearDown() override
    {
        // The model goes first because its callbacks use the runner, the client and the links. Its
        // signal handler also appends to approvalPages, which is declared after it and would
        // otherwise be destroyed before it.
        model.reset();
        // The manager is null when start stopped at an assertion before creating it.
        if (manager) {
            for (const auto& child : manager->terminateFeatureProcesses()) {
                // A child gets five seconds to end by itself and is then killed. The second wait
                // collects the killed process, so that none outlives the test.
                if (!child->waitForExit(5s))
                    child->sendSignal(SIGKILL);
                child->waitForExit(5s);
            }
        }
    }

    // Builds the app's side in order of need: engine, saved session, client, manager, runner, then
    // the model that uses them all. The extra arguments go to the engine, for example to shorten
    // how long Link waits for an answer.
    void start(const QStringList& extra = {})
    {
        ASSERT_TRUE(engine.start(QStringList{"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                                             buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}
                                 + extra));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        const std::optional<QString> user = currentSessionAccount();
        ASSERT_TRUE(user);
        // The key ends in the user's id, so this can only be written once the session is saved and
        // the account is known.
        home.defaults()->setString(QLatin1String(kLinkWalletDeviceIDPrefix) + *user, kSeededDevice);
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false,
                                                engine::test::isolatedEnvironment([this] { return home.defaults(); }));
        client->setPrepareTracker(&tracker);
        ASSERT_TRUE(engine::test::connectToEngine(*client, engine));

        FeatureMigrationManager::Dependencies managerDeps;
        managerDeps.client.setFeatureMigrationStatus = [](const std::optional<QString>&) {};
        managerDeps.linkWalletHost = QStringLiteral("127.0.0.1");
        manager = std::make_unique<FeatureMigrationManager>(std::move(managerDeps));

        LinkSpendRequestRunner::Dependencies runnerDeps;
        runnerDeps.manager = manager.get();
        runnerDeps.agentExecutableCandidates = [] {
            return QStringList{buildBundleDir() + QStringLiteral("/Contents/Resources/agent/orvane-agent")};
        };
        runnerDeps.processEnvironment = [] {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // A scenario set in the developer's shell would otherwise reach the agent through the
            // inherited environment and could change its run.
            env.remove(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"));
            return env;
        };
        runnerDeps.agentEnvironment = agentEnvironment(std::nullopt);
        // An existing entry is removed before the new one is added, so the list holds a single
        // server address and the agent talks to this test's engine.
        runnerDeps.agentEnvironment.removeIf([](const auto& v) { return v.first == u"ORVANE_AGENT_CLOUD_SERVER_URL"; });
        runnerDeps.agentEnvironment.append({QStringLiteral("ORVANE_AGENT_CLOUD_SERVER_URL"), engine.baseURL()});
        runnerDeps.signedInUserID = [] { return currentSessionAccount(); };
        runnerDeps.linkWalletHost = QStringLiteral("127.0.0.1");
        runner = std::make_unique<LinkSpendRequestRunner>(std::move(runnerDeps));

        links = testing::quietPurchaseLinks([this] { return home.defaults(); });

        PurchaseBlockModel::Dependencies deps;
        deps.client = client.get();
        deps.prepareTracker = &tracker;
        deps.signedInUserID = [] { return currentSessionAccount(); };
        deps.purchaseLinks = links.get();
        deps.scheduler = Scheduler::live();
        deps.featureMigration = manager.get();
        // Hands the spend to the fixture's runner. The runner is looked up when the call comes,
        // and the handlers are moved on because they are passed by value.
        deps.linkSpend =
            [this](const QString& runID, const QString& userID, LinkSpendRequestRunner::PageHandler onApproval,
                   LinkSpendRequestRunner::PageHandler onAction, LinkSpendRequestRunner::Completion completion) {
                runner->run(runID, userID, std::move(onApproval), std::move(onAction), std::move(completion));
            };
        Suggestion suggestion;
        suggestion.id = kLinkSuggestion;
        model = std::make_unique<PurchaseBlockModel>(suggestion, deps);

        PurchaseSetup::Dependencies setupDeps;
        setupDeps.client = client.get();
        setupDeps.featureMigration = manager.get();
        setupDeps.signedInUserID = [] { return currentSessionAccount(); };
        // Reads the device from the model at call time, which is why the setup is built only after
        // the model exists.
        setupDeps.linkDeviceID = [this] { return model->linkWalletDeviceID(); };
        // Card cleanup is reported as settled and profile updates as successful, so neither can
        // hold up the purchase under test.
        setupDeps.linkCardCleanupSettled = [](const QString&) { return true; };
        setupDeps.updateProfile = [](const std::optional<CommerceShippingProfile>&, std::function<void(bool)> done) {
            done(true);
        };
        model->setPurchaseSetupSeam(PurchaseSetup::live(std::move(setupDeps)));
        // The live signing is kept except for its status lookup, which goes through this test's
        // client and so reaches this engine.
        ExecutorSigning signing = ExecutorSigning::live();
        signing.status = [this](const QString& runID, ExecutorSigning::StatusCompletion completion) {
            client->fetchCommerceRunStatus(runID, std::move(completion));
        };
        model->setExecutorSigningSeam(signing);
        // The signal also fires when the address is cleared, so only changes that leave an address
        // are recorded. The test relies on this when it expects exactly one page.
        QObject::connect(model.get(), &PurchaseBlockModel::linkApprovalURLChanged, [this] {
            if (model->linkApprovalURL())
                approvalPages.append(*model->linkApprovalURL());
        });
    }

    // From the suggestion to a run that may be paid through Link, then the press.
    void buyWithLink()
    {
        model->loadIntent();
        // Waits for the end of loading, not for ready, so that a failed load shows up at once in
        // the next assertion instead of using up the 30 seconds.
        ASSERT_TRUE(waitUntil([this] { return model->state() != PurchaseBlockModel::LoadState::loading(); }, 30s));
        ASSERT_EQ(model->state(), PurchaseBlockModel::LoadState::ready());
        ASSERT_TRUE(model->prepared()->paymentRailSummary);
        model->startCheckout(false, false, QStringLiteral("link"), false, false, std::nullopt, {});
        // Both conditions are needed: a run step may already be there while the checkout is still
        // being prepared.
        ASSERT_TRUE(waitUntil([this] { return model->lastRunStep() && !model->isPreparingCheckout(); }, 30s));
        ASSERT_EQ(model->lastRunStep()->mechanism, QStringLiteral("protocol_checkout"));
        ASSERT_TRUE(model->canRequestLinkSpend());
        EXPECT_EQ(model->checkoutUnavailableCodes(), std::nullopt);
        model->buyWithLink();
        // The press first checks the account's setup. A purchaseSetup left afterwards means that
        // something is still missing, and the purchase would not go on to payment.
        ASSERT_TRUE(waitUntil([this] { return !model->isCheckingSetup(); }, 30s));
        ASSERT_FALSE(model->purchaseSetup()) << "the demo account is set up to buy";
    }
};

enum class SpendAnswer { approved, refused, abandoned };

// One row of the test: what the user does in Link and the sentence the purchase must end with. The
// name becomes part of the test's name, so it may hold only letters, digits and underscores.
struct SpendCase {
    const char* name;
    SpendAnswer answer;
    const char* sentence;
};

class LinkSpendAnswers : public LinkPurchaseEndToEnd, public ::testing::WithParamInterface<SpendCase> {};

// The spend waits for the user's answer on its page in Link, opened from the purchase ("Approve in Link"). Only an
// approval places the order; a refusal, or nobody answering before Link stops waiting, ends with Link's sentence, the
// run still waiting for an approval, and nothing ordered.
TEST_P(LinkSpendAnswers, OnlyTheSpendApprovedInLinkIsPlaced)
{
    const SpendCase& c = GetParam();
    // With nobody answering, Link stops waiting after 2 seconds, well inside the 60-second wait
    // below. The other cases get 600 seconds, so that the request cannot expire before the answer
    // arrives.
    start({"--link-approval-seconds", c.answer == SpendAnswer::abandoned ? "2" : "600"});
    // The user opens the page the purchase offers and answers there.
    QObject user;
    // Connected before the press, because the address may arrive while buyWithLink is still
    // waiting. The user object is the context: it dies with the test body, which ends the
    // connection before the captured locals are gone.
    QObject::connect(model.get(), &PurchaseBlockModel::linkApprovalURLChanged, &user, [&] {
        if (!model->linkApprovalURL() || c.answer == SpendAnswer::abandoned)
            return;
        // Queued so that the answer runs from the event loop, after the model has finished
        // announcing the new address, and not in the middle of its signal.
        QMetaObject::invokeMethod(
            &user,
            [&] {
                model->openLinkApproval();
                ASSERT_FALSE(workspace.fake->opened().isEmpty());
                // Answers at the address the workspace was asked to open, which ties the test to
                // what openLinkApproval really did. The page returns 200 for a refusal as well as
                // for an approval.
                EXPECT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(http),
                                                            workspace.fake->opened().last(),
                                                            c.answer == SpendAnswer::approved),
                          200);
            },
            Qt::QueuedConnection);
    });
    buyWithLink();
    ASSERT_TRUE(waitUntil([this] { return !model->isConfirmingOrder(); }, 60s));
    // One spend must offer one page; a second would mean that the user was asked to approve again.
    ASSERT_EQ(approvalPages.size(), 1);
    EXPECT_TRUE(approvalPages.first().toString().startsWith(engine.linkOrigin() + "/spend/"))
        << approvalPages.first().toString().toStdString();
    EXPECT_EQ(model->runMessage(), QString::fromUtf8(c.sentence));
    EXPECT_FALSE(model->isAwaitingLinkApproval());
    // The spend child must have left the manager's list by the time the confirmation ends,
    // whatever the answer was.
    EXPECT_TRUE(manager->featureProcesses.empty());
    // A response is expected in all three cases. Its settled flag tells a placed order from one
    // that is still blocked.
    ASSERT_TRUE(model->lastConfirmResponse());
    if (c.answer == SpendAnswer::approved) {
        EXPECT_TRUE(model->lastConfirmResponse()->settled);
        EXPECT_EQ(model->lastConfirmResponse()->state, QStringLiteral("order_placed"));
        // The checks below apply only to a run that was not paid.
        return;
    }
    EXPECT_FALSE(model->lastConfirmResponse()->settled);
    EXPECT_EQ(model->lastConfirmResponse()->blockers, QStringList{"payment_approval_pending"});
    // Nothing was ordered: the run still waits for an approval in Link.
    bool answered = false;
    std::optional<CommerceRunStatusResponse> status;
    // Asks the engine itself, so the proof that nothing was ordered does not rest on the model's
    // own state. The separate flag is needed because an empty status is also a possible answer and
    // would look like no answer yet.
    client->fetchCommerceRunStatus(*model->currentRunID(), [&](std::optional<CommerceRunStatusResponse> s) {
        answered = true;
        status = std::move(s);
    });
    ASSERT_TRUE(waitUntil([&] { return answered; }, 10s));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->state, QStringLiteral("waiting_for_user"));
}

// The last argument names each instance after its row, as in
// Answers/LinkSpendAnswers.OnlyTheSpendApprovedInLinkIsPlaced/Refused, where the default would be
// a bare index.
INSTANTIATE_TEST_SUITE_P(Answers, LinkSpendAnswers,
                         ::testing::Values(SpendCase{"Approved", SpendAnswer::approved, "Order placed."},
                                           SpendCase{"Refused", SpendAnswer::refused,
                                                     "You declined this payment in Link. No order was placed."},
                                           SpendCase{"Abandoned", SpendAnswer::abandoned,
                                                     "Nobody answered this payment in Link in time, so it "
                                                     "expired. No order was placed."}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace orvane
