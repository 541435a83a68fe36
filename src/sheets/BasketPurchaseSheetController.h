#pragma once

#include "engine/Suggestion.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace orvane {

// One line of the basket sheet.
struct BasketItem {
    Suggestion suggestion;
    std::function<void()> remove; // run on the GUI thread when the user removes the line
};

// Shows the basket sheet: closes an open basket window and shows a new one for the items.
class BasketPurchaseSheetController {
public:
    virtual ~BasketPurchaseSheetController() = default;

    virtual void show(const QList<BasketItem>& items, const QString& title) = 0;

    // The shared controller; tests install a fake with setShared (null restores the live one).
    static std::shared_ptr<BasketPurchaseSheetController> shared();
    static std::shared_ptr<BasketPurchaseSheetController> setShared(std::shared_ptr<BasketPurchaseSheetController> controller);
};

} // namespace orvane
