// What the purchase may do next and how its actions read: the Link spend gate, the route, the button titles and the
// phone hand-off, each read afresh from the model and the state around it.

#include "PurchaseBlockFixture.h"

#include "agent/FeatureMigrationManager.h"
#include "checkout/CheckoutRouteText.h"
#include "checkout/ExecutorOrderLedger.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "foundation/defaults/Defaults.h"
#include "platform/ChildProcess.h"

#include <QSignalSpy>

namespace orvane::testing {
namespace {

// Adds a migration manager to the model, since the Link spend gate also depends on it: on its
// account teardown flag and on the spend process it holds. The tests change that state directly
// and ask the model again, without telling it that something changed.
class PurchaseBlockRoutesTest : public PurchaseBlockFixture {
protected:
    FeatureMigrationManager manager{FeatureMigrationManager::Dependencies{}};

    void SetUp() override
    {
        PurchaseBlockFixture::SetUp();
        // The model takes its dependencies when it is built, so the manager can only be added by
        // building another one from a copy of them. The old model is replaced after the new one is
        // complete, so reading its suggestion in the same statement is fine.
        PurchaseBlockModel::Dependencies deps = model->dependencies();
        deps.featureMigration = &manager;
        model = std::make_unique<PurchaseBlockModel>(model->suggestion(), deps);
    }

    void TearDown() override
    {
        // A test may end with its sleeping child still running. It is stopped and waited for here,
        // so that it does not outlive the test.
        if (manager.linkSpendProcess && manager.linkSpendProcess->isRunning()) {
            manager.linkSpendProcess->terminate();
            manager.linkSpendProcess->waitForExit();
        }
        PurchaseBlockFixture::TearDown();
    }

    // By default this is a rail that Link may pay for. The mechanism is filled in as well because
    // the route falls back to it when the step names none.
    static CommercePrepareResponse linkRail(const QString& provider = QStringLiteral("ucp_checkout"),
                                            bool safeForConfirm = true)
    {
        CommercePrepareResponse prepared = preparedReply();
        CommercePaymentRailSummary rail;
        rail.provider = provider;
        rail.safeForConfirm = safeForConfirm;
        rail.mechanism = QStringLiteral("protocol_checkout");
        prepared.paymentRailSummary = rail;
        return prepared;
    }

    // A run waiting for the user on a rail that may be paid through Link, without signing terms.
    void linkReady(const CommercePrepareResponse& prepared = linkRail(),
                   const QString& stepState = QStringLiteral("waiting_for_user"))
    {
        // The gate needs all three: the prepared purchase, the step and the current run. The table
        // below takes each away in turn and expects the gate to close.
        model->setPrepared(prepared);
        model->setLastRunStep(runStep(QStringLiteral("r1"), stepState));
        model->setCurrentRunID(QStringLiteral("r1"));
    }
};

TEST_F(PurchaseBlockRoutesTest, LinkSpendGate)
{
    const QString waiting = QStringLiteral("waiting_for_user");
    // Each row starts from an open gate and changes as little as it can, so a false result points
    // at that change. The first row changes nothing and proves that the starting point is open.
    const struct {
        const char* name;
        std::function<void()> arrange;
        bool expected;
    } cases[] = {
        {"open", [] {}, true},
        {"confirm reply waiting", [&] { model->setLastConfirmResponse(confirmReply(waiting, "ok", false)); }, true},
        {"settled reply", [&] { model->setLastConfirmResponse(confirmReply(waiting, "ok", true)); }, false},
        {"on-device card blocker",
         [&] {
             // The reply is waiting and unsettled, which the second row shows to be acceptable.
             // Only the blocker is left to close the gate.
             model->setLastConfirmResponse(
                 confirmReply(waiting, "ok", false, {QStringLiteral("on_device_card_requires_executor")}));
         },
         false},
        {"reply running", [&] { model->setLastConfirmResponse(confirmReply(QStringLiteral("running"), "ok", false)); },
         false},
        {"account teardown", [&] { manager.accountTeardownInProgress = true; }, false},
        {"other provider", [&] { linkReady(linkRail(QStringLiteral("stripe"))); }, false},
        {"not safe for confirm", [&] { linkReady(linkRail(QStringLiteral("ucp_checkout"), false)); }, false},
        {"step not waiting", [&] { linkReady(linkRail(), QStringLiteral("running")); }, false},
        {"no rail", [&] { linkReady(preparedReply()); }, false},
        {"fallback search",
         [&] {
             CommercePrepareResponse prepared = linkRail();
             prepared.purchaseSheet.mode = QStringLiteral("fallback_search");
             model->setPrepared(prepared);
         },
         false},
        {"no prepared purchase", [&] { model->setPrepared(std::nullopt); }, false},
        {"no step", [&] { model->setLastRunStep(std::nullopt); }, false},
        {"no run", [&] { model->setCurrentRunID(std::nullopt); }, false},
        // With terms to sign, neither the rail nor the step's state is looked at beyond what the terms need.
        {"pending terms, no rail",
         [&] {
             CommercePrepareResponse prepared = preparedReply();
             model->setPrepared(prepared);
             model->setLastRunStep(executorReadyStep(QStringLiteral("r1")));
         },
         true},
        {"pending terms, unsafe other rail",
         [&] {
             // Both faults of this rail close the gate in rows above, a different provider and a
             // rail not safe to confirm. With terms to sign the gate is open all the same.
             model->setPrepared(linkRail(QStringLiteral("stripe"), false));
             model->setLastRunStep(executorReadyStep(QStringLiteral("r1")));
         },
         true},
    };
    for (const auto& c : cases) {
        // The teardown flag belongs to the manager, so preparing the model again does not reset
        // it. It and the reply are put back before the row makes its change.
        manager.accountTeardownInProgress = false;
        linkReady();
        model->setLastConfirmResponse(std::nullopt);
        c.arrange();
        EXPECT_EQ(model->canRequestLinkSpend(), c.expected) << c.name;
    }
}

// What keeps a window with this purchase from being replaced by another purchase request.
TEST_F(PurchaseBlockRoutesTest, TheUserIsMidPurchaseFromTheSetUpToTheAnswerOfTheApproval)
{
    const struct {
        const char* name;
        std::function<void()> state;
        bool midPurchase;
    } rows[] = {
        {"nothing asked yet", [&] { model->setPrepared(preparedReply()); }, false},
        {"the set-up open",
         [&] {
             PurchaseSetupState setup;
             // The chained assignment gives the plan and the remaining steps the same single
             // entry, which is a set-up with its one step still to do.
             setup.plan = setup.remaining = {PurchaseSetupStep::address};
             model->setPurchaseSetup(setup);
         },
         true},
        {"the set-up being checked", [&] { model->setIsCheckingSetup(true); }, true},
        {"terms waiting for this computer's approval",
         [&] { model->setLastRunStep(executorReadyStep(QStringLiteral("r1"))); }, true},
        {"a Link approval ready to ask for", [&] { linkReady(); }, true},
        {"waiting for Link", [&] { model->setIsAwaitingLinkApproval(true); }, true},
        {"a confirmation under way", [&] { model->setIsConfirmingOrder(true); }, true},
        {"the order placed",
         [&] {
             // The ready run alone counts as being mid-purchase, as a row above shows. The settled
             // reply is added on top, so it is what ends that state.
             linkReady();
             model->setLastConfirmResponse(confirmReply(QStringLiteral("completed"), QStringLiteral("ok"), true));
         },
         false},
    };
    for (const auto& row : rows) {
        // Each row gets a new model with the same suggestion and dependencies, so that flags
        // raised by one row do not make the next one look busy.
        model = std::make_unique<PurchaseBlockModel>(model->suggestion(), model->dependencies());
        row.state();
        EXPECT_EQ(model->isUserMidPurchase(), row.midPurchase) << row.name;
    }
}

TEST_F(PurchaseBlockRoutesTest, RunningLinkSpendChildBlocksUntilItEnds)
{
    linkReady();
    // A real child process is used, and sixty seconds keeps it running well beyond the check that
    // follows.
    manager.linkSpendProcess = ChildProcess::create(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(manager.linkSpendProcess->start().has_value());
    EXPECT_FALSE(model->canRequestLinkSpend());

    // Asked of the child each time, never remembered.
    manager.linkSpendProcess->terminate();
    // Terminating only asks the child to end, so the test waits until it has. The manager still
    // holds the ended process afterwards, which means the gate has to go by whether it runs, not
    // by whether one is set.
    ASSERT_TRUE(manager.linkSpendProcess->waitForExit());
    EXPECT_TRUE(model->canRequestLinkSpend());
}

// Link takes one purchase at a time: while another purchase of the account waits there, this one says which and what
// to do, the same after a restart (the wait is kept on disk); its own run, or one Link approved, holds nothing.
TEST_F(PurchaseBlockRoutesTest, AnotherPurchaseWaitingInLinkHoldsThisOneAndSaysWhy)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    PurchaseBlockModel::Dependencies deps = model->dependencies();
    deps.orders = &ledger;
    // Stands for a restart: everything the model held itself is lost, and the ledger is the same.
    // The run is made ready again so that only the other purchase can close the gate.
    const auto restarted = [&] {
        model = std::make_unique<PurchaseBlockModel>(model->suggestion(), deps);
        linkReady();
    };
    restarted();
    // The other purchase is run r0, while the model's own run is r1. Its title comes from the
    // terms kept with the approval, and the message below repeats it.
    PurchaseTerms other = signingTerms(QStringLiteral("r0"));
    other.title = QStringLiteral("Oatly Barista 1L");
    ASSERT_TRUE(ledger.approved(kUser, QStringLiteral("r0"), QStringLiteral("s0"), other, 1).has_value());
    const QString why = QStringLiteral("Your purchase of Oatly Barista 1L is waiting for your approval in Link, and "
                                       "Link takes one purchase at a time. Approve or decline it there first, then "
                                       "buy this one.");
    // The first pass asks the model as it was built and the second asks a rebuilt one. Both must
    // give the same words, so the wait has to be read from the ledger and not remembered by the
    // model.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        EXPECT_EQ(model->otherLinkSpendWaiting(), why);
        EXPECT_FALSE(model->canRequestLinkSpend());
        restarted();
    }
    // While the servers don't show that run, nobody can say Link still holds it: the words say it is being checked.
    ledger.notKnown(kUser, QStringLiteral("r0"), 5);
    EXPECT_EQ(model->otherLinkSpendWaiting(),
              QStringLiteral("Nembry is checking on your purchase of Oatly Barista 1L, which was waiting for your "
                             "approval in Link. This can take some minutes, and Link takes one purchase at a time: buy "
                             "this one once it's done."));
    // Once the run is known again the first wording returns, so the time in between did not end
    // the wait.
    ledger.known(kUser, QStringLiteral("r0"));
    EXPECT_EQ(model->otherLinkSpendWaiting(), why);

    // Now the model's own run has an approval in the ledger, and r0 stops waiting just below. What
    // is left belongs to r1, which must not be held up by itself.
    ASSERT_TRUE(ledger.approved(kUser, QStringLiteral("r1"), QStringLiteral("s1"), signingTerms("r1"), 2));
    ledger.setAwaitingLink(kUser, QStringLiteral("r0"), false);
    EXPECT_EQ(model->otherLinkSpendWaiting(), std::nullopt) << "its own run is no other purchase";
    EXPECT_TRUE(model->canRequestLinkSpend());

    // A store checkout's spend request, which no record keeps, holds it while it runs.
    manager.linkSpendProcess = ChildProcess::create(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(manager.linkSpendProcess->start().has_value());
    // No record says what this process is buying, so the message cannot name a title and speaks of
    // another purchase. Here the running process is the only thing that holds this one.
    EXPECT_EQ(model->otherLinkSpendWaiting(),
              QStringLiteral("Another purchase is waiting for your approval in Link, and Link takes one purchase at a "
                             "time. Approve or decline it there first, then buy this one."));
}

// All the conditions are set at once and then taken away from the top, so each title also shows
// which condition it wins over: the wait for Link, then the queued agent, then the terms to sign,
// then a plain step that waits for the user.
TEST_F(PurchaseBlockRoutesTest, PrimaryButtonTitleFirstMatchWins)
{
    model->setLastRunStep(executorReadyStep(QStringLiteral("r1")));
    model->setLastConfirmResponse(confirmReply(QStringLiteral("running"), QStringLiteral("executor_queued"), false));
    model->setIsAwaitingLinkApproval(true);
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Approve in Link"));
    model->setIsAwaitingLinkApproval(false);
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Shopping Agent Working"));
    model->setLastConfirmResponse(std::nullopt);
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Buy with Link"));
    model->setLastRunStep(runStep(QStringLiteral("r1"), QStringLiteral("waiting_for_user")));
    EXPECT_EQ(model->primaryButtonTitle(), QStringLiteral("Place Order"));
}

TEST_F(PurchaseBlockRoutesTest, CheckoutRouteFallsBackToTheRail)
{
    using Route = PurchaseBlockModel::CheckoutRoute;
    // With neither a step nor a prepared purchase the route is empty; it is not an error to ask.
    EXPECT_EQ(model->checkoutRoute(), Route{});

    CommercePrepareResponse prepared = linkRail();
    prepared.paymentRailSummary->outcome = QStringLiteral("rail_outcome");
    model->setPrepared(prepared);
    CommerceRunStepResponse step = runStep(QStringLiteral("r1"));
    // The mechanism is set but empty, and that counts as none. The outcome then comes from the
    // rail too, although the step has one of its own: the two values are taken as a pair, never
    // mixed from both sources.
    step.mechanism = QString();
    step.outcome = QStringLiteral("step_outcome");
    model->setLastRunStep(step);
    EXPECT_EQ(model->checkoutRoute(), (Route{QStringLiteral("protocol_checkout"), QStringLiteral("rail_outcome")}));

    // As soon as the step names a mechanism, the pair comes from the step, and the rail's values
    // are left aside.
    step.mechanism = QStringLiteral("local_executor");
    model->setLastRunStep(step);
    EXPECT_EQ(model->checkoutRoute(), (Route{QStringLiteral("local_executor"), QStringLiteral("step_outcome")}));
}

TEST_F(PurchaseBlockRoutesTest, NeedsLinkSetup)
{
    const QStringList setup{QStringLiteral("link_setup_required")};
    const QUrl url(QStringLiteral("https://link.test/setup"));
    // The set-up is asked for only when three things hold together: the reply carries the set-up
    // code, there is a page to open, and no approval is awaited. The first row has all three, and
    // each later row lacks one.
    const struct {
        bool awaiting;
        std::optional<QUrl> url;
        std::optional<QStringList> blockers; // none: no confirm reply
        bool expected;
    } cases[] = {
        {false, url, setup, true},
        {true, url, setup, false},
        {false, std::nullopt, setup, false},
        {false, url, std::nullopt, false},
        {false, url, QStringList{QStringLiteral("payment_approval_pending")}, false},
    };
    for (const auto& c : cases) {
        model->setIsAwaitingLinkApproval(c.awaiting);
        model->setLinkSetupURL(c.url);
        // No blockers in a row means no reply at all, which is different from a reply with another
        // code. Both are tried, and neither asks for the set-up.
        model->setLastConfirmResponse(
            c.blockers ? std::optional(confirmReply(QStringLiteral("blocked"), "ok", false, *c.blockers))
                       : std::nullopt);
        EXPECT_EQ(model->needsLinkSetup(), c.expected) << c.awaiting << c.url.has_value() << c.blockers.has_value();
    }
}

TEST_F(PurchaseBlockRoutesTest, CanSendToPhone)
{
    // A step with a page to open, which is what a hand-off would send. The mechanism is left to
    // the caller because some of them rule the phone out.
    const auto openStep = [](const std::optional<QString>& mechanism) {
        CommerceRunStepResponse step = runStep(QStringLiteral("r1"));
        step.openUrl = QStringLiteral("https://shop.test/cart");
        step.mechanism = mechanism;
        return step;
    };
    // The run ID is set every time, since one of the cases below clears it.
    const auto arrange = [&](const CommerceRunStepResponse& step) {
        model->setCurrentRunID(QStringLiteral("r1"));
        model->setLastRunStep(step);
    };

    textingOn();
    arrange(openStep(std::nullopt));
    EXPECT_TRUE(model->canSendToPhone());
    arrange(openStep(QStringLiteral("checkout_link")));
    EXPECT_TRUE(model->canSendToPhone());

    // The step still has its page, so it is the mechanism alone that refuses the phone. No
    // mechanism and checkout_link were both accepted above.
    arrange(openStep(QStringLiteral("protocol_checkout")));
    EXPECT_FALSE(model->canSendToPhone());
    CommerceRunStepResponse noURL = openStep(std::nullopt);
    noURL.openUrl.reset();
    arrange(noURL);
    EXPECT_FALSE(model->canSendToPhone());
    arrange(openStep(std::nullopt));
    model->setCurrentRunID(std::nullopt);
    EXPECT_FALSE(model->canSendToPhone());

    arrange(openStep(std::nullopt));
    // An empty handle, texting switched off and an e-mail address as the handle are tried one at a
    // time. Texting is turned on again in between, so each refusal has a single cause.
    links->setHandle(QString(), kUser);
    EXPECT_FALSE(model->canSendToPhone());
    textingOn();
    links->setEnabled(false, kUser);
    EXPECT_FALSE(model->canSendToPhone());
    // No send is offered that cannot happen: not to an address, not without a phone in reach.
    textingOn();
    links->setHandle(QStringLiteral("ada@home.example"), kUser);
    EXPECT_FALSE(model->canSendToPhone());
    textingOn();
    // The phone leaving reach is heard in its own time, and the block is told so its view redraws.
    QSignalSpy changed(model.get(), &PurchaseBlockModel::changed);
    messages->reachable = false;
    // The change is noticed some time after the flag is set, so the test waits for it instead of
    // asking once. The signal is counted as at least one because more than one may be sent.
    EXPECT_TRUE(waitUntil([&] { return !model->canSendToPhone(); }));
    EXPECT_GE(changed.count(), 1);
    messages->reachable = true;
    textingOn();
    // Another account's settings are not this user's.
    signInAs(kOtherUser);
    // The handle and the switch were stored for the first user, so they must not count for another
    // one, nor when nobody is signed in.
    EXPECT_FALSE(model->canSendToPhone());
    signOut();
    EXPECT_FALSE(model->canSendToPhone());
}

TEST(CheckoutRouteTextTest, RouteDescriptionRows)
{
    const QString amazonCart = QStringLiteral("amazon_add_to_cart_url");
    const QString amazonProduct = QStringLiteral("amazon_product_url");
    // The match on the mechanism is exact. One that is not known, or is written in other letter
    // case, gives no text at all rather than a wrong promise. An empty merchant becomes the store
    // in the sentence, and the link type or outcome only picks between wordings of the same
    // mechanism.
    const struct {
        std::optional<QString> mechanism;
        std::optional<QString> outcome;
        std::optional<QString> linkType;
        QString merchant;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "Shop", std::nullopt},
        {"protocol_checkout", std::nullopt, std::nullopt, "Shop",
         "Prepares this order with Shop. It is placed only when you confirm the total."},
        {"protocol_checkout", std::nullopt, std::nullopt, "",
         "Prepares this order with the store. It is placed only when you confirm the total."},
        {"checkout_link", std::nullopt, amazonCart, "Amazon",
         "Opens your cart at Amazon with this item. Check it and place the order there."},
        {"checkout_link", std::nullopt, std::nullopt, "",
         "Opens checkout at the store with this item in your cart. You place the order there."},
        {"local_executor", "contact_seller", std::nullopt, "Shop",
         "Your computer drafts a message to the seller. You send it."},
        {"local_executor", std::nullopt, std::nullopt, "Shop",
         "The shopping agent checks out at Shop from this computer. Nembry places the order once you approve in Link."},
        {"product_link", std::nullopt, amazonProduct, "",
         "Opens the product page at the store. Pick the exact item, add it to your cart and place the order there."},
        {"product_link", std::nullopt, std::nullopt, "Shop",
         "Opens the product page at Shop. You place the order there."},
        {"cloud_executor", std::nullopt, std::nullopt, "Shop", std::nullopt},
        {"Protocol_Checkout", std::nullopt, std::nullopt, "Shop", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(routeDescription(c.mechanism, c.outcome, c.linkType, c.merchant), c.expected)
            << c.mechanism.value_or("(none)").toStdString();
}

TEST(CheckoutRouteTextTest, PrepareCheckoutHintRows)
{
    // The two Amazon links get a hint that says what will really open, because the user has to
    // finish there by hand. An empty merchant name is again replaced by the store.
    EXPECT_EQ(prepareCheckoutHint(QStringLiteral("amazon_product_url"), QString()),
              QStringLiteral("Prepare Checkout opens the product page at the store. Pick the exact item, add it to "
                             "your cart and place the order there."));
    EXPECT_EQ(prepareCheckoutHint(QStringLiteral("amazon_add_to_cart_url"), QStringLiteral("Amazon")),
              QStringLiteral("Prepare Checkout opens your cart at Amazon with this item. Check it and place the "
                             "order there."));
    // No link type and one without wording of its own both give the general hint, which does not
    // use the merchant's name.
    for (const std::optional<QString>& other : {std::optional<QString>(), std::optional(kShopify)})
        EXPECT_EQ(prepareCheckoutHint(other, QStringLiteral("Shop")),
                  QStringLiteral("Prepare Checkout will open a prepared cart and pause before final order placement."));
}

TEST(PurchaseBlockStoreURLTest, FirstSafeCandidateOnTheMerchantsDomain)
{
    using Candidates = QList<std::optional<QString>>;
    // Some rows go beyond comparing the end of the host. For the domain com, evil.com does end in
    // a dot and the domain, yet it is refused and no home page is made. Two shops under
    // myshopify.com are different merchants: neither host is a subdomain of the other, so the link
    // is skipped for the merchant's own home page.
    struct Row {
        const char* name;
        Candidates candidates;
        QString domain;
        std::optional<QString> expected;
    };
    const Row rows[] = {
        {"first accepted wins",
         {std::nullopt, "", "https://shop.test/a", "https://shop.test/b"},
         "shop.test",
         "https://shop.test/a"},
        {"subdomain, www. dropped", {"https://m.shop.test/a"}, " WWW.Shop.Test\n", "https://m.shop.test/a"},
        {"other domain skipped for the home page", {"https://evil.test/a"}, "shop.test", "https://shop.test"},
        {"http never", {"http://shop.test/a"}, "", std::nullopt},
        {"suffix that is not a subdomain", {"https://badshop.test/a"}, "shop.test", "https://shop.test"},
        {"any domain when unknown", {"https://evil.test/a"}, "", "https://evil.test/a"},
        {"a public suffix is no store", {"https://evil.com/a"}, "com", std::nullopt},
        {"another shop on a shared platform",
         {"https://evil.myshopify.com/a"},
         "shop.myshopify.com",
         "https://shop.myshopify.com"},
        {"nothing", {}, "", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The candidates are a list of any length, and an empty one is allowed. With a domain the
        // home page would still be found; the last row has neither.
        const std::optional<QUrl> url = PurchaseBlockModel::storeURL(row.candidates, row.domain);
        EXPECT_EQ(url ? std::optional(url->toString()) : std::nullopt, row.expected);
    }
}

TEST_F(PurchaseBlockRoutesTest, StorePageURLPrefersTheStepThenTheSearchThenTheHomePage)
{
    // The prepared purchase has no link at this point, so the page is the home page built from the
    // merchant's domain. Each source added below ranks above the one before it and replaces its
    // result.
    ready();
    EXPECT_EQ(model->storePageURL(), QUrl("https://shop.test"));
    CommercePrepareResponse prepared = preparedReply();
    prepared.purchaseSheet.openSearchUrl = QStringLiteral("https://shop.test/search?q=mug");
    model->setPrepared(prepared);
    EXPECT_EQ(model->storePageURL(), QUrl("https://shop.test/search?q=mug"));
    CommerceRunStepResponse step = runStep("r1");
    step.openUrl = QStringLiteral("https://shop.test/cart");
    model->setLastRunStep(step);
    EXPECT_EQ(model->storePageURL(), QUrl("https://shop.test/cart"));
}

} // namespace
} // namespace orvane::testing
