#pragma once

// A purchase of one pick over a FakePurchaseBlock on the purchase block fixture: signed-in client on a fake
// network, its own prepare tracker, texting fakes, a fake workspace and fake time.

#include "buyer/BuyerPurchase.h"
#include "checkout/PurchaseBlockFixture.h"

#include "FakePurchaseBlock.h"
#include "commerce/CommercePrepareResponse.h"

#include <QCoreApplication>
#include <QJsonArray>

namespace orvane::testing {

inline const QString kIntentID = QStringLiteral("i1");

inline QString statusPath(const QString& runID)
{
    return kRunsPath + u'/' + runID + QStringLiteral("/diagnostics");
}

// A pick of "sku1@red" at shop.example, bought by `mechanism` (none: no route).
inline CommerceBuyerPick buyerPick(const std::optional<QString>& mechanism = std::nullopt)
{
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("sku1@red");
    CommerceBuyerPickProduct product;
    product.title = QStringLiteral("Mug");
    product.merchantDomain = QStringLiteral("shop.example");
    product.url = QStringLiteral("https://shop.example/mug");
    pick.product = product;
    if (mechanism) {
        CommerceBuyerPickRoute route;
        route.mechanism = mechanism;
        pick.route = route;
    }
    return pick;
}

inline QJsonObject progressStep(const QString& kind, const QJsonObject& facts = {})
{
    return QJsonObject{{"kind", kind}, {"facts", facts}, {"at_ms", 1000}};
}

class BuyerPurchaseFixture : public PurchaseBlockFixture {
protected:
    std::unique_ptr<BuyerPurchase> purchase;
    FakePurchaseBlock* block = nullptr;
    QStringList logged;

    void TearDown() override
    {
        purchase.reset();
        PurchaseBlockFixture::TearDown();
    }

    BuyerPurchase& make(CommerceBuyerPick pick = buyerPick())
    {
        purchase.reset();
        logged.clear();
        std::unique_ptr<FakePurchaseBlock> made = makeModel<FakePurchaseBlock>();
        block = made.get();
        purchase = std::make_unique<BuyerPurchase>(std::move(pick), std::move(made), clock);
        purchase->log = [this](const QString& line) { logged << line; };
        return *purchase;
    }

    // The block holds intent "i1" prepared at shop.test with the given checkout link type.
    void readyBlock(const std::optional<QString>& linkType = std::nullopt)
    {
        block->setIntent(intentRecord());
        block->setPrepared(preparedReply(linkType));
        // As pressed on the sheet: steps set by hand hold their terms against it.
        block->setShownPurchase(ShownPurchase::onSheet(*block->prepared()));
    }

    // One prepare of intent "i1" lands, made for `candidate`.
    void landPrepare(const QString& candidate)
    {
        CommercePrepareResponse reply = preparedReply(std::nullopt);
        reply.purchaseSheet.selectedProductCandidateId = candidate;
        tracker.beginPrepare(kIntentID);
        tracker.recordReply(reply, kIntentID);
        tracker.finishPrepare(kIntentID);
    }

    // Delivers the block's queued change notices.
    static void turn() { QCoreApplication::sendPostedEvents(); }

    // The block now watches run "r1" of a shopping agent in Chrome.
    void queuedRun(const QString& runID = QStringLiteral("r1"))
    {
        block->setCurrentRunID(runID);
        block->setLastConfirmResponse(confirmReply("running", "executor_queued", false));
        turn();
    }

    void answerStatus(const QString& runID, const QJsonObject& status)
    {
        // The newest: a purchase made earlier in the same test may have left its own request unanswered.
        ASSERT_TRUE(net->answerNewest("GET", statusPath(runID), 200, status));
        FakePipeline::settle();
    }

    int statusRequests(const QString& runID = QStringLiteral("r1")) const
    {
        return int(net->calls("GET", statusPath(runID)).size());
    }
};

} // namespace orvane::testing
