#include "buyer/BuyerForYouView.h"

#include "buyer/BuyerFact.h"
#include "uikit/OVPalette.h"

namespace orvane {

BuyerForYouView::BuyerForYouView(BuyerSurfaceModel* model, QWidget* parent)
    : BuyerPlaceholderView(model, QStringLiteral("For you"), OVPalette::paper(), parent)
{
    refresh();
}

QStringList BuyerForYouView::lines() const
{
    QStringList titles;
    if (model()) {
        for (const CommerceBuyerPick& pick : model()->picks())
            titles << shownTitle(pick);
    }
    return titles;
}

} // namespace orvane
