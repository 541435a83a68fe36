/*
 * Checks the action bar of an open pick: its page dots, key hint, ask and store buttons,
 * disclosure note and buy button. The two rules that need no widget run on plain values; the other
 * tests build a real bar over the fixture's surface model, click or resize it, and read the
 * outcome back from the model and the recorded events. The dots follow the surface's own picks,
 * while the labels and the note follow the pick given to the constructor, so a test can pass a
 * pick the surface does not hold. The surface must be prepared, and for paging also opened on a
 * pick, before the bar is built.
 */
#include "buyer/BuyerActionBar.h"
#include "buyer/BuyerBuyButton.h"
#include "buyer/BuyerNotThisButton.h"
#include "buyer/BuyerOutlineButton.h"
#include "uikit/KbdChip.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "BuyerSurfaceTurns.h"
#include "FakeWorkspace.h"
#include "commerce/CommercePrepareResponse.h"

#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using namespace testing;

// Leaves the product unset. That is enough for the dot rule, which finds a pick by its id, and it
// lets the other tests add just the product fields they are about.
CommerceBuyerPick pickWithID(const QString& id)
{
    CommerceBuyerPick pick;
    pick.candidateId = id;
    return pick;
}

// The step is the dot's index minus the selected index: with c (2) selected, a (0) gives -2 and d
// (3) gives 1. A step of zero comes back as no step, the same as for no selection or an unknown
// id, so a caller has one case for "do not page".
TEST(BuyerActionBarRules, DotStepsAndTheStoreLabel)
{
    const QList<CommerceBuyerPick> four{pickWithID("a"), pickWithID("b"), pickWithID("c"), pickWithID("d")};
    const struct {
        std::optional<int> selected;
        QString dot;
        std::optional<int> step;
    } rows[] = {
        {2, "a", -2},
        {2, "d", 1},
        {2, "c", std::nullopt},
        {0, "d", 3},
        {std::nullopt, "a", std::nullopt}, // nothing selected
        {2, "gone", std::nullopt},         // a pick that has left the list
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dot.toStdString());
        EXPECT_EQ(pickDotStep(four, row.selected, row.dot), row.step);
    }
    // The first of two equal ids is the dot's place.
    EXPECT_EQ(pickDotStep({pickWithID("a"), pickWithID("b"), pickWithID("a")}, 1, "a"), -1);

    // The name goes into the label untouched, so an empty one leaves two spaces before the arrow.
    // The "no store name" row further down expects the same text on the real button.
    EXPECT_EQ(storeButtonLabel(QStringLiteral("Hearth")), QStringLiteral("Open at Hearth ↗"));
    EXPECT_EQ(storeButtonLabel(QString()), QStringLiteral("Open at  ↗"));
}

// Gives the tests a surface in a known state, a laid-out bar on top of it, and made-up picks with
// a store attached.
class BuyerActionBarTest : public BuyerSurfaceTurnsFixture {
protected:
    // Four picks, the fixture's three and one more, the third on the product page.
    void fourPicksOnTheThird()
    {
        // The order matters: the reply has to be prepared before the surface has four picks to
        // open, and the recorded events are cleared last so that a test counts just what its own
        // click caused.
        fresh();
        CommercePrepareResponse reply = withPicks;
        // A copy of the Nordic pick under a new id and title. The new id makes it a pick of its
        // own; with the old one, two dots would share a place, as in the duplicate case of the dot
        // rule.
        CommerceBuyerPick dune = pickOf(withPicks, kNordic);
        dune.candidateId = QStringLiteral("cand-kettle-dune");
        dune.product->title = QStringLiteral("Dune Travel Kettle");
        reply.picks->append(dune);
        preparedWith(reply);
        ASSERT_EQ(surface->picks().size(), 4);
        surface->open(surface->picks().at(2));
        captured.clear();
    }

    // The pick is the one whose buttons and note are drawn; it need not be the one open on the
    // surface. Events are processed after show() so that sizes and positions are final before a
    // test measures or clicks.
    std::unique_ptr<BuyerActionBar> bar(const CommerceBuyerPick& pick)
    {
        auto view = std::make_unique<BuyerActionBar>(surface.get(), pick);
        view->resize(1100, 60);
        view->show();
        QApplication::processEvents();
        return view;
    }

    // The price of 129 sits on the product and there are no offers, so the buy label has to fall
    // back to the product's price. The link is optional because its absence, not an empty string,
    // is the case that removes the store button.
    static CommerceBuyerPick productPick(const QString& store, const std::optional<QString>& link,
                                         const QString& disclosure)
    {
        CommerceBuyerPick pick = pickWithID(QStringLiteral("cand-store"));
        CommerceBuyerPickProduct product;
        product.title = QStringLiteral("Hearth Gooseneck Kettle");
        product.merchantName = store;
        product.openUrl = link;
        product.affiliateDisclosure = disclosure;
        product.price = 129;
        pick.product = product;
        return pick;
    }
};

// Starts at index 2 of four picks. Dot 0 is two steps back and dot 3 one step forward, and both
// land directly on their pick; dot 2 is the current one and must leave the selection and the
// events alone.
TEST_F(BuyerActionBarTest, DotsPageByTheirDistanceAndTheCurrentOneDoesNothing)
{
    const struct {
        int dot;
        std::optional<int> landsOn;
        int direction;
    } rows[] = {{0, 0, -1}, {3, 3, 1}, {2, std::nullopt, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dot);
        // Set up again for each row, because the click in the row before may have moved the
        // selection away from index 2.
        fourPicksOnTheThird();
        const CommerceBuyerPick shown = surface->picks().at(2);
        auto view = bar(shown);
        ASSERT_EQ(view->dots().size(), 4);
        QStringList names;
        for (BuyerPickDot* dot : view->dots())
            names << dot->accessibleName();
        EXPECT_EQ(names, (QStringList{"Hearth Gooseneck Kettle, 1 L", "Electra Variable Kettle", "Nordic Pour Kettle",
                                      "Dune Travel Kettle"}));
        // The current dot is 18 wide and the others 6, while all of these share the height of 22,
        // which gives the small capsules a taller area to click.
        EXPECT_EQ(view->dots().at(2)->size(), QSize(18, 22));
        EXPECT_EQ(view->dots().at(0)->size(), QSize(6, 22));

        // The padding above the capsule takes the click too.
        QTest::mouseClick(view->dots().at(row.dot), Qt::LeftButton, {}, QPoint(3, 1));
        if (row.landsOn) {
            EXPECT_EQ(surface->selectedIndex(), row.landsOn);
            EXPECT_EQ(surface->pageDirection(), row.direction);
            // One event for the whole jump, even where the dot is two picks away, as from index 2
            // to 0.
            EXPECT_EQ(eventValues("commerce_buyer_page", "via"), QStringList{"dot"});
        } else {
            EXPECT_EQ(surface->selectedIndex(), 2);
            EXPECT_TRUE(events("commerce_buyer_page").isEmpty());
        }
    }
}

// With one pick the single dot is the current one, so it has the long width and a click on it
// records no paging. The row's fixed measures are checked here as well.
TEST_F(BuyerActionBarTest, OnePickHasOneLongDotAndTheKeyHint)
{
    ready(kHearth);
    surface->open(surface->picks().at(0));
    captured.clear();
    auto view = bar(surface->picks().at(0));
    ASSERT_EQ(view->dots().size(), 1);
    EXPECT_TRUE(view->dots().at(0)->isCurrent());
    EXPECT_EQ(view->dots().at(0)->width(), 18);
    QTest::mouseClick(view->dots().at(0), Qt::LeftButton);
    EXPECT_TRUE(events("commerce_buyer_page").isEmpty());

    // The chips are collected before the labels, so the expected list is in that order by
    // construction and says nothing about where they stand on screen.
    QStringList hint;
    for (KbdChip* chip : view->keyHint()->findChildren<KbdChip*>())
        hint << chip->text();
    for (OVLabel* label : view->keyHint()->findChildren<OVLabel*>())
        hint << label->text();
    EXPECT_EQ(hint, (QStringList{"←", "→", "or swipe"}));
    EXPECT_EQ(view->notThisButton()->height(), 40);
    EXPECT_EQ(view->notThisButton()->pick().id(), kHearth);
    EXPECT_EQ(view->layout()->contentsMargins(), QMargins());
    EXPECT_EQ(qobject_cast<QHBoxLayout*>(view->layout())->spacing(), 10);
}

// Settles which amount the buy button names and when the store's button and note appear. The first
// offer's price comes before its total, and a product without offers uses its own price; with no
// amount at all there is no buy button.
TEST_F(BuyerActionBarTest, BuyLabelStoreItemsAndDisclosure)
{
    ready();
    // Has one offer with a total and no price, and no price on the product, so $1,299 can come
    // from the total alone.
    CommerceBuyerPick priced = pickWithID(QStringLiteral("cand-priced"));
    priced.product = CommerceBuyerPickProduct{};
    priced.product->currency = QStringLiteral("USD");
    priced.product->offers = QList<CommerceBuyingOption>{CommerceBuyingOption{}};
    priced.product->offers->first().total = 1299;
    // What the buy sheet holds a press to: the offer's own price, not what it comes to delivered.
    CommerceBuyerPick shipped = priced;
    // All three amounts now differ: 1199 as the offer's price, 1299 as its total and 1349 on the
    // product. The label therefore shows which one was taken, and $1,199 means the offer's price
    // won.
    shipped.product->offers->first().price = 1199;
    shipped.product->price = 1349;
    const struct {
        const char* name;
        CommerceBuyerPick pick;
        std::optional<QString> buy; // none: no purchase offered
        std::optional<QString> store;
        std::optional<QString> disclosure;
    } rows[] = {
        {"first offer's total", priced, "Buy · $1,299", std::nullopt, std::nullopt},
        {"first offer's price, not its total nor the product's", shipped, "Buy · $1,199", std::nullopt, std::nullopt},
        // Nothing names a price: a bare "Buy" would offer a purchase at an amount nobody stated.
        {"no product", CommerceBuyerPick{}, std::nullopt, std::nullopt, std::nullopt},
        {"store with a note", productPick("Hearth", "https://hearth.example/k", "We may earn a commission."),
         "Buy · $129", "Open at Hearth ↗", "We may earn a commission."},
        {"empty note", productPick("Hearth", "https://hearth.example/k", ""), "Buy · $129", "Open at Hearth ↗",
         std::nullopt},
        {"no store name", productPick("", "https://hearth.example/k", ""), "Buy · $129", "Open at  ↗", std::nullopt},
        {"no link", productPick("Hearth", std::nullopt, "We may earn a commission."), "Buy · $129", std::nullopt,
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto view = bar(row.pick);
        // Without an amount the row ends here, since the checks below read the buy button's text
        // and geometry.
        if (!row.buy) {
            EXPECT_EQ(view->buyButton(), nullptr);
            continue;
        }
        ASSERT_NE(view->buyButton(), nullptr);
        EXPECT_EQ(view->buyButton()->text(), *row.buy);
        EXPECT_EQ(view->buyButton()->height(), 46);
        EXPECT_EQ(view->askButton()->height(), 40);
        // A missing widget is turned into an empty optional, so one comparison covers both absence
        // and wording. The "no link" row carries a disclosure text yet expects no note: the note
        // belongs to the store button and goes with it.
        EXPECT_EQ(view->storeButton() ? std::optional(view->storeButton()->text()) : std::nullopt, row.store);
        EXPECT_EQ(view->disclosure() ? std::optional(view->disclosure()->text()) : std::nullopt, row.disclosure);
        // Left to right: ask, the store's note and button when there is one, then buy.
        QList<QWidget*> trailing{view->askButton()};
        if (view->disclosure())
            trailing << view->disclosure();
        if (view->storeButton())
            trailing << view->storeButton();
        trailing << view->buyButton();
        // QRect::right() is the last column inside the widget, so the strict comparison allows
        // neighbours to touch but not to share a column.
        for (qsizetype i = 1; i < trailing.size(); ++i)
            EXPECT_LT(trailing.at(i - 1)->geometry().right(), trailing.at(i)->geometry().left());
        if (view->disclosure()) {
            EXPECT_LE(view->disclosure()->width(), 170);
            EXPECT_EQ(view->disclosure()->maximumLineCount(), 2);
            EXPECT_EQ(view->disclosure()->alignment(), Qt::AlignRight);
        }
    }
}

// However narrow the page, the store's note shows whole or not at all, never a fragment squeezed between the buttons:
// the key hint gives way first, then the note (the store list above says it too); wide enough, both show.
TEST_F(BuyerActionBarTest, TheNoteAndTheKeyHintShowWholeOrNotAtAll)
{
    // The pick has a long store name and a long note so that room runs out within the range of
    // widths tried. The bar is resized in place, which also checks that hiding follows each new
    // width.
    ready();
    const CommerceBuyerPick pick = productPick(
        "Hearth Home Goods", "https://hearth.example/k",
        "We may earn a commission when you buy through this link; the price is the same for you.");
    auto view = bar(pick);
    ASSERT_NE(view->disclosure(), nullptr);
    QList<std::pair<int, QStringList>> seen;
    // Goes down from 1300 to 500 in steps of 20, which is 41 widths, so the points where the hint
    // and the note disappear are crossed without the test having to know them.
    for (int width = 1300; width >= 500; width -= 20) {
        view->resize(width, 60);
        QApplication::processEvents();
        const bool note = view->disclosure()->isVisible();
        const bool hint = view->keyHint()->isVisible();
        SCOPED_TRACE(width);
        if (note) {
            // A visible note has its full natural width, capped at 170, and at least the height
            // its text needs at that width. A note squeezed by the layout would miss one of the
            // two.
            EXPECT_EQ(view->disclosure()->width(), std::min(170, view->disclosure()->sizeHint().width()));
            EXPECT_GE(view->disclosure()->height(), view->disclosure()->heightForWidth(view->disclosure()->width()));
        }
        // Reads as "a visible hint implies a visible note"; the one forbidden state is the hint
        // shown without the note.
        EXPECT_TRUE(!hint || note) << "the hint gives way before the note";
        // Nothing shown overlaps its neighbour.
        QList<QWidget*> shown;
        // Direct children only: the chips inside the key hint lie within its rectangle and would
        // count as overlapping it.
        for (QWidget* child : view->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child->isVisible())
                shown << child;
        }
        // Children come in the order they were created, which need not be the order on screen, so
        // they are sorted by x before neighbours are compared.
        std::sort(shown.begin(), shown.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
        for (qsizetype i = 1; i < shown.size(); ++i)
            EXPECT_LT(shown.at(i - 1)->geometry().right(), shown.at(i)->geometry().left());
        seen.append({width, {note ? "note" : "", hint ? "hint" : ""}});
    }
    EXPECT_EQ(seen.first().second, (QStringList{"note", "hint"})) << "at 1300 both show";
    EXPECT_EQ(seen.last().second, (QStringList{"", ""})) << "at 500 neither does";
    // Without this the sweep would also pass if the hint and the note vanished at the same width.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& s) {
        return s.second == QStringList{"note", ""};
    })) << "in between, the note without the hint";
}

// Follows each button to its effect on the surface: ask quotes the title into the chat input,
// store tries the link, and buy opens the sheet for the pick.
TEST_F(BuyerActionBarTest, ButtonsCallTheModel)
{
    ready();
    const CommerceBuyerPick hearth = *surface->pick(kHearth);
    surface->open(hearth);
    FakeWorkspace::Installed workspace;
    // A mailto link still gets a store button, since a link is present. It is refused at the
    // click: nothing reaches the fake workspace, and the chat gains a line that says so.
    auto view = bar(productPick("Hearth", "mailto:orders@hearth.example", ""));

    QTest::mouseClick(view->askButton(), Qt::LeftButton);
    // The title arrives in curly quotes with a space after it, so the user can go on typing the
    // question.
    EXPECT_EQ(surface->input(), QStringLiteral("“Hearth Gooseneck Kettle” "));
    EXPECT_TRUE(surface->chatOpen());

    QTest::mouseClick(view->storeButton(), Qt::LeftButton);
    EXPECT_TRUE(workspace.fake->opened().isEmpty());
    EXPECT_EQ(surface->chat().last().text, QStringLiteral("That store link wouldn’t open."));

    // A second bar, now with the surface's own Hearth pick, because the sheet is checked by that
    // pick's id and the made-up store pick has another one.
    auto buying = bar(hearth);
    QTest::mouseClick(buying->buyButton(), Qt::LeftButton);
    EXPECT_EQ(surface->buySheetPickID(), kHearth);
    EXPECT_EQ(eventValues("commerce_buyer_buy_sheet", "screen"), QStringList{"detail"});
}

} // namespace
} // namespace orvane
