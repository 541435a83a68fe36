// What the buyer window shows of a purchase before its run names terms: the purchase itself and the spending limit.
// The buy sheet draws both from here, a press keeps what it drew, and the store's terms are held against that before
// anything is signed.

#include "buyer/BuyerFact.h"
#include "buyer/BuyerPurchase.h"
#include "checkout/ExecutorCap.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/PurchaseBlockModel.h"

namespace orvane {

ShownPurchase buyerShownPurchase(const CommerceBuyerPick& pick, std::optional<qint64> storePrice)
{
    ShownPurchase shown;
    if (pick.candidateId && !pick.candidateId->isEmpty())
        shown.productID = pick.candidateId;
    shown.title = shownTitle(pick);
    if (pick.product) {
        const CommerceBuyerPickProduct& product = *pick.product;
        const PickVariant variant = pickVariant(product);
        shown.variantID = variant.id;
        shown.variantTitle = variant.title;
        // The store the pick names, and only that: a domain the server prepared elsewhere is no store the user saw.
        shown.store = product.merchantDomain.value_or(QString());
        shown.merchantName = product.merchantName.value_or(QString());
        shown.unitPriceCents = shownCents(pickUnitPrice(pick));
    }
    // The window buys one: its lines say "1 ×", whatever the server's sheet says.
    shown.quantity = 1;
    shown.currency = shownCurrency(pick.product ? pick.product->currency : std::nullopt);
    if (storePrice)
        shown.unitPriceCents = storePrice;
    return shown;
}

ShownPurchase BuyerPurchase::shownPurchase() const
{
    return buyerShownPurchase(m_pick, m_storePrice);
}

std::optional<qint64> BuyerPurchase::spendingLimit(const ShownPurchase& shown) const
{
    const std::optional<double> spend = estimatedSpend(effectiveMechanism(), effectiveOutcome(), shownUnitPrice(shown),
                                                       shown.quantity);
    return spend ? shownExecutorCap(*spend, m_block->executorCapPreset()) : std::nullopt;
}

std::optional<qint64> BuyerPurchase::shownSpendingLimit() const
{
    return spendingLimit(shownPurchase());
}

std::optional<PurchaseBlockProgress::Approved> BuyerPurchase::approvedSpend() const
{
    const PurchaseBlockModel::Dependencies& deps = m_block->dependencies();
    const std::optional<QString> run = m_pollingRunID ? m_pollingRunID : m_block->currentRunID();
    const std::optional<QString> user = deps.signedInUserID ? deps.signedInUserID() : std::nullopt;
    if (!deps.orders || !run || !user)
        return std::nullopt;
    const std::optional<ExecutorOrderRecord> kept = deps.orders->record(*user, *run);
    if (!kept)
        return std::nullopt;
    return PurchaseBlockProgress::Approved{kept->terms.confirmedGrandTotal, kept->terms.currency};
}

void BuyerPurchase::noteStorePrice()
{
    const std::optional<PurchaseTerms> pending = m_block->pendingSigningTerms();
    const std::optional<ShownPurchase> pressed = m_block->shownPurchase();
    if (!pending || !pressed)
        return;
    // Terms that stop only on the store's price: the window draws that price from now on, and the next press may buy
    // at it. Nothing binds it before it is drawn.
    const std::optional<qint64> told = priceAboveShown(*pressed, *pending);
    if (!told || told == m_storePrice)
        return;
    m_storePrice = told;
    emit storePriceChanged();
    emit changed();
}

} // namespace orvane
