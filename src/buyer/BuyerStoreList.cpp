#include "buyer/BuyerStoreList.h"

#include "buyer/BuyerSurfaceModel.h"

namespace orvane {

bool storeListShown(const CommerceBuyerPick&, const std::optional<BuyerPickDetail>&)
{
    return false;
}

void openStoreLink(BuyerSurfaceModel*, const QString&) {}

BuyerStoreList::BuyerStoreList(BuyerSurfaceModel*, const CommerceBuyerPick&, QWidget* parent)
    : QWidget(parent)
{
}

} // namespace orvane
