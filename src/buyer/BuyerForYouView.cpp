#include "buyer/BuyerForYouView.h"

#include "uikit/OVPalette.h"

namespace orvane {

BuyerForYouView::BuyerForYouView(BuyerSurfaceModel* model, QWidget* parent)
    : BuyerPlaceholderView(model, QStringLiteral("For you"), OVPalette::paper(), parent)
{
    refresh();
}

QStringList BuyerForYouView::lines() const
{
    return pickTitles();
}

} // namespace orvane
