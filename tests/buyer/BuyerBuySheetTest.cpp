/*
 * Checks the buy sheet against the purchases held by the surface model. The sheet is built for one
 * pick, looks up that pick's purchase, and shows a label until there is one and the purchase's
 * block from then on. Polled picks can replace a purchase while the sheet is open, and the sheet
 * must move to the new one before the old one is destroyed. Closing the sheet clears the open
 * pick's id but leaves the purchase in place.
 */
#include "buyer/BuyerBuySheet.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerPurchaseLabel.h"
#include "buyer/BuyerSurfaceModel.h"
#include "checkout/PurchaseBlockView.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "BuyerSurfaceTurns.h"
#include "commerce/CommerceIntentPicks.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;

// Wraps the list as a poll's reply; the tests pass the same list beside it to mergePolledPicks, so
// the two agree.
CommerceIntentPicks picksReply(const QList<CommerceBuyerPick>& picks)
{
    CommerceIntentPicks reply;
    reply.picks = picks;
    return reply;
}

class BuyerBuySheetTest : public BuyerSurfaceTurnsFixture {
protected:
    // The pick comes from the fixture's prepared reply, not from the surface, so the sheet starts
    // with that reply's title and prices even if the surface has changed since. It is shown and
    // laid out, as the click tests need real positions.
    std::unique_ptr<BuyerBuySheet> sheetFor(const QString& id)
    {
        auto sheet = std::make_unique<BuyerBuySheet>(surface.get(), pickOf(withPicks, id));
        sheet->resize(1000, 700);
        sheet->show();
        QApplication::processEvents();
        return sheet;
    }
};

TEST_F(BuyerBuySheetTest, ShowsTheLabelUntilThePurchaseExistsThenItsBlock)
{
    ready();
    // Sets just the id of the open sheet, which creates no purchase. That leaves the sheet in the
    // state where it has a label to show; openBuySheet would have started the purchase as well.
    surface->setBuySheetPickID(kElectra);
    auto sheet = sheetFor(kElectra);
    EXPECT_TRUE(qobject_cast<BuyerPurchaseLabel*>(sheet->purchaseContent()));
    EXPECT_FALSE(sheet->shownPurchase());

    surface->purchase(pickOf(withPicks, kElectra));
    QApplication::processEvents();
    EXPECT_TRUE(qobject_cast<PurchaseBlockView*>(sheet->purchaseContent()));
    EXPECT_EQ(sheet->shownPurchase(), surface->purchases().value(kElectra));
}

// Clicks four places in turn. The backdrop and the close button clear the sheet's id, the card and
// the title do not, and the purchase must be the same object in all four cases.
TEST_F(BuyerBuySheetTest, TheBackdropAndTheCloseButtonCloseButTheCardDoesNot)
{
    enum class Where { backdrop, closeButton, card, title };
    for (Where where : {Where::card, Where::title, Where::backdrop, Where::closeButton}) {
        SCOPED_TRACE(int(where));
        ready();
        surface->openBuySheet(pickOf(withPicks, kHearth));
        QPointer<BuyerPurchase> purchase = surface->purchases().value(kHearth);
        ASSERT_TRUE(purchase);
        auto sheet = sheetFor(kHearth);
        switch (where) {
        case Where::backdrop:
            // The sheet is 1000 × 700 with the card inside it, so a point 8 px from its corner is
            // backdrop.
            QTest::mouseClick(sheet.get(), Qt::LeftButton, {}, QPoint(8, 8));
            break;
        case Where::closeButton:
            EXPECT_EQ(sheet->closeButton()->accessibleName(), QStringLiteral("Close"));
            QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
            break;
        case Where::card:
            // Near the card's lower left corner, away from its controls, so the click lands on the
            // card's own surface and must not pass through to the backdrop.
            QTest::mouseClick(sheet->card(), Qt::LeftButton, {}, QPoint(4, sheet->card()->height() - 4));
            break;
        case Where::title:
            QTest::mouseClick(sheet->titleText(), Qt::LeftButton);
            break;
        }
        const bool closes = where == Where::backdrop || where == Where::closeButton;
        EXPECT_EQ(surface->buySheetPickID().has_value(), !closes);
        EXPECT_EQ(surface->purchases().value(kHearth), purchase.data());
    }
}

// Without a check time the rule gives no line and the sheet hides its label. With one, the label
// must carry exactly the text the rule returns, here for a time 60,000 ms, or one minute, before
// now.
TEST_F(BuyerBuySheetTest, TheCheckedLineOnlyWhenThePricesSayWhen)
{
    ready();
    CommerceBuyerPick pick = pickOf(withPicks, kElectra);
    pick.product->checkedAt.reset();
    EXPECT_FALSE(buySheetCheckedLine(*surface, pick, surface->now()));
    auto unchecked = std::make_unique<BuyerBuySheet>(surface.get(), pick);
    // isHidden() is used because this sheet is never shown: isVisible() would be false whether or
    // not the label had been hidden.
    EXPECT_TRUE(unchecked->checkedLine()->isHidden());

    pick.product->checkedAt = surface->now().toMSecsSinceEpoch() - 60'000;
    const std::optional<QString> line = buySheetCheckedLine(*surface, pick, surface->now());
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->startsWith(QStringLiteral("Prices checked ")));
    EXPECT_TRUE(line->endsWith(QStringLiteral(". I check again before paying.")));
    auto checked = std::make_unique<BuyerBuySheet>(surface.get(), pick);
    EXPECT_FALSE(checked->checkedLine()->isHidden());
    EXPECT_EQ(checked->checkedLine()->text(), *line);
}

// A poll that changes the pick replaces its purchase. The sheet has to drop the old block during
// the merge itself, because the block works on a purchase that is about to go.
TEST_F(BuyerBuySheetTest, AReplacedPurchaseIsFollowedAndTheOldBlockGoesFirst)
{
    ready();
    const CommerceBuyerPick electra = pickOf(withPicks, kElectra);
    surface->openBuySheet(electra);
    QPointer<BuyerPurchase> before = surface->purchases().value(kElectra);
    auto sheet = sheetFor(kElectra);
    QPointer<QWidget> oldBlock = sheet->purchaseContent();
    ASSERT_TRUE(qobject_cast<PurchaseBlockView*>(oldBlock));

    CommerceBuyerPick moved = electra;
    // A changed store note is enough of a difference for the merge to start a new purchase.
    moved.storeNote = QStringLiteral("Now from Electra Direct.");
    const QList<CommerceBuyerPick> polled{pickOf(withPicks, kHearth), moved, pickOf(withPicks, kNordic)};
    surface->mergePolledPicks(polled, picksReply(polled));
    BuyerPurchase* after = surface->purchases().value(kElectra);
    ASSERT_TRUE(after);
    ASSERT_NE(after, before.data());
    // The old block left while its purchase still existed.
    EXPECT_TRUE(before);
    // Right after the merge the old purchase is still alive, waiting for its deferred deletion,
    // while the old block is already gone. The reverse order would leave a block with a destroyed
    // purchase.
    EXPECT_FALSE(oldBlock);
    EXPECT_EQ(sheet->shownPurchase(), after);
    // Deferred deletions are sent explicitly, since processEvents() called outside a running event
    // loop does not carry them out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
    EXPECT_FALSE(before);
    EXPECT_EQ(sheet->shownPurchase(), after);
    EXPECT_TRUE(qobject_cast<PurchaseBlockView*>(sheet->purchaseContent()));
}

// The title must come back with its tags as characters, so a store's product name cannot change
// how the sheet is drawn.
TEST_F(BuyerBuySheetTest, TheTitleShowsAsTyped)
{
    ready();
    CommerceBuyerPick pick = pickOf(withPicks, kElectra);
    pick.product->title = QStringLiteral("<b>x</b>");
    BuyerBuySheet sheet(surface.get(), pick);
    EXPECT_EQ(sheet.titleText()->text(), QStringLiteral("<b>x</b>"));
}

// A poll brings the open sheet's pick with another title while nothing is pressed: the purchase starts again from the
// pick as drawn, so the sheet's header, its rows, the press and the page name one title.
using DrawnIsSignedSheet = BuyerBuySheetTest;

// The sheet is built with the old title before the poll arrives, so the new title can reach it
// only through the merge. The purchase, the surface's own answer for the pick and the sheet's
// header are then compared with each other.
TEST_F(DrawnIsSignedSheet, APickRefreshedWhileIdleIsThePurchaseItDraws)
{
    ready();
    const CommerceBuyerPick electra = pickOf(withPicks, kElectra);
    surface->openBuySheet(electra);
    auto sheet = sheetFor(kElectra);
    CommerceBuyerPick renamed = electra;
    renamed.product->title = QStringLiteral("Electra pour-over kettle, 1 L");
    const QList<CommerceBuyerPick> polled{pickOf(withPicks, kHearth), renamed, pickOf(withPicks, kNordic)};
    surface->mergePolledPicks(polled, picksReply(polled));
    QApplication::processEvents();
    BuyerPurchase* purchase = surface->purchases().value(kElectra);
    ASSERT_TRUE(purchase);
    EXPECT_EQ(purchase->shownPurchase().title, renamed.product->title);
    EXPECT_EQ(surface->shownPurchase(renamed).title, renamed.product->title);
    EXPECT_EQ(sheet->titleText()->text(), purchase->shownPurchase().title);
}

} // namespace
} // namespace orvane
