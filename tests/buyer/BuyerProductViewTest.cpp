/*
 * Checks the buyer's product page at two levels. The first tests call plain functions that turn a
 * pick, its detail and its price history into texts, sizes and scroll targets, with no widget
 * built. The later ones open a pick on a surface model, build the page over that same model and
 * read back its blocks, buttons and scroll position. Changes reach the page through the surface,
 * so a test changes the surface, lets queued events run and only then looks at the widgets.
 */
#include "buyer/BuyerProductView.h"
#include "buyer/BuyerDetailSections.h"
#include "buyer/BuyerQuoteTap.h"
#include "buyer/BuyerSurfaceModel.h"
#include "uikit/OVParagraph.h"

#include "BuyerSurfaceTurns.h"
#include "FakeAccessibility.h"
#include "commerce/BuyerPickDetail.h"
#include "commerce/BuyerPriceHistory.h"
#include "commerce/CommercePrepareResponse.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;

// The product's own price is fixed at 129, and an offer exists only when a total is given. A total
// of 139 therefore shows as $139, while none falls back to $129, which tells the two price sources
// apart.
CommerceBuyerPick priced(std::optional<double> total, std::optional<bool> overUsual)
{
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("k1");
    pick.product = CommerceBuyerPickProduct{};
    pick.product->title = QStringLiteral("Hearth kettle");
    pick.product->currency = QStringLiteral("USD");
    pick.product->price = 129;
    if (total) {
        CommerceBuyingOption offer;
        offer.total = *total;
        pick.product->offers = QList<CommerceBuyingOption>{offer};
    }
    pick.overUsualBand = overUsual;
    return pick;
}

// The display text is the same for each figure, so a chip reads as its label plus "1 L". Whether a
// number is present decides if the figure can become a chip.
BuyerPickFigure figure(const QString& label, std::optional<double> number)
{
    BuyerPickFigure f;
    f.key = label.toLower();
    f.label = label;
    f.display = QStringLiteral("1 L");
    f.number = number;
    return f;
}

// The points are set even when there are none, which gives an empty list and not an unset one. The
// band exists only when a position is passed.
BuyerPriceHistory historyOf(int points, std::optional<QString> summary = std::nullopt,
                            std::optional<QString> position = std::nullopt)
{
    BuyerPriceHistory history;
    QList<BuyerPricePoint> list;
    // Index 0 gives 2026-01-01 at 100 and index 1 gives 2026-01-02 at 101. The date pattern has
    // room for one digit, so keep to nine points or fewer.
    for (int i = 0; i < points; ++i)
        list.append(BuyerPricePoint{QStringLiteral("2026-01-0%1").arg(i + 1), 100.0 + i, std::nullopt});
    history.points = list;
    history.summary = std::move(summary);
    if (position) {
        history.band = BuyerPriceBand{};
        history.band->position = position;
    }
    return history;
}

TEST(BuyerProductPage, PriceLinesQuoteAndClosestMatch)
{
    // Over the usual band, the warning replaces what the price covers.
    EXPECT_EQ(priceBlockLines(priced(139, true)), (BuyerPriceBlockLines{"$139", "over your usual", true}));
    EXPECT_EQ(priceBlockLines(priced(139, false)), (BuyerPriceBlockLines{"$139", "delivered, before tax", false}));
    // The product's own price has no qualifier: nothing under it.
    EXPECT_EQ(priceBlockLines(priced(std::nullopt, std::nullopt)), (BuyerPriceBlockLines{"$129", "", false}));
    // This pick has no product at all, so both the price lines and the quote come back unset
    // instead of as blank text.
    CommerceBuyerPick bare;
    EXPECT_EQ(priceBlockLines(bare), std::nullopt);

    EXPECT_EQ(quoteTextForPrice(priced(139, true)), QStringLiteral("Hearth kettle at $139"));
    EXPECT_EQ(quoteTextForPrice(bare), std::nullopt);

    // A gap text alone is not enough for a note: near must be true, and both false and unset give
    // none.
    struct Case {
        std::optional<bool> near;
        std::optional<QString> gap;
        std::optional<QString> note;
    };
    const Case cases[] = {
        {true, QStringLiteral("No temperature hold"), QStringLiteral("Closest match: No temperature hold")},
        {true, QString(), std::nullopt},
        {true, std::nullopt, std::nullopt},
        {false, QStringLiteral("No temperature hold"), std::nullopt},
        {std::nullopt, QStringLiteral("No temperature hold"), std::nullopt},
    };
    for (const Case& c : cases) {
        CommerceBuyerPick pick;
        pick.near = c.near;
        pick.gap = c.gap;
        EXPECT_EQ(closestMatchNote(pick), c.note) << c.gap.value_or("<none>").toStdString();
    }
}

TEST(BuyerProductPage, SpecChipsAndTitleSizes)
{
    BuyerPickDetail detail;
    QList<BuyerPickFigure> figures;
    // Six figures go in and four chips are expected, so F5 and F6 show that the list is cut after
    // the fourth in order.
    for (int i = 1; i <= 6; ++i)
        figures.append(figure(QStringLiteral("F%1").arg(i), i));
    detail.figures = figures;
    EXPECT_EQ(figureChipTexts(detail), (QStringList{"F1 1 L", "F2 1 L", "F3 1 L", "F4 1 L"}));
    detail.figures = QList<BuyerPickFigure>{figure("Colour", std::nullopt), figure("Finish", std::nullopt)};
    EXPECT_TRUE(figureChipTexts(detail).isEmpty());
    EXPECT_TRUE(figureChipTexts(std::nullopt).isEmpty());

    // 22 characters is the longest title that keeps size 40; one more drops it to 34.
    EXPECT_EQ(productTitleSize(QString(22, u'a')), 40);
    EXPECT_EQ(productTitleSize(QString(23, u'a')), 34);
    // Characters are grapheme clusters: 22 flags of two code points each are still 22.
    QString flags;
    // Each flag takes four UTF-16 units, so the string's size() is 88. A count of units or code
    // points would pass 22 and pick the smaller size.
    for (int i = 0; i < 22; ++i)
        flags += QStringLiteral("🇩🇪");
    EXPECT_EQ(productTitleSize(flags), 40);
}

TEST(BuyerProductPage, PriceHistoryBlock)
{
    // With no offer, the price compared later in this test is the product's own 129.
    CommerceBuyerPick noBand = priced(std::nullopt, std::nullopt);
    // One point, no summary and no band: no block.
    EXPECT_FALSE(priceHistoryBlock(noBand, historyOf(1)).shown());
    EXPECT_FALSE(priceHistoryBlock(noBand, std::nullopt).shown());

    // Two points: the label and the sparkline, no text.
    const BuyerPriceHistoryBlock two = priceHistoryBlock(noBand, historyOf(2));
    EXPECT_TRUE(two.shown());
    EXPECT_TRUE(two.sparkline());
    EXPECT_TRUE(two.lines.isEmpty());

    // Over the band with a band position in the history: the usual-band text, not the position text.
    CommerceBuyerPick over = noBand;
    over.band = CommerceBuyerPickBand{};
    // The price of 129 against this upper edge of 120 gives the "$9 over" in the expected texts.
    over.band->low = 100;
    over.band->high = 120;
    over.band->currency = QStringLiteral("USD");
    const BuyerPriceHistoryBlock both = priceHistoryBlock(over, historyOf(1, QStringLiteral("Steady for 90 days."),
                                                                          QStringLiteral("above")));
    // The summary comes before the band text. A single point is too few for a sparkline, yet these
    // lines are enough to show the block.
    EXPECT_EQ(both.lines, (QStringList{"Steady for 90 days.", "$9 over your usual $100–120."}));
    EXPECT_FALSE(both.sparkline());
    EXPECT_TRUE(both.shown());
    // Without a band of the pick, the position text; with no history at all, the pick's band alone.
    EXPECT_EQ(priceHistoryBlock(noBand, historyOf(0, std::nullopt, QStringLiteral("within"))).lines,
              QStringList{"Within what you usually pay."});
    EXPECT_EQ(priceHistoryBlock(over, std::nullopt).lines, QStringList{"$9 over your usual $100–120."});
}

TEST(BuyerProductPage, ScrollTargetOnChange)
{
    const QStringList shown{"price", "specs", "purchase", "about"};
    struct Case {
        std::optional<QString> old;
        std::optional<QString> now;
        std::optional<QString> target;
    };
    // A target needs both a changed value and an exact, case-sensitive match among the shown ids.
    // Going from none to a shown id counts as a change; going to none does not scroll.
    const Case cases[] = {
        {std::nullopt, QStringLiteral("purchase"), QStringLiteral("purchase")},
        {QStringLiteral("price"), QStringLiteral("about"), QStringLiteral("about")},
        {QStringLiteral("purchase"), QStringLiteral("purchase"), std::nullopt},
        {QStringLiteral("purchase"), std::nullopt, std::nullopt},
        {std::nullopt, QStringLiteral("against"), std::nullopt},
        {std::nullopt, QStringLiteral("PURCHASE"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scrollTargetOnChange(c.old, c.now, shown), c.target) << c.now.value_or("<none>").toStdString();
}

// --- The page on a live model ---

class BuyerProductViewTest : public BuyerSurfaceTurnsFixture {
protected:
    // Opens the pick on the surface before the view is built over it, then runs events so the
    // layout is done on return. The id must name a pick the surface already holds, since the
    // result of the lookup is dereferenced unchecked. The view gets a plain pointer to the
    // surface, so it must not be used after that surface is gone.
    std::unique_ptr<BuyerProductView> page(const QString& id, QSize size = QSize(1100, 700))
    {
        surface->open(*surface->pick(id));
        auto view = std::make_unique<BuyerProductView>(surface.get(), *surface->pick(id));
        view->resize(size);
        view->show();
        QApplication::processEvents();
        return view;
    }

    // A detail with every section and six numbered figures, for the hearth kettle.
    void giveDetail()
    {
        BuyerPickDetail detail;
        QList<BuyerPickFigure> figures;
        for (int i = 1; i <= 6; ++i)
            figures.append(figure(QStringLiteral("F%1").arg(i), i));
        detail.figures = figures;
        // Thirty repeats make the text tall enough for the page to overflow a low window, which
        // the scrolling test depends on.
        detail.about = QStringLiteral("A steady, slow pour for a V60, and it holds the water hot for an hour. ")
                           .repeated(30);
        detail.beforeYouBuy = BuyerBeforeYouBuy{};
        detail.beforeYouBuy->delivery = QStringLiteral("Ships tomorrow");
        QList<CommerceBuyingOption> offers;
        for (const char* store : {"Hearth Home", "Counter Culture"}) {
            CommerceBuyingOption offer;
            offer.store = QString::fromUtf8(store);
            offer.price = 129;
            offers.append(offer);
        }
        detail.offers = offers;
        // The detail is handed straight to the surface's handler, so no request has to be answered
        // first.
        surface->handleDetail(detail, kHearth, detailPath(kHearth));
    }

    // Brings the page to rest without waiting in real time. The second pass runs work queued
    // during the first, and a running scroll is then moved to its last frame, which also ends it.
    // With no scroll running, the position is left alone.
    static void settle(BuyerProductView& view)
    {
        QApplication::processEvents();
        QApplication::processEvents();
        if (view.scrollAnimation()->state() == QAbstractAnimation::Running)
            view.scrollAnimation()->setCurrentTime(view.scrollAnimation()->duration());
    }

    // 0 means the block's top edge sits exactly at the top of the visible area; a positive value
    // lies below it, a negative one has been scrolled past.
    static int topInViewport(BuyerProductView& view, QWidget* block)
    {
        return block->mapTo(view.scrollArea()->viewport(), QPoint(0, 0)).y();
    }

    FakeAccessibility::Installed accessibility;
};

TEST_F(BuyerProductViewTest, BlocksFillInAsTheDetailArrives)
{
    ready();
    auto view = page(kHearth);
    EXPECT_EQ(view->shownBlockIDs(), QStringList{"price"});

    giveDetail();
    QApplication::processEvents();
    EXPECT_EQ(view->shownBlockIDs(), (QStringList{"price", "specs", "purchase", "about", "before_you_buy"}));
    QStringList chips;
    // Each chip carries its text as its object name, so the list checks both the texts and their
    // order.
    for (QWidget* chip : view->block("specs")->findChildren<BuyerQuoteTap*>())
        chips << chip->objectName();
    EXPECT_EQ(chips, (QStringList{"F1 1 L", "F2 1 L", "F3 1 L", "F4 1 L"}));
}

TEST_F(BuyerProductViewTest, HighlightScrollsTheBlockToTheTopOnlyOnAChangeToAShownBlock)
{
    ready();
    giveDetail();
    // Set before the page exists, so its first show already has a highlight and must still stay at
    // the top.
    surface->setHighlightedSection(QStringLiteral("specs"));
    auto view = page(kHearth, QSize(1100, 420));
    settle(*view);
    QScrollBar* bar = view->scrollArea()->verticalScrollBar();
    // Without overflow the bar could only be at 0, and the next check would prove nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0) << "the page's first show does not scroll";

    surface->setHighlightedSection(QStringLiteral("before_you_buy"));
    // Events are run by hand here because settle() would finish the animation before it could be
    // seen running.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(view->scrollAnimation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(view->scrollAnimation()->duration(), 300);
    settle(*view);
    const int scrolled = bar->value();
    EXPECT_GT(scrolled, 0);
    // The last block may have too little content below it to reach the top; the bar then stops at
    // its maximum, which counts as arrived.
    EXPECT_TRUE(scrolled == bar->maximum() || topInViewport(*view, view->block("before_you_buy")) == 0);

    surface->setHighlightedSection(QStringLiteral("specs"));
    settle(*view);
    EXPECT_EQ(topInViewport(*view, view->block("specs")), 0);

    // The store list, where a purchase writes its progress.
    surface->setHighlightedSection(QStringLiteral("purchase"));
    settle(*view);
    EXPECT_EQ(topInViewport(*view, view->block("purchase")), 0);
    // Being above 0, this position lets the loop below tell staying put from a jump back to the
    // top.
    const int atStores = bar->value();
    EXPECT_GT(atStores, 0);

    // The same value again, none, and an id no block carries: nothing moves.
    for (const std::optional<QString>& id :
         {std::optional<QString>(QStringLiteral("purchase")), std::optional<QString>(),
          std::optional<QString>("against"), std::optional<QString>("owners_more")}) {
        // The values are set one after another, so "against" follows none and "owners_more"
        // follows "against". Both are real changes and fail to scroll only because no such block
        // is shown.
        surface->setHighlightedSection(id);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_NE(view->scrollAnimation()->state(), QAbstractAnimation::Running) << id.value_or("<none>").toStdString();
        EXPECT_EQ(bar->value(), atStores);
    }
}

TEST_F(BuyerProductViewTest, PagingButtonsOnlyWithTwoPicksAndEachWraps)
{
    ready(kHearth);
    {
        // The inner scope destroys this page before fresh() runs and the next page is built.
        auto one = page(kHearth);
        EXPECT_EQ(one->previousButton(), nullptr);
        EXPECT_EQ(one->nextButton(), nullptr);
    }

    fresh();
    CommercePrepareResponse two = withPicks;
    two.picks = QList<CommerceBuyerPick>{pickOf(withPicks, kHearth), pickOf(withPicks, kElectra)};
    preparedWith(two);
    captured.clear();
    auto view = page(kHearth);
    ASSERT_NE(view->previousButton(), nullptr);
    ASSERT_NE(view->nextButton(), nullptr);
    EXPECT_EQ(view->previousButton()->accessibleName(), QStringLiteral("Previous pick"));
    EXPECT_EQ(view->nextButton()->accessibleName(), QStringLiteral("Next pick"));
    EXPECT_EQ(view->previousButton()->size(), QSize(44, 44));
    // Over the content, 14 in from its edges and centred in it.
    EXPECT_EQ(view->previousButton()->x(), 14);
    // QRect::right() is x + width - 1, so a gap of 14 reads as 15 less than the parent's width. In
    // a parent 1100 wide the button starts at 1042 and its right() is 1085.
    EXPECT_EQ(view->nextButton()->geometry().right(), view->nextButton()->parentWidget()->width() - 15);
    EXPECT_TRUE(view->nextButton()->isVisible());

    // Hearth is first of two, so going back wraps to Electra, and going forward from there wraps
    // to Hearth. The direction follows the button pressed, -1 then 1, and not the way the index
    // moved.
    view->previousButton()->click();
    EXPECT_EQ(surface->selectedPickID(), kElectra);
    EXPECT_EQ(surface->pageDirection(), -1);
    view->nextButton()->click();
    EXPECT_EQ(surface->selectedPickID(), kHearth);
    EXPECT_EQ(surface->pageDirection(), 1);
    EXPECT_EQ(eventValues("commerce_buyer_page", "via"), (QStringList{"arrow", "arrow"}));
}

TEST_F(BuyerProductViewTest, ARefreshedPickRedrawsInPlaceAndUntouchedBlocksStay)
{
    ready();
    auto view = page(kHearth);
    // A QPointer turns null when its widget is deleted. A plain pointer could compare equal to a
    // new widget created at the same address and hide a redraw.
    QPointer<QWidget> bar = view->actionBar();
    QPointer<QWidget> price = view->block("price");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(price, nullptr);

    // A change that leaves the page's inputs alone keeps every block, so an open popover survives it.
    surface->setInput(QStringLiteral("quieter?"));
    QApplication::processEvents();
    EXPECT_EQ(view->actionBar(), bar.data());
    EXPECT_EQ(view->block("price"), price.data());

    // A newer copy of the same pick: the page follows it.
    CommercePrepareResponse reply = withPicks;
    (*reply.picks)[0].product->title = QStringLiteral("Hearth Gooseneck Kettle, 1.2 L");
    (*reply.picks)[0].product->price = 119;
    surface->applyPrepare(reply, false);
    QApplication::processEvents();
    EXPECT_EQ(view->pick().product->title, QStringLiteral("Hearth Gooseneck Kettle, 1.2 L"));
    QStringList titles;
    // The title is looked for among all the paragraphs on the page, so the check doesn't depend on
    // where it sits.
    for (OVParagraph* text : view->findChildren<OVParagraph*>())
        titles << text->text();
    EXPECT_TRUE(titles.contains(QStringLiteral("Hearth Gooseneck Kettle, 1.2 L")));
    ASSERT_NE(view->block("price"), nullptr);
    // The quote must be rebuilt along with the block: it joins the new title with the new price,
    // and a stale tap would still quote $129 or the old name.
    EXPECT_EQ(view->block("price")->findChild<BuyerQuoteTap*>()->quoteText(),
              QStringLiteral("Hearth Gooseneck Kettle, 1.2 L at $119"));
    EXPECT_NE(view->actionBar(), bar.data()) << "the bar follows the pick";

    // Another pick selected: the action bar is drawn again for the new position.
    bar = view->actionBar();
    // The bar was read again just before this, since the refresh had already replaced the first
    // one. Comparing with that older bar would pass even if paging redrew nothing.
    surface->page(1, QStringLiteral("arrow"));
    QApplication::processEvents();
    EXPECT_NE(view->actionBar(), bar.data());
}

} // namespace
} // namespace orvane
