#include "buyer/BuyerOverviewView.h"

#include "uikit/OVPalette.h"

namespace orvane {

BuyerOverviewView::BuyerOverviewView(BuyerSurfaceModel* model, QWidget* parent)
    : BuyerPlaceholderView(model, QStringLiteral("All picks"), OVPalette::paper(), parent)
{
    refresh();
}

QStringList BuyerOverviewView::lines() const
{
    return pickTitles();
}

} // namespace orvane
