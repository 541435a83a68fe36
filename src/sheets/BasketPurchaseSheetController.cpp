#include "sheets/BasketPurchaseSheetController.h"

#include "platform/Replaceable.h"

namespace orvane {

namespace {

// Until the basket sheet's window exists, showing it does nothing.
class NoBasketSheet final : public BasketPurchaseSheetController {
public:
    void show(const QList<BasketItem>&, const QString&) override {}
};

std::shared_ptr<BasketPurchaseSheetController> liveController()
{
    static const auto controller = std::make_shared<NoBasketSheet>();
    return controller;
}

Replaceable<BasketPurchaseSheetController>& installed()
{
    static Replaceable<BasketPurchaseSheetController> controller(&liveController);
    return controller;
}

} // namespace

std::shared_ptr<BasketPurchaseSheetController> BasketPurchaseSheetController::shared()
{
    return installed().get();
}

std::shared_ptr<BasketPurchaseSheetController> BasketPurchaseSheetController::setShared(
    std::shared_ptr<BasketPurchaseSheetController> controller)
{
    return installed().replace(std::move(controller));
}

} // namespace orvane
