/*
 * Checks that the buttons of the drawer's rows appear and take clicks only while the pointer is
 * over the row. Each HoverCase builds one kind of row inside the test's window and returns a
 * BuiltRow: the hover row, its gated buttons and a counter that reads the matching fake purchase
 * window. The parameterized test enters the row to record where the buttons stand, leaves and
 * clicks those spots, then enters again and clicks the same spots, so the first pass has to come
 * before the others. A separate test measures how much width the bottom line has with and without
 * the buttons.
 */
#include "purchases/AskDrawerRow.h"
#include "purchases/BasketDrawerRow.h"
#include "purchases/DrawerSections.h"
#include "purchases/OutreachDrawerRow.h"
#include "purchases/RackDrawerRow.h"
#include "purchases/RestockDrawerRow.h"

#include "uikit/OVButtonStyles.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVMetrics.h"
#include "uikit/OVParagraph.h"

#include "DrawerRowFixture.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace orvane {
namespace {

using namespace orvane::testing;

// One row as the test drives it: its hover row, the buttons shown only under the pointer, and how many times the
// row's own action has reached its window.
struct BuiltRow {
    // The window passed to build is the parent and owns the row, so these pointers are good only
    // while that window lives.
    QWidget* widget = nullptr;
    OVHoverRow* hover = nullptr;
    QList<OVButton*> gated;
    // Returns a running total, so a test compares the values before and after a click.
    std::function<qsizetype()> rowActions;
};

// Declared ahead because HoverCase names the fixture in its build signature, while the fixture's
// WithParamInterface base names HoverCase.
class DrawerRowHoverTest;

struct HoverCase {
    const char* name;
    std::function<BuiltRow(DrawerRowHoverTest&, QWidget& window)> build;
};

// GoogleTest finds this overload by argument type and prints the case name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const HoverCase& c, std::ostream* os)
{
    *os << c.name;
}

class DrawerRowHoverTest : public DrawerRowFixture, public ::testing::WithParamInterface<HoverCase> {
public:
    // The build functions are lambdas outside the class and cannot reach protected members such as
    // windows, hence these public accessors.
    EngineClient& engine() { return *client; }
    FakePurchaseWindows::Installed& spies() { return windows; }
};

RestockCard hoverRestockCard()
{
    RestockCard card;
    card.suggestionId = QStringLiteral("s1");
    card.productKey = QStringLiteral("soap");
    card.productName = QStringLiteral("Castile soap");
    card.merchantDomain = QStringLiteral("shop.example");
    card.daysOverdue = 2;
    card.expectedIntervalDays = 30;
    return card;
}

RackCard rackCard(const QString& id)
{
    RackCard card;
    card.suggestionId = id;
    card.groupId = QStringLiteral("g");
    card.text = QStringLiteral("Desk lamp");
    card.productQuery = QStringLiteral("desk lamp");
    card.source = QStringLiteral("search");
    return card;
}

AskCard askCard()
{
    AskCard card;
    card.suggestionId = QStringLiteral("a1");
    card.text = QStringLiteral("Oat milk");
    card.personName = QStringLiteral("Elena Rossi");
    card.platform = QStringLiteral("imessage");
    card.excerpt = QStringLiteral("can you grab oat milk?");
    return card;
}

const HoverCase kCases[] = {
    {"restock",
     [](DrawerRowHoverTest& t, QWidget& window) {
         auto* row = new RestockDrawerRow(
             hoverRestockCard(), t.engine(), [] {}, &window);
         // The closure keeps a plain pointer to the fake, which the fixture's windows member holds
         // for longer than the test body's BuiltRow lives.
         auto* reorder = t.spies().reorder.get();
         return BuiltRow{row, row->hoverRow(), {row->reorderButton(), row->notNowButton()}, [reorder] {
                             return reorder->shown.size();
                         }};
     }},
    {"rack",
     [](DrawerRowHoverTest& t, QWidget& window) {
         // Switched on before the row is built, since findUsedButton() is listed among the gated
         // buttons and the test refuses a null one.
         t.engine().setContactSellerAvailable(true);
         auto* row = new RackDrawerRow(rackCard("r1"), t.engine(), kRowNow, std::nullopt, &window);
         auto* buyer = t.spies().buyer.get();
         return BuiltRow{row, row->hoverRow(), {row->findUsedButton(), row->buyButton(), row->removeButton()}, [buyer] {
                             return buyer->opened.size();
                         }};
     }},
    {"ask",
     [](DrawerRowHoverTest& t, QWidget& window) {
         auto* row = new AskDrawerRow(askCard(), t.engine(), kRowNow, std::nullopt, &window);
         auto* buyer = t.spies().buyer.get();
         return BuiltRow{row, row->hoverRow(), {row->buyButton(), row->dismissButton()}, [buyer] {
                             return buyer->opened.size();
                         }};
     }},
    {"basket",
     [](DrawerRowHoverTest& t, QWidget& window) {
         auto* row = new BasketDrawerRow(BasketRowModel::racks({rackCard("r1"), rackCard("r2")}, t.engine(), kRowNow),
                                         &window);
         auto* basket = t.spies().basket.get();
         return BuiltRow{row, row->hoverRow(), {row->buyButton(), row->dismissButton()}, [basket] {
                             return basket->shown.size();
                         }};
     }},
};

void leave(OVHoverRow* row)
{
    // sendEvent delivers at once and does not take ownership, so an event on the stack is enough,
    // and the hover state does not depend on where the real cursor is.
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(row, &event);
}

void enter(OVHoverRow* row)
{
    QEnterEvent event(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(row, &event);
}

TEST_P(DrawerRowHoverTest, ButtonsShowAndTakeClicksOnlyUnderThePointer)
{
    QWidget window;
    const BuiltRow row = GetParam().build(*this, window);
    // No layout ties the row to the window, so both are given the same size by hand.
    window.resize(OVMetrics::drawerRowWidth, row.widget->sizeHint().height());
    row.widget->resize(window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QSignalSpy rowClicks(row.hover, &QAbstractButton::clicked);

    // Where each button stands once the pointer is over the row, and how tall the row is then.
    enter(row.hover);
    // Layout changes arrive as posted events; positions read before they are processed could be
    // those from before the buttons appeared.
    QApplication::processEvents();
    QList<QPoint> spots;
    for (OVButton* button : row.gated) {
        ASSERT_NE(button, nullptr);
        spots.append(button->mapTo(&window, button->rect().center()));
    }
    const int hoveredHeight = row.widget->height();

    // Off the row: not drawn, and a click where they stand is the row's; the row keeps its height.
    leave(row.hover);
    QApplication::processEvents();
    EXPECT_EQ(row.widget->height(), hoveredHeight);
    for (qsizetype i = 0; i < row.gated.size(); ++i) {
        OVButton* button = row.gated.at(i);
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        EXPECT_FALSE(button->isVisible()) << button->text().toStdString();
        const qsizetype before = row.rowActions();
        // The click goes to the window, not to a chosen widget, so Qt's own hit testing decides
        // who receives it. Sending it to the button directly would prove nothing about what lies
        // under the pointer.
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, spots.at(i));
        EXPECT_EQ(clicks.count(), 0) << button->text().toStdString();
        EXPECT_EQ(row.rowActions(), before + 1) << button->text().toStdString();
    }
    // One row click for each spot: three for the rack row, two for the other kinds.
    EXPECT_EQ(rowClicks.count(), row.gated.size());
    EXPECT_TRUE(sent().isEmpty());

    // Over the row: drawn where they stand, and each runs its own action.
    for (qsizetype i = 0; i < row.gated.size(); ++i) {
        OVButton* button = row.gated.at(i);
        QSignalSpy clicks(button, &QAbstractButton::clicked);
        // Entered anew for each button, so a round does not rely on the hover state left by the
        // previous click.
        enter(row.hover);
        QApplication::processEvents();
        EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
        EXPECT_EQ(button->mapTo(&window, button->rect().center()), spots.at(i)) << "nothing moved";
        EXPECT_EQ(row.widget->height(), hoveredHeight);
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, spots.at(i));
        EXPECT_EQ(clicks.count(), 1) << button->text().toStdString();
    }
    // This counts clicks on the hover row and not rowActions(), because a button can open the same
    // fake window as the row: the basket's Buy button also adds to basket->shown.
    EXPECT_EQ(rowClicks.count(), row.gated.size()) << "the row's own action ran no more";
}

// The one-line text beside a row's hover buttons has the line to itself until the pointer brings them: at the drawer's
// width it is cut only while they are there.
TEST_F(DrawerRowHoverTest, TheBottomLineIsWholeUntilThePointerBringsTheButtons)
{
    // Quantity and last purchase are filled in to lengthen the meta line; 41 days before 2 March
    // 2026 is 20 January. This is a TEST_F, so it has no parameter of its own and must not call
    // GetParam().
    RackCard rack = rackCard(QStringLiteral("r1"));
    rack.quantity = 2;
    rack.lastPrice = 19.99;
    rack.currency = QStringLiteral("USD");
    rack.lastPurchasedAtMs = kRowNow.addDays(-41).toMSecsSinceEpoch();
    rack.createdAtMs = kRowNow.addSecs(-2 * 3600).toMSecsSinceEpoch();
    OutreachRecord seller;
    seller.outreachId = QStringLiteral("o1");
    seller.platform = QString(OutreachRecord::kPlatformFacebook);
    seller.query = QStringLiteral("jogging stroller");
    seller.priceCap = 200;
    seller.status = QString(OutreachRecord::kStatusReplied);
    seller.title = QStringLiteral("BOB Revolution jogging stroller");
    seller.createdAtMs = kRowNow.addDays(-1).toMSecsSinceEpoch();
    const struct {
        const char* name;
        std::function<QWidget*(QWidget&)> build;
        QString line;
    } rows[] = {
        {"rack", [&](QWidget& w) { return new RackDrawerRow(rack, engine(), kRowNow, std::nullopt, &w); },
         rackMeta(rack, kRowNow)},
        {"seller", [&](QWidget& w) { return new OutreachDrawerRow(seller, engine(), kRowNow, std::nullopt, &w); },
         OutreachDrawerRow::metaLine(seller, kRowNow)},
    };
    for (const auto& c : rows) {
        SCOPED_TRACE(c.name);
        QWidget window;
        QWidget* row = c.build(window);
        window.resize(OVMetrics::drawerRowWidth, row->sizeHint().height());
        row->resize(window.size());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The line is found by its full text, computed by the same function the case names. If
        // none matches, the pointer stays null and the assertion stops the test before it is used.
        OVParagraph* line = nullptr;
        for (OVParagraph* paragraph : row->findChildren<OVParagraph*>())
            line = paragraph->text() == c.line ? paragraph : line;
        ASSERT_NE(line, nullptr) << c.line.toStdString();
        auto* hover = row->findChild<OVHoverRow*>();
        // The width the text needs on one line in the paragraph's own font; a narrower paragraph
        // has to cut it.
        const int needed = QFontMetrics(line->font()).horizontalAdvance(c.line);

        leave(hover);
        QApplication::processEvents();
        EXPECT_GE(line->width(), needed) << c.line.toStdString() << " is drawn whole";
        enter(hover);
        QApplication::processEvents();
        EXPECT_LT(line->width(), needed) << "the buttons take their place";
    }
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(FourRowKinds, DrawerRowHoverTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HoverCase>& info) { return info.param.name; });

} // namespace
} // namespace orvane
