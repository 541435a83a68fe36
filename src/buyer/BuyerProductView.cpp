#include "buyer/BuyerProductView.h"

#include "buyer/BuyerFact.h"
#include "uikit/OVPalette.h"

namespace orvane {

BuyerProductView::BuyerProductView(BuyerSurfaceModel* model, const CommerceBuyerPick& pick, QWidget* parent)
    : BuyerPlaceholderView(model, QStringLiteral("Product"), OVPalette::paper(), parent)
    , m_pick(pick)
{
    refresh();
}

QStringList BuyerProductView::lines() const
{
    return {shownTitle(m_pick)};
}

} // namespace orvane
