/*
 * Runs one conversation turn and one page change through a real BuyerSurfaceView placed over the
 * fixture's surface model. The typed message starts a request that stays open until the test
 * answers it through the fake network; processEvents() then lets the view catch up before its rows
 * are read.
 */
#include "buyer/BuyerChatColumn.h"
#include "buyer/BuyerOverviewView.h"
#include "buyer/BuyerSurfaceView.h"
#include "commerce/BuyerRefineResponse.h"
#include "uikit/OVLabel.h"

#include "BuyerSurfaceTurns.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;
using Screen = BuyerSurfaceModel::Screen;

class BuyerChatOverviewLiveTest : public BuyerSurfaceTurnsFixture {};

// Through the root view: a turn typed in the chat column goes to the agent and its reply lands as a new row; the
// overview then opens a pick's page.
TEST_F(BuyerChatOverviewLiveTest, ATurnFromTheComposerAndAPageFromTheOverview)
{
    ready();
    BuyerSurfaceView root(surface.get(), false);
    root.resize(1240, 760);
    root.show();
    QApplication::processEvents();
    root.settleTransitions();
    BuyerChatColumn* chat = root.chatColumn();
    ASSERT_TRUE(chat);
    const qsizetype rows = chat->rows().size();

    QTest::keyClicks(chat->editor(), QStringLiteral("under 90"));
    QTest::keyClick(chat->editor(), Qt::Key_Return);
    ASSERT_TRUE(surface->isSending());
    // No answer has been given yet, so the waiting state can be seen here.
    EXPECT_TRUE(chat->thinking()->isVisibleTo(chat));
    EXPECT_EQ(chat->editor()->toPlainText(), QString());

    BuyerRefineResponse reply;
    reply.action.type = QString(BuyerRefineActionType::kNone);
    reply.reply = QStringLiteral("Two of them are under $90.");
    ASSERT_TRUE(net->answer("POST", kRefinePath, 200, reply.encode()));
    QApplication::processEvents();
    EXPECT_FALSE(surface->isSending());
    // Two rows more than at the start: the user's own message and then the agent's reply, which is
    // the last.
    ASSERT_EQ(chat->rows().size(), rows + 2);
    EXPECT_EQ(chat->rows().last()->texts().first(), QStringLiteral("Two of them are under $90."));
    EXPECT_FALSE(chat->thinking()->isVisibleTo(chat));

    surface->show(Screen::all);
    QApplication::processEvents();
    root.settleTransitions();
    auto* overview = root.findChild<BuyerOverviewView*>();
    ASSERT_TRUE(overview);
    ASSERT_TRUE(overview->wideCard());
    // Taken before the click, so that the selection made by the button can be compared with the
    // card it came from.
    const QString first = overview->wideCard()->pick().id();
    overview->wideCard()->detailsButton()->click();
    EXPECT_EQ(surface->screen(), Screen::detail);
    EXPECT_EQ(surface->selectedPickID(), first);
}

} // namespace
} // namespace orvane
