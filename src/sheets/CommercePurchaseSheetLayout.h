#pragma once

// What the purchase sheet shows for one state of its model: the sections of the content panel and the action bar.
// Pure functions of the model, evaluated afresh on every redraw.

#include "checkout/ShownPurchase.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

class PurchaseBlockModel;

// The store's price of one once the run's terms differ from the prepared purchase only by a higher price, as the
// buyer window takes it: drawn from then on, so one press can buy at it. None otherwise.
std::optional<qint64> sheetStorePrice(const PurchaseBlockModel& model);
// What the sheet draws of the purchase its press buys (ShownPurchase::onSheet of the prepared purchase, at the store's
// price once told); none before one is prepared.
std::optional<ShownPurchase> sheetShownPurchase(const PurchaseBlockModel& model);
// The sentence naming the store's price against the one prepared, while the sheet draws the store's; none otherwise.
std::optional<QString> sheetStorePriceSaid(const PurchaseBlockModel& model);
// Why the sheet's press would not be signed now, held against what the sheet draws.
std::optional<QString> sheetSigningStop(const PurchaseBlockModel& model);

// The sections of the content panel. `search` and `checkoutPlan` share one place: exactly one of them shows.
enum class SheetSectionID {
    purchaseSetup,
    intent,
    product,
    bestFit,
    evidence,
    choices,
    confirmation,
    checkoutOptions,
    action,
    search,
    checkoutPlan,
    safety,
    nextStep,
};

// The id of the set-up view that the content scrolls to when the set-up flow starts.
inline constexpr const char* kPurchaseSetupElementID = "purchaseSetup";

struct SheetSection {
    SheetSectionID id = SheetSectionID::intent;
    QString symbol; // empty for the set-up view, which has no card of its own
    QString title;  // as written; the card's header upper-cases it
    bool disabled = false;

    bool operator==(const SheetSection&) const = default;
};

// The prepared purchase is a search-only fallback.
bool isFallbackSearch(const PurchaseBlockModel& model);
// The last confirmation placed the order.
bool isSettled(const PurchaseBlockModel& model);

// The sections that show, in order.
QList<SheetSection> sheetSections(const PurchaseBlockModel& model);

// The content jumps to the set-up view only when the set-up flow starts, not when it ends.
bool scrollsToPurchaseSetup(bool hadSetup, bool hasSetup);

// The action bar for one state of the model: the values it derives, the primary title and which buttons work.
struct ActionBarState {
    bool fallbackSearch = false;
    bool selectionInSync = true;
    bool canApplySelection = false;
    bool readyToCheckout = false;
    bool canSearchMerchant = false;
    bool settled = false;
    bool runInProgress = false;

    QString primaryTitle;
    // The primary button shows a small spinner in place of its title.
    bool primaryBusy = false;
    bool primaryEnabled = false;
    bool applyEnabled = false;
    // The send-to-phone button is absent, not disabled, when sending is not possible.
    std::optional<QString> sendToPhoneTitle;
    bool sendToPhoneEnabled = false;

    static ActionBarState of(const PurchaseBlockModel& model);

    bool operator==(const ActionBarState&) const = default;
};

// What the primary button does, first match wins.
enum class PrimaryAction { buyWithLink, openMerchantSearch, startCheckout };
PrimaryAction primaryActionFor(const PurchaseBlockModel& model);
// Runs the primary button's action on `model`. A press that starts a checkout or buys keeps what the sheet draws.
void runPrimaryAction(PurchaseBlockModel& model);

} // namespace orvane
