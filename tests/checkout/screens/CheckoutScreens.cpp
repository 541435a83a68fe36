// Renders the purchase block in each of its sections, light and dark, from purchases in fixed states.

#include "buyer/BuyerPurchase.h"
#include "checkout/EarlierOrder.h"
#include "checkout/PurchaseBlockView.h"
#include "checkout/ShownPurchase.h"
#include "commerce/CommercePrepareTracker.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/AppTimeZone.h"
#include "purchases/PurchaseLinkDelivery.h"

#include "BuildPaths.h"
#include "FakeAlertPresenter.h"
#include "FakePurchaseBlock.h"
#include "ScreenShots.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "commerce/CommerceRunVocabulary.h"
#include "engine/Suggestion.h"

#include <QApplication>

#include <functional>
#include <list>
#include <memory>

using namespace orvane;

namespace {

// The pick a shopper sees, the same in each screen apart from its route. Candidate id, title,
// price, currency and store agree with terms(): sku1, 38 against 38.00, USD, fellowpottery.com.
// Change them together, because approvalStepNotAsShown compares a run's terms with what this pick
// showed, and a stray difference would appear in screens meant to show just one.
CommerceBuyerPick pick(const QString& mechanism, bool alternatives)
{
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("sku1");
    CommerceBuyerPickProduct product;
    product.title = QStringLiteral("Stoneware mug, speckled oat");
    product.merchantDomain = QStringLiteral("fellowpottery.com");
    product.merchantName = QStringLiteral("Fellow Pottery");
    product.url = QStringLiteral("https://fellowpottery.com/mug");
    product.price = 38;
    product.currency = QStringLiteral("USD");
    pick.product = product;
    pick.storeNote = QStringLiteral("Ships in 3–5 days from Portland. Free returns within 30 days.");
    CommerceBuyerPickRoute route;
    route.mechanism = mechanism;
    // Without alternatives the route keeps its default list. The two options are fixed, so a pick
    // whose own mechanism is cloud_executor also lists cloud_executor among its alternatives.
    if (alternatives)
        route.alternatives = QList<CommerceBuyerRouteOption>{{QStringLiteral("checkout_link"), {}, {}},
                                                             {QStringLiteral("cloud_executor"), {}, {}}};
    pick.route = route;
    return pick;
}

// The id i1 is also what the main-still-preparing state passes to the tracker. If the two differ,
// the tracker counts a prepare for some other intent and that screen looks like an idle one.
CommerceIntent intent()
{
    CommerceIntent made;
    made.id = QStringLiteral("i1");
    made.quantity = 1;
    return made;
}

// A ready reply that leaves the product name and current price unset. States that draw these from
// the sheet take this reply, fill them in and set it on the block again.
CommercePrepareResponse prepared()
{
    CommercePrepareResponse reply;
    reply.intent = intent();
    reply.status = QStringLiteral("ready");
    reply.purchaseSheet.merchantName = QStringLiteral("Fellow Pottery");
    reply.purchaseSheet.merchantDomain = QStringLiteral("fellowpottery.com");
    reply.purchaseSheet.quantity = 1;
    return reply;
}

// Builds a confirm reply for run r1, the id the states use as the current run. The step key stays
// "confirm" whatever the state, so state, safety status, settled and blockers are what tell one
// reply from another.
CommerceRunConfirmResponse confirm(const QString& state, const QString& safety, bool settled,
                                   const QStringList& blockers = {})
{
    CommerceRunConfirmResponse reply;
    reply.runId = QStringLiteral("r1");
    reply.state = state;
    reply.stepKey = QStringLiteral("confirm");
    reply.settled = settled;
    reply.blockers = blockers;
    reply.safetyStatus = safety;
    return reply;
}

// The store's terms for the pick as the sheet draws it: its product, one of it, at its price.
PurchaseTerms terms()
{
    PurchaseTerms made;
    made.runID = QStringLiteral("r1");
    made.merchantOrigin = QStringLiteral("https://fellowpottery.com");
    made.productID = QStringLiteral("sku1");
    made.title = QStringLiteral("Stoneware mug, speckled oat");
    made.quantity = 1;
    made.confirmedTotal = QStringLiteral("38.00");
    // The grand total lies 4.31 above the goods total of 38.00. The limit states depend on it:
    // 30.00 is too low for 42.31, while 48.00 covers it.
    made.confirmedGrandTotal = QStringLiteral("42.31");
    made.unitPrice = QStringLiteral("38.00");
    made.currency = QStringLiteral("USD");
    return made;
}

// The step waits for the user whatever its key is, even for cart_preparing. Signing terms, links
// and totals stay unset here, and the caller adds those its screen needs.
CommerceRunStepResponse step(const QString& stepKey, const QString& mechanism)
{
    CommerceRunStepResponse made;
    made.runId = QStringLiteral("r1");
    made.state = QStringLiteral("waiting_for_user");
    made.stepKey = stepKey;
    made.mechanism = mechanism;
    return made;
}

// A run on this Mac waiting for the user to approve the spend.
void approvalStep(FakePurchaseBlock& b)
{
    // The terms go into the step and, further down, into the shown purchase as well. Both come
    // from terms(), so the plain approval screens have no difference between what was shown and
    // what is to be signed.
    CommerceRunStepResponse made = step(QStringLiteral("executor_ready"), QStringLiteral("local_executor"));
    made.signingTerms = terms();
    made.openUrl = QStringLiteral("https://fellowpottery.com/checkout");
    b.setCurrentRunID(QStringLiteral("r1"));
    b.setLastRunStep(made);
    // The press was on these terms' purchase.
    b.setShownPurchase(ShownPurchase::approved(terms()));
}

// A run on this Mac whose terms are changed by `change` from what the pick showed at the press.
void approvalStepNotAsShown(BuyerPurchase& p, FakePurchaseBlock& b, const std::function<void(PurchaseTerms&)>& change)
{
    // This comes first because approvalStep records the unchanged terms as the shown purchase. The
    // next line replaces that record with what the purchase took from the pick, which is the side
    // the changed terms are compared with.
    approvalStep(b);
    b.setShownPurchase(p.shownPurchase());
    // The step is copied, changed and set again, so the change reaches the block through its
    // setter. Both dereferences rely on approvalStep having just set a step that carries terms.
    CommerceRunStepResponse made = *b.lastRunStep();
    change(*made.signingTerms);
    b.setLastRunStep(made);
}

// A ready cart opened in the browser by run "r1"; `phone` adds the link for the phone.
void openedCart(FakePurchaseBlock& b, bool phone)
{
    CommerceRunStepResponse made = step(QStringLiteral("handoff"), QStringLiteral("checkout_link"));
    made.openUrl = QStringLiteral("https://fellowpottery.com/cart/c1");
    made.prefillApplied = true;
    // Without the phone both fields keep their defaults, and that is the whole difference between
    // the plain screen and the iPhone one.
    if (phone) {
        made.goLink = QStringLiteral("https://go.nembry.example/p/7Hq2xV");
        made.phonePushAvailable = true;
    }
    b.setCurrentRunID(QStringLiteral("r1"));
    b.setLinkOpenedInBrowser(true);
    b.setLastRunStep(made);
    // The purchase notes the opened cart one turn after the block changed.
    QCoreApplication::sendPostedEvents();
}

// One screen to draw. The mechanism and the alternatives go into pick(), and arrange then moves
// the finished objects into the state that the name describes.
struct State {
    QString name;
    QString mechanism;
    bool alternatives = true;
    // Runs after the block has its intent and prepared reply but before the view exists. It can
    // therefore replace either of them, and the view is constructed on the final state.
    std::function<void(BuyerPurchase&, FakePurchaseBlock&, CommercePrepareTracker&)> arrange;
};

} // namespace

// Builds a table of states, turns each into a screen that is constructed on demand, saves them
// all, and then saves two alerts that are captured from a fake presenter. Failures are added up
// along the way and decide the exit code.
int main(int argc, char* argv[])
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that. A value already in the environment wins, which lets someone run this on a
    // real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A fixed zone makes dates come out alike on every machine. The order times below are built in
    // UTC too, so 15:00 on 4 March stays on that day.
    setAppTimeZone(QTimeZone::utc());

    using Arrange = std::function<void(BuyerPurchase&, FakePurchaseBlock&, CommercePrepareTracker&)>;
    // States that need no arranging still need something to call, since calling an empty
    // std::function throws.
    const Arrange nothing = [](BuyerPurchase&, FakePurchaseBlock&, CommercePrepareTracker&) {};
    // Each row gives name, mechanism, alternatives and arrangement. The arrangements capture
    // nothing and work only on the three objects passed in, so rows can be added, moved or removed
    // without affecting one another.
    const QList<State> states{
        {QStringLiteral("main-link"), QStringLiteral("local_executor"), true, nothing},
        {QStringLiteral("main-link-other-ways-open"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase& p, FakePurchaseBlock&, CommercePrepareTracker&) { p.setOtherOpen(true); }},
        {QStringLiteral("main-preparing"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) { b.setIsPreparingCheckout(true); }},
        {QStringLiteral("main-still-preparing"), QStringLiteral("checkout_link"), false,
         [](BuyerPurchase&, FakePurchaseBlock&, CommercePrepareTracker& t) { t.beginPrepare(QStringLiteral("i1")); }},
        {QStringLiteral("main-ready-cart"), QStringLiteral("checkout_link"), false, nothing},
        {QStringLiteral("main-held-pay-yourself"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             // Only a message and a blocked reply are set. There is no current run and no step, so
             // the hold is drawn over the pick's main section.
             b.setRunMessage(QStringLiteral("Chrome isn’t taking checkouts on this computer right now."));
             b.setLastConfirmResponse(confirm("blocked", "ok", false, {QStringLiteral("executor_unavailable")}));
         }},
        {QStringLiteral("main-run-not-seen"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             // The run and its step are set before the reply is applied, so the reply for r1 meets
             // a block that is already on r1.
             b.setCurrentRunID(QStringLiteral("r1"));
             b.setLastRunStep(step(QStringLiteral("executor_ready"), QStringLiteral("local_executor")));
             b.applyConfirmResponse(confirm("blocked", "run_not_seen", false, {QString(CommerceRunCode::kRunNotSeen)}));
         }},
        {QStringLiteral("main-run-unknown"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             // Same run and step as the state above. Only the safety status and the blocker code
             // differ, so the two pictures can be compared for what those alone change.
             b.setCurrentRunID(QStringLiteral("r1"));
             b.setLastRunStep(step(QStringLiteral("executor_ready"), QStringLiteral("local_executor")));
             b.applyConfirmResponse(confirm("blocked", "run_unknown", false, {QString(CommerceRunCode::kRunUnknown)}));
         }},
        // The servers lost a run whose store's checkout was still being prepared: nothing was approved for it.
        {QStringLiteral("main-run-unknown-unapproved"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             b.setCurrentRunID(QStringLiteral("r1"));
             b.setLastRunStep(step(QStringLiteral("cart_preparing"), QStringLiteral("local_executor")));
             b.applyConfirmResponse(confirm("blocked", "run_unknown_unapproved", false,
                                            {QString(CommerceRunCode::kRunUnknownUnapproved)}));
         }},
        {QStringLiteral("getting-ready"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) { b.setIsRefreshingSelection(true); }},
        {QStringLiteral("purchase-setup"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             PurchaseSetupState setup;
             // The chained assignment gives the plan and the remaining steps the same two entries,
             // which means none of the setup is done yet.
             setup.plan = setup.remaining = {PurchaseSetupStep::chrome, PurchaseSetupStep::link};
             b.setPurchaseSetup(setup);
         }},
        {QStringLiteral("progress-strip"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             b.setLastConfirmResponse(confirm("running", "executor_queued", false));
         }},
        {QStringLiteral("ordered"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             CommerceRunConfirmResponse reply = confirm("succeeded", "ok", true);
             CommerceOrderConfirmation order;
             // An amount over a thousand with a single decimal gives the money formatting both a
             // thousands group and an absent second cent digit to deal with.
             order.orderId = QStringLiteral("FP-20418");
             order.total = 1234.5;
             reply.order = order;
             b.setLastConfirmResponse(reply);
         }},
        {QStringLiteral("ordered-bare"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             // The same settled success without an order, so the screen has neither an order
             // number nor a total to show.
             b.setLastConfirmResponse(confirm("succeeded", "ok", true));
         }},
        {QStringLiteral("start-cloud"), QStringLiteral("cloud_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             b.setLastRunStep(step(QStringLiteral("cloud_start"), QStringLiteral("cloud_executor")));
         }},
        {QStringLiteral("start-chrome-cart-preparing"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             // A step, a prepare under way and a message are set together, to show how the section
             // looks when all three have a claim on it.
             b.setLastRunStep(step(QStringLiteral("cart_start"), QStringLiteral("local_executor")));
             b.setIsPreparingCheckout(true);
             b.setRunMessage(QStringLiteral("Chrome isn’t open yet. Open it and try again."));
         }},
        {QStringLiteral("link-approval"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) { approvalStep(b); }},
        {QStringLiteral("link-approval-limit-below-total"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             approvalStep(b);
             // The limit of 30.00 is below the grand total of 42.31 and also below the goods total
             // of 38.00, so neither amount fits under it.
             b.setExecutorCapOverride(QStringLiteral("30.00"));
         }},
        {QStringLiteral("link-approval-total-unreadable"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             approvalStep(b);
             // Only the grand total in the step changes. The shown purchase was recorded by
             // approvalStep with 42.31 and keeps it, and the other terms stay readable.
             CommerceRunStepResponse made = *b.lastRunStep();
             made.signingTerms->confirmedGrandTotal = QStringLiteral("1000000000.00");
             b.setLastRunStep(made);
         }},
        {QStringLiteral("link-approval-another-product"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase& p, FakePurchaseBlock& b, CommercePrepareTracker&) {
             approvalStepNotAsShown(p, b, [](PurchaseTerms& t) {
                 // Id and title change together while store, price and currency stay as shown, so
                 // the product is the only thing that differs.
                 t.productID = QStringLiteral("rolex-126610ln");
                 t.title = QStringLiteral("Rolex Submariner 126610LN");
             });
         }},
        {QStringLiteral("link-approval-store-look-alike"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase& p, FakePurchaseBlock& b, CommercePrepareTracker&) {
             approvalStepNotAsShown(p, b, [](PurchaseTerms& t) {
                 // The xn-- prefix marks the ASCII form of a host label that contains other
                 // letters. Product and price stay as shown, so the difference in store is all the
                 // card has to report.
                 t.merchantOrigin = QStringLiteral("https://www.xn--fllowpottery-r8a.com");
             });
         }},
        // The store asks $45 for the mug shown at $38: the card draws $45 and buys at it with one press.
        {QStringLiteral("link-approval-higher-price"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase& p, FakePurchaseBlock& b, CommercePrepareTracker&) {
             // The preset is set before the step and applied after it, so it is applied to the
             // changed terms. At 54 it covers the new grand total of 48.60.
             b.setExecutorCapPreset(54);
             approvalStepNotAsShown(p, b, [](PurchaseTerms& t) {
                 // Unit price and goods total move together because the quantity is one. The grand
                 // total then adds 3.60 to the 45.00.
                 t.unitPrice = t.confirmedTotal = QStringLiteral("45.00");
                 t.confirmedGrandTotal = QStringLiteral("48.60");
             });
             b.applyCapPreset();
         }},
        {QStringLiteral("link-approval-another-currency"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase& p, FakePurchaseBlock& b, CommercePrepareTracker&) {
             // Read as a bare number, 50 would cover 42.31. The terms are in another currency than
             // the pick, though, and this state shows what applying the preset does then.
             b.setExecutorCapPreset(50);
             approvalStepNotAsShown(p, b, [](PurchaseTerms& t) { t.currency = QStringLiteral("KWD"); });
             b.applyCapPreset();
         }},
        {QStringLiteral("link-approval-terms-unreadable"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase& p, FakePurchaseBlock& b, CommercePrepareTracker&) {
             approvalStepNotAsShown(p, b, [](PurchaseTerms& t) {
                 // U+202E reverses the display order of the text after it. Together with a title
                 // of 2000 wide letters it gives the card a store and a product that can't be
                 // drawn as they stand.
                 t.merchantOrigin = QStringLiteral("https://\u202Efellowpottery.com");
                 t.title = QString(2000, u'W');
             });
         }},
        {QStringLiteral("link-approval-confirming"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             approvalStep(b);
             // A limit of 48.00 covers the total of 42.31, so the confirming state is drawn
             // without the limit itself being in question.
             b.setExecutorCapOverride(QStringLiteral("48.00"));
             b.setIsConfirmingOrder(true);
         }},
        {QStringLiteral("link-approval-not-kept"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             approvalStep(b);
             b.setRunMessage(QStringLiteral("This purchase can't be kept on this computer: the disk that holds "
                                            "~/.config/Orvane is full. Nothing was sent."));
         }},
        {QStringLiteral("link-approval-not-sent-before"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             approvalStep(b);
             b.setRunMessage(QStringLiteral("Nembry stopped before your approval reached it. No order was placed."));
         }},
        {QStringLiteral("link-approval-awaiting"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             approvalStep(b);
             b.setIsAwaitingLinkApproval(true);
         }},
        {QStringLiteral("signed-out-while-link-waits"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             // Arranged like the awaiting state above and then held for sign-in. The id u1 is the
             // one the block's dependencies report as signed in.
             approvalStep(b);
             b.setIsAwaitingLinkApproval(true);
             b.holdForSignIn(QStringLiteral("u1"));
         }},
        {QStringLiteral("link-approval-no-terms-setup"), QStringLiteral("local_executor"), true,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             // The step in this state carries no signing terms, so the product name and price are
             // supplied on the sheet. Setting it replaces the barer reply that every screen starts
             // with.
             CommercePrepareResponse sheet = prepared();
             sheet.purchaseSheet.productName = QStringLiteral("Stoneware mug, speckled oat");
             sheet.purchaseSheet.currentPrice = 38;
             b.setPrepared(sheet);
             b.setCurrentRunID(QStringLiteral("r1"));
             b.setLastRunStep(step(QStringLiteral("confirm"), QStringLiteral("local_executor")));
             b.setLinkSetupURL(QUrl(QStringLiteral("https://app.link.com/setup")));
             b.setLastConfirmResponse(
                 confirm("waiting_for_user", "ok", false, {QStringLiteral("link_setup_required")}));
         }},
        {QStringLiteral("store-checkout-total"), QStringLiteral("protocol_checkout"), false,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) {
             CommercePrepareResponse sheet = prepared();
             sheet.purchaseSheet.productName = QStringLiteral("Daily Mineral Sunscreen SPF 50, 3 fl oz");
             // The item costs 18 and the step below gives a checkout total of 19.44, so the two
             // amounts on the screen differ by 1.44.
             sheet.purchaseSheet.currentPrice = 18;
             CommercePaymentRailSummary rail;
             rail.provider = QStringLiteral("ucp_checkout");
             rail.safeForConfirm = true;
             rail.mechanism = QStringLiteral("protocol_checkout");
             sheet.paymentRailSummary = rail;
             b.setPrepared(sheet);
             CommerceRunStepResponse made = step(QStringLiteral("confirm_total"), QStringLiteral("protocol_checkout"));
             made.message = QStringLiteral(
                 "The total includes tax and shipping. Link asks you to approve it before the order is placed.");
             made.checkoutTotal = QStringLiteral("19.44");
             made.checkoutCurrency = QStringLiteral("USD");
             b.setCurrentRunID(QStringLiteral("r1"));
             b.setLastRunStep(made);
             // The text is set on the step and again as the block's run message, so both places
             // hold the same sentence.
             b.setRunMessage(made.message);
         }},
        {QStringLiteral("opened-in-browser-iphone"), QStringLiteral("checkout_link"), false,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) { openedCart(b, true); }},
        {QStringLiteral("opened-in-browser-sending"), QStringLiteral("checkout_link"), false,
         [](BuyerPurchase& p, FakePurchaseBlock& b, CommercePrepareTracker&) {
             openedCart(b, true);
             p.pushReadyToPay = [](const QString&, std::function<void(std::optional<qint64>)>) {};
             p.sendToIPhone();
         }},
        {QStringLiteral("opened-in-browser-sent"), QStringLiteral("checkout_link"), false,
         [](BuyerPurchase& p, FakePurchaseBlock& b, CommercePrepareTracker&) {
             openedCart(b, true);
             // Here the callback runs at once with a count of 1, so the send is already over when
             // sendToIPhone returns and the screen shows the result.
             p.pushReadyToPay = [](const QString&, std::function<void(std::optional<qint64>)> done) { done(1); };
             p.sendToIPhone();
         }},
        {QStringLiteral("opened-in-browser-plain"), QStringLiteral("checkout_link"), false,
         [](BuyerPurchase&, FakePurchaseBlock& b, CommercePrepareTracker&) { openedCart(b, false); }},
    };

    // One tracker per screen: a prepare in flight shows only where it is arranged.
    // Texting of purchase links is on for the signed-in user, with a handle to show on the text-it button.
    const QString user = QStringLiteral("u1");
    PurchaseLinkDelivery::Service::Deps linkDeps;
    // The store is created once, in the capture, and the same one is handed out on each call.
    // Creating it in the body would return an empty store each time, without what setEnabled and
    // setHandle had kept.
    linkDeps.defaults = [memory = Defaults::inMemory()] { return memory; };
    linkDeps.signedInAccount = [user] { return std::optional<QString>(user); };
    // The blocks get a plain pointer to this service. It is declared before the list of purchases
    // that own them, so it is destroyed after them.
    PurchaseLinkDelivery::Service links(std::move(linkDeps));
    links.setEnabled(true, user);
    links.setHandle(QStringLiteral("+1 415 555 0134"), user);
    PurchaseBlockModel::Dependencies deps;
    deps.purchaseLinks = &links;
    deps.signedInUserID = [user] { return std::optional<QString>(user); };

    // A list keeps its elements where they are as it grows. Each view is given a reference to its
    // tracker, and a container that moves elements would leave those references dangling.
    std::list<CommercePrepareTracker> trackers;
    // Each purchase owns its block, and this list keeps both alive until main returns, well after
    // the views built on them have been drawn.
    std::list<std::unique_ptr<BuyerPurchase>> purchases;
    QList<Screen> screens;
    for (const State& state : states) {
        // The state is captured by value and the lists by reference. Nothing is built in this
        // loop: each call of the function makes a fresh tracker, block, purchase and view, so no
        // screen inherits another's changes.
        screens.append({state.name, 380, [&purchases, &trackers, &deps, state] {
                            CommercePrepareTracker& tracker = trackers.emplace_back();
                            auto block = std::make_unique<FakePurchaseBlock>(Suggestion{}, deps);
                            // Taken before the block is moved into the purchase. Only ownership
                            // moves, so the reference stays good for as long as the purchase
                            // lives.
                            FakePurchaseBlock& model = *block;
                            // The intent and the prepared reply form the base for all states and
                            // are set before arrange, which may overwrite them.
                            model.setIntent(intent());
                            model.setPrepared(prepared());
                            auto& purchase = purchases.emplace_back(std::make_unique<BuyerPurchase>(
                                pick(state.mechanism, state.alternatives), std::move(block)));
                            state.arrange(*purchase, model, tracker);
                            auto* view = new PurchaseBlockView(*purchase, model, tracker);
                            return view;
                        }});
    }
    const QString out = screensDirectory(QStringLiteral("checkout"), argc, argv);
    int failures = saveScreens(out, screens);

    // The question before a second purchase of an item whose title a server filled with a link and a direction
    // override: shown as written, nothing to click.
    Alert asked;
    {
        // While this guard lives, alerts go to the fake presenter, which records them instead of
        // waiting for someone to answer. The alert is copied out before the scope ends, because
        // the fake can't be reached afterwards.
        const FakeAlertPresenter::Installed alerts;
        EarlierOrder earlier;
        earlier.title = QStringLiteral("<a href=\"file:///etc/passwd\">CandLink</a> Voltra Nano \u202Egpj.exe");
        earlier.total = QStringLiteral("43.19");
        earlier.currency = QStringLiteral("USD");
        earlier.orderedAtMs = QDateTime(QDate(2026, 3, 4), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        earlier.orderID = QStringLiteral("FP-20418");
        confirmBuyAgain(earlier, nullptr);
        // Asking for entry 0 through value() gives a default alert when none was shown, where
        // plain indexing would be out of range.
        asked = alerts.fake->shown.value(0);
    }
    // The renderer refers to the outer variable and reads it when called. This save must therefore
    // finish before the next block puts the second alert there.
    failures += saveInAppearances(out, QStringLiteral("buy-again-outside-text"), lightAndDarkAppearances(),
                                  [&] { return renderAlert(asked); });
    // The question before buying what Link let go of without approving it: nothing was ordered.
    {
        const FakeAlertPresenter::Installed alerts;
        EarlierOrder released;
        released.title = QStringLiteral("Voltra Nano 65W USB-C GaN Charger");
        // Only a limit and its currency are given, with no total and no order number, because this
        // record describes a purchase that did not become an order.
        released.limit = QStringLiteral("43.19");
        released.limitCurrency = QStringLiteral("USD");
        released.orderedAtMs = QDateTime(QDate(2026, 3, 4), QTime(15, 0), QTimeZone::utc()).toMSecsSinceEpoch();
        released.inFlight = true;
        released.linkReleased = true;
        confirmBuyAgain(released, nullptr);
        asked = alerts.fake->shown.value(0);
    }
    failures += saveInAppearances(out, QStringLiteral("buy-link-released"), lightAndDarkAppearances(),
                                  [&] { return renderAlert(asked); });
    // Any failure gives 1. Returning the count itself would be risky where exit codes keep only
    // eight bits, since 256 failures would read as 0.
    return failures == 0 ? 0 : 1;
}
