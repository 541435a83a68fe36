#include "buyer/BuyerWindowController.h"

#include "platform/Replaceable.h"

namespace orvane {

namespace {

// Until the buyer window exists, opening it does nothing.
class NoBuyerWindow final : public BuyerWindowController {
public:
    void open(const Suggestion&, const QString&, const QString&) override {}
};

std::shared_ptr<BuyerWindowController> liveController()
{
    static const auto controller = std::make_shared<NoBuyerWindow>();
    return controller;
}

Replaceable<BuyerWindowController>& installed()
{
    static Replaceable<BuyerWindowController> controller(&liveController);
    return controller;
}

} // namespace

std::shared_ptr<BuyerWindowController> BuyerWindowController::shared()
{
    return installed().get();
}

std::shared_ptr<BuyerWindowController> BuyerWindowController::setShared(std::shared_ptr<BuyerWindowController> controller)
{
    return installed().replace(std::move(controller));
}

} // namespace orvane
