/*
 * Drives the buy sheet by keyboard inside the real buyer window: Tab and Shift+Tab have to stay
 * within the sheet, and Return has to press its default action once. A fake purchase block is
 * first brought to the point where the user places the order, then the sheet is opened and the
 * window made active. Keys go to the native window, so Qt's own focus handling decides who
 * receives them.
 */
#include "BuyerWindowFixture.h"

#include "buyer/BuyerBuySheet.h"
#include "buyer/BuyerPillButton.h"
#include "checkout/PurchaseBlockView.h"
#include "uikit/DefaultAction.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

namespace orvane {
namespace {

using namespace testing;

class BuyerBuySheetKeysTest : public BuyerWindowFixture {
protected:
    // Handling one round of events can post more, such as layout and focus changes, so several
    // rounds run before anything is read.
    static void settle()
    {
        for (int turn = 0; turn < 3; ++turn)
            QApplication::processEvents();
    }

    // The buy sheet of the first kettle, its block waiting for the user to place the order at the store.
    BuyerBuySheet* sheetAtPlaceOrder()
    {
        // The purchase comes first because it creates the block that blocks.last() then returns.
        // The current run id and the step's run id are both r1, so the waiting step belongs to the
        // current run. The sheet is opened once the block is in that state.
        const CommerceBuyerPick pick = kettle(QStringLiteral("cand-kettle-electra"));
        shown().purchase(pick);
        FakePurchaseBlock* block = blocks.last();
        block->setIntent(intentRecord());
        block->setPrepared(preparedReply(std::nullopt));
        block->setCurrentRunID(QStringLiteral("r1"));
        block->setLastRunStep(runStep(QStringLiteral("r1"), QStringLiteral("waiting_for_user")));
        shown().setBuySheetPickID(pick.id());
        QWidget* window = controller->window();
        window->show();
        QApplication::setActiveWindow(window);
        // Focus moves by key only in an active window, and activation arrives with some delay, so
        // it is waited for.
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        settle();
        return view()->findChild<BuyerBuySheet*>();
    }

    BuyerPillButton* placeOrder(BuyerBuySheet* sheet) const
    {
        return sheet->findChild<BuyerPillButton*>(QStringLiteral("primaryButton"));
    }

    // A key as the window system delivers it: to the window, then to whatever has the focus.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(controller->window()->windowHandle(), key, modifiers);
        settle();
    }
};

// The default action is found through currentDefaultAction rather than by name, so the button that
// Tab reaches is the same one the sheet treats as its default.
TEST_F(BuyerBuySheetKeysTest, TabReachesTheDefaultActionWithItsRingAndReturnPressesItOnce)
{
    openReady();
    BuyerBuySheet* sheet = sheetAtPlaceOrder();
    ASSERT_NE(sheet, nullptr);
    auto* primary = qobject_cast<BuyerPillButton*>(currentDefaultAction(*sheet));
    ASSERT_NE(primary, nullptr) << "the purchase's first action is the sheet's default";

    // Tab walks the sheet's own controls only and reaches the default action.
    QList<QWidget*> stops;
    // Twelve presses are the limit, so a focus chain that never reaches the button ends in the
    // assertion below instead of an endless loop. Each stop is kept to check later that none lay
    // outside the sheet.
    for (int i = 0; i < 12 && QApplication::focusWidget() != primary; ++i) {
        press(Qt::Key_Tab);
        stops << QApplication::focusWidget();
    }
    for (QWidget* stop : stops)
        EXPECT_TRUE(sheet->isAncestorOf(stop)) << "the window under the sheet took the focus";
    ASSERT_EQ(QApplication::focusWidget(), primary);
    EXPECT_TRUE(primary->showsFocusRing());

    // The spy starts after the tabbing and counts the Return alone. Two clicks would mean that the
    // focused button and the sheet's default handling both answered the same key.
    QSignalSpy pressed(primary, &QAbstractButton::clicked);
    press(Qt::Key_Return);
    EXPECT_EQ(pressed.size(), 1) << "one Return, one press";
}

// One Tab gives the first control, going back from it must wrap to another control of the sheet,
// and one more Tab must return to the first. Together these show a closed ring in both directions.
TEST_F(BuyerBuySheetKeysTest, ShiftTabGoesBackRoundTheSheet)
{
    openReady();
    BuyerBuySheet* sheet = sheetAtPlaceOrder();
    ASSERT_NE(sheet, nullptr);
    press(Qt::Key_Tab);
    QWidget* first = QApplication::focusWidget();
    ASSERT_TRUE(sheet->isAncestorOf(first));
    // Qt reports Shift+Tab as the key Backtab with the Shift modifier, so that is what is sent.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QWidget* last = QApplication::focusWidget();
    EXPECT_TRUE(sheet->isAncestorOf(last));
    EXPECT_NE(last, first);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), first) << "from the last control Tab comes round to the first";
}

} // namespace
} // namespace orvane
