/*
 * Drives the purchase block model against a fake network and checks which state survives each
 * reply, selection change or failure. A test queues a request through the model, answers or fails
 * it on `net`, then calls `FakePipeline::settle()` before reading the result, because the model is
 * only expected to have moved on after that. Most tests are tables of rows run in one loop, with a
 * fresh model where leftovers from an earlier row would blur the result. Calls on `net` accumulate
 * over a test, so several checks compare counts before and after a step.
 */
#include "PurchaseBlockFixture.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"

namespace orvane {
namespace {

using namespace orvane::testing;

// Both a failed intent request and a failed prepare must end in this same sentence.
const QString kSetUpFailed = QStringLiteral("Couldn't set up checkout right now.");

class PurchaseBlockOptionsTest : public PurchaseBlockFixture {};

// Records when the two hooks run, and every change in between.
class HookedModel : public PurchaseBlockModel {
public:
    using PurchaseBlockModel::PurchaseBlockModel;
    // Hooks and change signals append to this one list, so their relative order can be read from
    // it.
    QStringList events;

    // Reads the model's state at the moment the hook runs. The " busy" suffix appears only if the
    // refreshing flag is already up, which lets a test prove that the hook came before the flag
    // was raised and before the run message was cleared.
    void willPrepare() override
    {
        events << QStringLiteral("will ") + runMessage().value_or(QString())
                      + (isRefreshingSelection() ? QStringLiteral(" busy") : QString());
    }
    // Logs the held candidate beside the reply's store, so the entry also shows that the selection
    // was already settled when the hook ran.
    void didUpdateCheckoutOptions(const CommercePrepareResponse& reply) override
    {
        events << QStringLiteral("did ") + reply.purchaseSheet.merchantDomain + u' ' + selectedProductCandidateID();
    }
};

// Loading is a chain of two requests: the intent's reply triggers the prepare, and only the
// prepare's reply makes the model ready.
TEST_F(PurchaseBlockOptionsTest, LoadIntentCreatesThenPreparesWithoutAChoice)
{
    model->loadIntent();
    EXPECT_EQ(model->state(), PurchaseBlockModel::LoadState::loading());
    ASSERT_TRUE(net->answer("POST", kIntentPath, 200, QJsonObject{{"intent", intentRecord().encode()}}));
    FakePipeline::settle();
    EXPECT_EQ(model->intent()->id, QStringLiteral("i1"));
    // No candidate has been chosen yet, so the body must be an empty object and not carry a blank
    // candidate id.
    EXPECT_EQ(lastBody(kPreparePath), QJsonObject{});
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, preparedReply().encode()));
    FakePipeline::settle();
    EXPECT_EQ(model->state(), PurchaseBlockModel::LoadState::ready());
    EXPECT_TRUE(model->offersCheckout());
    EXPECT_TRUE(model->usesCartPermalink());

    // A new model on the same fake network repeats the start of the chain, this time with the
    // first request failing.
    model = makeModel();
    model->loadIntent();
    ASSERT_TRUE(net->fail("POST", kIntentPath));
    FakePipeline::settle();
    EXPECT_EQ(model->state(), PurchaseBlockModel::LoadState::failed(kSetUpFailed));
    // A failed intent must end the chain; a prepare sent here would have no intent to work on.
    EXPECT_EQ(net->pending("POST", kPreparePath), 0);
}

// Checkout is offered here only for a reply that is ready, has a link type, is not a search
// fallback and does not need confirmation. The cart permalink needs the Shopify link type on top
// of that, so the bigcommerce row offers checkout without it.
TEST_F(PurchaseBlockOptionsTest, WhichPreparedPurchasesCheckOutHere)
{
    struct Row {
        const char* name;
        std::function<void(CommercePrepareResponse&)> change;
        bool offers;
        bool permalink;
    };
    // Each row spoils one thing in an otherwise good reply. The mode "cart" still passes, so it is
    // "fallback_search" that is refused and not every unfamiliar mode. An explicit false for
    // `needsConfirmation` counts the same as the unmodified reply.
    const Row rows[] = {
        {"shopify", [](CommercePrepareResponse&) {}, true, true},
        {"bigcommerce", [](CommercePrepareResponse& r) { r.purchaseSheet.checkoutLinkType = kBigcommerce; }, true,
         false},
        {"no link type", [](CommercePrepareResponse& r) { r.purchaseSheet.checkoutLinkType.reset(); }, false, false},
        {"not ready", [](CommercePrepareResponse& r) { r.status = QStringLiteral("pending"); }, false, false},
        {"search only", [](CommercePrepareResponse& r) { r.purchaseSheet.mode = QStringLiteral("fallback_search"); },
         false, false},
        {"another mode", [](CommercePrepareResponse& r) { r.purchaseSheet.mode = QStringLiteral("cart"); }, true, true},
        {"needs confirmation", [](CommercePrepareResponse& r) { r.purchaseSheet.needsConfirmation = true; }, false,
         false},
        {"confirmation not needed", [](CommercePrepareResponse& r) { r.purchaseSheet.needsConfirmation = false; }, true,
         true},
    };
    // Before a prepare reply has arrived there is nothing to offer, and the provider reads as an
    // empty string.
    EXPECT_FALSE(model->offersCheckout());
    EXPECT_EQ(model->paymentRailProvider(), QString());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommercePrepareResponse reply = preparedReply();
        row.change(reply);
        // One model takes all the rows in turn, so each answer must follow the newest reply: after
        // "search only" gives false, "another mode" has to bring both values back to true.
        model->updateCheckoutOptions(reply);
        EXPECT_EQ(model->offersCheckout(), row.offers);
        EXPECT_EQ(model->usesCartPermalink(), row.permalink);
    }
    CommercePrepareResponse reply = preparedReply();
    // The summary is optional and has to hold a value before its provider can be set through the
    // arrow.
    reply.paymentRailSummary = CommercePaymentRailSummary{};
    reply.paymentRailSummary->provider = QStringLiteral("ucp_checkout");
    model->updateCheckoutOptions(reply);
    EXPECT_EQ(model->paymentRailProvider(), QStringLiteral("ucp_checkout"));
}

// A new reply may be for another store or another kind of checkout, so options entered earlier are
// kept only where they still apply. A change of store or the loss of checkout clears all of them.
// The same store with bigcommerce keeps the discount code and its error but turns off the saved
// address and Shop Pay.
TEST_F(PurchaseBlockOptionsTest, APrepareReplyKeepsOnlyTheOptionsItsStoreAllows)
{
    struct Row {
        const char* name;
        std::optional<QString> linkType;
        QString domain;
        // Covers both the saved address and the Shop Pay preference, which stand or fall together
        // in these rows.
        bool options;
        QString code;
        std::optional<QString> error;
    };
    const std::optional<QString> error = QStringLiteral("Too long.");
    const Row rows[] = {
        {"another store", kShopify, "other.test", false, "", std::nullopt},
        {"same store, cart permalink", kShopify, "shop.test", true, "SAVE10", error},
        {"same store, bigcommerce", kBigcommerce, "shop.test", false, "SAVE10", error},
        {"same store, no checkout", std::nullopt, "shop.test", false, "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh model per row, since a row that clears the options would otherwise leave nothing
        // for the next one to test.
        model = makeModel();
        ready();
        model->setUseSavedAddress(true);
        model->setPreferShopPay(true);
        model->setDiscountCode(QStringLiteral("SAVE10"));
        model->setCheckoutOptionError(error);
        // Set so that the last check of the loop has something to clear: an earlier confirmation
        // must not outlive a new prepare reply, whichever store it names.
        model->setLastConfirmResponse(confirmReply("blocked", "blocked", false));
        model->updateCheckoutOptions(preparedReply(row.linkType, row.domain));
        EXPECT_EQ(model->useSavedAddress(), row.options);
        EXPECT_EQ(model->preferShopPay(), row.options);
        EXPECT_EQ(model->discountCode(), row.code);
        EXPECT_EQ(model->checkoutOptionError(), row.error);
        EXPECT_EQ(model->lastConfirmResponse(), std::nullopt);
    }
}

// The order of preference is the sheet's own choice, then the held choice if it is still offered,
// then the first candidate, then empty. For example, a held "c9" against an offer of "c1" and "c2"
// falls back to "c1".
TEST_F(PurchaseBlockOptionsTest, TheSelectionFallsBackFromTheSheetToAStillOfferedChoiceToTheFirst)
{
    struct Row {
        const char* name;
        std::optional<QString> named;
        QString held;
        std::optional<QStringList> offered;
        QString chosen;
    };
    // The first row names "c2" while only "c1" is offered, so the sheet's choice is taken without
    // looking it up in the list. An empty sheet choice counts as none, which is why the third row
    // keeps the held "c2".
    const Row rows[] = {
        {"the sheet's choice", QStringLiteral("c2"), "c1", QStringList{"c1"}, "c2"},
        {"held and still offered", std::nullopt, "c2", QStringList{"c1", "c2"}, "c2"},
        {"an empty sheet choice", QString(), "c2", QStringList{"c1", "c2"}, "c2"},
        {"held but gone", std::nullopt, "c9", QStringList{"c1", "c2"}, "c1"},
        {"no candidates", std::nullopt, "c9", QStringList{}, ""},
        {"no list", std::nullopt, "c9", std::nullopt, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CommercePrepareResponse reply = preparedReply();
        // Product and merchant get the same inputs, because both selections must follow the same
        // rule.
        reply.purchaseSheet.selectedProductCandidateId = row.named;
        reply.purchaseSheet.selectedMerchantDomain = row.named;
        if (row.offered) {
            reply.purchaseSheet.productCandidates = candidates(*row.offered);
            reply.purchaseSheet.merchantCandidates = candidates(*row.offered);
        }
        // The model is shared by the rows, so the held choice is put back each time; otherwise the
        // previous row's result would be the one tested.
        model->setSelectedProductCandidateID(row.held);
        model->setSelectedMerchantDomain(row.held);
        model->updateCheckoutOptions(reply);
        EXPECT_EQ(model->selectedProductCandidateID(), row.chosen);
        EXPECT_EQ(model->selectedMerchantDomain(), row.chosen);
    }
}

// Subclasses rely on `willPrepare` seeing the state from before the prepare, and on
// `didUpdateCheckoutOptions` running once everything else has been applied and announced.
TEST_F(PurchaseBlockOptionsTest, TheHooksRunFirstAndLast)
{
    auto hooked = makeModel<HookedModel>();
    // With no candidate and no force this makes the model ready without sending a prepare, so the
    // one sent below is the first.
    hooked->applySelection(intentRecord(), preparedReply(), std::nullopt, false);
    hooked->setSelectedProductCandidateID(QStringLiteral("c2"));
    hooked->setRunMessage(QStringLiteral("Earlier."));
    // Applying the selection may already have logged events; clearing them makes `first()` refer
    // to the prepare under test.
    hooked->events.clear();
    QObject::connect(hooked.get(), &PurchaseBlockModel::changed, [&] { hooked->events << QStringLiteral("change"); });

    hooked->prepare();
    ASSERT_FALSE(hooked->events.isEmpty());
    // The old message is still there and " busy" is missing, so the hook ran before either was
    // touched.
    EXPECT_EQ(hooked->events.first(), QStringLiteral("will Earlier."));
    EXPECT_EQ(lastBody(kPreparePath), (QJsonObject{{"selected_product_candidate_id", "c2"}}));

    // The reply moves to another store but still offers "c2", so the held candidate survives and
    // appears in the "did" entry.
    CommercePrepareResponse reply = preparedReply(kShopify, QStringLiteral("other.test"));
    reply.purchaseSheet.productCandidates = candidates({"c2"});
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, reply.encode()));
    FakePipeline::settle();
    EXPECT_EQ(hooked->events.count(QStringLiteral("will Earlier.")), 1);
    EXPECT_EQ(hooked->events.filter(QStringLiteral("did ")), QStringList{"did other.test c2"});
    // Being last means that no change signal follows the hook, so what it reads is final for this
    // reply.
    EXPECT_EQ(hooked->events.last(), QStringLiteral("did other.test c2"));
}

// Being ready already does not shield the model: a later prepare that fails replaces the ready
// state, and the refreshing flag comes down with it.
TEST_F(PurchaseBlockOptionsTest, AFailedPrepareFailsEvenAReadyPurchase)
{
    ready();
    model->prepare();
    EXPECT_TRUE(model->isRefreshingSelection());
    // A second prepare while the first is still unanswered must send nothing, hence the count of
    // one below.
    model->prepare();
    EXPECT_EQ(net->calls("POST", kPreparePath).size(), 1);
    ASSERT_TRUE(net->fail("POST", kPreparePath));
    FakePipeline::settle();
    EXPECT_EQ(model->state(), PurchaseBlockModel::LoadState::failed(kSetUpFailed));
    EXPECT_FALSE(model->isRefreshingSelection());
}

// A reply that already describes the wanted candidate is used as it is. Another candidate, or
// force with a real candidate, sends a new prepare; a missing or empty one never does in these
// rows, even when forced.
TEST_F(PurchaseBlockOptionsTest, ApplySelectionPreparesAgainOnlyForAnotherCandidateOrWhenForced)
{
    struct Row {
        const char* name;
        std::optional<QString> candidate;
        bool force;
        bool prepares;
    };
    const Row rows[] = {
        {"the reply's own candidate", QStringLiteral("c1"), false, false},
        {"the reply's own candidate, forced", QStringLiteral("c1"), true, true},
        {"another candidate", QStringLiteral("c2"), false, true},
        {"no candidate", std::nullopt, true, false},
        {"an empty candidate", QString(), true, false},
    };
    CommercePrepareResponse reply = preparedReply();
    reply.purchaseSheet.selectedProductCandidateId = QStringLiteral("c1");
    reply.purchaseSheet.selectedMerchantDomain = QStringLiteral("shop.test");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        // The fake network outlives each row's model, so only the difference from this count
        // belongs to the row.
        const qsizetype before = net->calls("POST", kPreparePath).size();
        model->applySelection(intentRecord(), reply, row.candidate, row.force);
        EXPECT_EQ(model->state(), PurchaseBlockModel::LoadState::ready());
        ASSERT_EQ(net->calls("POST", kPreparePath).size() - before, row.prepares ? 1 : 0);
        if (row.prepares) {
            EXPECT_EQ(lastBody(kPreparePath), (QJsonObject{{"selected_product_candidate_id", *row.candidate}}));
            // The reply's store may not sell the newly requested candidate, so the domain is
            // blanked until the new prepare answers. This also holds for the forced row, where the
            // candidate is unchanged.
            EXPECT_EQ(model->selectedMerchantDomain(), QString());
        } else {
            EXPECT_EQ(model->selectedMerchantDomain(), QStringLiteral("shop.test"));
        }
    }
}

// Messages, errors and the Shop Pay preference are reset in every row, but the run itself goes
// only if it is neither starting nor tied to a placed order.
TEST_F(PurchaseBlockOptionsTest, RefreshSelectionDropsOnlyARunThatIsFreeToGo)
{
    struct Row {
        const char* name;
        bool run;
        bool preparing;
        std::optional<CommerceRunConfirmResponse> confirmation;
        bool dropped;
    };
    const Row rows[] = {
        {"no run", false, false, std::nullopt, false},
        {"a free run", true, false, std::nullopt, true},
        {"a run starting", true, true, std::nullopt, false},
        {"a run with an order", true, false, confirmReply("order_placed", "order_placed", true), false},
        {"a blocked run", true, false, confirmReply("blocked", "blocked", false, {"out_of_stock"}), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        ready();
        model->setPreferShopPay(true);
        model->setRunMessage(QStringLiteral("Old."));
        model->setCheckoutOptionError(QStringLiteral("Old."));
        // Set even in the row without a run, where it must stay: the step is removed together with
        // a dropped run, not by the refresh itself.
        model->setLastRunStep(runStep("r1"));
        if (row.run)
            model->setCurrentRunID(QStringLiteral("r1"));
        model->setIsPreparingCheckout(row.preparing);
        model->setLastConfirmResponse(row.confirmation);
        model->refreshSelection();
        EXPECT_EQ(model->runMessage(), std::nullopt);
        EXPECT_EQ(model->checkoutOptionError(), std::nullopt);
        EXPECT_FALSE(model->preferShopPay());
        // For "a free run" this expects no id, as it was dropped; for "a run starting" it expects
        // the id to remain.
        EXPECT_EQ(model->currentRunID().has_value(), row.run && !row.dropped);
        EXPECT_EQ(model->lastRunStep().has_value(), !row.dropped);
    }
}

// If an order may have gone through, starting again could buy twice, so the model must hold still
// until the outcome is known. The "settled" row carries the same blocker as the first but reports
// a placed order, so nothing is unknown and it is not frozen.
TEST_F(PurchaseBlockOptionsTest, AnOrderThatMayExistFreezesThePurchase)
{
    struct Row {
        const char* name;
        CommerceRunConfirmResponse confirmation;
        bool frozen;
    };
    const Row rows[] = {
        {"settlement unconfirmed", confirmReply("blocked", "blocked", false, {"settlement_unconfirmed"}), true},
        {"executor queue unknown", confirmReply("blocked", "blocked", false, {"executor_queue_unknown"}), true},
        {"settled", confirmReply("order_placed", "order_placed", true, {"settlement_unconfirmed"}), false},
        {"another blocker", confirmReply("blocked", "blocked", false, {"out_of_stock"}), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        ready();
        model->setCurrentRunID(QStringLiteral("r1"));
        model->setLastConfirmResponse(row.confirmation);
        EXPECT_EQ(model->confirmLeftOrderUnknown(), row.frozen);
        // Counted after `ready()`, so that only requests made by the steps below are compared.
        const qsizetype calls = net->calls().size();

        startLinkCheckout();
        EXPECT_EQ(net->calls().size() - calls, row.frozen ? 0 : 1);
        // The other rows have just started a checkout, so the checks for a frozen purchase do not
        // apply to them.
        if (!row.frozen)
            continue;
        model->refreshSelection();
        model->prepare();
        // Neither call may reach the network, and the run and its blockers must stay, as they are
        // the record of the uncertain order.
        EXPECT_EQ(net->calls().size(), calls);
        EXPECT_EQ(model->currentRunID(), QStringLiteral("r1"));
        EXPECT_EQ(model->lastConfirmResponse()->blockers, row.confirmation.blockers);
    }
}

// Once a run is dropped, its pending confirmation must neither leave flags behind nor write its
// result into whatever replaced it.
TEST_F(PurchaseBlockOptionsTest, DroppingTheRunEndsItsConfirmationAndItsLateReply)
{
    struct Row {
        const char* name;
        std::function<void()> drop;
    };
    // The lambdas look up `model` when called, so they act on the model made for the current row.
    const Row rows[] = {
        {"prepare", [&] { model->prepare(); }},
        {"a new run",
         [&] {
             startLinkCheckout();
             answerRun();
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        model = makeModel();
        ready();
        model->setCurrentRunID(QStringLiteral("r-confirming"));
        // These setters stand for a confirmation in flight that also waits for approval; dropping
        // the run has to undo all three.
        model->setIsConfirmingOrder(true);
        model->setIsAwaitingLinkApproval(true);
        model->setLinkApprovalURL(QUrl(QStringLiteral("https://link.test/approve")));

        // The confirmation's reply holds the model and its run, as every confirming path does.
        QPointer<PurchaseBlockModel> held(model.get());
        ExecutorSigning::ConfirmCompletion late = [held](RequestOutcome<CommerceRunConfirmResponse> outcome) {
            // The order matters: the pointer is tested before it is used, then the run id, and the
            // outcome before it is dereferenced below. After the drop it is the run id that no
            // longer matches.
            if (!held || !held->isCurrentRun(QStringLiteral("r-confirming")) || !outcome)
                return;
            held->setIsConfirmingOrder(false);
            held->applyConfirmResponse(*outcome);
        };
        client->confirmCommerceRun(QStringLiteral("r-confirming"), std::nullopt, std::nullopt, late);

        row.drop();
        EXPECT_NE(model->currentRunID(), QStringLiteral("r-confirming"));
        EXPECT_FALSE(model->isConfirmingOrder());
        EXPECT_FALSE(model->isAwaitingLinkApproval());
        EXPECT_EQ(model->linkApprovalURL(), std::nullopt);

        // Taken after the drop, since the drop itself may change the message; only the late reply
        // must not.
        const std::optional<QString> message = model->runMessage();
        CommerceRunConfirmResponse reply = confirmReply("order_placed", "order_placed", true);
        reply.runId = QStringLiteral("r-confirming");
        // The request is still open after the drop, so its successful reply really does arrive and
        // has to be turned away by the run check.
        ASSERT_TRUE(net->answer("POST", kRunsPath + QStringLiteral("/r-confirming/confirm"), 200, reply.encode()));
        FakePipeline::settle();
        EXPECT_EQ(model->lastConfirmResponse(), std::nullopt);
        EXPECT_EQ(model->runMessage(), message);
        // The next row's run must not wait for this row's prepare.
        while (net->fail("POST", kPreparePath)) {}
        FakePipeline::settle();
    }
}

} // namespace
} // namespace orvane
