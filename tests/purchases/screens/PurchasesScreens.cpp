// Renders the purchases drawer's pieces, light and dark, to build/screens/purchases (or the folder given).

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/time/AppTimeZone.h"
#include "purchases/AskDrawerRow.h"
#include "purchases/BasketDrawerRow.h"
#include "purchases/OutreachDrawerRow.h"
#include "purchases/PurchaseHistorySection.h"
#include "purchases/PurchaseProgressStripView.h"
#include "purchases/PurchaseQRCodeView.h"
#include "purchases/PurchaseSetupView.h"
#include "purchases/PurchasesDrawerView.h"
#include "purchases/RackDrawerRow.h"
#include "purchases/RestockDrawerRow.h"
#include "purchases/RestockPanelController.h"
#include "purchases/ShippingAddressFields.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVMetrics.h"

#include "DemoSeed.h"
#include "FakeBuyerPurchase.h"
#include "FakeClock.h"
#include "FakePurchaseBlock.h"
#include "ScreenShots.h"
#include "Seed.h"
#include "commerce/CommerceShippingProfile.h"
#include "engine/Suggestion.h"

#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>

#include <cstdio>
#include <list>

using namespace orvane;

namespace {

// A fixed instant, so ages and dates in the pictures don't change from one run to the next.
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
const qint64 kNowMs = kNow.toMSecsSinceEpoch();
const qint64 kHourMs = 3'600'000;
// Rows are drawn as wide as the drawer's list gives them.
constexpr int kRowWidth = OVMetrics::drawerRowWidth;

// The demo account's history, outreach records and cards, with the seed's ages resolved against kNow.
struct Seeded {
    QList<PurchaseHistoryItem> purchases;
    QList<OutreachRecord> outreach;
    QList<RestockCard> restocks;
    QList<RackCard> racks;
    QList<AskCard> asks;
};

// Appends one account's cards under `key` to `into`, so calls for several accounts add up. A card
// that doesn't decode is left out without a word; false comes back only when the seed's times
// can't be resolved.
template <class Card>
bool decodeCards(const QJsonValue& entry, const char* key, QList<Card>& into)
{
    // A copy, because resolving the times rewrites the value in place and the seed document must
    // stay as it is.
    QJsonValue cards = entry[QLatin1String(key)];
    if (const auto problem = engine::resolveSeedTimes(cards, kNowMs)) {
        std::fprintf(stderr, "screens: %s\n", qPrintable(*problem));
        return false;
    }
    for (const QJsonValue& card : cards.toArray()) {
        if (auto decoded = Card::decode(card))
            into.append(*decoded);
    }
    return true;
}

// Collects the data of all accounts into one set. Returns nothing if the seed can't be had, a time
// in it can't be resolved, or too few records decode for the screens below.
std::optional<Seeded> seeded()
{
    const auto seed = demoSeedDocument();
    if (!seed)
        return std::nullopt;
    Seeded found;
    for (const QJsonValue& entry : seed->object().value("accounts").toArray()) {
        QJsonValue history = entry["purchase_history"];
        QJsonValue records = entry["outreach"]["records"];
        // The loop goes over pointers so that the two locals themselves are rewritten, not copies
        // of them.
        for (QJsonValue* times : {&history, &records}) {
            if (const auto problem = engine::resolveSeedTimes(*times, kNowMs)) {
                std::fprintf(stderr, "screens: %s\n", qPrintable(*problem));
                return std::nullopt;
            }
        }
        for (const QJsonValue& item : history.toArray()) {
            if (auto decoded = PurchaseHistoryItem::decode(item))
                found.purchases.append(*decoded);
        }
        for (const QJsonValue& record : records.toArray()) {
            if (auto decoded = OutreachRecord::decode(record))
                found.outreach.append(*decoded);
        }
        if (!decodeCards(entry, "restock_cards", found.restocks) || !decodeCards(entry, "rack_cards", found.racks)
            || !decodeCards(entry, "ask_cards", found.asks))
            return std::nullopt;
    }
    // The screens pick records by position, such as restocks.at(2), racks.at(2) and outreach's
    // at(1), and purchases() divides by the size of its list. These minimums are what make that
    // valid, so raise them when a screen reaches further.
    if (found.purchases.isEmpty() || found.outreach.size() < 3 || found.restocks.size() < 3 || found.racks.size() < 3
        || found.asks.size() < 3)
        return std::nullopt;
    return found;
}

// `count` purchases from the seeded ones, repeated with new ids where the seed has fewer.
QList<PurchaseHistoryItem> purchases(const QList<PurchaseHistoryItem>& seed, int count)
{
    // The seed list must not be empty, because the index is taken modulo its size. With 4 seeded
    // items, i = 5 takes item 1 again and adds "5" to its id, so the repeats don't share an id.
    QList<PurchaseHistoryItem> items;
    for (int i = 0; i < count; ++i) {
        PurchaseHistoryItem item = seed.at(i % seed.size());
        item.id += QString::number(i);
        items.append(item);
    }
    return items;
}

// The seeded ranked, replied and failed records, and three more states made from them.
QList<std::pair<QString, OutreachRecord>> outreachStates(const QList<OutreachRecord>& seed)
{
    // Each pair is the screen's name suffix and its record. The seeded records are named after
    // their status, so two of them with the same status would give the same screen name.
    QList<std::pair<QString, OutreachRecord>> states;
    for (const OutreachRecord& record : seed)
        states.append({record.status, record});
    // A search still running has no listings yet, so those of the first record are cleared.
    OutreachRecord searching = seed.first();
    searching.status = QStringLiteral("searching");
    searching.platform = QStringLiteral("facebook");
    searching.listings.clear();
    // Copied from the search, so it also has no listings and stays on the same platform.
    OutreachRecord captcha = searching;
    captcha.status = QStringLiteral("needs_user");
    captcha.blocker = QStringLiteral("captcha");
    // Built on the second record with its reply removed: the message is drafted, no answer has
    // come, and the watch for one runs for another 20 hours.
    OutreachRecord watching = seed.at(1);
    watching.status = QStringLiteral("drafted");
    watching.replyExcerpt.clear();
    watching.watchUntilMs = kNowMs + 20 * kHourMs;
    states.append({{QStringLiteral("searching"), searching},
                   {QStringLiteral("needs-user-captcha"), captcha},
                   {QStringLiteral("drafted-watching"), watching}});
    return states;
}

using PurchaseBlockProgress::Status;
using PurchaseBlockProgress::StopOutcome;
using PurchaseBlockProgress::Waiting;

// A checkout at shop.example on Chrome, one stage after another.
struct StripStage {
    QString name;
    PurchaseBlockProgress::Stage stage;
    // stripStages() fills these by position, so their order matters: {name, working, false, true}
    // means unreachable. A new field belongs at the end, with a default.
    bool orderMayExist = false;
    bool unreachable = false;
    std::optional<QString> tabNote = std::nullopt;
    bool repliesFailing = false;
    bool runNotSeen = false;
};

// Deadlines are worked out from nowMs. The stages are built from each other by copying, so a
// change to `waiting` also reaches the human check and the timed-out wait.
QList<StripStage> stripStages(qint64 nowMs)
{
    using Line = PurchaseBlockProgress::Line;
    const QString note = QStringLiteral("No screenshots or card numbers leave this computer.");
    const Line opened{QStringLiteral("opening"), QStringLiteral("Opened shop.example in Chrome"), Status::done};
    const Line cart{QStringLiteral("cart"), QStringLiteral("Added the mug to the cart"), Status::done};
    const Line details{QStringLiteral("details"), QStringLiteral("Filling in your shipping details"), Status::active};
    const Line pay{QStringLiteral("payment"), QStringLiteral("Pay with a one-time Link card"), Status::pending};
    const Line stopped{QStringLiteral("stopped"), QStringLiteral("The store asked for a phone number"),
                       Status::stopped};
    const Line placed{QStringLiteral("placed"), QStringLiteral("Order placed: $24.00"), Status::done};

    // The sign-in has 65 seconds left, which makes the remaining time more than a minute.
    PurchaseBlockProgress::Stage waiting{QStringLiteral("WAITING FOR YOU"),
                                         {opened, cart, details, pay},
                                         Waiting{Waiting::Kind::signIn, QStringLiteral("shop.example"), nowMs + 65'000},
                                         std::nullopt,
                                         note};
    // The same checkout, but held up by a check that has no deadline.
    PurchaseBlockProgress::Stage check = waiting;
    check.waiting = Waiting{Waiting::Kind::humanCheck, QStringLiteral("shop.example"), std::nullopt};
    // Ends in the stopped line and leaves payment out, since the checkout never got there.
    PurchaseBlockProgress::Stage stop{QStringLiteral("STOPPED"),
                                      {opened, cart, stopped},
                                      std::nullopt,
                                      StopOutcome::reason(QStringLiteral("The store needs a phone number.")),
                                      note};
    // The details line is rebuilt as done; the shared one is still active, which would contradict
    // a placed order.
    PurchaseBlockProgress::Stage ordered{QStringLiteral("ORDER PLACED"),
                                         {opened, cart, {details.kind, details.text, Status::done}, placed},
                                         std::nullopt,
                                         StopOutcome::orderPlaced(),
                                         note};
    // Neither waiting nor stopped: the base for the screens where contact with the servers or the
    // run is in trouble.
    PurchaseBlockProgress::Stage working{
        QStringLiteral("CHROME IS SETTING IT UP"), {opened, cart, details, pay}, std::nullopt, std::nullopt, note};
    // Keeps the wait it was copied with, now one second past its deadline, next to the message
    // that ended it. Setting the deadline through the arrow relies on that copied wait being
    // there.
    PurchaseBlockProgress::Stage timedOut = waiting;
    timedOut.title = QStringLiteral("STOPPED");
    timedOut.stop = StopOutcome::message(QStringLiteral("Stopped — sign-in took too long"));
    timedOut.waiting->deadlineMs = nowMs - 1000;
    // Some stages appear more than once with other flags: `stop` is also shown as an order that
    // may exist, `working` under three kinds of trouble, and `ordered` with a note about the tab.
    return {{QStringLiteral("strip-waiting-sign-in"), waiting},
            {QStringLiteral("strip-waiting-human-check"), check},
            {QStringLiteral("strip-stopped"), stop},
            {QStringLiteral("strip-placed"), ordered},
            {QStringLiteral("strip-wait-timed-out"), timedOut},
            {QStringLiteral("strip-order-unconfirmed"), stop, true},
            {QStringLiteral("strip-unreachable"), working, false, true},
            {QStringLiteral("strip-replies-failing"), working, false, false, std::nullopt, true},
            {QStringLiteral("strip-run-not-seen"), working, false, false, std::nullopt, false, true},
            {QStringLiteral("strip-placed-no-chrome"), ordered, false, false,
             QStringLiteral(
                 "Chrome isn't installed on this computer, so shop.example opened in your browser: order #A1 is under "
                 "your orders there.")}};
}

// The set-up panel in each of its states, with the address typed so far.
QList<std::pair<QString, PurchaseSetupState>> setupStates()
{
    using Step = PurchaseSetupStep;
    // Also the order in which the steps are worked through; the later states drop steps from the
    // front.
    const QList<Step> all{Step::address, Step::chrome, Step::link};
    // The base of all the states: every step remains, nothing is busy, and the address holds just
    // an email and a first name.
    PurchaseSetupState address{all, all, false, std::nullopt, PurchaseSetupState::emptyAddress(), std::nullopt};
    address.address.email = QStringLiteral("ada@example.com");
    address.address.firstName = QStringLiteral("Ada");
    // Every field filled but a postal code no store in the country would take: "Save address" says why it is off.
    PurchaseSetupState wrongZip = address;
    // The remaining fields are filled in so that the postal code is the one thing wrong.
    wrongZip.address.lastName = QStringLiteral("Lovelace");
    wrongZip.address.address1 = QStringLiteral("12 Analytical Way");
    wrongZip.address.city = QStringLiteral("Portland");
    wrongZip.address.province = QStringLiteral("OR");
    wrongZip.address.zip = QStringLiteral("ABCDE");
    // A street of accents alone: the notice names the field that holds no letter or digit.
    PurchaseSetupState marksOnly = wrongZip;
    // A good postal code again, which leaves the street as the one field at fault.
    marksOnly.address.zip = QStringLiteral("97201");
    marksOnly.address.address1 = QStringLiteral("\u0301\u0308\u0301");
    // Taken from the half-typed address, not from the two faulty ones, with the address step done.
    PurchaseSetupState chrome = address;
    chrome.remaining = {Step::chrome, Step::link};
    // The same step while its action runs.
    PurchaseSetupState chromeBusy = chrome;
    chromeBusy.busy = true;
    PurchaseSetupState chromeAgain = chrome;
    // Not busy any more: the attempt is over and the message says why the step still stands.
    chromeAgain.message = QStringLiteral("Chrome hasn't checked in yet. It does every 30 seconds, "
                                         "so try again in a moment.");
    PurchaseSetupState link = chrome;
    link.remaining = {Step::link};
    // The link step while it waits for the user: the page to open and the phrase to compare are
    // both on show.
    PurchaseSetupState linkPrompt = link;
    linkPrompt.busy = true;
    linkPrompt.linkPrompt = LinkVerificationPrompt{QUrl(QStringLiteral("https://link.com/verify")),
                                                   QStringLiteral("amber-otter-lantern")};
    // No steps remain. It is copied from the plain link state, so neither the busy flag nor the
    // prompt comes along.
    PurchaseSetupState done = link;
    done.remaining.clear();
    return {{QStringLiteral("setup-address-current"), address},
            {QStringLiteral("setup-address-wrong-zip"), wrongZip},
            {QStringLiteral("setup-address-marks-only"), marksOnly},
            {QStringLiteral("setup-chrome-current"), chrome},
            {QStringLiteral("setup-chrome-busy"), chromeBusy},
            {QStringLiteral("setup-chrome-message"), chromeAgain},
            {QStringLiteral("setup-link-current"), link},
            {QStringLiteral("setup-link-prompt-busy"), linkPrompt},
            {QStringLiteral("setup-all-done"), done}};
}

// No pointer moves over these widgets, so the enter event is made by hand. sendEvent() delivers it
// before returning, which is why the event can live on the stack and the row is already in its
// hovered look afterwards.
void hover(OVHoverRow* row)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(row, &enter);
}

// A menu cannot be grabbed with the page it pops up over: the rack row with its find-used menu drawn under it, at
// the right where the control stands.
QWidget* rackRowWithMenuOpen(const RackCard& card, EngineClient& engine)
{
    // The page has no parent, so it belongs to the caller. The row and the label become its
    // children through the layout.
    auto* page = new QWidget();
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* row = new RackDrawerRow(card, engine, kNow);
    // Hovered by hand like the other rows, as it would be under a pointer that has just used its
    // control.
    hover(row->hoverRow());
    layout->addWidget(row);
    QMenu* menu = row->findUsedMenu();
    // The menu is never shown, so it has to be styled and sized explicitly before it can be
    // grabbed at its real size.
    menu->ensurePolished();
    menu->adjustSize();
    auto* shot = new QLabel();
    // The label holds a picture of the menu, so the page doesn't depend on the menu being open.
    shot->setPixmap(menu->grab());
    layout->addWidget(shot, 0, Qt::AlignRight);
    return page;
}

// The drawer's card rows: restock due and soon, rack with each find-used control, ask, and both baskets.
void addCardRows(QList<Screen>& screens, const Seeded& seed, EngineClient& engine)
{
    using Make = std::function<QWidget*()>;
    // A copy with an id of its own, ten days before its due date, which makes it the "soon" row.
    RestockCard soon = seed.restocks.at(2);
    soon.suggestionId += QStringLiteral("-soon");
    soon.daysOverdue = -10;
    RackCard rack = seed.racks.at(0);
    RackCard capped = seed.racks.at(2);
    AskCard ask = seed.asks.at(0);
    // An ask the user wrote, with no quoted message under it.
    AskCard mine = seed.asks.at(1);
    mine.fromMe = true;
    mine.excerpt.clear();
    // Each entry holds a function that makes the row, not the row itself, so a fresh widget is
    // built for each screen. Cards are captured by value because the locals end with this
    // function; the engine is captured by reference and must outlive the screens.
    const QList<std::pair<QString, Make>> rows{
        {QStringLiteral("restock-due"),
         [&engine, card = seed.restocks.at(0)] { return new RestockDrawerRow(card, engine, [] {}); }},
        {QStringLiteral("restock-soon"), [&engine, soon] { return new RestockDrawerRow(soon, engine, [] {}); }},
        {QStringLiteral("rack"),
         [&engine, rack] {
             // The engine is shared by all screens, and an earlier one may have left this switch
             // on. Rows that depend on it set it just before they are built.
             engine.setContactSellerAvailable(false);
             return new RackDrawerRow(rack, engine, kNow);
         }},
        {QStringLiteral("rack-find-used-craigslist"),
         [&engine, capped] {
             // Sellers can be contacted but the marketplace is off, which leaves Craigslist as the
             // single place to look.
             engine.setContactSellerAvailable(true);
             engine.setMarketplaceAvailable(false);
             return new RackDrawerRow(capped, engine, kNow);
         }},
        {QStringLiteral("rack-find-used-menu"),
         [&engine, capped] {
             // With both switches on there is more than one place to look, so the control becomes
             // a menu.
             engine.setContactSellerAvailable(true);
             engine.setMarketplaceAvailable(true);
             return new RackDrawerRow(capped, engine, kNow);
         }},
        {QStringLiteral("rack-ordered"),
         [&engine, rack] {
             // Turned off again, so that the row shows the earlier order without a find-used
             // control.
             engine.setContactSellerAvailable(false);
             EarlierOrder ordered;
             ordered.total = QStringLiteral("41.04");
             ordered.currency = QStringLiteral("USD");
             // Ordered an hour before kNow.
             ordered.orderedAtMs = kNow.toMSecsSinceEpoch() - 3'600'000;
             return new RackDrawerRow(rack, engine, kNow, ordered);
         }},
        {QStringLiteral("ask"), [&engine, ask] { return new AskDrawerRow(ask, engine, kNow); }},
        {QStringLiteral("ask-mine-no-excerpt"), [&engine, mine] { return new AskDrawerRow(mine, engine, kNow); }},
        {QStringLiteral("ask-ordered"),
         [&engine, ask] {
             EarlierOrder ordered;
             ordered.total = QStringLiteral("43.19");
             ordered.currency = QStringLiteral("USD");
             ordered.orderedAtMs = kNow.toMSecsSinceEpoch() - 3'600'000;
             return new AskDrawerRow(ask, engine, kNow, ordered);
         }},
        {QStringLiteral("ask-awaiting-link"),
         [&engine, ask] {
             EarlierOrder waiting;
             // No total yet, only the limit: the order is still in flight, ten minutes after it
             // began.
             waiting.limit = QStringLiteral("41.04");
             waiting.limitCurrency = QStringLiteral("USD");
             waiting.orderedAtMs = kNow.toMSecsSinceEpoch() - 600'000;
             waiting.inFlight = true;
             // Sets this row apart from "ask-being-placed", which is also in flight but waits for
             // nobody.
             waiting.awaitingLink = true;
             return new AskDrawerRow(ask, engine, kNow, waiting);
         }},
        {QStringLiteral("ask-being-placed"),
         [&engine, ask] {
             EarlierOrder placing;
             placing.limit = QStringLiteral("43.19");
             placing.limitCurrency = QStringLiteral("USD");
             placing.orderedAtMs = kNow.toMSecsSinceEpoch() - 600'000;
             // In flight with no link flag set: the order is simply on its way.
             placing.inFlight = true;
             return new AskDrawerRow(ask, engine, kNow, placing);
         }},
        // Link let the spend go without approving it while the servers didn't show the run.
        {QStringLiteral("ask-released-by-link"),
         [&engine, ask] {
             EarlierOrder released;
             released.limit = QStringLiteral("43.19");
             released.limitCurrency = QStringLiteral("USD");
             released.orderedAtMs = kNow.toMSecsSinceEpoch() - 600'000;
             released.inFlight = true;
             // linkReleased and linkGone in the next entry are separate outcomes and get separate
             // rows, though all other values are equal.
             released.linkReleased = true;
             return new AskDrawerRow(ask, engine, kNow, released);
         }},
        // Link let go of the spend without saying whether it approved it: still being checked on.
        {QStringLiteral("ask-let-go-by-link"),
         [&engine, ask] {
             EarlierOrder gone;
             gone.limit = QStringLiteral("43.19");
             gone.limitCurrency = QStringLiteral("USD");
             gone.orderedAtMs = kNow.toMSecsSinceEpoch() - 600'000;
             gone.inFlight = true;
             gone.linkGone = true;
             return new AskDrawerRow(ask, engine, kNow, gone);
         }},
        // Ordered, the store's amount not to be read: no amount, never the limit.
        {QStringLiteral("ask-ordered-no-amount"),
         [&engine, ask] {
             EarlierOrder ordered;
             // The limit is set and the total is not, to show that 50.00 doesn't appear in the
             // amount's place. inFlight stays false, so this counts as an order already made.
             ordered.limit = QStringLiteral("50.00");
             ordered.limitCurrency = QStringLiteral("USD");
             ordered.orderedAtMs = kNow.toMSecsSinceEpoch() - 3'600'000;
             return new AskDrawerRow(ask, engine, kNow, ordered);
         }},
        {QStringLiteral("basket-rack"),
         [&engine, racks = seed.racks] { return new BasketDrawerRow(BasketRowModel::racks(racks, engine, kNow)); }},
        {QStringLiteral("basket-ask"),
         [&engine, asks = seed.asks] {
             // A copy, since the captured list is const inside the lambda.
             QList<AskCard> group = asks;
             // A basket of asks belongs to one person, so all the cards take the first one's name.
             for (AskCard& card : group)
                 card.personName = asks.first().personName;
             return new BasketDrawerRow(BasketRowModel::asks(group, engine, kNow));
         }},
    };
    // Two screens per entry, the second with "-hover" added to its name. The function is called
    // once for each, so the hovered look never carries over to the plain one.
    for (const auto& [name, make] : rows) {
        for (const bool hovered : {false, true}) {
            screens.append({name + (hovered ? QStringLiteral("-hover") : QString()), kRowWidth, [make, hovered] {
                                QWidget* row = make();
                                if (hovered) {
                                    // A row without a hover row inside is drawn as it is, even for
                                    // its "-hover" screen.
                                    if (auto* hoverRow = row->findChild<OVHoverRow*>())
                                        hover(hoverRow);
                                }
                                return row;
                            }});
        }
    }
    // Kept out of the list above because it hovers its own row and needs no second screen.
    screens.append({QStringLiteral("rack-find-used-menu-open"), kRowWidth, [&engine, capped] {
                        engine.setContactSellerAvailable(true);
                        engine.setMarketplaceAvailable(true);
                        return rackRowWithMenuOpen(capped, engine);
                    }});
}

// The engine's lists as one drawer state shows them.
struct DrawerState {
    // Held by value, so each drawer screen keeps its own lists while the others change the engine.
    PurchaseHistoryLoad history;
    QList<RestockCard> restocks;
    QList<RackCard> racks;
    QList<AskCard> asks;
    QList<OutreachRecord> outreach;
    std::optional<QString> outreachError;
};

// The drawer at a window's height, as the canvas window hosts it.
QWidget* drawerScreen(EngineClient& engine, const DrawerState& state, int height = 720)
{
    // The engine is shared, so every list is set, the empty ones too; a list left out would still
    // show the previous drawer's cards. All of it happens before the view is built, so the view
    // starts from the finished state.
    engine.setPurchaseHistory(state.history);
    engine.setPendingRestockCards(state.restocks);
    engine.setPendingRackCards(state.racks);
    engine.setPendingAskCards(state.asks);
    engine.setPendingOutreach(state.outreach);
    engine.setOutreachActionError(state.outreachError);
    auto* host = new QWidget();
    // Stands in for the window's height: content beyond it has to scroll, which is why the
    // unscrolled screen passes a much larger value.
    host->setFixedSize(OVMetrics::drawerWidth, height);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    // The close callback does nothing, and the fake clock stands at kNow so that ages match those
    // in the single rows.
    layout->addWidget(new PurchasesDrawerView(engine, [] {}, {std::make_shared<FakeClock>(kNow), {}, nullptr, {}}));
    return host;
}

void addDrawers(QList<Screen>& screens, const Seeded& seed, EngineClient& engine)
{
    // The total equals the number of items given, so no further purchases are hinted at.
    const auto history = PurchaseHistoryLoad::loaded(seed.purchases, seed.purchases.size());
    // Empty means no cards and no outreach; the history is still there.
    DrawerState empty{history, {}, {}, {}, {}, std::nullopt};
    // The opposite case: all the cards are in, but the history hasn't been loaded.
    DrawerState loading{PurchaseHistoryLoad::idle(), seed.restocks, seed.racks, seed.asks, seed.outreach, std::nullopt};
    // Every section: due and soon restocks, sellers under an error line, a basket and single items, asks.
    DrawerState full = loading;
    full.history = history;
    // The third restock card is already in the list, so this copy needs its own id. It gets its
    // own product key as well, to stand as a different product.
    RestockCard soon = seed.restocks.at(2);
    soon.suggestionId += QStringLiteral("-soon");
    soon.productKey += QStringLiteral("-soon");
    // Five days early, to put a "soon" card next to the due ones.
    soon.daysOverdue = -5;
    full.restocks.append(soon);
    // Two rack cards with one group id make a basket, and the cards after them stay single.
    full.racks.first().groupId = QStringLiteral("screens-basket");
    full.racks[1].groupId = QStringLiteral("screens-basket");
    // Two sellers are enough under the error line; the rest are cut.
    full.outreach = full.outreach.mid(0, 2);
    full.outreachError = QStringLiteral("Couldn't reach the seller — try again.");
    for (const auto& [name, state] : {std::pair{QStringLiteral("drawer-empty"), empty},
                                      std::pair{QStringLiteral("drawer-loading-history"), loading},
                                      std::pair{QStringLiteral("drawer-full"), full}}) {
        // The screen is 32 wider than the drawer, so the drawer's own edges can be seen.
        screens.append({name, OVMetrics::drawerWidth + 32, [&engine, state] { return drawerScreen(engine, state); }});
    }
    // The whole list at once, to see every section.
    screens.append({QStringLiteral("drawer-full-unscrolled"), OVMetrics::drawerWidth + 32,
                    [&engine, full] { return drawerScreen(engine, full, 2400); }});
}

} // namespace

// Sets up an offscreen application without a user, builds a list of named screens, and saves them
// all in one go at the end. The list holds functions that refer to locals of main, so the saving
// has to happen here. Returns 1 if the seed can't be used or a screen fails to save.
int main(int argc, char* argv[])
{
    // QApplication picks its platform plugin when it is constructed, so this has to come first. A
    // platform the caller has already set is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Dates are then written the same way on every machine.
    setAppTimeZone(QTimeZone::utc());

    // A client that is never started: the rows only need it for their actions.
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.loadSession = [] { return std::optional<AuthSessionSnapshot>(); };
    // Each call makes a new, empty store, so the user's real settings are neither read nor
    // changed.
    env.defaults = [] { return Defaults::inMemory(); };
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"), false, false, env);
    // Nobody signed in: no snoozes are read or written.
    RestockPanelController::Environment snoozes;
    snoozes.defaults = [] { return Defaults::inMemory(); };
    snoozes.loadSession = [] { return std::optional<AuthSessionSnapshot>(); };
    snoozes.notifications = []() -> NotificationBus& { return NotificationBus::defaultBus(); };
    // Has to be in place before the drawers hand restock cards to the engine, so that no real
    // snooze can hide one. The previous environment isn't kept, as the process ends with this one.
    RestockPanelController::exchangeEnvironment(snoozes);

    // Screens below refer to this object by reference, so it must stay alive until they are saved.
    const std::optional<Seeded> seed = seeded();
    if (!seed) {
        std::fprintf(stderr, "screens: the demo seed has no purchases or outreach\n");
        return 1;
    }

    QList<Screen> screens{
        {QStringLiteral("history-loading"), 380,
         [] { return new PurchaseHistorySection(PurchaseHistoryLoad::idle()); }},
        {QStringLiteral("history-failed"), 380,
         [] { return new PurchaseHistorySection(PurchaseHistoryLoad::failed()); }},
        {QStringLiteral("history-show-all-11"), 380,
         [&seed] {
             // Shows 11 items of a reported total of 24, so there are more to ask for.
             return new PurchaseHistorySection(PurchaseHistoryLoad::loaded(purchases(seed->purchases, 11), 24));
         }},
        {QStringLiteral("history-with-an-order"), OVMetrics::drawerWidth,
         [&seed] {
             // A purchase placed from here, at the top of three seeded ones; the total of 4 counts
             // all of them.
             PurchaseHistoryItem ordered;
             ordered.id = QStringLiteral("purchase-run-1");
             ordered.productName = QStringLiteral("Voltra Nano 65W USB-C GaN Charger");
             ordered.merchant = QStringLiteral("amazon.com");
             ordered.price = 43.19;
             ordered.purchasedAtMs = kNow.toMSecsSinceEpoch();
             // The source is what marks this row as an order placed from here; the seeded rows
             // keep their own.
             ordered.source = PurchaseHistoryItem::kPlacedByNembry;
             return new PurchaseHistorySection(
                 PurchaseHistoryLoad::loaded(QList{ordered} + purchases(seed->purchases, 3), 4));
         }},
    };
    for (const auto& state : outreachStates(seed->outreach)) {
        for (const bool hovered : {false, true}) {
            // Copied out because the list in the loop's head is gone once the loop ends, long
            // before the screen is drawn.
            const OutreachRecord record = state.second;
            screens.append(
                {QStringLiteral("outreach-") + state.first + (hovered ? QStringLiteral("-hover") : QString()),
                 kRowWidth, [&engine, record, hovered] {
                     auto* row = new OutreachDrawerRow(record, engine, kNow);
                     if (hovered)
                         hover(row->hoverRow());
                     return row;
                 }});
        }
    }
    // A Craigslist seller's draft, as the stand-in drafts it: opened here, not opened, and not yet tried here.
    {
        OutreachRecord espresso;
        // Looks for a Craigslist record with at least one listing, and the last match wins. The
        // seed has to hold one, because the lines below read its first listing.
        for (const auto& state : outreachStates(seed->outreach)) {
            if (state.second.platform == OutreachRecord::kPlatformCraigslist && !state.second.listings.isEmpty())
                espresso = state.second;
        }
        // Turns the record into a drafted one for its first listing, so the title and the link in
        // the row belong together.
        espresso.status = QString(OutreachRecord::kStatusDrafted);
        espresso.listingUrl = espresso.listings.first().listingUrl;
        espresso.title = espresso.listings.first().title;
        espresso.draftUrl = QStringLiteral("mailto:4f1c0e9a7b2d3c5e@sale.craigslist.org?subject=Baratza%20Encore");
        using Where = OutreachDraftOutcome::Where;
        // Three cases: an outcome that names the mail app, an outcome that names no place because
        // nothing opened, and no outcome at all because the draft wasn't tried. The optionals are
        // spelt out so that all the pairs have one type.
        for (const auto& [name, draft] :
             {std::pair{QStringLiteral("outreach-draft-opened"), std::optional(OutreachDraftOutcome{Where::mailApp})},
              std::pair{QStringLiteral("outreach-draft-no-mail-app"), std::optional(OutreachDraftOutcome{})},
              std::pair{QStringLiteral("outreach-draft-ready"), std::optional<OutreachDraftOutcome>()}}) {
            screens.append({name, kRowWidth, [&engine, espresso, draft] {
                                return new OutreachDrawerRow(espresso, engine, kNow, draft);
                            }});
        }
        // The same draft with two recipients in its address, shown with the outcome that says it
        // was refused.
        OutreachRecord refused = espresso;
        refused.draftUrl = QStringLiteral("mailto:a@sale.craigslist.org,b@example.com");
        screens.append(
            {QStringLiteral("outreach-draft-refused"), 380, [&engine, refused] {
                 return new OutreachDrawerRow(refused, engine, kNow, OutreachDraftOutcome{std::nullopt, true});
             }});
        // A Facebook seller: the listing's page, handed to the browser or not yet, with the reply watch running.
        OutreachRecord page = espresso;
        // Title and listing stay those of the Craigslist record; platform, link and watch are what
        // change.
        page.platform = QString(OutreachRecord::kPlatformFacebook);
        page.draftUrl = QStringLiteral("https://www.facebook.com/marketplace/item/271828182845");
        page.watchUntilMs = kNowMs + 20 * kHourMs;
        for (const auto& [name, draft] :
             {std::pair{QStringLiteral("outreach-page-opened"), std::optional(OutreachDraftOutcome{Where::browser})},
              std::pair{QStringLiteral("outreach-page-ready"), std::optional<OutreachDraftOutcome>()}}) {
            screens.append(
                {name, 380, [&engine, page, draft] { return new OutreachDrawerRow(page, engine, kNow, draft); }});
        }
    }
    addCardRows(screens, *seed, engine);
    addDrawers(screens, *seed, engine);
    // The checkout pieces: one fake purchase and one fake checkout model per screen, alive until they are saved.
    std::list<FakeBuyerPurchase> purchasesShown;
    // Lists, not vectors: each screen keeps a reference to its element, and adding to a std::list
    // doesn't move the elements already there.
    std::list<FakePurchaseBlock> models;
    // The deadlines are set against the real clock here, not kNow, which lies at a fixed date.
    for (const StripStage& stage : stripStages(QDateTime::currentMSecsSinceEpoch())) {
        // One purchase per screen, because the view reads its state from the object when it is
        // built, and that happens after the loop is done.
        FakeBuyerPurchase& purchase = purchasesShown.emplace_back();
        purchase.stage = stage.stage;
        purchase.mayExist = stage.orderMayExist;
        purchase.setServerUnreachableForTest(stage.unreachable);
        purchase.setRepliesFailingForTest(stage.repliesFailing);
        purchase.setRunNotSeenForTest(stage.runNotSeen);
        purchase.setTabNote(stage.tabNote);
        screens.append({stage.name, 380, [&purchase] { return new PurchaseProgressStripView(purchase); }});
    }
    screens.append({QStringLiteral("qr-code"), 180, [] {
                        return new PurchaseQRCodeView(QStringLiteral("https://checkout.shop.example/c/"
                                                                     "7f3c2a91?token=5bd0e1&ret=%2Forders"),
                                                      132);
                    }});
    for (const auto& [name, state] : setupStates()) {
        // The suggestion and the dependencies are empty, as the set-up panel is drawn from the
        // state set next.
        FakePurchaseBlock& model = models.emplace_back(Suggestion{}, PurchaseBlockModel::Dependencies{});
        model.setPurchaseSetup(state);
        screens.append({name, 420, [&model] { return new PurchaseSetupView(model); }});
    }
    // A form partly filled in: state and postal code are left as the empty address has them.
    CommerceShippingProfile typed = PurchaseSetupState::emptyAddress();
    typed.email = QStringLiteral("ada@example.com");
    typed.firstName = QStringLiteral("Ada");
    typed.lastName = QStringLiteral("Lovelace");
    typed.address1 = QStringLiteral("12 Analytical Way");
    typed.city = QStringLiteral("Portland");
    // The form gets its address through the first function and hands edits to the second. Both
    // refer to `typed`, so it has to live until the screens are saved.
    screens.append({QStringLiteral("address-form"), 380, [&typed] {
                        return new ShippingAddressFields(
                            {[&typed] { return typed; }, [&typed](const CommerceShippingProfile& p) { typed = p; }});
                    }});
    // Starts from a blank profile and throws edits away, so nothing has to be kept alive for it.
    screens.append({QStringLiteral("address-form-empty"), 380, [] {
                        return new ShippingAddressFields(
                            {[] { return CommerceShippingProfile(); }, [](const CommerceShippingProfile&) {}});
                    }});

    // The widgets are built inside this call, while the seed, the purchases, the models and the
    // typed address are still alive.
    const int failures = saveScreens(screensDirectory(QStringLiteral("purchases"), argc, argv), screens);
    return failures == 0 ? 0 : 1;
}
