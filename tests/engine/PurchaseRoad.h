#pragma once

// The purchase road's surroundings, for its end-to-end test and its screens: the real engine with the demo seed and
// the demo account signed in, a client of the app on it, this machine's purchase key in an in-memory login keychain,
// and purchase blocks as the buyer window makes them, with the live signing and set-up wiring over that client. A
// mandate names an https origin, so the client's key names one for the loopback engine.

#include "BuildPaths.h"
#include "HostState.h"
#include "buyer/BuyerSurfaceModel.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/LinkWalletDevice.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareTracker.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/Scheduler.h"
#include "platform/core/Bundle.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "session/JwtClaims.h"

#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "FakeWorkspace.h"
#include "InMemoryLoginKeychain.h"
#include "QuietPurchaseLinks.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "commerce/CommerceShippingProfile.h"
#include "engine/Suggestion.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>

namespace orvane::testing {

class PurchaseRoad {
public:
    static inline const QString kSeededDevice = QStringLiteral("3f6d2a9e-8c41-4b7a-9e25-1d0c6b7a5e42");
    // The seed's charger pick, bought by the shopping agent.
    static inline const QString kCharger = QStringLiteral("cand-charger-voltra-65");

    // The charger ask as its card hands it to the buyer window.
    static Suggestion chargerAsk()
    {
        Suggestion suggestion;
        suggestion.id = QStringLiteral("ask-demo-002");
        return suggestion;
    }

    TempHome home;
    InMemoryLoginKeychain login{home.path()};
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    FakeWorkspace::Installed workspace;
    FakeUserNotificationCenter::Installed centre;
    std::shared_ptr<FakeScheduler> watcherTime = std::make_shared<FakeScheduler>();
    // The time of the purchase blocks and the runs they watch.
    std::shared_ptr<FakeScheduler> runTime = std::make_shared<FakeScheduler>();
    CommercePrepareTracker tracker;
    std::unique_ptr<EngineClient> client;
    std::unique_ptr<PurchaseLinkDelivery::Service> links;
    // Every mandate sent with a confirm, in order.
    QList<SignedPurchaseMandate> sent;
    // How many mandates were made; counted on the keyring's thread, where signing runs.
    std::atomic<int> mandatesMade = 0;
    // Answers in place of signing when set: the user turned the approval down.
    std::optional<ExecutorSigning::SignError> refuseSigning;
    // The runs whose spend the agent was asked to put to Link, in order.
    QStringList spendsAsked;
    // The user's answer on the spend's page, and what happens as it is given.
    bool approveSpend = true;
    std::function<void()> spendAnswered;
    // Where the purchase blocks keep approved purchases; none keeps nothing.
    ExecutorOrderLedger* orders = nullptr;
    // More for the engine as it starts ("--agent-step-ms", "1000").
    QStringList engineArguments;

    ~PurchaseRoad()
    {
        client.reset();
        ExecutorOrderWatcher::shared().setScheduler(Scheduler::live());
    }

    // Starts the engine and signs the demo account in; what failed, or nothing.
    std::optional<QString> start()
    {
        if (!engine.start(QStringList{"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                                      engine::test::demoSeedPath()}
                          + engineArguments))
            return QStringLiteral("the engine did not start");
        if (!engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")))
            return QStringLiteral("the demo account could not sign in");
        const std::optional<QString> user = currentSessionAccount();
        if (!user)
            return QStringLiteral("no session was saved");
        home.defaults()->setString(QLatin1String(kLinkWalletDeviceIDPrefix) + *user, kSeededDevice);
        // The order watcher reads over the shared client.
        EngineClient& shared = EngineClient::shared();
        shared.setBaseURL(engine.baseURL());
        if (!engine::test::connectToEngine(shared, engine))
            return QStringLiteral("the shared client did not connect");
        EngineClientEnvironment env = engine::test::isolatedEnvironment([this] { return home.defaults(); });
        client = std::make_unique<EngineClient>(engine.baseURL(), false, false, env);
        client->setPrepareTracker(&tracker);
        if (!engine::test::connectToEngine(*client, engine))
            return QStringLiteral("the client did not connect");
        centre.fake->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
        ExecutorOrderWatcher::shared().setScheduler(watcherTime);
        links = quietPurchaseLinks([this] { return home.defaults(); });
        return std::nullopt;
    }

    // A purchase's checkout on this road's client, tracker, phone links and run time.
    PurchaseBlockModel::Dependencies blockDependencies()
    {
        PurchaseBlockModel::Dependencies deps;
        deps.client = client.get();
        deps.prepareTracker = &tracker;
        deps.signedInUserID = [] { return currentSessionAccount(); };
        deps.purchaseLinks = links.get();
        deps.scheduler = runTime;
        deps.orders = orders;
        // The agent asks Link for the spend and hands on its page, where the user answers it.
        deps.linkSpend = [this](const QString& runID, const QString&, LinkSpendRequestRunner::PageHandler onApproval,
                                LinkSpendRequestRunner::PageHandler, LinkSpendRequestRunner::Completion completion) {
            spendsAsked.append(runID);
            const QUrl page = engine::test::askLinkForSpend(http, engine, runID);
            onApproval(page);
            const bool answered = engine::test::answerLinkSpendPage(engine::test::linkBrowser(http), page, approveSpend)
                                  == 200;
            if (spendAnswered)
                spendAnswered();
            if (!approveSpend) {
                completion(std::unexpected(
                    LinkSpendRequestRunner::RunError::agentFailed(QStringLiteral("spend_request_denied"))));
                return;
            }
            completion(LinkSpendResult{answered ? QStringLiteral("order_placed") : QString(), answered, {}});
        };
        return deps;
    }

    // A purchase block (or a purchase sheet's model, `Model`) on this road, signing and setting up over its client.
    template <class Model = PurchaseBlockModel>
    std::unique_ptr<Model> makeBlock(const Suggestion& suggestion)
    {
        auto block = std::make_unique<Model>(suggestion, blockDependencies());

        ShoppingAgentSetup::Dependencies setup = ShoppingAgentSetup::Dependencies::live();
        setup.executablePath = [] { return Bundle::main().executablePath(); };
        setup.apiBaseURL = [this] { return engine.baseURL(); };
        ExecutorSigning signing = ExecutorSigning::live(*client, setup);
        signing.sign = [this, sign = signing.sign](const PurchaseTerms& terms) -> ExecutorSigning::SignResult {
            if (refuseSigning)
                return std::unexpected(*refuseSigning);
            ++mandatesMade;
            return sign(terms);
        };
        signing.confirm = [this, confirm = signing.confirm](const QString& runID, const SignedPurchaseMandate& mandate,
                                                            const std::optional<QString>& deviceID,
                                                            ExecutorSigning::ConfirmCompletion completion) {
            sent.append(mandate);
            confirm(runID, mandate, deviceID, std::move(completion));
        };
        block->setExecutorSigningSeam(signing);

        PurchaseSetup::Dependencies setupDeps;
        setupDeps.client = client.get();
        setupDeps.signedInUserID = [] { return currentSessionAccount(); };
        setupDeps.linkDeviceID = [] { return std::optional<QString>(kSeededDevice); };
        setupDeps.updateProfile = [](const std::optional<CommerceShippingProfile>&, std::function<void(bool)> done) {
            done(true);
        };
        block->setPurchaseSetupSeam(PurchaseSetup::live(setupDeps));
        return block;
    }

    // The buyer window's model on this road, its purchases' blocks made by makeBlock.
    BuyerSurfaceModel::Deps buyerDeps()
    {
        BuyerSurfaceModel::Deps deps = BuyerSurfaceModel::Deps::live();
        deps.client = client.get();
        deps.tracker = &tracker;
        deps.scheduler = std::make_shared<FakeScheduler>();
        deps.capture = [](const QString&, const AnalyticsProperties&) {};
        deps.makeBlock = [this](const Suggestion& suggestion) { return makeBlock(suggestion); };
        return deps;
    }

    // The job the browser extension names when it asks the native host for a purchase of these terms in `runID`.
    static PurchaseJobBinding jobFor(const PurchaseTerms& terms, const QString& runID)
    {
        PurchaseJobBinding job;
        job.runID = QUuid::fromString(runID);
        job.merchantOrigin = terms.merchantOrigin;
        job.productID = terms.productID;
        job.variantID = terms.variantID;
        job.title = terms.title;
        job.options = terms.options;
        job.quantity = terms.quantity;
        job.unitPrice = terms.unitPrice;
        return job;
    }

    // A shipping address as the set-up form takes it.
    static void fillAddress(CommerceShippingProfile& address)
    {
        address.email = QStringLiteral("demo@nembry.test");
        address.firstName = QStringLiteral("Noor");
        address.lastName = QStringLiteral("Haddad");
        address.address1 = QStringLiteral("18 Alder Lane");
        address.city = QStringLiteral("Portland");
        address.country = QStringLiteral("US");
        address.zip = QStringLiteral("97201");
    }

    // The account's purchase history as the server has it now, product names in its order.
    QStringList historyNames()
    {
        std::optional<RequestOutcome<PurchaseHistoryResponse>> reply;
        client->request<PurchaseHistoryResponse>(
            QStringLiteral("GET"), QStringLiteral("/commerce/history?limit=100"), std::nullopt, RequestTimeout::s10,
            false, {}, [&reply](RequestOutcome<PurchaseHistoryResponse> outcome) { reply = std::move(outcome); });
        waitUntil([&reply] { return reply.has_value(); }, std::chrono::seconds(15));
        QStringList names;
        if (reply && reply->has_value()) {
            for (const PurchaseHistoryItem& item : (*reply)->purchases)
                names.append(item.productName);
        }
        return names;
    }
};

} // namespace orvane::testing
