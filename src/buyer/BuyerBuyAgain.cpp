#include "buyer/BuyerBuyAgain.h"

#include "buyer/BuyerSurfaceModel.h"
#include "checkout/EarlierOrder.h"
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

void pressBuy(BuyerSurfaceModel& model, const CommerceBuyerPick& pick, QWidget* window)
{
    const std::optional<EarlierOrder> earlier = model.earlierOrder();
    if (!earlier) {
        model.openBuySheet(pick);
        return;
    }
    // A purchase whose spend waits for the user in Link: its own sheet, with the approval, rather than a second one.
    if (earlier->awaitingLink) {
        for (const CommerceBuyerPick& waiting : model.picks()) {
            if (earlier->candidateID && waiting.candidateId == earlier->candidateID) {
                model.openBuySheet(waiting);
                return;
            }
        }
        model.openBuySheet(pick);
        return;
    }
    // The window may close while the question is open.
    const QPointer<BuyerSurfaceModel> guard(&model);
    if (confirmBuyAgain(*earlier, window) && guard)
        guard->buyAgain(pick);
}

} // namespace orvane
