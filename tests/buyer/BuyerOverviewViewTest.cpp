/*
 * Tests the buyer overview: first the functions that sort picks into exact and close ones and word
 * the headings, then the widgets BuyerOverviewView builds from a surface model, and last its
 * buttons and outlines on a live surface. The hand-made picks go through applyPrepare into a
 * BuyerSurfaceModel, and the view reads them from there. The view takes a bare pointer to the
 * model, so the model is declared first and outlives it. The live tests change the fixture's reply
 * before ready() and read the results from the surface and the cards.
 */
#include "buyer/BuyerOverviewView.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerLabels.h"
#include "buyer/BuyerPickList.h"

#include "BuyerSurfaceTurns.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommercePrepareResponse.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;

// The number gives both id and title, so 3 makes p3 and "Kettle 3". An exact pick leaves near
// unset instead of setting it to false.
CommerceBuyerPick overviewPick(int n, bool near = false)
{
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("p%1").arg(n);
    pick.product = CommerceBuyerPickProduct{};
    pick.product->title = QStringLiteral("Kettle %1").arg(n);
    if (near)
        pick.near = true;
    return pick;
}

// ranked is a plain count: the reply gets that many default candidates, because the view tests
// need just how many were looked at, not which.
std::unique_ptr<BuyerSurfaceModel> overviewModel(const QList<CommerceBuyerPick>& picks, bool pending = false,
                                                 int ranked = 0)
{
    auto model = std::make_unique<BuyerSurfaceModel>(QStringLiteral("kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
    CommercePrepareResponse reply;
    reply.intent.id = QStringLiteral("i1");
    reply.picks = picks;
    reply.picksPending = pending;
    reply.rankedCandidates = QList<CommerceRankedCandidate>(ranked);
    model->applyPrepare(reply, false);
    return model;
}

// Keeps the order of the cards, so a comparison checks order as well as membership.
QStringList ids(const QList<BuyerOverviewSmallCard*>& cards)
{
    QStringList out;
    for (BuyerOverviewSmallCard* card : cards)
        out << card->pick().id();
    return out;
}

// When there are exact picks, the first of them leads even if a close one came earlier in the
// input, and the close ones get a section of their own. With close picks alone, the first leads,
// the others follow as the rest, and there is no separate section.
TEST(BuyerOverviewDerivations, ListsHeadingAndSetAsideLine)
{
    const auto e1 = overviewPick(1), e2 = overviewPick(2), c3 = overviewPick(3, true), c4 = overviewPick(4, true);
    BuyerOverviewLists mixed = overviewLists({c3, e1, c4, e2});
    EXPECT_EQ(pickIDs(mixed.main), (QStringList{"p1", "p2"}));
    EXPECT_EQ(pickIDs(mixed.close), (QStringList{"p3", "p4"}));
    EXPECT_EQ(mixed.pick->id(), QStringLiteral("p1"));
    EXPECT_EQ(pickIDs(mixed.rest), QStringList{"p2"});
    EXPECT_TRUE(mixed.closeSection);

    BuyerOverviewLists closeOnly = overviewLists({c3, c4});
    EXPECT_EQ(closeOnly.pick->id(), QStringLiteral("p3"));
    EXPECT_EQ(pickIDs(closeOnly.rest), QStringList{"p4"});
    EXPECT_FALSE(closeOnly.closeSection);
    EXPECT_FALSE(overviewLists({}).pick);

    EXPECT_EQ(overviewHeading(0), QStringLiteral("0 picks"));
    EXPECT_EQ(overviewHeading(1), QStringLiteral("1 pick"));
    EXPECT_EQ(overviewHeading(12), QStringLiteral("12 picks"));
    // The number is ranked minus shown, so 12 and 4 give 8. A difference of zero gives no line,
    // and neither does 0 against 4, where the subtraction would go negative.
    EXPECT_EQ(setAsideLine(12, 4), QStringLiteral("8 more looked at and set aside ·"));
    EXPECT_EQ(setAsideLine(5, 4), QStringLiteral("1 more looked at and set aside ·"));
    EXPECT_FALSE(setAsideLine(4, 4));
    EXPECT_FALSE(setAsideLine(0, 4));
}

// With no picks, the pending flag decides: without it the view shows the prompt and no heading,
// with it a heading of 0 and a placeholder. A single pick fills the wide card and leaves the main
// cards empty.
TEST(BuyerOverviewView, StatesFromThePicks)
{
    {
        auto model = overviewModel({});
        BuyerOverviewView view(model.get());
        ASSERT_NE(view.emptyText(), nullptr);
        EXPECT_EQ(view.emptyText()->text(), QStringLiteral("Answer in the chat and the picks show here."));
        EXPECT_EQ(view.heading(), nullptr);
    }
    {
        auto model = overviewModel({}, true);
        BuyerOverviewView view(model.get());
        EXPECT_EQ(view.emptyText(), nullptr);
        EXPECT_EQ(view.heading()->text(), QStringLiteral("0 picks"));
        EXPECT_EQ(view.wideCard(), nullptr);
        EXPECT_TRUE(view.mainCards().isEmpty());
        EXPECT_NE(view.placeholder(), nullptr);
    }
    {
        auto model = overviewModel({overviewPick(1)});
        BuyerOverviewView view(model.get());
        EXPECT_EQ(view.heading()->text(), QStringLiteral("1 pick"));
        ASSERT_NE(view.wideCard(), nullptr);
        EXPECT_TRUE(view.mainCards().isEmpty());
        EXPECT_EQ(view.placeholder(), nullptr);
        EXPECT_EQ(view.setAsideText(), nullptr);
    }
    {
        // There is no exact pick here, so p3 takes the wide card, the others become main cards,
        // and the heading for close matches is left out. The card itself says that it is a close
        // match and names its gap.
        auto gap = overviewPick(4, true);
        gap.gap = QStringLiteral("No temperature control");
        auto model = overviewModel({overviewPick(3, true), gap, overviewPick(5, true)});
        BuyerOverviewView view(model.get());
        EXPECT_EQ(view.wideCard()->pick().id(), QStringLiteral("p3"));
        EXPECT_EQ(ids(view.mainCards()), (QStringList{"p4", "p5"}));
        EXPECT_EQ(view.closeHeading(), nullptr);
        QStringList texts;
        for (QLabel* label : view.mainCards().first()->findChildren<QLabel*>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("CLOSEST MATCH"))) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("No temperature control")));
    }
    {
        // The picks arrive mixed. The heading counts all four, exact and close, while p1 and p2
        // fill the wide and main cards and p3 and p4 the close section. 12 ranked less 4 shown
        // leaves 8.
        auto model = overviewModel({overviewPick(1), overviewPick(3, true), overviewPick(2), overviewPick(4, true)},
                                   false, 12);
        BuyerOverviewView view(model.get());
        EXPECT_EQ(view.heading()->text(), QStringLiteral("4 picks"));
        EXPECT_EQ(view.wideCard()->pick().id(), QStringLiteral("p1"));
        EXPECT_EQ(ids(view.mainCards()), QStringList{"p2"});
        EXPECT_NE(view.closeHeading(), nullptr);
        EXPECT_EQ(ids(view.closeCards()), (QStringList{"p3", "p4"}));
        ASSERT_NE(view.setAsideText(), nullptr);
        EXPECT_EQ(view.setAsideText()->text(), QStringLiteral("8 more looked at and set aside ·"));
        EXPECT_EQ(view.whyButton()->text(), QStringLiteral("why"));
    }
}

// The same reason goes to an exact pick and to a close one: the small card shows its claim for the
// first and leaves it out for the second.
TEST(BuyerOverviewView, TagsClaimsAndTheHighlightedOutline)
{
    auto lead = overviewPick(1);
    lead.tag = QString();
    auto tagged = overviewPick(2);
    tagged.tag = QString();
    CommerceBuyerPickReason reason;
    reason.claim = QStringLiteral("Holds a steady 93°");
    auto exact = overviewPick(3);
    exact.reasons = QList<CommerceBuyerPickReason>{reason};
    auto model = overviewModel({lead, tagged, exact});
    {
        BuyerOverviewView view(model.get());
        ASSERT_NE(view.wideCard()->tagLabel(), nullptr);
        EXPECT_EQ(view.wideCard()->tagLabel()->text(), QString());
        ASSERT_EQ(view.mainCards().size(), 2);
        EXPECT_EQ(view.mainCards().at(0)->tagLabel(), nullptr);
        ASSERT_NE(view.mainCards().at(1)->claimLabel(), nullptr);
        EXPECT_EQ(view.mainCards().at(1)->claimLabel()->text(), reason.claim);
        // Inside the card's click area the labels still write in their own colour.
        QLabel* claim = view.mainCards().at(1)->claimLabel();
        // Read through the label's own foreground role, so the check covers the colour the label
        // really paints with.
        EXPECT_EQ(claim->palette().color(claim->foregroundRole()), OVPalette::buyerSecondary().color());
        EXPECT_FALSE(view.wideCard()->highlighted());
    }
    auto near = overviewPick(4, true);
    near.reasons = QList<CommerceBuyerPickReason>{reason};
    // Without an exact pick, p1 takes the wide card, and p4, the one with the reason, is the first
    // main card.
    auto closeModel = overviewModel({overviewPick(1, true), near});
    BuyerOverviewView view(closeModel.get());
    EXPECT_EQ(view.mainCards().first()->claimLabel(), nullptr);
}

class BuyerOverviewLiveTest : public BuyerSurfaceTurnsFixture {};

TEST_F(BuyerOverviewLiveTest, SendingDisablesWhyAndCrossesButNotDetailsAndTheCrossSetsAside)
{
    // More ranked candidates than picks shown, which the set-aside line needs.
    withPicks.rankedCandidates = QList<CommerceRankedCandidate>(9);
    ready();
    BuyerOverviewView view(surface.get());
    view.resize(1000, 800);
    view.show();
    QApplication::processEvents();
    ASSERT_NE(view.whyButton(), nullptr);
    ASSERT_EQ(view.mainCards().size(), 2);
    EXPECT_TRUE(view.whyButton()->isEnabled());

    // Taken as a copy, because the click sets this pick aside and its card need not outlive that.
    const CommerceBuyerPick target = view.mainCards().last()->pick();
    view.mainCards().last()->crossButton()->click();
    EXPECT_EQ(surface->chat().last().text, notThisChatLine(NotThisReason::skip, target));
    // The pick leaves the surface at once, while the message is still being sent.
    EXPECT_FALSE(pickIDs(surface->picks()).contains(target.id()));
    ASSERT_TRUE(surface->isSending());
    // Lets queued updates run; the cards are then fetched from the view again, as earlier pointers
    // may be stale.
    QApplication::processEvents();

    EXPECT_FALSE(view.whyButton()->isEnabled());
    // Keeps the loop below from passing on an empty list.
    ASSERT_FALSE(view.mainCards().isEmpty());
    for (BuyerOverviewSmallCard* card : view.mainCards()) {
        EXPECT_FALSE(card->crossButton()->isEnabled());
        EXPECT_TRUE(card->detailsButton()->isEnabled());
    }
    EXPECT_TRUE(view.wideCard()->detailsButton()->isEnabled());
    EXPECT_EQ(view.mainCards().first()->crossButton()->accessibleName(),
              QStringLiteral("Set aside ") + shownTitle(view.mainCards().first()->pick()));
    EXPECT_EQ(view.mainCards().first()->crossButton()->toolTip(), QStringLiteral("Not this one"));
}

TEST_F(BuyerOverviewLiveTest, WhyAsksTheAgentAndOnlyTheHighlightedCardIsOutlined)
{
    withPicks.rankedCandidates = QList<CommerceRankedCandidate>(9);
    ready();
    BuyerOverviewView view(surface.get());
    view.whyButton()->click();
    EXPECT_EQ(surface->chat().last().text, BuyerOverviewView::kWhyQuestion);

    BuyerRefineResponse highlight;
    highlight.action.type = QString(BuyerRefineActionType::kHighlight);
    // Pick 0 has the wide card, so pick 1 is the first main card and pick 2 the second.
    highlight.action.row = surface->picks().at(1).id();
    surface->apply(highlight, false);
    // Read straight after apply(), without running the event loop, so the outline has to follow
    // the model at once.
    EXPECT_FALSE(view.wideCard()->highlighted());
    EXPECT_TRUE(view.mainCards().at(0)->highlighted());
    EXPECT_FALSE(view.mainCards().at(1)->highlighted());
}

} // namespace
} // namespace orvane
