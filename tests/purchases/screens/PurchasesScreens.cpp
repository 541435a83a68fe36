// Renders the purchases drawer's pieces, light and dark, to build/screens/purchases (or the folder given).

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/OutreachDrawerRow.h"
#include "purchases/PurchaseHistorySection.h"
#include "purchases/PurchaseProgressStripView.h"
#include "purchases/PurchaseQRCodeView.h"
#include "purchases/PurchaseSetupView.h"
#include "purchases/ShippingAddressFields.h"
#include "uikit/AppTimeZone.h"
#include "uikit/OVHoverRow.h"

#include "DemoSeed.h"
#include "FakeBuyerPurchase.h"
#include "FakePurchaseBlock.h"
#include "ScreenShots.h"
#include "Seed.h"

#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>
#include <list>

using namespace orvane;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
const qint64 kNowMs = kNow.toMSecsSinceEpoch();
const qint64 kHourMs = 3'600'000;

// The demo account's history and outreach records, with the seed's ages resolved against kNow.
struct Seeded {
    QList<PurchaseHistoryItem> purchases;
    QList<OutreachRecord> outreach;
};

std::optional<Seeded> seeded()
{
    const auto seed = demoSeedDocument();
    if (!seed)
        return std::nullopt;
    Seeded found;
    for (const QJsonValue& entry : seed->object().value("accounts").toArray()) {
        QJsonValue history = entry["purchase_history"];
        QJsonValue records = entry["outreach"]["records"];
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
    }
    if (found.purchases.isEmpty() || found.outreach.size() < 3)
        return std::nullopt;
    return found;
}

// `count` purchases from the seeded ones, repeated with new ids where the seed has fewer.
QList<PurchaseHistoryItem> purchases(const QList<PurchaseHistoryItem>& seed, int count)
{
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
    QList<std::pair<QString, OutreachRecord>> states;
    for (const OutreachRecord& record : seed)
        states.append({record.status, record});
    OutreachRecord searching = seed.first();
    searching.status = QStringLiteral("searching");
    searching.platform = QStringLiteral("facebook");
    searching.listings.clear();
    OutreachRecord captcha = searching;
    captcha.status = QStringLiteral("needs_user");
    captcha.blocker = QStringLiteral("captcha");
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
    bool orderMayExist = false;
};

QList<StripStage> stripStages(qint64 nowMs)
{
    using Line = PurchaseBlockProgress::Line;
    const QString note = QStringLiteral("No screenshots or card numbers leave this Mac.");
    const Line opened{QStringLiteral("opening"), QStringLiteral("Opened shop.example in Chrome"), Status::done};
    const Line cart{QStringLiteral("cart"), QStringLiteral("Added the mug to the cart"), Status::done};
    const Line details{QStringLiteral("details"), QStringLiteral("Filling in your shipping details"), Status::active};
    const Line pay{QStringLiteral("payment"), QStringLiteral("Pay with a one-time Link card"), Status::pending};
    const Line stopped{QStringLiteral("stopped"), QStringLiteral("The store asked for a phone number"),
                       Status::stopped};
    const Line placed{QStringLiteral("placed"), QStringLiteral("Order placed: $24.00"), Status::done};

    PurchaseBlockProgress::Stage waiting{QStringLiteral("WAITING FOR YOU"),
                                         {opened, cart, details, pay},
                                         Waiting{Waiting::Kind::signIn, QStringLiteral("shop.example"), nowMs + 65'000},
                                         std::nullopt,
                                         note};
    PurchaseBlockProgress::Stage check = waiting;
    check.waiting = Waiting{Waiting::Kind::humanCheck, QStringLiteral("shop.example"), std::nullopt};
    PurchaseBlockProgress::Stage stop{QStringLiteral("STOPPED"),
                                      {opened, cart, stopped},
                                      std::nullopt,
                                      StopOutcome::reason(QStringLiteral("The store needs a phone number.")),
                                      note};
    PurchaseBlockProgress::Stage ordered{QStringLiteral("ORDER PLACED"),
                                         {opened, cart, {details.kind, details.text, Status::done}, placed},
                                         std::nullopt,
                                         StopOutcome::orderPlaced(),
                                         note};
    PurchaseBlockProgress::Stage timedOut = waiting;
    timedOut.title = QStringLiteral("STOPPED");
    timedOut.stop = StopOutcome::message(QStringLiteral("Stopped — sign-in took too long"));
    timedOut.waiting->deadlineMs = nowMs - 1000;
    return {{QStringLiteral("strip-waiting-sign-in"), waiting},
            {QStringLiteral("strip-waiting-human-check"), check},
            {QStringLiteral("strip-stopped"), stop},
            {QStringLiteral("strip-placed"), ordered},
            {QStringLiteral("strip-wait-timed-out"), timedOut},
            {QStringLiteral("strip-order-unconfirmed"), stop, true}};
}

// The set-up panel in each of its states, with the address typed so far.
QList<std::pair<QString, PurchaseSetupState>> setupStates()
{
    using Step = PurchaseSetupStep;
    const QList<Step> all{Step::address, Step::chrome, Step::link};
    PurchaseSetupState address{all, all, false, std::nullopt, PurchaseSetupState::emptyAddress(), std::nullopt};
    address.address.email = QStringLiteral("ada@example.com");
    address.address.firstName = QStringLiteral("Ada");
    PurchaseSetupState chrome = address;
    chrome.remaining = {Step::chrome, Step::link};
    PurchaseSetupState chromeBusy = chrome;
    chromeBusy.busy = true;
    PurchaseSetupState chromeAgain = chrome;
    chromeAgain.message = QStringLiteral("Chrome hasn't checked in yet. It does every 30 seconds, "
                                         "so try again in a moment.");
    PurchaseSetupState link = chrome;
    link.remaining = {Step::link};
    PurchaseSetupState linkPrompt = link;
    linkPrompt.busy = true;
    linkPrompt.linkPrompt = LinkVerificationPrompt{QUrl(QStringLiteral("https://link.com/verify")),
                                                   QStringLiteral("amber-otter-lantern")};
    PurchaseSetupState done = link;
    done.remaining.clear();
    return {{QStringLiteral("setup-address-current"), address},
            {QStringLiteral("setup-chrome-current"), chrome},
            {QStringLiteral("setup-chrome-busy"), chromeBusy},
            {QStringLiteral("setup-chrome-message"), chromeAgain},
            {QStringLiteral("setup-link-current"), link},
            {QStringLiteral("setup-link-prompt-busy"), linkPrompt},
            {QStringLiteral("setup-all-done"), done}};
}

void hover(OVHoverRow* row)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(row, &enter);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setAppTimeZone(QTimeZone::utc());

    // A client that is never started: the rows only need it for their actions.
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.loadSession = [] { return std::optional<AuthSessionSnapshot>(); };
    env.defaults = [] { return Defaults::inMemory(); };
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"), false, false, env);

    const std::optional<Seeded> seed = seeded();
    if (!seed) {
        std::fprintf(stderr, "screens: the demo seed has no purchases or outreach\n");
        return 1;
    }

    QList<Screen> screens{
        {QStringLiteral("history-loading"), 380, [] { return new PurchaseHistorySection(PurchaseHistoryLoad::idle()); }},
        {QStringLiteral("history-failed"), 380, [] { return new PurchaseHistorySection(PurchaseHistoryLoad::failed()); }},
        {QStringLiteral("history-show-all-11"), 380,
         [&seed] { return new PurchaseHistorySection(PurchaseHistoryLoad::loaded(purchases(seed->purchases, 11), 24)); }},
    };
    for (const auto& state : outreachStates(seed->outreach)) {
        for (const bool hovered : {false, true}) {
            const OutreachRecord record = state.second;
            screens.append({QStringLiteral("outreach-") + state.first + (hovered ? QStringLiteral("-hover") : QString()),
                            380, [&engine, record, hovered] {
                                auto* row = new OutreachDrawerRow(record, engine, kNow);
                                if (hovered)
                                    hover(row->hoverRow());
                                return row;
                            }});
        }
    }
    // The checkout pieces: one fake purchase and one fake checkout model per screen, alive until they are saved.
    std::list<FakeBuyerPurchase> purchasesShown;
    std::list<FakePurchaseBlock> models;
    for (const StripStage& stage : stripStages(QDateTime::currentMSecsSinceEpoch())) {
        FakeBuyerPurchase& purchase = purchasesShown.emplace_back();
        purchase.stage = stage.stage;
        purchase.mayExist = stage.orderMayExist;
        screens.append({stage.name, 380, [&purchase] { return new PurchaseProgressStripView(purchase); }});
    }
    screens.append({QStringLiteral("qr-code"), 180, [] {
                        return new PurchaseQRCodeView(QStringLiteral("https://checkout.shop.example/c/"
                                                                     "7f3c2a91?token=5bd0e1&ret=%2Forders"),
                                                      132);
                    }});
    for (const auto& [name, state] : setupStates()) {
        FakePurchaseBlock& model = models.emplace_back(Suggestion{}, PurchaseBlockModel::Dependencies{});
        model.setPurchaseSetup(state);
        screens.append({name, 420, [&model] { return new PurchaseSetupView(model); }});
    }
    CommerceShippingProfile typed = PurchaseSetupState::emptyAddress();
    typed.email = QStringLiteral("ada@example.com");
    typed.firstName = QStringLiteral("Ada");
    typed.lastName = QStringLiteral("Lovelace");
    typed.address1 = QStringLiteral("12 Analytical Way");
    typed.city = QStringLiteral("Portland");
    screens.append({QStringLiteral("address-form"), 380, [&typed] {
                        return new ShippingAddressFields(
                            {[&typed] { return typed; }, [&typed](const CommerceShippingProfile& p) { typed = p; }});
                    }});
    screens.append({QStringLiteral("address-form-empty"), 380, [] {
                        return new ShippingAddressFields(
                            {[] { return CommerceShippingProfile(); }, [](const CommerceShippingProfile&) {}});
                    }});

    const int failures = saveScreens(screensDirectory(QStringLiteral("purchases"), argc, argv), screens);
    return failures == 0 ? 0 : 1;
}
