#pragma once

#include "commerce/CommerceCards.h"

#include <memory>

namespace orvane {

// The reorder window of a restock card: showing it closes any open one and opens "Reorder" for the card.
class MomentPurchaseSheetController {
public:
    virtual ~MomentPurchaseSheetController() = default;

    virtual void show(const RestockCard& card) = 0;

    // The shared controller; tests install a fake with setShared (null restores the live one).
    static std::shared_ptr<MomentPurchaseSheetController> shared();
    static std::shared_ptr<MomentPurchaseSheetController> setShared(std::shared_ptr<MomentPurchaseSheetController> controller);
};

} // namespace orvane
