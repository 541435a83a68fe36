#include "buyer/BuyerBuyAgain.h"

#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerSurfaceModel.h"
#include "checkout/EarlierOrder.h"
#include "checkout/PurchaseBlockModel.h"
#include "commerce/ReadablePrice.h"
#include "foundation/time/AppTimeZone.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"

#include <QLocale>
#include <QPointer>

namespace orvane {

std::optional<QString> earlierOrderLine(const BuyerSurfaceModel& model)
{
    const std::optional<EarlierOrder> earlier = model.earlierOrder();
    if (!earlier)
        return std::nullopt;
    return earlier->line(QLocale(), effectiveTimeZone());
}

OVLabel* earlierOrderLabel(const BuyerSurfaceModel& model)
{
    const std::optional<QString> line = earlierOrderLine(model);
    if (!line)
        return nullptr;
    auto* label = new OVLabel(*line, OVFonts::sans(12), OVPalette::buyerMuted());
    label->setObjectName(QStringLiteral("buyer.earlierOrder"));
    return label;
}

OVLabel* priceUnreadableLabel()
{
    auto* label = new OVLabel(kPriceUnreadable, OVFonts::sans(13, FontWeight::medium), OVPalette::buyerMuted());
    label->setObjectName(QStringLiteral("buyer.priceUnreadable"));
    label->setWordWrap(true);
    return label;
}

void pressBuy(BuyerSurfaceModel& model, const CommerceBuyerPick& pick, QWidget* window)
{
    if (!pickPriceReadable(pick))
        return;
    const std::optional<EarlierOrder> earlier = model.earlierOrder();
    if (!earlier) {
        model.openBuySheet(pick);
        return;
    }
    // A purchase whose spend waits for the user in Link: its own sheet rather than a second purchase, and Link's page
    // for the approval once the sheet's purchase has it, as the sheet's own "Approve in Link" does.
    if (earlier->awaitingLink) {
        CommerceBuyerPick waiting = pick;
        for (const CommerceBuyerPick& candidate : model.picks()) {
            if (earlier->candidateID && candidate.candidateId == earlier->candidateID)
                waiting = candidate;
        }
        model.openBuySheet(waiting);
        if (BuyerPurchase* purchase = model.purchases().value(waiting.id()))
            purchase->block().openLinkApproval();
        return;
    }
    // The window may close while the question is open.
    const QPointer<BuyerSurfaceModel> guard(&model);
    if (confirmBuyAgain(*earlier, window) && guard)
        guard->buyAgain(pick);
}

} // namespace orvane
