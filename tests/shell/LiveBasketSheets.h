/*
 * Lets tests use the real basket sheet controller without a real network. The constructor starts
 * from the live dependencies, replaces the model factory so that the basket and its purchase
 * blocks share one client and tracker, and installs the controller as the shared one. The
 * destructor closes it and puts the previous one back.
 */
#pragma once

#include "commerce/CommercePrepareTracker.h"
#include "engine/EngineClient.h"
#include "foundation/time/Scheduler.h"
#include "sheets/BasketPurchaseSheetController.h"
#include "sheets/CommercePurchaseSheetModel.h"

#include "FakePipeline.h"

#include <QCoreApplication>

#include <memory>

namespace orvane {

// The live basket sheet controller, installed as the shared one while it lives, whose sheets talk to a client on a
// fake network and wait on `scheduler`.
struct LiveBasketSheets {
    explicit LiveBasketSheets(std::shared_ptr<Scheduler> scheduler)
    {
        BasketPurchaseSheetController::Dependencies deps = BasketPurchaseSheetController::Dependencies::live();
        // The factories keep a pointer to this object, which is why copying is deleted below and
        // why the sheets must be gone before the members are.
        deps.makeModel = [this, scheduler](const QList<BasketItem>& items, const QString& title) {
            BasketPurchaseSheetModel::Dependencies d = {};
            d.client = &engine;
            d.makeSheet = [this, scheduler](const Suggestion& s) {
                PurchaseBlockModel::Dependencies block;
                block.client = &engine;
                block.prepareTracker = &tracker;
                // No account is signed in for the purchase blocks.
                block.signedInUserID = [] { return std::optional<QString>(); };
                block.scheduler = scheduler;
                return std::make_unique<CommercePurchaseSheetModel>(s, block);
            };
            // The sheet's footer asks at each redraw whether texting is on.
            d.signedInAccount = [] { return std::optional<QString>(); };
            d.textingEnabled = [](const std::optional<QString>&) { return false; };
            d.textingHandle = [](const std::optional<QString>&) { return QString(); };
            return BasketPurchaseSheetModel::make(items, title, d);
        };
        // Empties the capture hook that live() may have filled.
        deps.capture = {};
        controller = std::make_shared<BasketPurchaseSheetController>(deps);
        previous = BasketPurchaseSheetController::setShared(controller);
    }

    ~LiveBasketSheets()
    {
        // Close first, while the client and tracker the sheets use still exist.
        controller->close();
        BasketPurchaseSheetController::setShared(previous);
        controller.reset();
        // Runs pending deleteLater calls now. The members are destroyed after this body, so
        // widgets deleted later could reach a dead client.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    LiveBasketSheets(const LiveBasketSheets&) = delete;
    LiveBasketSheets& operator=(const LiveBasketSheets&) = delete;

    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    // Built on engine, so it has to be declared after it.
    FakePipeline net{engine};
    CommercePrepareTracker tracker;
    std::shared_ptr<BasketPurchaseSheetController> controller;
    std::shared_ptr<BasketPurchaseSheetController> previous;
};

} // namespace orvane
