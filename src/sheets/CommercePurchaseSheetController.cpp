#include "sheets/CommercePurchaseSheetController.h"

#include "platform/Replaceable.h"

namespace orvane {

namespace {

// Until the commerce sheet's window exists, showing and closing it do nothing.
class NoCommerceSheet final : public CommercePurchaseSheetController {
public:
    void show(const Suggestion&, const QString&, const std::optional<CommercePreparedIntent>&,
              const std::optional<QString>&, bool) override
    {
    }
    void closeIfShowing(const QString&) override {}
};

std::shared_ptr<CommercePurchaseSheetController> liveController()
{
    static const auto controller = std::make_shared<NoCommerceSheet>();
    return controller;
}

Replaceable<CommercePurchaseSheetController>& installed()
{
    static Replaceable<CommercePurchaseSheetController> controller(&liveController);
    return controller;
}

} // namespace

std::shared_ptr<CommercePurchaseSheetController> CommercePurchaseSheetController::shared()
{
    return installed().get();
}

std::shared_ptr<CommercePurchaseSheetController> CommercePurchaseSheetController::setShared(
    std::shared_ptr<CommercePurchaseSheetController> controller)
{
    return installed().replace(std::move(controller));
}

} // namespace orvane
