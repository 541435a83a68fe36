/*
 * Checks how the surface model turns between product pages and which events it sends. The tests
 * load picks with ready(), put the model on a screen, drive it through page(), keyAction() or
 * openBuySheet(), and read back the selection, highlight, screen and captured events. The captured
 * list is shared by the steps of a test, so set-up that sends events has to be followed by
 * clearing it. The expected picks follow the order Hearth, Electra, Nordic.
 */
#include "BuyerSurfaceTurns.h"

namespace orvane {
namespace {

using namespace testing;
using Screen = BuyerSurfaceModel::Screen;

class BuyerPageTurnTest : public BuyerSurfaceTurnsFixture {
protected:
    // On the product page of `id`, with a section pointed at.
    void onPage(const QString& id)
    {
        surface->open(surface->pick(id).value_or(CommerceBuyerPick{}));
        surface->setHighlightedSection(QStringLiteral("specs"));
        // Drops the events sent by opening the page, so later checks see what the turn itself
        // sent.
        captured.clear();
    }

    // One entry for each captured page event, so comparing the list checks both how many were sent
    // and what started them.
    QStringList pageVias() const { return eventValues(QStringLiteral("commerce_buyer_page"), QStringLiteral("via")); }
};

TEST_F(BuyerPageTurnTest, TurningWrapsAroundThePicksBothWays)
{
    CommerceBuyerPick gone;
    gone.candidateId = QStringLiteral("cand-gone");
    struct Row {
        const char* name;
        std::optional<QString> from; // none: a page whose pick left the list
        int n;
        QString to;
        int direction;
    };
    // With Hearth, Electra and Nordic at 0, 1 and 2, a turn lands on index + n modulo 3, kept
    // non-negative. Hearth + 5 is 5, which wraps to 2, Nordic; Electra - 4 is -3, which wraps to
    // 0, Hearth. Without a selection the index counts as 0. The direction is the sign of n, even
    // when the turn wraps.
    const Row rows[] = {
        {"last + 1 is the first", kNordic, 1, kHearth, 1},
        {"first - 1 is the last", kHearth, -1, kNordic, -1},
        {"+ 5 of 3 is two on", kHearth, 5, kNordic, 1},
        {"- 4 of 3 is one back", kElectra, -4, kHearth, -1},
        {"no selection counts from the first", std::nullopt, 1, kElectra, 1},
        {"no selection, back", std::nullopt, -1, kNordic, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready();
        if (row.from) {
            onPage(*row.from);
        } else {
            surface->open(gone);
            captured.clear();
            ASSERT_FALSE(surface->selectedIndex());
        }
        surface->page(row.n, QStringLiteral("arrow"));
        EXPECT_EQ(surface->selectedPickID(), row.to);
        EXPECT_EQ(surface->pageDirection(), row.direction);
        EXPECT_EQ(surface->highlightedSection(), std::nullopt);
        EXPECT_EQ(surface->screen(), Screen::detail);
        EXPECT_EQ(pageVias(), QStringList{"arrow"});
    }
}

TEST_F(BuyerPageTurnTest, OtherScreensAndNoStepChangeNothing)
{
    struct Row {
        const char* name;
        std::optional<Screen> screen; // none: the product page
        int n;
    };
    const Row rows[] = {
        {"for you", Screen::forYou, 1},
        {"all picks", Screen::all, -1},
        {"product page, n = 0", std::nullopt, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready();
        onPage(kElectra);
        // Leaving the product page keeps the selected pick, so page() has to look at the screen
        // and not just at the selection.
        if (row.screen)
            surface->show(*row.screen);
        surface->page(row.n, QStringLiteral("dot"));
        EXPECT_EQ(surface->selectedPickID(), kElectra);
        EXPECT_EQ(surface->highlightedSection(), "specs");
        EXPECT_EQ(surface->pageDirection(), 1);
        EXPECT_TRUE(captured.isEmpty());
    }
}

TEST_F(BuyerPageTurnTest, OnePickStillTurnsOntoItselfAndSendsTheEvent)
{
    ready(kHearth);
    onPage(kHearth);
    // In a list of one, 0 - 1 wraps back to 0. The pick stays, yet the highlight is cleared and
    // the event sent, unlike a step of 0.
    surface->page(-1, QStringLiteral("swipe"));
    EXPECT_EQ(surface->selectedPickID(), kHearth);
    EXPECT_EQ(surface->pageDirection(), -1);
    EXPECT_EQ(surface->highlightedSection(), std::nullopt);
    EXPECT_EQ(pageVias(), QStringList{"swipe"});
}

TEST_F(BuyerPageTurnTest, KeyActionsTurnGoBackAndCloseTheSheet)
{
    ready();
    // Shown before the product page opens, so that back has this screen to return to.
    surface->show(Screen::all);
    onPage(kElectra);
    surface->keyAction(BuyerKeyAction::next);
    EXPECT_EQ(surface->selectedPickID(), kNordic);
    surface->keyAction(BuyerKeyAction::previous);
    surface->keyAction(BuyerKeyAction::previous);
    EXPECT_EQ(surface->selectedPickID(), kHearth);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(pageVias(), (QStringList{"key", "key", "key"}));

    surface->setHighlightedSection(QStringLiteral("owners_say"));
    surface->keyAction(BuyerKeyAction::back);
    EXPECT_EQ(surface->highlightedSection(), std::nullopt);
    EXPECT_EQ(surface->screen(), Screen::all);

    surface->setBuySheetPickID(kHearth);
    surface->keyAction(BuyerKeyAction::closeSheet);
    EXPECT_EQ(surface->buySheetPickID(), std::nullopt);
}

TEST_F(BuyerPageTurnTest, TheBuySheetOpensOnePurchaseAndNamesTheScreen)
{
    struct Row {
        const char* name;
        std::optional<Screen> screen; // none: the product page
        QString property;
    };
    const Row rows[] = {
        {"for you", Screen::forYou, "for_you"},
        {"all picks", Screen::all, "for_you"},
        {"product page", std::nullopt, "detail"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ready();
        if (row.screen)
            surface->show(*row.screen);
        else
            onPage(kElectra);
        const CommerceBuyerPick electra = *surface->pick(kElectra);
        surface->openBuySheet(electra);
        // Opening the same pick again reuses its purchase and sends no second
        // commerce_sheet_opened, while commerce_buyer_buy_sheet is sent for both openings.
        surface->openBuySheet(electra);

        EXPECT_EQ(surface->buySheetPickID(), kElectra);
        EXPECT_EQ(surface->purchases().keys(), QStringList{kElectra});
        EXPECT_EQ(events(QStringLiteral("commerce_sheet_opened")).size(), 1);
        const auto sheets = events(QStringLiteral("commerce_buyer_buy_sheet"));
        ASSERT_EQ(sheets.size(), 2);
        for (const Captured& c : sheets)
            EXPECT_EQ(c.properties, (AnalyticsProperties{{"screen", row.property}}));
    }
}

} // namespace
} // namespace orvane
