/*
 * Checks the buyer's for-you screen in two layers: the plain functions that choose its state,
 * other picks, title size, buy label and chips, and the view built on a model. View tests feed
 * replies straight into a model, let the event loop run so the view catches up, then read its
 * cards and buttons. The last test clicks the controls on the shared fixture's surface and checks
 * what each click changed in the model.
 */
#include "buyer/BuyerForYouView.h"
#include "buyer/BuyerBuyButton.h"
#include "buyer/BuyerForYouState.h"
#include "buyer/BuyerLeadCard.h"
#include "buyer/BuyerNotThisButton.h"
#include "buyer/BuyerOtherPickCard.h"
#include "buyer/BuyerOutlineButton.h"
#include "buyer/BuyerPurchase.h"
#include "buyer/BuyerSurfaceModel.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVParagraph.h"

#include "BuyerSurfaceTurns.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerRefineResponse.h"
#include "commerce/CommercePrepareResponse.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;
using Screen = BuyerSurfaceModel::Screen;

// Builds pick "p<n>" titled "Kettle <n>", with no price, offers or stock, so a test adds just what
// it is about. The near flag is left unset, not set to false, for an ordinary pick.
CommerceBuyerPick numbered(int n, bool near = false)
{
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("p%1").arg(n);
    pick.product = CommerceBuyerPickProduct{};
    pick.product->title = QStringLiteral("Kettle %1").arg(n);
    if (near)
        pick.near = true;
    return pick;
}

QStringList ids(const QList<CommerceBuyerPick>& picks)
{
    return pickIDs(picks);
}

// A model of its own with these picks shown; it talks to no one.
std::unique_ptr<BuyerSurfaceModel> modelWith(const QList<CommerceBuyerPick>& picks)
{
    // No suggestion and empty dependencies: start() is not called, and the picks arrive through
    // applyPrepare() instead of a request.
    auto model = std::make_unique<BuyerSurfaceModel>(QStringLiteral("kettle"), std::nullopt, BuyerSurfaceModel::Deps{});
    CommercePrepareResponse reply;
    reply.intent.id = QStringLiteral("i1");
    reply.picks = picks;
    model->applyPrepare(reply, false);
    return model;
}

// Keeps the cards' order, so comparing the result also checks where each card stands.
QStringList cardIDs(const BuyerForYouView& view)
{
    QStringList out;
    for (BuyerOtherPickCard* card : view.otherCards())
        out << card->pick().id();
    return out;
}

TEST(BuyerForYouState, LeadThenQuestionUnlessPendingThenPendingThenEmpty)
{
    struct Row {
        bool lead, question, pending;
        BuyerForYouState state;
    };
    const Row rows[] = {
        {false, false, false, BuyerForYouState::empty}, {false, true, false, BuyerForYouState::question},
        {false, true, true, BuyerForYouState::pending}, {false, false, true, BuyerForYouState::pending},
        {true, true, false, BuyerForYouState::lead},    {true, true, true, BuyerForYouState::lead},
        {true, false, false, BuyerForYouState::lead},
    };
    for (const Row& row : rows) {
        // Names a failing row by its flags in the order lead, question, pending: 011 is a pending
        // question without a lead.
        SCOPED_TRACE(::testing::Message() << row.lead << row.question << row.pending);
        EXPECT_EQ(forYouState(row.lead, row.question, row.pending), row.state);
    }
}

TEST(BuyerForYouState, OtherPicksLeaveOutTheLeadAndCloseMatchesUpToThree)
{
    // Only p3 is a close match. With p1 leading, p2, p4 and p5 remain; with no lead, p1 counts too
    // and the limit of three drops p5.
    const QList<CommerceBuyerPick> five{numbered(1), numbered(2), numbered(3, true), numbered(4), numbered(5)};
    EXPECT_EQ(ids(otherPicks(five, five.first())), (QStringList{"p2", "p4", "p5"}));
    EXPECT_EQ(ids(otherPicks(five, std::nullopt)), (QStringList{"p1", "p2", "p4"}));

    // A lead id that is not among the picks: the first pick leads and stays out.
    auto model = modelWith(five);
    model->makeLead(numbered(9));
    ASSERT_EQ(model->leadPick()->id(), QStringLiteral("p1"));
    EXPECT_EQ(ids(otherPicks(*model)), (QStringList{"p2", "p4", "p5"}));
}

TEST(BuyerForYouState, TitleSizeCountsCharactersAsTheyAreSeen)
{
    EXPECT_EQ(leadTitleSize(QString(22, u'a')), 44);
    EXPECT_EQ(leadTitleSize(QString(23, u'a')), 36);
    // A family emoji is five code points and one character.
    const QString family = QStringLiteral("👩‍👩‍👧");
    // 21 letters and the emoji make 22 seen characters, the longest title that keeps size 44.
    // Counted in code points it would be 26, and in QString's UTF-16 units 29, and either would
    // shrink it.
    EXPECT_EQ(leadTitleSize(QString(21, u'a') + family), 44);
    EXPECT_EQ(leadTitleSize(QString(22, u'a') + family), 36);
}

// The label is checked as the price source changes: none, the product's, the first offer's, then
// the store's, which is passed in cents, so 13450 reads $134.50. Whole amounts are written without
// decimals.
TEST(BuyerForYouState, BuyLabelAndChips)
{
    CommerceBuyerPick pick = numbered(1);
    EXPECT_EQ(buyLabel(buyerShownPurchase(pick)), QStringLiteral("Buy"));
    pick.product->price = 129;
    pick.product->currency = QStringLiteral("USD");
    EXPECT_EQ(buyLabel(buyerShownPurchase(pick)), QStringLiteral("Buy · $129"));
    // The price the buy sheet draws and a press holds: the first offer's, not the product's.
    pick.product->offers = QList<CommerceBuyingOption>{CommerceBuyingOption{}};
    // Price and total differ from each other and from the product's 129, so the label shows which
    // of the three it took.
    pick.product->offers->first().price = 119;
    pick.product->offers->first().total = 124;
    EXPECT_EQ(buyLabel(buyerShownPurchase(pick)), QStringLiteral("Buy · $119"));
    // The store's own price once a stop told it.
    EXPECT_EQ(buyLabel(buyerShownPurchase(pick, 13450)), QStringLiteral("Buy · $134.50"));

    EXPECT_TRUE(chipTexts(pick, std::nullopt).isEmpty());
    pick.product->stock = QStringLiteral("Only 3 left");
    const QList<BuyerChip> stockOnly{{QStringLiteral("Only 3 left"), true}};
    EXPECT_EQ(chipTexts(pick, std::nullopt), stockOnly);
    // A detail without figures adds no chip, the same as having no detail at all.
    EXPECT_EQ(chipTexts(pick, BuyerPickDetail{}), stockOnly);

    BuyerPickDetail detail;
    detail.figures = QList<BuyerPickFigure>{};
    // One more figure than there are chips in all. The stock warning takes the first of the four
    // places, so figures 1 to 3 follow it and 4 and 5 are left out.
    for (int i = 1; i <= 5; ++i)
        detail.figures->append(BuyerPickFigure{QStringLiteral("f%1").arg(i), QStringLiteral("Figure %1").arg(i),
                                               std::nullopt, QStringLiteral("%1 L").arg(i), double(i)});
    const QList<BuyerChip> chips = chipTexts(pick, detail);
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips.first(), stockOnly.first());
    for (int i = 1; i < 4; ++i) {
        EXPECT_FALSE(chips.at(i).warning);
        EXPECT_TRUE(chips.at(i).text.startsWith(QStringLiteral("Figure %1").arg(i)));
    }
}

TEST(BuyerForYouView, ChooseThisCrossFadesAndTheFormerLeadReturnsInItsPlace)
{
    // Priced, so that each can be bought from the lead.
    const auto priced = [](int n) {
        // The price carries the pick's number, so p3 costs 23 and the buy label below proves whose
        // price it shows.
        CommerceBuyerPick pick = numbered(n);
        pick.product->price = 20 + n;
        return pick;
    };
    auto model = modelWith({priced(1), priced(2), priced(3), priced(4), priced(5)});
    BuyerForYouView view(model.get());
    view.resize(1000, 760);
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.state(), BuyerForYouState::lead);
    ASSERT_EQ(view.leadCard()->pick().id(), QStringLiteral("p1"));
    ASSERT_EQ(cardIDs(view), (QStringList{"p2", "p3", "p4"}));
    // The count takes in the lead and p5, which has no card here.
    EXPECT_EQ(view.seeAllButton()->text(), QStringLiteral("See all 5 →"));

    // Index 1 is p3. The other cards are then the first three picks without it, in the list's
    // order, which puts p1 back at the front instead of in the slot p3 left.
    QTest::mouseClick(view.otherCards().at(1)->chooseButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(view.leadCard()->pick().id(), QStringLiteral("p3"));
    EXPECT_EQ(cardIDs(view), (QStringList{"p1", "p2", "p4"}));
    // The lead's pick, price and buttons already belong to p3 while the fade still runs, so a
    // press during it acts on the new lead.
    EXPECT_TRUE(view.leadFading());
    EXPECT_EQ(view.lastLeadFadeMs(), 300);
    ASSERT_NE(view.buyButton(), nullptr);
    EXPECT_EQ(view.buyButton()->text(), QStringLiteral("Buy · $23"));
    EXPECT_EQ(view.notThisButton()->pick().id(), QStringLiteral("p3"));
}

TEST(BuyerForYouView, StatesFollowTheModel)
{
    auto model = modelWith({});
    BuyerForYouView view(model.get());
    view.resize(900, 600);
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.state(), BuyerForYouState::empty);

    BuyerRefineResponse asked;
    asked.action.type = QString(BuyerRefineActionType::kQuestion);
    asked.action.text = QStringLiteral("Electric or stovetop?");
    // Each option becomes one answer button, in the order given.
    asked.action.options = QList<BuyerRefineOption>{{QStringLiteral("Electric")}, {QStringLiteral("Stovetop")}};
    model->apply(asked, true);
    QApplication::processEvents();
    ASSERT_EQ(view.state(), BuyerForYouState::question);
    ASSERT_EQ(view.answerButtons().size(), 2);
    EXPECT_EQ(view.answerButtons().at(1)->text(), QStringLiteral("Stovetop"));

    // A pick leads even while the question is pending.
    CommercePrepareResponse reply;
    reply.intent.id = QStringLiteral("i1");
    reply.picks = QList<CommerceBuyerPick>{numbered(1)};
    model->applyPrepare(reply, false);
    QApplication::processEvents();
    EXPECT_EQ(view.state(), BuyerForYouState::lead);
    // The only pick is the lead, so no card is left beside it, yet "See all" still counts it.
    EXPECT_TRUE(view.otherCards().isEmpty());
    EXPECT_EQ(view.seeAllButton()->text(), QStringLiteral("See all 1 →"));
}

TEST(BuyerForYouView, TitlesShowAsTyped)
{
    CommerceBuyerPick marked = numbered(2);
    // Text that would parse as HTML must come back character for character. It is checked on a
    // small card while p1 leads, then on the lead card after makeLead().
    marked.product->title = QStringLiteral("<b>x</b>");
    auto model = modelWith({numbered(1), marked});
    BuyerForYouView view(model.get());
    view.resize(1000, 760);
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.otherCards().size(), 1);
    EXPECT_EQ(view.otherCards().first()->titleText()->text(), QStringLiteral("<b>x</b>"));
    model->makeLead(marked);
    QApplication::processEvents();
    EXPECT_EQ(view.leadCard()->titleText()->text(), QStringLiteral("<b>x</b>"));
}

class BuyerForYouControlsTest : public BuyerSurfaceTurnsFixture {};

// Each step undoes its effect before the next: the sheet is closed and back() leaves the detail
// screen. Cards are looked up again after events have run, not kept across a screen change.
TEST_F(BuyerForYouControlsTest, TheControlsCallTheModel)
{
    ready();
    BuyerForYouView view(surface.get());
    view.resize(1100, 760);
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.state(), BuyerForYouState::lead);
    const QString lead = view.leadCard()->pick().id();

    QTest::mouseClick(view.buyButton(), Qt::LeftButton);
    EXPECT_EQ(surface->buySheetPickID(), lead);
    EXPECT_TRUE(surface->purchases().contains(lead));
    // The event names the screen the sheet was opened from.
    EXPECT_EQ(eventValues("commerce_buyer_buy_sheet", "screen"), QStringList{"for_you"});
    surface->setBuySheetPickID(std::nullopt);

    QTest::mouseClick(view.leadCard()->photoColumn(), Qt::LeftButton);
    EXPECT_EQ(surface->screen(), Screen::detail);
    EXPECT_EQ(surface->selectedPickID(), lead);
    EXPECT_EQ(view.leadCard()->photoColumn()->toolTip(), QStringLiteral("See the details"));
    surface->back();
    QApplication::processEvents();

    const QString other = view.otherCards().first()->pick().id();
    QTest::mouseClick(view.otherCards().first()->detailsButton(), Qt::LeftButton);
    EXPECT_EQ(surface->selectedPickID(), other);
    surface->back();
    QApplication::processEvents();

    // "See all" clears the section before it moves.
    surface->setHighlightedSection(QStringLiteral("specs"));
    // The outer optional tells whether the overview was announced at all, the inner one is the
    // section at that moment. Only the first announcement is kept, so clearing the section after
    // the move would leave "specs" here and fail.
    std::optional<std::optional<QString>> sectionWhenShown;
    // With the view as context, the connection ends when the view is destroyed, before the
    // fixture's surface, so the lambda cannot run later on locals that are gone.
    QObject::connect(surface.get(), &BuyerSurfaceModel::changed, &view, [&] {
        if (surface->screen() == Screen::all && !sectionWhenShown)
            sectionWhenShown = surface->highlightedSection();
    });
    QTest::mouseClick(view.seeAllButton(), Qt::LeftButton);
    EXPECT_EQ(surface->screen(), Screen::all);
    // Must stop the test when nothing was captured, since the next line reads through the outer
    // optional.
    ASSERT_TRUE(sectionWhenShown.has_value());
    EXPECT_FALSE(sectionWhenShown->has_value());
}

} // namespace
} // namespace orvane
