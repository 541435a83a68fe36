/*
 * Supplies canned commerce replies and a wired purchase model whose requests a test answers by
 * hand. The free builders agree on one story, a single mug at shop.test under intent i1, so that a
 * sheet, a step and its signing terms match unless a test changes them. SetUp joins client,
 * tracker, link service and model; from then on control alternates, the model sending a request
 * and the test answering it. A checkout goes through startLinkCheckout, answerRun and answerStep
 * in that order, because the step's path needs the run id that answerRun hands out.
 */
#pragma once

// A purchase block over a signed-in client on a fake network, with its own prepare tracker, a purchase-link service
// over the texting fakes, a fake workspace and a fake signing seam.

#include "checkout/PurchaseBlockModel.h"
#include "commerce/CommercePrepareTracker.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "session/HookedClientFixture.h"
#include "session/JwtClaims.h"

#include "FakeContacts.h"
#include "FakeExecutorSigning.h"
#include "FakeMessagesAutomation.h"
#include "FakePipeline.h"
#include "FakePurchaseSetup.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"
#include "WaitUntil.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "engine/Suggestion.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane::testing {

// The same subject the hooked client signs in with, so a user id that the model passes on can be
// compared with it.
inline const QString kUser = QString::fromLatin1(kSubject);
// A second account for signInAs, used to show that callbacks begun for kUser are dropped once the
// session changes.
inline const QString kOtherUser = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
// A Link wallet device id as the wallet connection stores it.
inline const QString kLinkDevice = QStringLiteral("3f6d2a9e-8c41-4b7a-9e25-1d0c6b7a5e42");
inline const QString kRunsPath = QStringLiteral("/api/v1/commerce/runs");
// The ids i1 and s1 are part of these paths, so they must change together with intentRecord and
// with makeModel's default suggestion.
inline const QString kPreparePath = QStringLiteral("/api/v1/commerce/intents/i1/prepare");
inline const QString kIntentPath = QStringLiteral("/api/v1/commerce/intents/from-suggestion/s1");
inline const QString kShopify = QStringLiteral("shopify_cart_permalink");
inline const QString kBigcommerce = QStringLiteral("bigcommerce_checkout_url");

// For run r1 this gives /api/v1/commerce/runs/r1/step.
inline QString stepPath(const QString& runID)
{
    return kRunsPath + u'/' + runID + QStringLiteral("/step");
}

inline CommerceIntent intentRecord()
{
    CommerceIntent intent;
    intent.id = QStringLiteral("i1");
    intent.quantity = 1;
    return intent;
}

// Keeps the order and any duplicates of the ids; an empty list gives no options. The other fields
// of an option keep their defaults.
inline QList<CommerceCandidateOption> candidates(const QStringList& ids)
{
    QList<CommerceCandidateOption> out;
    for (const QString& id : ids) {
        CommerceCandidateOption option;
        option.id = id;
        out.append(option);
    }
    return out;
}

// A ready purchase at "shop.test" with the given checkout link type (none: absent).
inline CommercePrepareResponse preparedReply(const std::optional<QString>& linkType = kShopify,
                                             const QString& domain = QStringLiteral("shop.test"))
{
    CommercePrepareResponse reply;
    reply.intent = intentRecord();
    reply.status = QStringLiteral("ready");
    reply.purchaseSheet.checkoutLinkType = linkType;
    reply.purchaseSheet.productName = QStringLiteral("Mug");
    reply.purchaseSheet.merchantName = QStringLiteral("Shop");
    reply.purchaseSheet.merchantDomain = domain;
    // Equal to the quantity in intentRecord and signingTerms, so the terms of a later step can
    // match the sheet that was shown.
    reply.purchaseSheet.quantity = 1;
    return reply;
}

inline CommerceRunStepResponse runStep(const QString& runID, const QString& state = QStringLiteral("running"),
                                       const QString& stepKey = QStringLiteral("cart_preparing"))
{
    CommerceRunStepResponse step;
    step.runId = runID;
    step.state = state;
    step.stepKey = stepKey;
    // The message is the same whatever state is passed, so a step whose text matters has to
    // overwrite it, as executorReadyStep does.
    step.message = QStringLiteral("Checkout is ready.");
    return step;
}

inline PurchaseTerms signingTerms(const QString& runID)
{
    PurchaseTerms terms;
    terms.runID = runID;
    terms.merchantOrigin = QStringLiteral("https://shop.test");
    terms.title = QStringLiteral("Mug");
    terms.quantity = 1;
    // The amounts fit together: one mug at 118.40 makes the total 118.40, and the grand total of
    // 131.75 lies 13.35 above it. Raising the quantity alone would break that sum.
    terms.confirmedTotal = QStringLiteral("118.40");
    terms.confirmedGrandTotal = QStringLiteral("131.75");
    terms.unitPrice = QStringLiteral("118.40");
    terms.currency = QStringLiteral("USD");
    return terms;
}

// A step that waits for this Mac to sign the terms.
inline CommerceRunStepResponse executorReadyStep(const QString& runID)
{
    CommerceRunStepResponse step = runStep(runID, QStringLiteral("waiting_for_user"), QStringLiteral("executor_ready"));
    step.message = QStringLiteral("Approve the purchase in Link.");
    // The run id stands both in the step and in its terms; whoever replaces one must replace the
    // other, as firstStep does.
    step.signingTerms = signingTerms(runID);
    step.openUrl = QStringLiteral("https://shop.test/checkout");
    step.mechanism = QStringLiteral("local_executor");
    return step;
}

// The agent's Link spend requests, kept for the test to drive.
struct FakeLinkSpend {
    // The handlers are stored instead of run, so a test can call them late, more than once, or
    // after the run or the user has changed.
    struct Call {
        QString runID;
        QString userID;
        LinkSpendRequestRunner::PageHandler onApproval;
        LinkSpendRequestRunner::PageHandler onAction;
        LinkSpendRequestRunner::Completion completion;
    };
    // Shared, so that a seam copied into a model appends to the very list the test reads, and the
    // list lives as long as either holds it.
    std::shared_ptr<QList<Call>> calls = std::make_shared<QList<Call>>();

    auto seam() const
    {
        return
            [calls = calls](const QString& runID, const QString& userID, LinkSpendRequestRunner::PageHandler onApproval,
                            LinkSpendRequestRunner::PageHandler onAction,
                            LinkSpendRequestRunner::Completion completion) {
                // Nothing is called back from here: a spend request stays open until the test runs
                // its completion.
                calls->append({runID, userID, std::move(onApproval), std::move(onAction), std::move(completion)});
            };
    }
};

// The reply is fixed to run r1, and it carries the success sentence even when the state is not a
// success. A test that expects other text therefore shows that the model put its own in place.
inline CommerceRunConfirmResponse confirmReply(const QString& state, const QString& safetyStatus, bool settled,
                                               const QStringList& blockers = {})
{
    CommerceRunConfirmResponse reply;
    reply.runId = QStringLiteral("r1");
    reply.state = state;
    reply.stepKey = QStringLiteral("confirm");
    reply.message = QStringLiteral("Ordered from Shop.");
    reply.settled = settled;
    reply.blockers = blockers;
    reply.safetyStatus = safetyStatus;
    return reply;
}

// The models hold raw pointers to the client, the tracker and the link service, so those must
// outlive any model made here.
class PurchaseBlockFixture : public HookedClientFixture {
protected:
    std::unique_ptr<FakePipeline> net;
    // One tracker serves both the client and the models, which is how they come to see the same
    // prepares.
    CommercePrepareTracker tracker;
    FakeWorkspace::Installed workspace;
    std::shared_ptr<FakeContacts> contacts = std::make_shared<FakeContacts>();
    std::shared_ptr<FakeMessagesAutomation> messages = std::make_shared<FakeMessagesAutomation>();
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();
    // Kept apart from the scheduler the models use, so advancing a model's polling does not also
    // move the link service's time.
    std::shared_ptr<FakeScheduler> linkScheduler = std::make_shared<FakeScheduler>();
    std::unique_ptr<PurchaseLinkDelivery::Service> links;
    FakeExecutorSigning signing;
    FakePurchaseSetup setupSeam;
    FakeLinkSpend linkSpend;
    std::unique_ptr<PurchaseBlockModel> model;
    int runCount = 0;

    void SetUp() override
    {
        // The base comes first because the next lines already use its client.
        HookedClientFixture::SetUp();
        client->setPrepareTracker(&tracker);
        net = std::make_unique<FakePipeline>(*client);
        center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
        PurchaseLinkDelivery::Service::Deps deps;
        // These functions read the fixture's members when they are called, so a fake replaced
        // after SetUp is the one the service gets next.
        deps.defaults = [this] { return home.defaults(); };
        deps.signedInAccount = [] { return currentSessionAccount(); };
        deps.contacts = [this] { return std::static_pointer_cast<Contacts>(contacts); };
        deps.messages = [this] { return std::static_pointer_cast<MessagesAutomation>(messages); };
        deps.notificationCenter = [this] { return std::static_pointer_cast<UserNotificationCenter>(center); };
        deps.bundleIdentifier = [] { return std::optional<QString>(QStringLiteral("com.orvane.app")); };
        deps.bundlePath = [] { return QStringLiteral("/opt/Nembry.app"); };
        deps.scheduler = linkScheduler;
        deps.textingFresh = std::chrono::milliseconds(0);
        links = std::make_unique<PurchaseLinkDelivery::Service>(std::move(deps));
        // Last, because makeModel takes links.get(); made any earlier, the model would be given a
        // null service.
        model = makeModel();
    }

    void TearDown() override
    {
        // The reverse of SetUp: the model goes before the service it points to, and both go before
        // the base tears down the client.
        model.reset();
        links.reset();
        HookedClientFixture::TearDown();
    }

    // Where the models made next keep approved purchases, and how they tell a store's order; none by default.
    ExecutorOrderLedger* orders = nullptr;
    std::function<void(const QString&, const PurchaseTerms&, const CommerceRunStatusResponse::ExecutorOrder&)>
        tellStoreOrder;

    // A model for the suggestion `suggestionID` on the fixture's network.
    template <class Model = PurchaseBlockModel>
    std::unique_ptr<Model> makeModel(const QString& suggestionID = QStringLiteral("s1"))
    {
        PurchaseBlockModel::Dependencies deps;
        deps.client = client.get();
        deps.prepareTracker = &tracker;
        // Looked up at each call, so signInAs changes the account that an existing model sees.
        deps.signedInUserID = [] { return currentSessionAccount(); };
        deps.purchaseLinks = links.get();
        deps.scheduler = scheduler;
        // Each model gets its own function over the same list, so calls from a replaced model stay
        // there until a test clears them.
        deps.linkSpend = linkSpend.seam();
        // SetUp's model was made while both were still unset, so a test that sets either must call
        // makeModel again.
        deps.orders = orders;
        deps.tellStoreOrder = tellStoreOrder;
        Suggestion suggestion;
        suggestion.id = suggestionID;
        auto made = std::make_unique<Model>(suggestion, deps);
        made->setExecutorSigningSeam(signing.seam());
        made->setPurchaseSetupSeam(setupSeam.seam());
        return made;
    }

    // The user pressed Buy on the fixture's mug (the terms of executorReadyStep): what a run's terms are held against.
    void pressedBuyOnMug() { model->setShownPurchase(ShownPurchase::approved(signingTerms(QStringLiteral("r1")))); }

    // The session file now names `subject`.
    void signInAs(const QString& subject)
    {
        JwtBuilder jwt;
        // The expiry lies 3600 seconds ahead, so the new session does not lapse while a test runs.
        jwt.iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
            .sub(subject)
            .exp(QDateTime::currentSecsSinceEpoch() + 3600);
        ASSERT_TRUE(store().saveSignIn(jwt.token(), QStringLiteral("refresh-2"), loadSessionSnapshot()));
    }

    // Texting on with `handle`, once the service has heard whether the fake's phone is in reach.
    void textingOn(const QString& handle = QStringLiteral("+1 555 0100"))
    {
        links->setEnabled(true, kUser);
        links->setHandle(handle, kUser);
        // A null messages fake counts as a phone out of reach, so the expected answer is then
        // false.
        EXPECT_TRUE(waitUntil([&] { return links->textingAvailable() == (messages && messages->reachable); }));
    }

    // The sheet shown and pressed on: steps set by hand hold their terms against it.
    void ready(const std::optional<QString>& linkType = kShopify)
    {
        model->applySelection(intentRecord(), preparedReply(linkType), std::nullopt, false);
        // applySelection has to come first, since it fills the prepared reply that is dereferenced
        // here.
        model->setShownPurchase(ShownPurchase::onSheet(*model->prepared()));
    }

    // Sends the start and returns with it unanswered; answerRun must follow before there is a run.
    // The four flags are all bool and easily swapped, so check their order at each call.
    void startLinkCheckout(bool openInBrowser = false, bool openKnownLinks = false, bool executorAvailable = false,
                           bool wantGoLink = false)
    {
        model->startCheckout(openInBrowser, openKnownLinks, QStringLiteral("link"), executorAvailable, wantGoLink,
                             std::nullopt, {});
    }

    // Answers the waiting run start with a new run; returns its id.
    QString answerRun()
    {
        // Counted up before use: the first run is r1, the second r2.
        const QString runID = QStringLiteral("r%1").arg(++runCount);
        const QJsonObject run{{"id", runID}, {"intent_id", "i1"}, {"state", "running"}, {"safety_status", "ok"}};
        EXPECT_TRUE(net->answer("POST", kRunsPath, 200, QJsonObject{{"run", run}}));
        // Lets the reply reach the model, so the caller can check its state straight away.
        FakePipeline::settle();
        return runID;
    }

    void answerStep(const QString& runID, const CommerceRunStepResponse& step)
    {
        // The step is encoded to JSON, so the model receives it the way it would from the network,
        // through its own decoding.
        EXPECT_TRUE(net->answer("POST", stepPath(runID), 200, step.encode()));
        FakePipeline::settle();
    }

    // A ready purchase whose checkout run starts and takes the given first step (its run id is replaced).
    QString firstStep(CommerceRunStepResponse step, bool openInBrowser, bool openKnownLinks,
                      bool executorAvailable = false)
    {
        startLinkCheckout(openInBrowser, openKnownLinks, executorAvailable);
        const QString runID = answerRun();
        step.runId = runID;
        // Steps without signing terms have only the one run id to replace.
        if (step.signingTerms)
            step.signingTerms->runID = runID;
        answerStep(runID, step);
        return runID;
    }

    QJsonObject lastBody(const QString& target) const
    {
        const auto calls = net->calls("POST", target);
        // No call, or a call without a body, gives an empty object. A missing key therefore proves
        // something only after the call itself has been counted.
        return calls.isEmpty() ? QJsonObject() : calls.last().body.value_or(QJsonObject());
    }

    // Runs the fake notification centre's queued answers.
    static void drain()
    {
        // The fixed number of passes gives answers that queue further answers their turn; a pass
        // over an empty queue does nothing.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::sendPostedEvents();
    }
};

} // namespace orvane::testing
