/*
 * Stands in for three shared window controllers and keeps the arguments of each request to show or
 * open one, in call order, instead of putting up a window. Creating an Installed swaps all three
 * fakes in and keeps what setShared returned for each; destroying it puts those back.
 */
#pragma once

#include "buyer/BuyerWindowController.h"
#include "sheets/BasketPurchaseSheetController.h"
#include "sheets/MomentPurchaseSheetController.h"

#include <QList>

#include <memory>

namespace orvane {

// Records what the purchase search and the drawer show: basket sheets, buyer windows and reorder windows.
// Install them all for a test with FakePurchaseWindows::Installed.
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

struct FakeReorderWindow final : MomentPurchaseSheetController {
    void show(const RestockCard& card) override { shown.append(card); }
    QList<RestockCard> shown;
};

struct FakePurchaseWindows {
    // Nested installs must end in reverse order of creation, because each one restores the
    // controllers it found when it was made.
    struct Installed {
        std::shared_ptr<FakeBasketSheet> basket = std::make_shared<FakeBasketSheet>();
        std::shared_ptr<FakeBuyerWindow> buyer = std::make_shared<FakeBuyerWindow>();
        std::shared_ptr<FakeReorderWindow> reorder = std::make_shared<FakeReorderWindow>();
        // Members initialize in the order they are declared, so the fakes must stay above the
        // lines that pass them to setShared; otherwise an unconstructed pointer would be read.
        std::shared_ptr<BasketPurchaseSheetController> previousBasket = BasketPurchaseSheetController::setShared(
            basket);
        std::shared_ptr<BuyerWindowController> previousBuyer = BuyerWindowController::setShared(buyer);
        std::shared_ptr<MomentPurchaseSheetController> previousReorder = MomentPurchaseSheetController::setShared(
            reorder);
        // This body runs before the members are destroyed, so the previous controllers are still
        // held here when they are handed back.
        ~Installed()
        {
            MomentPurchaseSheetController::setShared(previousReorder);
            BasketPurchaseSheetController::setShared(previousBasket);
            BuyerWindowController::setShared(previousBuyer);
        }
    };
};

} // namespace orvane
