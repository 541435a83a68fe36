#include "buyer/BuyerBuyButton.h"
#include "buyer/BuyerBuySheet.h"
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerOutlineButton.h"
#include "buyer/BuyerSurfaceView.h"
#include "checkout/PurchaseBlockView.h"

#include "BuyerSurfaceTurns.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;
using Screen = BuyerSurfaceModel::Screen;

class BuyerForYouLiveTest : public BuyerSurfaceTurnsFixture {};

// The root view hosts the for-you screen and the sheet: Buy opens the sheet on the new purchase's block, the
// backdrop closes it and keeps the purchase, and "See all" moves to the overview with the switch's animation.
TEST_F(BuyerForYouLiveTest, BuyThroughTheRootViewAndOnToAllPicks)
{
    ready();
    BuyerSurfaceView root(surface.get(), false);
    root.resize(1240, 760);
    root.show();
    QApplication::processEvents();
    root.settleTransitions();
    auto* forYou = root.findChild<BuyerForYouView*>();
    ASSERT_TRUE(forYou);
    ASSERT_EQ(forYou->state(), BuyerForYouState::lead);
    const QString lead = surface->leadPick()->id();

    QTest::mouseClick(forYou->buyButton(), Qt::LeftButton);
    QApplication::processEvents();
    root.settleTransitions();
    BuyerBuySheet* sheet = root.buySheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->geometry(), root.rect());
    EXPECT_TRUE(qobject_cast<PurchaseBlockView*>(sheet->purchaseContent()));
    QPointer<BuyerPurchase> purchase = surface->purchases().value(lead);
    EXPECT_EQ(sheet->shownPurchase(), purchase.data());

    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(6, 6));
    QApplication::processEvents();
    root.settleTransitions();
    QApplication::processEvents();
    EXPECT_FALSE(surface->buySheetPickID());
    EXPECT_FALSE(root.buySheet());
    EXPECT_EQ(surface->purchases().value(lead), purchase.data());

    QTest::mouseClick(forYou->seeAllButton(), Qt::LeftButton);
    EXPECT_EQ(surface->screen(), Screen::all);
    EXPECT_GT(root.runningTransitions(), 0);
}

} // namespace
} // namespace orvane
