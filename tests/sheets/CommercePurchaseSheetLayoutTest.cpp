/*
 * Checks what the purchase sheet would show and do for a given state of its model: which sections
 * appear, in what order and with which symbol, title and disabled flag, and what the action bar
 * offers. Tests put a prepare reply into the sheet, change flags or the confirm reply on top of
 * it, and read the outcome as plain values, without building the sheet's view. The reply has to go
 * in first, because several of the later steps edit a copy of it. The last tests cover the primary
 * button, first which action it picks and then what running it opens, records and sends.
 */
#include "SheetFixture.h"

#include "commerce/CommercePrepareResponse.h"
#include "sheets/CommercePurchaseSheetLayout.h"
#include "uikit/SymbolImage.h"

namespace orvane {
namespace {

using namespace orvane::testing;
using S = SheetSectionID;

// Short ways to ask the sheet model what it would show now. Sections and bar are worked out again
// at each call, so a test that changes the sheet has to ask again; a value read earlier stays as
// it was.
class CommercePurchaseSheetLayoutTest : public SheetFixture {
protected:
    QList<S> shownIDs() const
    {
        QList<S> ids;
        for (const SheetSection& section : sheetSections(*sheet))
            ids.append(section.id);
        return ids;
    }

    // Returns a copy of the section, or nullopt when the sheet doesn't show it. A hidden section
    // is simply missing from the list, so has_value() tells whether it shows.
    std::optional<SheetSection> section(S id) const
    {
        for (const SheetSection& s : sheetSections(*sheet)) {
            if (s.id == id)
                return s;
        }
        return std::nullopt;
    }

    // A run that waits for this Mac to sign 41.30 (45.99 with shipping and tax) through Link.
    void waitingForSignature() { pressedToSign(*sheet, 41.30, QStringLiteral("45.99")); }

    ActionBarState bar() const { return ActionBarState::of(*sheet); }
};

TEST_F(CommercePurchaseSheetLayoutTest, EachPrepareReplyShowsItsSections)
{
    // The sections that open and close the sheet in each row, so the table spells out just the
    // middle. For a fallback reply the middle ends in search where the other replies have the
    // checkout plan.
    const QList<S> head{S::purchaseSetup, S::intent, S::product};
    const QList<S> tail{S::safety, S::nextStep};
    const QList<std::pair<QString, QList<S>>> cases{
        {kShopifyCart,
         head + QList<S>{S::bestFit, S::evidence, S::choices, S::checkoutOptions, S::action, S::checkoutPlan} + tail},
        {kBigcommerceCheckout, head + QList<S>{S::evidence, S::checkoutOptions, S::action, S::checkoutPlan} + tail},
        {kFallbackSearch, head + QList<S>{S::evidence, S::choices, S::action, S::search} + tail},
        {kFallbackNoSearch, head + QList<S>{S::evidence, S::action, S::search} + tail},
        {kNeedsConfirmation, head + QList<S>{S::evidence, S::choices, S::action, S::checkoutPlan} + tail},
        {kPersonalizedFit,
         head + QList<S>{S::bestFit, S::evidence, S::checkoutOptions, S::action, S::checkoutPlan} + tail},
        {kPaymentRail, head + QList<S>{S::evidence, S::checkoutOptions, S::action, S::checkoutPlan} + tail},
        {kNetworkNudges,
         head + QList<S>{S::bestFit, S::evidence, S::choices, S::checkoutOptions, S::action, S::checkoutPlan} + tail},
    };
    // Ties the table to the list of fixtures: a prepare fixture added there without a row here
    // fails the test.
    ASSERT_EQ(cases.size(), prepareFixtures().size());
    for (const auto& [fixture, expected] : cases) {
        SCOPED_TRACE(fixture.toStdString());
        // The same sheet takes one reply after another, so this also checks that no section of the
        // previous reply stays behind.
        apply(fixture);
        EXPECT_EQ(shownIDs(), expected);
    }
    // Before any reply: no best fit, no choices, no checkout options.
    sheet = makeSheet();
    EXPECT_EQ(shownIDs(), (head + QList<S>{S::evidence, S::action, S::checkoutPlan} + tail));
}

TEST_F(CommercePurchaseSheetLayoutTest, SectionsCarryTheirSymbolsAndTitles)
{
    apply(kShopifyCart);
    const QList<SheetSection> sections = sheetSections(*sheet);
    QStringList shown;
    for (const SheetSection& s : sections)
        shown.append(s.symbol + u'|' + s.title);
    // Each entry is symbol, bar, title, in the order shown. The first is a lone bar because the
    // set-up section has neither a symbol nor a title.
    EXPECT_EQ(shown,
              (QStringList{"|", "message.fill|Intent", "shippingbox.fill|Product", "sparkle.magnifyingglass|Best Fit",
                           "doc.text.magnifyingglass|Evidence", "slider.horizontal.3|Choices",
                           "shippingbox|Checkout options", "bolt.fill|Action", "list.bullet.clipboard|Checkout Plan",
                           "shield.checkered|Safety", "arrow.right.circle.fill|Next Step"}));
    // Best Fit has no fixed symbol: the cart above gives it a magnifying glass, and this reply a
    // seal.
    apply(kPersonalizedFit);
    EXPECT_EQ(section(S::bestFit)->symbol, QStringLiteral("checkmark.seal.fill"));
    apply(kFallbackSearch);
    EXPECT_EQ(section(S::search)->symbol + u'|' + section(S::search)->title, QStringLiteral("magnifyingglass|Search"));
}

// Gathers the symbols from many states instead of listing them, so a symbol added to one of these
// states is checked for an icon without a change here.
TEST_F(CommercePurchaseSheetLayoutTest, EverySectionSymbolHasAnIcon)
{
    QSet<QString> symbols;
    for (const QString& fixture : prepareFixtures()) {
        apply(fixture);
        for (const QString& confirm : {kConfirmSettled, kConfirmLinkWaiting, kConfirmExecutorQueued}) {
            sheet->setLastConfirmResponse(confirmFixture(confirm));
            // Both values are needed: the reply that waits for Link gives a clock while the
            // approval is awaited and a warning triangle when it isn't.
            for (bool awaiting : {false, true}) {
                sheet->setIsAwaitingLinkApproval(awaiting);
                for (const SheetSection& s : sheetSections(*sheet)) {
                    // The set-up section has an empty symbol and needs no icon.
                    if (!s.symbol.isEmpty())
                        symbols.insert(s.symbol);
                }
            }
        }
    }
    for (const QString& symbol : symbols)
        EXPECT_TRUE(symbolSvg(symbol)) << symbol.toStdString();
}

TEST_F(CommercePurchaseSheetLayoutTest, BestFitNeedsALabelOrAReason)
{
    // Either the label or one reason is enough to show the section. In the "neither" row the
    // summary is still in the reply, but with nothing to say it is hidden.
    struct Case {
        const char* name;
        QString label;
        QStringList reasons;
        bool shown;
    };
    const QList<Case> cases{
        {"label and reasons", "Best match", {"Ceramic"}, true},
        {"label only", "Best match", {}, true},
        {"reasons only", "", {"Ceramic"}, true},
        {"neither", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This fixture carries a buyer fit summary, which the next lines dereference; a reply
        // without one could not be used here.
        CommercePrepareResponse reply = prepareFixture(kPersonalizedFit);
        reply.buyerFitSummary->label = c.label;
        reply.buyerFitSummary->reasons = c.reasons;
        sheet->applySelection(intentRecord(), reply, std::nullopt, false);
        EXPECT_EQ(section(S::bestFit).has_value(), c.shown);
    }
}

TEST_F(CommercePurchaseSheetLayoutTest, ChoicesShowForAConfirmationOrAnyCandidate)
{
    struct Case {
        const char* name;
        // A missing value and false count the same: neither shows the section by itself.
        std::optional<bool> needsConfirmation;
        bool products;
        bool merchants;
        bool shown;
    };
    const QList<Case> cases{
        {"nothing to choose", std::nullopt, false, false, false},
        {"needs confirmation alone", true, false, false, true},
        {"confirmation false", false, false, false, false},
        {"a product candidate", std::nullopt, true, false, true},
        {"a merchant candidate", std::nullopt, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture comes with product and merchant candidates, so each row takes away those it
        // doesn't want.
        CommercePrepareResponse reply = prepareFixture(kNeedsConfirmation);
        reply.purchaseSheet.needsConfirmation = c.needsConfirmation;
        // Products become an empty list and merchants no list at all. The first row has both and
        // expects no section, so the two forms each count as nothing to choose from.
        if (!c.products)
            reply.purchaseSheet.productCandidates = QList<CommerceCandidateOption>{};
        if (!c.merchants)
            reply.purchaseSheet.merchantCandidates.reset();
        sheet->applySelection(intentRecord(), reply, std::nullopt, false);
        EXPECT_EQ(section(S::choices).has_value(), c.shown);
    }
}

TEST_F(CommercePurchaseSheetLayoutTest, TheConfirmationSectionFollowsTheConfirmReply)
{
    apply(kShopifyCart);
    // There is no confirm reply yet, so the section is missing altogether.
    EXPECT_FALSE(section(S::confirmation));
    struct Case {
        QString fixture;
        bool awaiting;
        QString symbol;
        QString title;
    };
    // The last two rows use the same reply: the awaiting flag alone decides between the clock and
    // the triangle, while the title stays.
    const QList<Case> cases{
        {kConfirmSettled, false, "checkmark.circle.fill", "Order Confirmation"},
        {kConfirmExecutorQueued, false, "clock.fill", "Order Confirmation"},
        {kConfirmLinkWaiting, true, "clock.fill", "Link Approval"},
        {kConfirmLinkWaiting, false, "exclamationmark.triangle.fill", "Link Approval"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture.toStdString() + (c.awaiting ? " awaiting" : ""));
        sheet->setLastConfirmResponse(confirmFixture(c.fixture));
        // Set in each round, false included, because the rows share one sheet.
        sheet->setIsAwaitingLinkApproval(c.awaiting);
        const auto confirmation = section(S::confirmation);
        ASSERT_TRUE(confirmation);
        EXPECT_EQ(confirmation->symbol, c.symbol);
        EXPECT_EQ(confirmation->title, c.title);
        // Between Choices and Checkout options, when those show.
        const QList<S> ids = shownIDs();
        // With this cart, Choices is at index 5 and the confirmation at 6. The check relies on
        // Choices being shown: indexOf gives -1 for a missing section, and the sum would then ask
        // for index 0.
        EXPECT_EQ(ids.indexOf(S::confirmation), ids.indexOf(S::choices) + 1);
    }
}

TEST_F(CommercePurchaseSheetLayoutTest, CheckoutOptionsAreDisabledWhileTheOrderIsInFlightOrDone)
{
    struct Case {
        const char* name;
        std::function<void(CommercePurchaseSheetModel&)> arrange;
        bool disabled;
    };
    const QList<Case> cases{
        {"idle", [](CommercePurchaseSheetModel&) {}, false},
        {"preparing the checkout", [](CommercePurchaseSheetModel& m) { m.setIsPreparingCheckout(true); }, true},
        {"confirming the order", [](CommercePurchaseSheetModel& m) { m.setIsConfirmingOrder(true); }, true},
        {"order left unknown",
         [](CommercePurchaseSheetModel& m) {
             // The reply is blocked, yet the order may have gone through, so the options stay
             // locked as they do for a settled one.
             m.setLastConfirmResponse(
                 confirmReply(QStringLiteral("blocked"), QStringLiteral("ok"), false, {"settlement_unconfirmed"}));
         },
         true},
        {"settled", [](CommercePurchaseSheetModel& m) { m.setLastConfirmResponse(confirmFixture(kConfirmSettled)); },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet = makeSheet();
        // Chosen because its reply shows the checkout options. The section stays visible in each
        // row; just its disabled flag changes.
        apply(kBigcommerceCheckout);
        c.arrange(*sheet);
        const auto options = section(S::checkoutOptions);
        ASSERT_TRUE(options);
        EXPECT_EQ(options->disabled, c.disabled);
    }
}

// Only the change from false to true scrolls. A set-up that goes on doesn't pull the content back
// again, and neither does one that ends.
TEST_F(CommercePurchaseSheetLayoutTest, TheContentJumpsToTheSetUpOnlyWhenItStarts)
{
    EXPECT_TRUE(scrollsToPurchaseSetup(false, true));
    EXPECT_FALSE(scrollsToPurchaseSetup(true, false));
    EXPECT_FALSE(scrollsToPurchaseSetup(true, true));
    EXPECT_FALSE(scrollsToPurchaseSetup(false, false));
}

// --- The action bar ---

TEST_F(CommercePurchaseSheetLayoutTest, ThePrimaryTitleIsTheFirstRuleThatHolds)
{
    // Title and enabled state are checked together, because the same title can come with either:
    // "Search Merchant" is on with a search and off without one.
    struct Case {
        const char* name;
        QString fixture; // "" for a sheet still loading
        std::function<void(CommercePurchaseSheetModel&)> arrange;
        QString title;
        bool enabled;
    };
    const auto none = [](CommercePurchaseSheetModel&) {};
    const QList<Case> cases{
        {"loading", "", none, "Prepare Checkout", false},
        {"the server's label", kShopifyCart, none, "Prepare Cart", true},
        {"ready without a label", kBigcommerceCheckout, none, "Prepare Checkout", true},
        {"fallback with a search", kFallbackSearch, none, "Search Merchant", true},
        {"fallback without a search", kFallbackNoSearch, none, "Search Merchant", false},
        {"not ready yet", kNeedsConfirmation, none, "Prepare Checkout", false},
        {"the store instead", kShopifyCart,
         [](CommercePurchaseSheetModel& m) {
             // Edits a copy of the reply already in the sheet, so the fixture must have been
             // applied before arrange runs. The merchant's name in the expected title comes from
             // that reply.
             CommercePrepareResponse blocked = *m.prepared();
             blocked.status = QStringLiteral("blocked");
             blocked.warnings = {QStringLiteral("merchant_unsupported")};
             m.setPrepared(blocked);
         },
         "Open at Prima Coffee", true},
        {"Link can pay", kShopifyCart, [this](CommercePurchaseSheetModel&) { waitingForSignature(); }, "Buy with Link",
         true},
        {"awaiting Link", kShopifyCart,
         [this](CommercePurchaseSheetModel& m) {
             // The run waiting for a signature would give "Buy with Link"; the flag set after it
             // turns that into "Approve in Link".
             waitingForSignature();
             m.setIsAwaitingLinkApproval(true);
         },
         "Approve in Link", true},
        {"the shopping agent runs", kShopifyCart,
         [](CommercePurchaseSheetModel& m) { m.setLastConfirmResponse(confirmFixture(kConfirmExecutorQueued)); },
         "Shopping Agent Working", false},
        {"settled beats everything", kShopifyCart,
         [this](CommercePurchaseSheetModel& m) {
             // Stacks a signable run, an awaited approval and a settled order. The last one
             // decides the title, and the button is off since nothing is left to do.
             waitingForSignature();
             m.setIsAwaitingLinkApproval(true);
             m.setLastConfirmResponse(confirmFixture(kConfirmSettled));
         },
         "Order Placed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet = makeSheet();
        // The loading row stops here, with a sheet that has had no reply.
        if (!c.fixture.isEmpty())
            apply(c.fixture);
        c.arrange(*sheet);
        const ActionBarState state = bar();
        EXPECT_EQ(state.primaryTitle, c.title);
        EXPECT_EQ(state.primaryEnabled, c.enabled);
    }
}

TEST_F(CommercePurchaseSheetLayoutTest, WhileLoadingOnlyDismissWorks)
{
    const ActionBarState state = bar();
    // Nothing has been picked that differs from a reply, so the selection counts as in sync even
    // before one has come.
    EXPECT_TRUE(state.selectionInSync);
    EXPECT_FALSE(state.canApplySelection);
    EXPECT_FALSE(state.applyEnabled);
    EXPECT_FALSE(state.primaryEnabled);
    EXPECT_FALSE(state.sendToPhoneTitle);
}

// Follows one change of merchant from the pick to the reply. A fallback's search would go to the
// merchant of the old reply, so the primary button waits for the new one.
TEST_F(CommercePurchaseSheetLayoutTest, AFallbackOutOfSyncSearchesOnlyOnceTheSelectionIsApplied)
{
    apply(kFallbackSearch);
    ASSERT_TRUE(bar().primaryEnabled);
    // Picking another merchant changes the sheet but not the reply, which puts the two out of sync
    // and turns Apply on.
    sheet->setSelectedMerchantDomain(QStringLiteral("prima-coffee.com"));

    ActionBarState state = bar();
    EXPECT_FALSE(state.selectionInSync);
    EXPECT_EQ(state.primaryTitle, QStringLiteral("Search Merchant"));
    EXPECT_FALSE(state.primaryEnabled);
    EXPECT_TRUE(state.applyEnabled);

    // While the request is unanswered, both buttons are off: the same selection can't be sent
    // twice, and the search still waits.
    sheet->prepare();
    EXPECT_FALSE(bar().applyEnabled);
    EXPECT_FALSE(bar().primaryEnabled);
    CommercePrepareResponse reply = prepareFixture(kFallbackSearch);
    // The reply has to name the merchant that was picked; that match is what brings the selection
    // back in sync.
    reply.purchaseSheet.selectedMerchantDomain = QStringLiteral("prima-coffee.com");
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, reply.encode()));
    // Lets the answer reach the sheet before the bar is read again.
    FakePipeline::settle();

    state = bar();
    EXPECT_TRUE(state.selectionInSync);
    EXPECT_TRUE(state.primaryEnabled);
    EXPECT_FALSE(state.applyEnabled);
}

// The contrast to the fallback above: on a ready cart an option not yet applied turns Apply on and
// leaves the primary button on as well.
TEST_F(CommercePurchaseSheetLayoutTest, AnOptionOutOfSyncLeavesAReadyPrimaryAsItIs)
{
    apply(kShopifyCart);
    sheet->selectOption(1);
    const ActionBarState state = bar();
    EXPECT_FALSE(state.selectionInSync);
    EXPECT_TRUE(state.applyEnabled);
    EXPECT_TRUE(state.primaryEnabled);
    // Apply is off while the order is settled or in doubt.
    sheet->setLastConfirmResponse(confirmFixture(kConfirmSettled));
    EXPECT_FALSE(bar().applyEnabled);
}

TEST_F(CommercePurchaseSheetLayoutTest, ABusyFlagOrAPendingSetUpHoldsThePrimaryButton)
{
    struct Case {
        const char* name;
        std::function<void(CommercePurchaseSheetModel&)> arrange;
        // A refresh of the selection and a pending set-up hold the button without a spinner; the
        // other three rows show one.
        bool spinner;
    };
    const QList<Case> cases{
        {"preparing the checkout", [](CommercePurchaseSheetModel& m) { m.setIsPreparingCheckout(true); }, true},
        {"confirming the order", [](CommercePurchaseSheetModel& m) { m.setIsConfirmingOrder(true); }, true},
        {"checking the set-up", [](CommercePurchaseSheetModel& m) { m.setIsCheckingSetup(true); }, true},
        {"preparing the selection", [](CommercePurchaseSheetModel& m) { m.setIsRefreshingSelection(true); }, false},
        {"a set-up pending",
         [](CommercePurchaseSheetModel& m) {
             PurchaseSetupState setup;
             setup.plan = {PurchaseSetupStep::address};
             // All of the plan remains, so the set-up has been started and no step is done.
             setup.remaining = setup.plan;
             m.setPurchaseSetup(setup);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet = makeSheet();
        apply(kBigcommerceCheckout);
        // Shows that the button was on before, so that it is the row's own change that turns it
        // off.
        ASSERT_TRUE(bar().primaryEnabled);
        c.arrange(*sheet);
        EXPECT_FALSE(bar().primaryEnabled);
        EXPECT_EQ(bar().primaryBusy, c.spinner);
    }
}

TEST_F(CommercePurchaseSheetLayoutTest, SendToPhoneIsAbsentUnlessPossible)
{
    apply(kShopifyCart);
    waitingForSignature();
    // A run that could be sent to the phone is not enough; without texting the bar has no such
    // button.
    EXPECT_FALSE(bar().sendToPhoneTitle);

    textingOn();
    ActionBarState state = bar();
    ASSERT_TRUE(state.sendToPhoneTitle);
    EXPECT_EQ(*state.sendToPhoneTitle, QStringLiteral("Send to my phone (••0100)"));
    EXPECT_TRUE(state.sendToPhoneEnabled);
    // Pointers to the setters, called one at a time on the sheet. Each busy flag turns the button
    // off but keeps its title, and is cleared again at the end of the round so that the next is
    // tested alone.
    for (auto set : {&PurchaseBlockModel::setIsPreparingCheckout, &PurchaseBlockModel::setIsConfirmingOrder,
                     &PurchaseBlockModel::setIsSendingToPhone}) {
        (sheet.get()->*set)(true);
        EXPECT_TRUE(bar().sendToPhoneTitle);
        EXPECT_FALSE(bar().sendToPhoneEnabled);
        (sheet.get()->*set)(false);
    }
}

// --- What the primary button does ---

TEST_F(CommercePurchaseSheetLayoutTest, ThePrimaryActionIsTheFirstThatApplies)
{
    struct Case {
        const char* name;
        QString fixture;
        std::function<void(CommercePurchaseSheetModel&)> arrange;
        PrimaryAction action;
    };
    // The first and last rows use the same cart; the run waiting for a signature is the whole
    // difference between paying with Link and starting a checkout.
    const QList<Case> cases{
        {"Link can pay on a checkout", kShopifyCart, [this](CommercePurchaseSheetModel&) { waitingForSignature(); },
         PrimaryAction::buyWithLink},
        {"fallback search", kFallbackSearch, [](CommercePurchaseSheetModel&) {}, PrimaryAction::openMerchantSearch},
        {"anything else", kShopifyCart, [](CommercePurchaseSheetModel&) {}, PrimaryAction::startCheckout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet = makeSheet();
        apply(c.fixture);
        c.arrange(*sheet);
        EXPECT_EQ(primaryActionFor(*sheet), c.action);
    }
}

// Opening the store comes on top of the checkout run and doesn't replace it: each row expects one
// new run with the same body, even when the desktop refuses the page.
TEST_F(CommercePurchaseSheetLayoutTest, StartingACheckoutOpensTheStoreFirstWhenItMust)
{
    struct Case {
        const char* name;
        bool storeInstead;
        bool opens; // the desktop takes the page
        QList<QUrl> opened;
        int merchantEvents;
    };
    const QUrl store(QStringLiteral("https://prima-coffee.com"));
    // The refused row still expects the address and the event: the fake lists what it was asked to
    // open, and the sheet records the attempt, not its success.
    const QList<Case> cases{
        {"a plain checkout", false, true, {}, 0},
        {"the store instead", true, true, {store}, 1},
        {"the store refused", true, false, {store}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sheet = makeSheet();
        workspace.fake->succeeds = c.opens;
        // The sheet is new in each round, but the workspace, the analytics and the network keep
        // what earlier rows left in them. The counts taken here let the checks below look at this
        // row's share alone.
        const int openedBefore = int(workspace.fake->opened().size());
        const int eventsBefore = int(analytics.fake->events("commerce_merchant_opened").size());
        const int runsBefore = int(net->calls("POST", kRunsPath).size());
        apply(kShopifyCart);
        if (c.storeInstead) {
            CommercePrepareResponse blocked = *sheet->prepared();
            // The blocked status alone is enough to offer the store; the assertion after it makes
            // sure of that before the action runs.
            blocked.status = QStringLiteral("blocked");
            sheet->setPrepared(blocked);
            ASSERT_TRUE(sheet->canOpenStoreInstead());
        }
        runPrimaryAction(*sheet);

        // mid() drops the addresses opened by earlier rows.
        EXPECT_EQ(workspace.fake->opened().mid(openedBefore), c.opened);
        EXPECT_EQ(analytics.fake->events("commerce_merchant_opened").size() - eventsBefore, c.merchantEvents);
        EXPECT_TRUE(sheet->tookAction());
        const auto runs = net->calls("POST", kRunsPath);
        // An ASSERT, since the next line takes the last run's body and needs one to be there.
        ASSERT_EQ(runs.size(), runsBefore + 1);
        const QJsonObject body = *runs.last().body;
        EXPECT_EQ(body.value("completion_intent").toString(), QStringLiteral("link"));
        EXPECT_FALSE(body.value("executor_available").toBool());
        EXPECT_FALSE(body.contains("expected_candidate_id"));
    }
    // The last row left the fake refusing pages, so it is set back to accept them.
    workspace.fake->succeeds = true;
}

} // namespace
} // namespace orvane
