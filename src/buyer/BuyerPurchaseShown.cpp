// What the buyer window shows of a purchase before its run names terms: the spending limit and the purchase itself.
// A press keeps both, and the store's terms are held against them before anything is signed.

#include "buyer/BuyerFact.h"
#include "buyer/BuyerPurchase.h"
#include "checkout/ExecutorCap.h"
#include "checkout/PurchaseBlockModel.h"

namespace orvane {

qint64 BuyerPurchase::sheetQuantity() const
{
    if (const auto& prepared = m_block->prepared())
        return prepared->purchaseSheet.quantity;
    if (const auto& intent = m_block->intent())
        return intent->quantity;
    return 1;
}

std::optional<qint64> BuyerPurchase::shownSpendingLimit() const
{
    const std::optional<double> spend = estimatedSpend(effectiveMechanism(), effectiveOutcome(),
                                                       m_pick.product ? m_pick.product->price : std::nullopt,
                                                       sheetQuantity());
    return spend ? shownExecutorCap(*spend, m_block->executorCapPreset()) : std::nullopt;
}

ShownPurchase BuyerPurchase::shownPurchase() const
{
    const auto nonEmpty = [](const std::optional<QString>& text) { return text && !text->isEmpty(); };
    ShownPurchase shown;
    if (nonEmpty(m_pick.candidateId))
        shown.productID = m_pick.candidateId;
    shown.title = shownTitle(m_pick);
    if (m_pick.product) {
        const CommerceBuyerPickProduct& product = *m_pick.product;
        // The variant the pick names by its words, and the store's id for those words when it is known: with none,
        // terms naming any variant stop.
        if (nonEmpty(product.variant)) {
            shown.variantTitle = *product.variant;
            for (const CommerceBuyerPickVariant& variant :
                 product.variants.value_or(QList<CommerceBuyerPickVariant>())) {
                if (variant.title == product.variant && nonEmpty(variant.variantId)) {
                    shown.variantID = variant.variantId;
                    break;
                }
            }
        }
        shown.store = product.merchantDomain.value_or(QString());
        shown.unitPriceCents = shownCents(product.price);
    }
    if (shown.store.isEmpty() && m_block->prepared())
        shown.store = m_block->prepared()->purchaseSheet.merchantDomain;
    // The window shows no quantity: one, whatever the server's sheet says.
    shown.quantity = 1;
    shown.currency = shownCurrency(m_pick.product ? m_pick.product->currency : std::nullopt);
    if (const std::optional<qint64> told = m_block->storePriceTold())
        shown.unitPriceCents = told;
    return shown;
}

} // namespace orvane
