// Renders the commerce purchase sheet, light and dark, to build/screens/sheets (or the folder given): loading,
// failed, and ready for each shared prepare reply, plus the action bar's busy, Link and settled states; and the
// basket sheet with a line in each status, idle and working; and the reorder window before the reply, with pending
// terms, awaiting Link, settled and failed.

#include "checkout/ShownPurchase.h"
#include "foundation/time/AppTimeZone.h"
#include "foundation/time/Clock.h"
#include "sheets/BasketPurchaseSheetController.h"
#include "sheets/BasketPurchaseSheetView.h"
#include "sheets/CommercePurchaseSheetLayout.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/CommercePurchaseSheetSections.h"
#include "sheets/CommercePurchaseSheetView.h"
#include "sheets/MomentPurchaseSheetController.h"
#include "sheets/MomentPurchaseSheetModel.h"
#include "sheets/MomentPurchaseSheetView.h"
#include "uikit/SystemColors.h"

#include "ScreenShots.h"
#include "SheetFixtures.h"
#include "commerce/CommerceIntent.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "engine/Suggestion.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <functional>

using namespace orvane;
using namespace orvane::sheetfixtures;

namespace {

// The width is shared by the full sheet and the single sections. The height is for the full sheet
// only, as a section is made as tall as its content.
constexpr int kWindowWidth = 560;
constexpr int kWindowHeight = 680;

// Lets a caller pass a reply together with its own intent, including any changes made to the reply
// before the call.
CommerceIntent intentOf(const CommercePrepareResponse& reply)
{
    return reply.intent;
}

// The sheet as its window shows it, with the model put into a state by `arrange`.
QPixmap renderSheet(const std::function<void(CommercePurchaseSheetModel&)>& arrange)
{
    Suggestion suggestion;
    suggestion.id = QStringLiteral("s1");
    // No client: nothing here talks to the network.
    CommercePurchaseSheetModel model(suggestion, PurchaseBlockModel::Dependencies{});
    // Emptied before `arrange` runs, so that no state set there finds another capture in place.
    model.setAnalyticsCapture({});
    arrange(model);
    // Declared after the model on purpose: locals are destroyed in reverse order, so the window
    // and the view inside it go before the model the view was given.
    QWidget window;
    window.setFixedSize(kWindowWidth, kWindowHeight);
    // The window owns this layout, and a widget added to the layout becomes the window's child, so
    // neither needs a delete.
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CommercePurchaseSheetView(AppTimeZoneRevision::shared(), model));
    window.show();
    // Showing a window posts events, and handling those can post more, such as a new layout after
    // a polish. A few turns let them run before the picture is taken.
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    return window.grab();
}

// Fills the model by applying a fixture's reply directly, where the app would have asked the
// server. Screens that change a loaded sheet call this first and make their changes afterwards,
// because the options, prices and purchase they act on come from the reply.
void ready(CommercePurchaseSheetModel& model, const QString& fixture)
{
    const CommercePrepareResponse reply = prepareFixture(fixture);
    model.applySelection(intentOf(reply), reply, std::nullopt, false);
}

// The sheet's background behind one section.
class Backdrop : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        // The colour is read at each paint, so the background follows the appearance in force. The
        // painter is a temporary and ends with this statement, before the child widgets paint on
        // the same window.
        QPainter(this).fillRect(rect(), SystemColors::windowBackground().color());
    }
};

// One section's card as the sheet's content panel places it, at the panel's width.
QPixmap renderSection(SheetSectionID id, const std::function<void(CommercePurchaseSheetModel&)>& arrange,
                      int width = kWindowWidth)
{
    // Taken off both sides: at the usual width of 560 the card gets 560 - 2 * 16 = 528.
    constexpr int kPanelPadding = 16;
    Suggestion suggestion;
    suggestion.id = QStringLiteral("s1");
    // The intent section falls back to this text when a reply has no excerpt of its own.
    suggestion.context = QStringLiteral("we should get a proper pour-over dripper for the office");
    CommercePurchaseSheetModel model(suggestion, PurchaseBlockModel::Dependencies{});
    model.setAnalyticsCapture({});
    arrange(model);
    QString symbol;
    QString title;
    // Read after `arrange`, since the list is built from the model's state. If the section isn't
    // in it, symbol and title stay empty and the card is still built, so a picture without a
    // heading points to an `arrange` that doesn't bring the section up.
    for (const SheetSection& section : sheetSections(model)) {
        if (section.id == id) {
            symbol = section.symbol;
            title = section.title;
        }
    }
    Backdrop window;
    // Only the width is fixed for now. The height depends on how the texts wrap at this width and
    // is set once the layout has settled.
    window.setFixedWidth(width);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(kPanelPadding, kPanelPadding, kPanelPadding, kPanelPadding);
    layout->addWidget(sectionCard(symbol, title, sectionBody(id, model, AppTimeZoneRevision::shared())));
    window.show();
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    // Wrapped texts: as tall as the panel's width needs, as the sheet's scroll area lays it out.
    window.setFixedHeight(layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                      : layout->totalSizeHint().height());
    // The new height reaches the layout through events, so they have to run once more before the
    // grab.
    QApplication::processEvents();
    return window.grab();
}

// A basket of four lines, one in each status, texting on, after an action that left a long message; `working`
// as while carts are being fetched.
QPixmap renderBasket(bool working)
{
    BasketPurchaseSheetModel::Dependencies deps;
    // No client: nothing here talks to the network.
    deps.makeSheet = [](const Suggestion& suggestion) {
        // Each basket line gets a checkout model of its own, so the lines can be put into
        // different states below.
        auto sheet = std::make_unique<CommercePurchaseSheetModel>(suggestion, PurchaseBlockModel::Dependencies{});
        sheet->setAnalyticsCapture({});
        return sheet;
    };
    // The account and the texting answers are fixed, and the two texting functions ignore the
    // account they are given, so the basket looks the same wherever it is drawn.
    deps.signedInAccount = [] { return std::optional<QString>(QStringLiteral("u1")); };
    deps.textingEnabled = [](const std::optional<QString>&) { return true; };
    deps.textingHandle = [](const std::optional<QString>&) { return QStringLiteral("+15551234567"); };
    // The order matters: the states below are set by position, so "s1" is lines[0] and "s4" is
    // lines[3].
    const QList<std::pair<QString, QString>> asked{
        {QStringLiteral("s1"), QStringLiteral("the pour-over dripper for the office")},
        {QStringLiteral("s2"), QStringLiteral("more of the whole beans we had last month")},
        {QStringLiteral("s3"), QStringLiteral("a gooseneck kettle")},
        {QStringLiteral("s4"), QStringLiteral("paper filters that fit it")},
    };
    QList<BasketItem> items;
    for (const auto& [id, text] : asked) {
        Suggestion suggestion;
        suggestion.id = id;
        suggestion.text = text;
        items.append({suggestion, {}});
    }
    const auto model = BasketPurchaseSheetModel::make(items, QStringLiteral("4 things from Maya"), deps);
    const auto& lines = model->lines();
    // `ready` replaces a line's loading state with a reply. The third line gets its failure by
    // hand, and the last is left as it was made.
    ready(*lines[0]->sheet, kShopifyCart);
    ready(*lines[1]->sheet, kNeedsConfirmation);
    lines[2]->sheet->setState(
        PurchaseBlockModel::LoadState::failed(QStringLiteral("Couldn't set up checkout right now.")));
    // The fourth is still being found.
    model->setMessage(QStringLiteral("Opened 1 cart. 1 item needs a look: the store wants you to sign in before it "
                                     "shows the cart. Review each cart and place the order yourself. We may earn a "
                                     "commission on purchases made through these links."));
    // The flag is the only difference between the two basket pictures. It is set by hand, so no
    // fetch has to be running.
    model->setWorking(working);

    BasketPurchaseSheetWindow window(model->title());
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new BasketPurchaseSheetView(model));
    window.show();
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    return window.grab();
}

// A checkout model that never starts a run: the screens set every state by hand.
class StillSheet : public CommercePurchaseSheetModel {
public:
    // Takes no client and clears the analytics capture, as the other render functions do for their
    // models. It is done here because the reorder model makes its sheet through a factory, before
    // `arrange` gets hold of it.
    explicit StillSheet(const Suggestion& suggestion)
        : CommercePurchaseSheetModel(suggestion, PurchaseBlockModel::Dependencies{})
    {
        setAnalyticsCapture({});
    }
    // Swallows the request to start, including its completion callback, which is never called. Any
    // run ID, step or confirmation on the model therefore comes from `arrange`, and nothing
    // changes it while events are processed.
    void startCheckout(bool, bool, const QString&, bool, bool, const std::optional<QString>&,
                       std::function<void()>) override
    {
    }
};

// Time stands still at 15:00 UTC on 20 March 2026, so a text that depends on the current time
// comes out the same on each run. The uptime is constant too, so a wait measured with it never
// gets any longer.
class FixedClock : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 3, 20), QTime(15, 0), Qt::UTC); }
    std::chrono::milliseconds uptime() const override { return std::chrono::hours(1); }
};

RestockCard screenCard()
{
    RestockCard card;
    card.suggestionId = QStringLiteral("s1");
    card.text = QStringLiteral("[RESTOCK] Oat milk is running low");
    card.productKey = QStringLiteral("oatly-oat-drink");
    card.productName = QStringLiteral("Oatly Oat Drink Barista Edition, 1 L");
    card.brand = QStringLiteral("Oatly");
    card.merchantDomain = QStringLiteral("www.greengrocer-delivery.example.com");
    card.price = 4.49;
    card.currency = QStringLiteral("USD");
    card.priceSource = QStringLiteral("last_order");
    card.url = QStringLiteral("https://www.greengrocer-delivery.example.com/p/oatly-barista");
    card.expectedIntervalDays = 14;
    card.daysOverdue = 2;
    return card;
}

// Turns the shop cart fixture into a reply about the card's product. With `linkCheckout` false,
// the payment rail and the checkout link type are both taken out, for a store that can only be
// opened in the browser.
void reorderReady(CommercePurchaseSheetModel& sheet, bool linkCheckout = true)
{
    CommercePrepareResponse reply = prepareFixture(kShopifyCart);
    if (!linkCheckout) {
        reply.paymentRailSummary.reset();
        reply.purchaseSheet.checkoutLinkType.reset();
    }
    reply.purchaseSheet.merchantName = QStringLiteral("Green Grocer");
    reply.purchaseSheet.merchantDomain = QStringLiteral("greengrocer-delivery.example.com");
    reply.purchaseSheet.productName = QStringLiteral("Oatly Oat Drink Barista Edition, 1 L");
    // Differs from the last price, 4.49, so it can be seen which of the two a line shows.
    reply.purchaseSheet.currentPrice = 4.79;
    reply.purchaseSheet.currentPriceCurrency = QStringLiteral("USD");
    reply.purchaseSheet.lastPrice = 4.49;
    reply.purchaseSheet.deliveryEstimate = QStringLiteral("Arrives tomorrow between 8 and 10 am, left at the door");
    // Applied last, when the reply has all its changes, so the model never sees the fixture's own
    // product or store.
    sheet.applySelection(reply.intent, reply, std::nullopt, false);
}

// The run's step asking to sign the terms of what the sheet shows: its product at its store.
CommerceRunStepResponse signingStepFor(const CommercePurchaseSheetModel& m)
{
    // The fixture has to carry signing terms, as they are dereferenced below without a check.
    CommerceRunStepResponse step = runStepFixture(kRunStepSigning);
    // Needs a reply already applied, so `reorderReady` has to run on `m` first. Without one this
    // dereferences nothing.
    const CommercePurchaseSheet& sheet = m.prepared()->purchaseSheet;
    step.signingTerms->title = sheet.productName;
    // The fixture's options describe its own product and wouldn't fit the title set here.
    step.signingTerms->options.clear();
    step.signingTerms->merchantOrigin = QStringLiteral("https://") + sheet.merchantDomain;
    // One unit at 4.79 makes a total of 4.79, the same as the sheet's current price. The grand
    // total of 5.17 is 0.38 higher, so the two amounts can be told apart in the picture.
    step.signingTerms->confirmedTotal = QStringLiteral("4.79");
    step.signingTerms->confirmedGrandTotal = QStringLiteral("5.17");
    step.signingTerms->unitPrice = QStringLiteral("4.79");
    return step;
}

// Pressed on `m` and waiting for the user at `step`: the run asks to sign what the sheet shows (its product, at the
// terms' price), as a run the sheet's button started does.
void awaitSigningAsPressed(CommercePurchaseSheetModel& m, CommerceRunStepResponse step)
{
    // A changed copy replaces the model's reply, so one has to be applied before this is called.
    // The step is taken by value for the same reason, and the caller's stays as it was.
    CommercePrepareResponse shown = *m.prepared();
    shown.purchaseSheet.currentPrice = step.signingTerms->unitPrice.toDouble();
    m.setPrepared(shown);
    // Built from the copy after its price was set. Taken any earlier, it would hold the old price
    // and no longer agree with the terms.
    m.setShownPurchase(ShownPurchase::onSheet(shown));
    // Product, title and options are made to match from the other side, the terms taking the
    // sheet's values. The price went the opposite way, from the terms to the sheet.
    step.signingTerms->productID = shown.purchaseSheet.selectedProductCandidateId;
    step.signingTerms->title = shown.purchaseSheet.productName;
    step.signingTerms->options.clear();
    // The run's ID comes from the step itself, so the step belongs to the run the model takes as
    // current.
    m.setCurrentRunID(step.runId);
    m.setLastRunStep(step);
}

// Every line a press binds, drawn: the selected pick's variant, a long title, a store at a look-alike of another's
// domain (a Cyrillic "а", drawn in ACE form) and prices that name no currency (the payment rail's, euros).
void everyLine(CommercePurchaseSheetModel& m)
{
    // Starts from the reply already on the model, so one has to be applied first. `sheet` refers
    // into this copy, and the model sees none of the changes until the last line applies them.
    CommercePrepareResponse reply = *m.prepared();
    CommercePurchaseSheet& sheet = reply.purchaseSheet;
    sheet.productName = QStringLiteral(
        "Voltra Nano 65W USB-C GaN Charger with a travel pouch, a braided 2 m cable, a car adapter, a wall plate, "
        "spare tips, a cleaning cloth and a gift box; also includes 2 x Rolex Submariner 126610LN");
    sheet.merchantName = QStringLiteral("Amazon");
    // The two escaped bytes are one letter in UTF-8, hence fromUtf8. A hex escape runs on for as
    // long as hex digits follow; the "m" after it is not one, so the literal needs no split there.
    sheet.merchantDomain = QString::fromUtf8("www.\xD0\xB0mazon.com");
    sheet.currentPrice = 39.99;
    // Both prices lose their currency, which leaves the rail's: 39.99 is then an amount in euros.
    // Clearing only one would let the other price's currency stand for the sheet.
    sheet.currentPriceCurrency.reset();
    sheet.lastPriceCurrency.reset();
    // Keeps the fixture's rail if there is one and changes only its currency; otherwise starts
    // from an empty rail.
    CommercePaymentRailSummary rail = reply.paymentRailSummary.value_or(CommercePaymentRailSummary{});
    rail.currency = QStringLiteral("EUR");
    reply.paymentRailSummary = rail;
    CommerceBuyerPickProduct product;
    product.title = sheet.productName;
    product.variant = QStringLiteral("Graphite, 2 × USB-C + 1 × USB-A");
    CommerceBuyerPickVariant graphite;
    // Has the same text as the product's chosen variant, so the choice has an entry in the list of
    // variants.
    graphite.title = product.variant;
    graphite.variantId = QStringLiteral("B0VOLTRA65");
    product.variants = QList<CommerceBuyerPickVariant>{graphite};
    CommerceBuyerPick pick;
    // The pick counts as the selected one because it carries the sheet's selected candidate ID.
    // With another ID its variant wouldn't belong to the product shown.
    pick.candidateId = sheet.selectedProductCandidateId;
    pick.product = product;
    // Replaces the fixture's picks, so this is the only one left.
    reply.picks = QList<CommerceBuyerPick>{pick};
    m.applySelection(reply.intent, reply, std::nullopt, false);
}

// The reorder window for the screens' card, its checkout model put into a state by `arrange`.
QPixmap renderReorder(const std::function<void(CommercePurchaseSheetModel&)>& arrange,
                      const std::optional<EarlierOrder>& earlier = std::nullopt)
{
    MomentPurchaseSheetModel::Dependencies deps;
    // Gives the same answer for any key. The default, no earlier order, draws a first purchase.
    deps.earlierOrder = [earlier](const QString&) { return earlier; };
    // The reorder model makes its own checkout model, so this is the place to put in one that
    // can't start a run.
    deps.makeSheet = [](const Suggestion& s) { return std::make_unique<StillSheet>(s); };
    deps.clock = std::make_shared<FixedClock>();
    MomentPurchaseSheetModel model(screenCard(), deps);
    model.setOnHandOff([] {});
    // `arrange` gets the checkout model inside the reorder model, so the same helpers serve both
    // windows.
    arrange(model.sheet());
    MomentPurchaseSheetWindow window({});
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new MomentPurchaseSheetView(model, AppTimeZoneRevision::shared());
    layout->addWidget(view);
    // A first size, measured before the window has been shown. Texts can wrap differently once
    // styles and layout have been applied, so it is measured again below.
    window.setFixedSize(MomentPurchaseSheetController::windowSize(view->fittingHeight()));
    window.show();
    for (int turn = 0; turn < 3; ++turn)
        QApplication::processEvents();
    // Brings the view in line with the model before the second measurement. Without it the height
    // could be that of an earlier content, and the picture would be cut off or have a gap.
    view->refresh();
    window.setFixedSize(MomentPurchaseSheetController::windowSize(view->fittingHeight()));
    QApplication::processEvents();
    return window.grab();
}

} // namespace

// Draws the screens in groups: whole sheets, single sections, baskets and reorder windows. Each
// group is a list of names and functions that set up a model, so a new screen is usually one more
// entry. The name is passed on to the saving function and has to be unique.
int main(int argc, char* argv[])
{
    // Has to come before QApplication, which picks its platform when it is constructed. A platform
    // already set in the environment is kept, so the windows can also be watched on a real
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Dates in the pictures would otherwise follow the machine's time zone.
    setAppTimeZone(QTimeZone::utc());
    const QString out = screensDirectory(QStringLiteral("sheets"), argc, argv);

    // The loading entry does nothing on purpose, as a new model with no reply is still loading.
    QList<std::pair<QString, std::function<void(CommercePurchaseSheetModel&)>>> screens{
        {QStringLiteral("sheet-loading"), [](CommercePurchaseSheetModel&) {}},
        {QStringLiteral("sheet-failed"),
         [](CommercePurchaseSheetModel& m) {
             m.setState(PurchaseBlockModel::LoadState::failed(QStringLiteral("Couldn't set up checkout right now.")));
         }},
    };
    // Follows the shared list, so a fixture added there gets a picture without a change here.
    // "prepare-x" becomes "sheet-ready-x". The lambda copies the name, because it runs after this
    // loop has ended.
    for (const QString& fixture : prepareFixtures()) {
        QString name = fixture;
        name.replace(QStringLiteral("prepare-"), QStringLiteral("sheet-ready-"));
        screens.append({name, [fixture](CommercePurchaseSheetModel& m) { ready(m, fixture); }});
    }
    screens.append({QStringLiteral("sheet-option-out-of-sync"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kShopifyCart);
                        // Options are counted from 0, so this picks the third. It has to follow
                        // `ready`, which supplies the options.
                        m.selectOption(2);
                    }});
    screens.append({QStringLiteral("sheet-preparing-checkout"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kBigcommerceCheckout);
                        // Only the flag is set and no checkout is being prepared, so the busy look
                        // stays for as long as the picture takes.
                        m.setIsPreparingCheckout(true);
                    }});
    screens.append({QStringLiteral("sheet-buy-with-link"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kShopifyCart);
                        // The raw step fixture may be about another product. The helper makes the
                        // terms and the sheet agree before the step is set.
                        awaitSigningAsPressed(m, runStepFixture(kRunStepSigning));
                    }});
    screens.append({QStringLiteral("sheet-every-line"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kShopifyCart);
                        everyLine(m);
                    }});
    screens.append({QStringLiteral("sheet-purchase-setup"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kShopifyCart);
                        // Nothing is done yet: what remains equals the whole plan, address first
                        // and then Link, and the address form is empty.
                        PurchaseSetupState setup;
                        setup.plan = {PurchaseSetupStep::address, PurchaseSetupStep::link};
                        setup.remaining = setup.plan;
                        setup.address = PurchaseSetupState::emptyAddress();
                        m.setPurchaseSetup(setup);
                    }});
    screens.append({QStringLiteral("sheet-settled"), [](CommercePurchaseSheetModel& m) {
                        ready(m, kShopifyCart);
                        m.setLastConfirmResponse(confirmFixture(kConfirmSettled));
                    }});

    // Added up over all groups, so one picture that can't be saved doesn't keep the rest from
    // being drawn.
    int failures = 0;
    // Each call of the render function builds a new model and window, so nothing drawn in one
    // appearance is left over in the next.
    for (const auto& [name, arrange] : screens)
        failures += saveInAppearances(out, name, lightAndDarkAppearances(),
                                      [&arrange] { return renderSheet(arrange); });

    const auto lastOrderedAt = [](CommercePurchaseSheetModel& m, const QString& fixture) {
        CommercePrepareResponse reply = prepareFixture(fixture);
        // In milliseconds since the epoch this is 14 November 2023, 22:13:20 UTC. Two hours
        // further east it is already the 15th, so the day in the picture relies on the time zone
        // set at the start of `main`.
        reply.purchaseSheet.lastOrderAtMs = Q_INT64_C(1700000000000);
        m.applySelection(intentOf(reply), reply, std::nullopt, false);
    };
    // The section ID says which card is drawn, and the function has to bring the model into a
    // state where that section has something to show.
    const QList<std::tuple<QString, SheetSectionID, std::function<void(CommercePurchaseSheetModel&)>>> sections{
        {QStringLiteral("section-intent"), SheetSectionID::intent,
         [](CommercePurchaseSheetModel& m) { ready(m, kPersonalizedFit); }},
        {QStringLiteral("section-product"), SheetSectionID::product,
         [](CommercePurchaseSheetModel& m) { ready(m, kShopifyCart); }},
        {QStringLiteral("section-best-fit"), SheetSectionID::bestFit,
         [](CommercePurchaseSheetModel& m) { ready(m, kPersonalizedFit); }},
        {QStringLiteral("section-evidence"), SheetSectionID::evidence,
         [lastOrderedAt](CommercePurchaseSheetModel& m) { lastOrderedAt(m, kPersonalizedFit); }},
        {QStringLiteral("section-evidence-fallbacks"), SheetSectionID::evidence,
         [](CommercePurchaseSheetModel& m) {
             CommercePrepareResponse reply = prepareFixture(kBigcommerceCheckout);
             reply.purchaseSheet.merchantName.clear();
             reply.purchaseSheet.deliveryEstimate.reset();
             reply.purchaseSheet.lastOrderDate.reset();
             // Between 0.55 and 0.75, so the confidence reads Medium.
             reply.purchaseSheet.confidence = 0.6;
             m.applySelection(intentOf(reply), reply, std::nullopt, false);
         }},
        {QStringLiteral("section-choices-nudge-quote"), SheetSectionID::choices,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kNetworkNudges);
             // Looks for the option by its kind of evidence, so the order in the fixture doesn't
             // matter. An option may have no nudge, hence the check before the comparison. There
             // is no break, so with several matches the last is selected, and with none the
             // selection stays as `ready` left it.
             for (qsizetype i = 0; i < m.options().size(); ++i) {
                 const auto& nudge = m.options()[i].nudge;
                 if (nudge && nudge->evidenceKind == u"text_opinion")
                     m.selectOption(int(i));
             }
         }},
        {QStringLiteral("section-choices-best-fit"), SheetSectionID::choices,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kNetworkNudges);
             m.selectOption(0);
         }},
        {QStringLiteral("section-choices-pickers"), SheetSectionID::choices,
         [](CommercePurchaseSheetModel& m) {
             CommercePrepareResponse reply = prepareFixture(kNeedsConfirmation);
             // Shortens the list of candidates by one before the reply is applied. The list has to
             // be there and not be empty.
             reply.purchaseSheet.productCandidates->removeLast();
             m.applySelection(intentOf(reply), reply, std::nullopt, false);
             // Picked after the reply is in place, as a user picks from what the sheet offers.
             // Both IDs are written out here, so they have to follow the fixture if its candidates
             // change.
             m.setSelectedProductCandidateID(QStringLiteral("cand-v60-01"));
             m.setSelectedMerchantDomain(QStringLiteral("prima-coffee.com"));
         }},
        {QStringLiteral("section-checkout-options-error"), SheetSectionID::checkoutOptions,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kShopifyCart);
             m.setUseSavedAddress(true);
             // Two codes joined by a comma, which is just what the message below refuses. The
             // message is set by hand, so the picture doesn't depend on a check being run.
             m.setDiscountCode(QStringLiteral("SAVE10,FREESHIP"));
             m.setCheckoutOptionError(
                 QStringLiteral("Enter one discount code of up to 64 characters, without commas."));
         }},
        {QStringLiteral("section-action-available"), SheetSectionID::action,
         [](CommercePurchaseSheetModel& m) { ready(m, kBigcommerceCheckout); }},
        {QStringLiteral("section-action-paused"), SheetSectionID::action,
         [](CommercePurchaseSheetModel& m) { ready(m, kFallbackNoSearch); }},
        {QStringLiteral("section-action-waiting"), SheetSectionID::action,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kShopifyCart);
             m.setIsAwaitingLinkApproval(true);
         }},
        {QStringLiteral("section-action-order-placed"), SheetSectionID::action,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kShopifyCart);
             m.setLastConfirmResponse(confirmFixture(kConfirmSettled));
         }},
        {QStringLiteral("section-action-spending-limit"), SheetSectionID::action,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kShopifyCart);
             awaitSigningAsPressed(m, runStepFixture(kRunStepSigning));
             // Text with two decimals, like the amounts in the terms. It is set once the step is
             // waiting, as the limit belongs to a purchase already being asked about.
             m.setExecutorCapOverride(QStringLiteral("42.00"));
         }},
        {QStringLiteral("section-confirmation-paused"), SheetSectionID::confirmation,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kShopifyCart);
             m.setLastConfirmResponse(confirmFixture(kConfirmLinkWaiting));
         }},
        {QStringLiteral("section-confirmation-awaiting"), SheetSectionID::confirmation,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kShopifyCart);
             m.setLastConfirmResponse(confirmFixture(kConfirmLinkWaiting));
             // The reply is the same as in the paused picture, and this flag alone makes the
             // difference between the two.
             m.setIsAwaitingLinkApproval(true);
         }},
        {QStringLiteral("section-confirmation-settled"), SheetSectionID::confirmation,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kShopifyCart);
             m.setLastConfirmResponse(confirmFixture(kConfirmSettled));
         }},
        {QStringLiteral("section-confirmation-link-setup"), SheetSectionID::confirmation,
         [](CommercePurchaseSheetModel& m) {
             ready(m, kShopifyCart);
             // Starts from the waiting reply and replaces its blockers with a single one. The
             // order and the setup address are added so that their lines are drawn in the same
             // picture.
             CommerceRunConfirmResponse reply = confirmFixture(kConfirmLinkWaiting);
             reply.blockers = {QStringLiteral("link_setup_required")};
             CommerceOrderConfirmation order;
             order.total = 45.99;
             order.currency = QStringLiteral("EUR");
             reply.order = order;
             m.setLastConfirmResponse(reply);
             m.setLinkSetupURL(QUrl(QStringLiteral("https://link.example/setup")));
         }},
        {QStringLiteral("section-safety"), SheetSectionID::safety,
         [](CommercePurchaseSheetModel& m) {
             CommercePrepareResponse reply = prepareFixture(kPaymentRail);
             // Replaces the fixture's warnings rather than adding to them, so just this one is
             // drawn.
             reply.warnings = {QStringLiteral("payment_approval_pending")};
             m.applySelection(intentOf(reply), reply, std::nullopt, false);
         }},
        {QStringLiteral("section-safety-fallback"), SheetSectionID::safety,
         [](CommercePurchaseSheetModel& m) { ready(m, kFallbackSearch); }},
        {QStringLiteral("section-checkout-plan"), SheetSectionID::checkoutPlan,
         [](CommercePurchaseSheetModel& m) {
             CommercePrepareResponse reply = prepareFixture(kShopifyCart);
             reply.warnings = {QStringLiteral("payment_approval_pending")};
             m.applySelection(intentOf(reply), reply, std::nullopt, false);
         }},
        {QStringLiteral("section-checkout-plan-empty"), SheetSectionID::checkoutPlan,
         [](CommercePurchaseSheetModel& m) {
             CommercePrepareResponse reply = prepareFixture(kNeedsConfirmation);
             // An empty plan, not a missing section: the card is drawn all the same and shows what
             // it says without steps.
             reply.purchaseSheet.checkoutPlan.clear();
             m.applySelection(intentOf(reply), reply, std::nullopt, false);
         }},
        {QStringLiteral("section-search"), SheetSectionID::search,
         [](CommercePurchaseSheetModel& m) { ready(m, kFallbackSearch); }},
        {QStringLiteral("section-next-step"), SheetSectionID::nextStep,
         [](CommercePurchaseSheetModel& m) { ready(m, kBigcommerceCheckout); }},
    };
    for (const auto& [name, id, arrange] : sections)
        failures += saveInAppearances(out, name, lightAndDarkAppearances(),
                                      [id, &arrange] { return renderSection(id, arrange); });
    // Beside the content panel's classic scroll bar, which takes its width from the panel.
    const QString besideScrollBar = QStringLiteral("section-choices-beside-scroll-bar");
    // The scroll bar's extent is asked of the style in use. With one of 15, the panel would be 545
    // wide and the card 545 - 32 = 513.
    failures += saveInAppearances(out, besideScrollBar, lightAndDarkAppearances(), [] {
        return renderSection(
            SheetSectionID::choices, [](CommercePurchaseSheetModel& m) { ready(m, kNetworkNudges); },
            kWindowWidth - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    });
    failures += saveInAppearances(out, QStringLiteral("basket-sheet"), lightAndDarkAppearances(),
                                  [] { return renderBasket(false); });
    failures += saveInAppearances(out, QStringLiteral("basket-sheet-working"), lightAndDarkAppearances(),
                                  [] { return renderBasket(true); });

    const QList<std::pair<QString, std::function<void(CommercePurchaseSheetModel&)>>> reorders{
        {QStringLiteral("reorder-before-reply"), [](CommercePurchaseSheetModel&) {}},
        {QStringLiteral("reorder-pending-terms"),
         [](CommercePurchaseSheetModel& m) {
             reorderReady(m);
             // The order of the two calls matters: `signingStepFor` reads the product and store
             // from the reply that `reorderReady` has applied.
             awaitSigningAsPressed(m, signingStepFor(m));
         }},
        {QStringLiteral("reorder-awaiting-approval"),
         [](CommercePurchaseSheetModel& m) {
             reorderReady(m);
             awaitSigningAsPressed(m, signingStepFor(m));
             m.setIsAwaitingLinkApproval(true);
             // The approval page's address goes with the flag, so the window has something to open
             // while it waits.
             m.setLinkApprovalURL(QUrl(QStringLiteral("https://link.example.com/approve/r1")));
         }},
        {QStringLiteral("reorder-every-line"),
         [](CommercePurchaseSheetModel& m) {
             reorderReady(m);
             // Overwrites the product, the store and the current price. The delivery text and the
             // last price of 4.49 stay from `reorderReady`, the latter now without a currency of
             // its own.
             everyLine(m);
         }},
        {QStringLiteral("reorder-settled"),
         [](CommercePurchaseSheetModel& m) {
             reorderReady(m);
             // No run was started, so its ID is set by hand for the confirmation to belong to.
             m.setCurrentRunID(QStringLiteral("r1"));
             m.setLastConfirmResponse(confirmFixture(kConfirmSettled));
         }},
        // A store with no checkout in Nembry: the run hands over the product's page, which the button opens.
        {QStringLiteral("reorder-store-page"),
         [](CommercePurchaseSheetModel& m) {
             // False takes out the payment rail and the link type, so the sheet itself offers no
             // checkout and the step below decides what the button does.
             reorderReady(m, false);
             m.setCurrentRunID(QStringLiteral("r1"));
             CommerceRunStepResponse step;
             // The same ID as the current run's, so that the step counts as that run's latest.
             step.runId = QStringLiteral("r1");
             step.state = QStringLiteral("waiting_for_user");
             step.stepKey = QStringLiteral("cart_start");
             step.mechanism = QStringLiteral("product_link");
             // The same page as the card's own address.
             step.openUrl = QStringLiteral("https://www.greengrocer-delivery.example.com/p/oatly-barista");
             m.setLastRunStep(step);
         }},
        {QStringLiteral("reorder-failed"),
         [](CommercePurchaseSheetModel& m) {
             m.setState(PurchaseBlockModel::LoadState::failed(QStringLiteral("The server said no.")));
         }},
    };
    for (const auto& [name, arrange] : reorders)
        failures += saveInAppearances(out, name, lightAndDarkAppearances(),
                                      [&arrange] { return renderReorder(arrange); });
    // Ordered a week ago through Nembry: the button buys again, and says so.
    EarlierOrder ordered;
    ordered.title = QStringLiteral("Oatly Oat Drink Barista Edition, 1 L");
    // The same as the grand total in the signing terms, so the earlier order and the new one cost
    // the same.
    ordered.total = QStringLiteral("5.17");
    ordered.currency = QStringLiteral("USD");
    // 25 days and five and a half hours before the time FixedClock gives. Change the two together
    // if the distance matters.
    ordered.orderedAtMs = QDateTime(QDate(2026, 2, 23), QTime(9, 30), QTimeZone::utc()).toMSecsSinceEpoch();
    ordered.orderID = QStringLiteral("5BE21A0C");
    // The checkout state is that of the pending terms picture, so whatever differs between the two
    // comes from the earlier order.
    failures += saveInAppearances(out, QStringLiteral("reorder-ordered-before"), lightAndDarkAppearances(), [ordered] {
        return renderReorder(
            [](CommercePurchaseSheetModel& m) {
                reorderReady(m);
                awaitSigningAsPressed(m, signingStepFor(m));
            },
            ordered);
    });
    // Any failure gives 1 rather than the count, since many systems keep only the low eight bits
    // of an exit code and 256 failures would then look like success.
    return failures == 0 ? 0 : 1;
}
