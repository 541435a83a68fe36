#include "buyer/BuyerActionBar.h"

#include "buyer/BuyerSurfaceModel.h"

namespace orvane {

BuyerActionBar::BuyerActionBar(BuyerSurfaceModel*, const CommerceBuyerPick&, QWidget* parent)
    : QWidget(parent)
{
}

} // namespace orvane
