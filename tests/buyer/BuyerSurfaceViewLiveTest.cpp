#include "BuyerWindowFixture.h"

#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerProductView.h"

#include <QAbstractButton>

namespace orvane {
namespace {

using namespace testing;

class BuyerSurfaceViewLiveTest : public BuyerWindowFixture {};

// The window's own view over a model on the fake network: a set-aside on its way to the server keeps Undo
// disabled until the reply is in.
TEST_F(BuyerSurfaceViewLiveTest, TheWindowsViewFollowsItsModelThroughASetAside)
{
    controller->open(suggestionS1(), QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));
    ASSERT_NE(view(), nullptr);
    EXPECT_TRUE(view()->phasePanel()->isVisibleTo(view()));
    reachShownPrepare();
    ASSERT_TRUE(net->answer("POST", kPreparePath, 200, prepareFixture(QStringLiteral("with_picks")).encode()));
    FakePipeline::settle();
    ASSERT_NE(view(), nullptr);
    EXPECT_NE(qobject_cast<BuyerForYouView*>(view()->screenView()), nullptr);
    EXPECT_TRUE(view()->chatShown());

    shown().notThis(kettle(QStringLiteral("cand-kettle-electra")), NotThisReason::skip);
    ASSERT_TRUE(shown().isSending());
    auto* undo = view()->findChild<QAbstractButton*>(QStringLiteral("buyer.undo"));
    ASSERT_NE(undo, nullptr);
    EXPECT_TRUE(undo->isVisibleTo(view()));
    EXPECT_FALSE(undo->isEnabled());
    undo->click();
    EXPECT_TRUE(shown().setAside().has_value());

    shown().open(kettle(QStringLiteral("cand-kettle-hearth")));
    auto* page = qobject_cast<BuyerProductView*>(view()->screenView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->pick().id(), "cand-kettle-hearth");
}

} // namespace
} // namespace orvane
