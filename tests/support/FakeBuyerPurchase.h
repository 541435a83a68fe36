#pragma once

#include "buyer/BuyerPurchase.h"
#include "checkout/PurchaseBlockModel.h"
#include "engine/Suggestion.h"

#include <QStringList>

#include <memory>

namespace orvane {

// A purchase of a pick at "shop.example" whose stage and order doubt are scripted and whose reset and store-page
// opening are only recorded, in order ("reset", "openStorePage(retry: false)"). Call `publish()` after scripting to
// announce the change as the purchase would.
class FakeBuyerPurchase : public BuyerPurchase {
public:
    explicit FakeBuyerPurchase(const QString& store = QStringLiteral("shop.example"))
        : BuyerPurchase(pickAt(store),
                        std::make_unique<PurchaseBlockModel>(Suggestion{}, PurchaseBlockModel::Dependencies{}))
    {
    }

    PurchaseBlockProgress::Stage progressStage() const override { return stage; }
    bool orderMayExist() const override { return mayExist; }
    void reset() override { calls << QStringLiteral("reset"); }
    void openStorePage(bool retry) override
    {
        calls << (retry ? QStringLiteral("openStorePage(retry: true)") : QStringLiteral("openStorePage(retry: false)"));
    }

    void publish() { emit changed(); }
    void setOrderForTest(const CommerceRunStatusResponse::ExecutorOrder& order) { setOrder(order); }
    void setServerUnreachableForTest(bool value) { setServerUnreachable(value); }
    void setRepliesFailingForTest(bool value) { setRepliesFailing(value); }
    void setRunNotSeenForTest(bool value) { setRunNotSeen(value); }

    static CommerceBuyerPick pickAt(const QString& store)
    {
        CommerceBuyerPick pick;
        pick.candidateId = QStringLiteral("sku1");
        CommerceBuyerPickProduct product;
        product.title = QStringLiteral("Mug");
        product.merchantDomain = store;
        pick.product = product;
        return pick;
    }

    PurchaseBlockProgress::Stage stage;
    bool mayExist = false;
    QStringList calls;
};

} // namespace orvane
