#include "sheets/MomentPurchaseSheetController.h"

#include "platform/Replaceable.h"

namespace orvane {

namespace {

// Until the reorder window exists, showing it does nothing.
class NoReorderWindow final : public MomentPurchaseSheetController {
public:
    void show(const RestockCard&) override {}
};

std::shared_ptr<MomentPurchaseSheetController> liveController()
{
    static const auto controller = std::make_shared<NoReorderWindow>();
    return controller;
}

Replaceable<MomentPurchaseSheetController>& installed()
{
    static Replaceable<MomentPurchaseSheetController> controller(&liveController);
    return controller;
}

} // namespace

std::shared_ptr<MomentPurchaseSheetController> MomentPurchaseSheetController::shared()
{
    return installed().get();
}

std::shared_ptr<MomentPurchaseSheetController> MomentPurchaseSheetController::setShared(
    std::shared_ptr<MomentPurchaseSheetController> controller)
{
    return installed().replace(std::move(controller));
}

} // namespace orvane
