#pragma once

#include "buyer/BuyerWindowController.h"
#include "sheets/BasketPurchaseSheetController.h"

#include <QList>

#include <memory>

namespace orvane {

// Records what the purchase search shows: basket sheets and buyer windows. Install both for a test
// with FakePurchaseWindows::Installed.
struct FakeBasketSheet final : BasketPurchaseSheetController {
    struct Shown {
        QList<BasketItem> items;
        QString title;
    };
    void show(const QList<BasketItem>& items, const QString& title) override { shown.append({items, title}); }
    QList<Shown> shown;
};

struct FakeBuyerWindow final : BuyerWindowController {
    struct Opened {
        Suggestion suggestion;
        QString query;
        QString source;
    };
    void open(const Suggestion& suggestion, const QString& query, const QString& source) override
    {
        opened.append({suggestion, query, source});
    }
    QList<Opened> opened;
};

struct FakePurchaseWindows {
    struct Installed {
        std::shared_ptr<FakeBasketSheet> basket = std::make_shared<FakeBasketSheet>();
        std::shared_ptr<FakeBuyerWindow> buyer = std::make_shared<FakeBuyerWindow>();
        std::shared_ptr<BasketPurchaseSheetController> previousBasket = BasketPurchaseSheetController::setShared(basket);
        std::shared_ptr<BuyerWindowController> previousBuyer = BuyerWindowController::setShared(buyer);
        ~Installed()
        {
            BasketPurchaseSheetController::setShared(previousBasket);
            BuyerWindowController::setShared(previousBuyer);
        }
    };
};

} // namespace orvane
