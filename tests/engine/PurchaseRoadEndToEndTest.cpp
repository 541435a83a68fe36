// The purchase road as the app walks it, against the real engine with the demo seed: every card it shows reaches
// its picks, and the charger ask is bought by the shopping agent after the user's approval, with the mandate signed
// by this machine's key in an in-memory login keychain, the run's steps, the placed order and the purchase history.

#include "PurchaseRoad.h"

#include "HostState.h"
#include "buyer/BuyerPurchase.h"
#include "foundation/time/Clock.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/MomentPurchaseSheetModel.h"
#include "sheets/ReorderCopy.h"

#include "QtPrinters.h"
#include "StoredHostState.h"
#include "commerce/CommerceRunStatusResponse.h"
#include "commerce/CommerceShippingProfile.h"
#include "engine/Suggestion.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class PurchaseRoadEndToEnd : public ::testing::Test, protected testing::PurchaseRoad {
protected:
    void SetUp() override
    {
        const std::optional<QString> failed = start();
        ASSERT_FALSE(failed) << failed->toStdString();
    }

    static bool loaded(const BuyerSurfaceModel& model)
    {
        return model.phase().kind != BuyerSurfaceModel::Phase::Kind::loading;
    }

    // The charger ask open in the buyer window's model with the agent's pick bought up to the user's approval: the
    // run waits for this machine's signature.
    BuyerPurchase* chargerPurchase(BuyerSurfaceModel& model)
    {
        model.start();
        EXPECT_TRUE(waitUntil([&] { return loaded(model); }, 30s));
        EXPECT_EQ(model.phase(), BuyerSurfaceModel::Phase::ready());
        const auto lead = std::ranges::find_if(model.picks(),
                                               [](const CommerceBuyerPick& p) { return p.id() == kCharger; });
        if (lead == model.picks().end()) {
            ADD_FAILURE() << "no charger pick";
            return nullptr;
        }
        EXPECT_TRUE(lead->route && lead->route->mechanism == QStringLiteral("local_executor"));
        model.purchase(*lead);
        BuyerPurchase* purchase = model.purchases().value(kCharger);
        if (!purchase)
            return nullptr;
        EXPECT_TRUE(waitUntil(
            [&] {
                return tracker.counts().value(*model.intentID(), 0) == 0 && !purchase->block().isRefreshingSelection();
            },
            30s));
        return purchase;
    }
};

// Each card the drawer and the menu-bar panel show, and a jot, through the models that open it: the buyer window
// (rack, asks, jots) and the purchase sheet (restock reminders).
TEST_F(PurchaseRoadEndToEnd, EveryCardKindTheSeedShowsReachesItsPicks)
{
    bool polled = false;
    client->pollCards([&] { polled = true; });
    // The poll's completion follows the restock reply alone: the rack and ask replies may still be on their way.
    ASSERT_TRUE(waitUntil(
        [&] { return polled && !client->pendingRackCards().isEmpty() && !client->pendingAskCards().isEmpty(); }, 30s));
    struct Card {
        QString kind;
        Suggestion suggestion;
        QString query;
    };
    QList<Card> cards;
    for (const RackCard& c : client->pendingRackCards())
        cards.append({QStringLiteral("rack"), c.asSuggestion(), c.text});
    for (const AskCard& c : client->pendingAskCards())
        cards.append({QStringLiteral("ask"), c.asSuggestion(), c.text});
    for (const RestockCard& c : client->pendingRestockCards())
        cards.append({QStringLiteral("restock"), c.asSuggestion(), c.productName});
    std::optional<RequestOutcome<EngineClient::RackJot>> jotted;
    client->jotRackItem(QStringLiteral("Birthday candles"), QStringLiteral("buy_bar"),
                        [&](RequestOutcome<EngineClient::RackJot> outcome) { jotted = std::move(outcome); });
    ASSERT_TRUE(waitUntil([&] { return jotted.has_value(); }, 30s));
    ASSERT_TRUE(jotted->has_value() && !(*jotted)->cards.isEmpty());
    cards.append({QStringLiteral("jot"), (*jotted)->cards.first().asSuggestion(), QStringLiteral("Birthday candles")});
    ASSERT_EQ(cards.size(), 10);

    for (const Card& card : cards) {
        SCOPED_TRACE((card.kind + u' ' + card.suggestion.id).toStdString());
        BuyerSurfaceModel model(card.query, card.suggestion, buyerDeps());
        model.start();
        ASSERT_TRUE(waitUntil([&] { return loaded(model); }, 30s));
        EXPECT_EQ(model.phase(), BuyerSurfaceModel::Phase::ready());
        EXPECT_FALSE(model.picks().isEmpty());
        model.stop();

        std::unique_ptr<PurchaseBlockModel> sheet = makeBlock(card.suggestion);
        sheet->loadIntent();
        ASSERT_TRUE(waitUntil([&] { return sheet->state() != PurchaseBlockModel::LoadState::loading(); }, 30s));
        EXPECT_EQ(sheet->state(), PurchaseBlockModel::LoadState::ready());
        ASSERT_TRUE(sheet->prepared());
        EXPECT_FALSE(sheet->prepared()->picks.value_or(QList<CommerceBuyerPick>()).isEmpty());
    }
}

// A restock reminder the store's own checkout can place: the reorder sheet starts that checkout and asks the user to
// confirm the order, instead of sending them to the store.
TEST_F(PurchaseRoadEndToEnd, ARestockReminderWithAPaymentRouteAsksToConfirmTheOrder)
{
    bool polled = false;
    client->pollCards([&] { polled = true; });
    ASSERT_TRUE(waitUntil([&] { return polled; }, 30s));
    const QList<RestockCard> cards = client->pendingRestockCards();
    const auto card = std::ranges::find(cards, QStringLiteral("restock-demo-003"), &RestockCard::suggestionId);
    ASSERT_NE(card, cards.end());

    MomentPurchaseSheetModel::Dependencies deps;
    deps.client = client.get();
    deps.clock = Clock::live();
    deps.makeSheet = [this](const Suggestion& suggestion) {
        return std::make_unique<CommercePurchaseSheetModel>(suggestion, blockDependencies());
    };
    MomentPurchaseSheetModel model(*card, deps);
    model.sheet().loadIntent();
    ASSERT_TRUE(waitUntil([&] { return model.didKickRun() && model.isWaitingForUser(); }, 30s))
        << model.sheet().runMessage().value_or("").toStdString();
    const ReorderCopy copy = ReorderCopy::of(model);
    EXPECT_FALSE(copy.opensStore);
    EXPECT_EQ(copy.primaryTitle, QStringLiteral("Confirm order"));
    EXPECT_TRUE(copy.primaryEnabled);
}

TEST_F(PurchaseRoadEndToEnd, TheAgentBuysTheChargerOnlyAfterTheUsersApprovalAndTheOrderJoinsTheHistory)
{
    BuyerSurfaceModel model(QStringLiteral("Replacement charger for Dev's laptop"), chargerAsk(), buyerDeps());
    BuyerPurchase* purchase = chargerPurchase(model);
    ASSERT_NE(purchase, nullptr);
    PurchaseBlockModel& block = purchase->block();

    // "Buy with Link": the run starts and waits for this machine's signature; the account has no address yet, so
    // the set-up asks for one and nothing is signed meanwhile.
    // The route button's press, with the purchase as the buy sheet draws it.
    purchase->press(purchase->shownPurchase());
    ASSERT_TRUE(waitUntil([&] { return block.purchaseSetup().has_value(); }, 30s))
        << block.runMessage().value_or("").toStdString();
    ASSERT_TRUE(block.pendingSigningTerms());
    EXPECT_EQ(block.pendingSigningTerms()->title, "Voltra Nano 65W USB-C GaN Charger");
    EXPECT_EQ(block.purchaseSetup()->plan, QList<PurchaseSetupStep>{PurchaseSetupStep::address});
    EXPECT_TRUE(sent.isEmpty());

    // The address saved, the set-up hands the same purchase back: signed, confirmed, approved in Link, queued for the
    // agent.
    PurchaseSetupState setup = *block.purchaseSetup();
    fillAddress(setup.address);
    block.setPurchaseSetup(setup);
    block.savePurchaseSetupAddress();
    ASSERT_TRUE(waitUntil([&] { return block.purchaseSetup() && !block.purchaseSetup()->busy; }, 30s));
    EXPECT_TRUE(block.purchaseSetup()->remaining.isEmpty())
        << block.purchaseSetup()->message.value_or("").toStdString();
    EXPECT_TRUE(sent.isEmpty());
    block.continuePurchaseSetup();
    ASSERT_TRUE(waitUntil([&] { return block.lastConfirmResponse() && !block.isConfirmingOrder(); }, 60s))
        << block.runMessage().value_or("").toStdString();
    EXPECT_EQ(block.lastConfirmResponse()->safetyStatus, QStringLiteral("executor_queued"));
    EXPECT_FALSE(block.purchaseSetup());
    ASSERT_EQ(sent.size(), 1);

    // The native host's gate takes that mandate for a job bound to this run, and no other.
    const std::optional<HostState> state = storedHostState(*login.keychain);
    ASSERT_TRUE(state);
    QTemporaryDir ledger;
    const auto gate = state->purchaseGate(PressPermitLedger(ledger.path()));
    ASSERT_TRUE(gate.has_value());
    const PurchaseTerms terms = *block.pendingSigningTerms();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    EXPECT_TRUE(gate->authorizeProfileRelease(sent.first(), jobFor(terms, *block.currentRunID()), now).has_value());
    EXPECT_FALSE(
        gate->authorizeProfileRelease(sent.first(), jobFor(terms, QUuid::createUuid().toString()), now).has_value());

    // The agent's steps, one per status poll, then the order.
    ASSERT_TRUE(waitUntil([&] { return purchase->isPolling(); }, 15s));
    int shown = 0;
    for (int poll = 0; poll < 10 && !purchase->order(); ++poll) {
        runTime->advance(3s);
        waitUntil([&] { return purchase->steps().size() > shown || purchase->order(); }, 10s);
        shown = int(purchase->steps().size());
    }
    QStringList kinds;
    for (const ExecutorProgressStep& step : purchase->steps())
        kinds.append(step.kind);
    EXPECT_EQ(kinds, (QStringList{"opening", "in_cart", "address_filled", "card_filled", "stopped"}));
    ASSERT_TRUE(purchase->order());
    EXPECT_EQ(purchase->runEnd(), BuyerPurchase::RunEnd::success);
    EXPECT_FALSE(purchase->isPolling());
    EXPECT_TRUE(historyNames().contains(QStringLiteral("Voltra Nano 65W USB-C GaN Charger")));
    model.stop();
}

// Turning the approval down (the keyring prompt dismissed) sends no mandate and places nothing; the purchase can be
// tried again.
TEST_F(PurchaseRoadEndToEnd, AnApprovalTurnedDownSendsNoMandateAndPlacesNothing)
{
    // An address is on file, so the approval is the only step.
    CommerceShippingProfile address;
    fillAddress(address);
    std::optional<bool> saved;
    client->saveShippingProfile(address, [&](bool ok) { saved = ok; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 15s));
    ASSERT_EQ(saved, true);
    const QStringList before = historyNames();

    refuseSigning = MandateError::keychain(-128); // the user cancelled the keyring prompt
    BuyerSurfaceModel model(QStringLiteral("Replacement charger for Dev's laptop"), chargerAsk(), buyerDeps());
    BuyerPurchase* purchase = chargerPurchase(model);
    ASSERT_NE(purchase, nullptr);
    PurchaseBlockModel& block = purchase->block();
    // The route button's press, with the purchase as the buy sheet draws it.
    purchase->press(purchase->shownPurchase());
    ASSERT_TRUE(waitUntil(
        [&] {
            return block.currentRunID() && !block.isPreparingCheckout() && !block.isCheckingSetup()
                   && !block.isConfirmingOrder() && block.runMessage();
        },
        30s));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_FALSE(block.lastConfirmResponse());
    EXPECT_EQ(block.runMessage(), QStringLiteral("Unlock your keyring to buy on this computer, then press Buy with "
                                                 "Link again. Nothing was sent."))
        << "the keyring is named, not a failure of this computer";

    // The run still waits for a signature: nothing was placed, and the same purchase goes through once signed.
    for (int poll = 0; poll < 6; ++poll) {
        runTime->advance(3s);
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(purchase->order());
    EXPECT_EQ(historyNames(), before);
    refuseSigning.reset();
    block.buyWithLink();
    ASSERT_TRUE(waitUntil([&] { return block.lastConfirmResponse().has_value(); }, 60s))
        << block.runMessage().value_or("").toStdString();
    EXPECT_EQ(sent.size(), 1);
    model.stop();
}

} // namespace
} // namespace orvane
