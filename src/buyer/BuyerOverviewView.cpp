#include "buyer/BuyerOverviewView.h"

#include "buyer/BuyerFact.h"
#include "uikit/OVPalette.h"

namespace orvane {

BuyerOverviewView::BuyerOverviewView(BuyerSurfaceModel* model, QWidget* parent)
    : BuyerPlaceholderView(model, QStringLiteral("All picks"), OVPalette::paper(), parent)
{
    refresh();
}

QStringList BuyerOverviewView::lines() const
{
    QStringList titles;
    if (model()) {
        for (const CommerceBuyerPick& pick : model()->picks())
            titles << shownTitle(pick);
    }
    return titles;
}

} // namespace orvane
