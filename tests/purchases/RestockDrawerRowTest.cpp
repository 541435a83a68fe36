#include "purchases/RestockDrawerRow.h"
#include "purchases/RestockNotificationHandler.h"

#include "uikit/OVHoverRow.h"

#include "DrawerRowFixture.h"
#include "QtPrinters.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {
namespace {

using namespace orvane::testing;

// The defaults make a card due today on a 30-day cycle. Cards built with different ids still share
// the product key "soap" unless a test passes another, which the mute tests rely on.
RestockCard restock(const QString& id, const QString& key = QStringLiteral("soap"), double overdue = 0,
                    double interval = 30)
{
    RestockCard card;
    card.suggestionId = id;
    card.groupId = QStringLiteral("g-") + id;
    card.text = QStringLiteral("Running low on soap?");
    card.productKey = key;
    card.productName = QStringLiteral("Castile soap");
    card.merchantDomain = QStringLiteral("shop.example");
    card.daysOverdue = overdue;
    card.expectedIntervalDays = interval;
    return card;
}

TEST(RestockDrawerRowLook, CycleFractionTable)
{
    // Before the due day the fraction is the part of the interval already gone: 10 days early on a
    // 40-day cycle is 30/40 = 0.75. It is held between 0 and 1, so 50 days early gives 0 and 5
    // days late gives 1. An interval of zero or less counts as a full cycle, and a NaN overdue
    // value gives 0.
    const struct {
        double overdue;
        double interval;
        double fraction;
    } cases[] = {
        {-10, 40, 0.75}, {-5, 10, 0.5}, {0, 40, 1}, {-50, 40, 0}, {-40, 40, 0},
        {5, 40, 1},      {-7, 0, 1},    {3, 0, 1},  {-7, -2, 1},  {std::nan(""), 40, 0},
    };
    for (const auto& c : cases) {
        const RestockCard card = restock("r", "soap", c.overdue, c.interval);
        EXPECT_DOUBLE_EQ(RestockDrawerRow::cycleFraction(card), c.fraction) << c.overdue << " on " << c.interval;
    }
}

TEST(RestockDrawerRowLook, TitleFallsBackToTheTextAndTheCycleTextColourFollowsTheDay)
{
    RestockCard card = restock("r");
    EXPECT_EQ(RestockDrawerRow::title(card), QStringLiteral("Castile soap"));
    card.productName.clear();
    EXPECT_EQ(RestockDrawerRow::title(card), QStringLiteral("Running low on soap?"));

    // The due day itself takes the live colour. A quarter of a day early is still muted, so the
    // value is not rounded to whole days before the choice.
    const struct {
        double overdue;
        const OVColor& colour;
    } cases[] = {
        {0, OVPalette::live()},
        {4.5, OVPalette::live()},
        {-0.25, OVPalette::inkMuted()},
        {-5, OVPalette::inkMuted()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RestockDrawerRow::cycleTextColor(restock("r", "soap", c.overdue)), c.colour) << c.overdue;
}

class RestockDrawerRowTest : public DrawerRowFixture {
protected:
    int snoozes = 0;

    // The callback captures the fixture, so a row must not outlive the test that made it.
    std::unique_ptr<RestockDrawerRow> row(const RestockCard& card)
    {
        return std::make_unique<RestockDrawerRow>(card, *client, [this] { ++snoozes; });
    }

    QStringList pendingIDs() const
    {
        QStringList ids;
        for (const RestockCard& card : client->pendingRestockCards())
            ids.append(card.suggestionId);
        return ids;
    }
};

TEST_F(RestockDrawerRowTest, ARowClickOpensTheReorderWindowAndTheCardStays)
{
    const RestockCard card = restock("r1");
    client->setPendingRestockCards({card});
    auto shown = row(card);
    // Nothing lays the row out here, so it gets a size by hand before a click at a fixed point can
    // land inside the hover row.
    shown->resize(360, shown->sizeHint().height());
    QTest::mouseClick(shown->hoverRow(), Qt::LeftButton, {}, QPoint(2, 2));
    ASSERT_EQ(windows.reorder->shown.size(), 1);
    EXPECT_EQ(windows.reorder->shown.first(), card);
    EXPECT_EQ(pendingIDs(), QStringList{"r1"});
    EXPECT_TRUE(sent().isEmpty());
}

// A tapped restock notification reaches the same reorder window.
TEST_F(RestockDrawerRowTest, TheNotificationsReorderHookShowsTheSharedReorderWindow)
{
    RestockNotificationHandler::Hooks::live().showReorderWindow(restock("r9"));
    ASSERT_EQ(windows.reorder->shown.size(), 1);
    EXPECT_EQ(windows.reorder->shown.first().suggestionId, QStringLiteral("r9"));
}

TEST_F(RestockDrawerRowTest, NotNowTakesEveryCardWithTheIdAwayInOneChangeAndSendsOneDismiss)
{
    // Same id as the first card but another product and text, so its removal shows that the match
    // is on the id alone.
    RestockCard again = restock("a/b c", "other");
    again.text = QStringLiteral("A second offer under the same id");
    client->setPendingRestockCards({restock("a/b c"), restock("keep"), again});
    // The spy starts after the list is set; otherwise that change would be counted too.
    QSignalSpy changes(client.get(), &EngineClient::changed);

    row(restock("a/b c"))->notNow();
    EXPECT_EQ(pendingIDs(), QStringList{"keep"});
    EXPECT_EQ(changes.count(), 1);
    // The id is percent-encoded: "/" becomes %2F and the space %20, which keeps "a/b c" a single
    // path segment.
    ASSERT_EQ(sent(), QStringList{"POST /api/v1/dismiss/a%2Fb%20c"});
    const FakePipeline::Call dismiss = net->calls().last();
    EXPECT_FALSE(dismiss.body.has_value());
    EXPECT_EQ(dismiss.timeout, RequestTimeout::s3);
    EXPECT_TRUE(dismiss.retryOnTimeout);

    // The server is down: the card stays away all the same.
    ASSERT_TRUE(net->fail("POST", "/api/v1/dismiss/a%2Fb%20c", true));
    // Settling lets the client react to the failure and queue its resend, which the next fail()
    // needs to find.
    FakePipeline::settle();
    ASSERT_TRUE(net->fail("POST", "/api/v1/dismiss/a%2Fb%20c", true)) << "the one resend";
    FakePipeline::settle();
    // With both attempts failed, neither card comes back and no action error is set.
    EXPECT_EQ(pendingIDs(), QStringList{"keep"});
    EXPECT_EQ(client->askActionError(), std::nullopt);
}

TEST_F(RestockDrawerRowTest, NeverSuggestMutesTheProductAndAnEmptyKeyChangesNothing)
{
    client->setPendingRestockCards({restock("r1"), restock("r2", "tea"), restock("r3")});
    // The key comes from the row's own card, not from the listed r1, which does have one.
    row(restock("r1", ""))->neverSuggest();
    EXPECT_EQ(pendingIDs(), (QStringList{"r1", "r2", "r3"}));
    EXPECT_TRUE(sent().isEmpty());

    row(restock("r1"))->neverSuggest();
    EXPECT_EQ(pendingIDs(), QStringList{"r2"});
    // r1 and r3 both leave the list, yet a single dismiss goes out, for the row's own card; the
    // mute covers the product.
    EXPECT_EQ(sent(), (QStringList{"POST /api/v1/dismiss/r1", "POST /api/v1/commerce/restock/mute"}));
    EXPECT_EQ(net->calls().last().body,
              (QJsonObject{{"product_key", "soap"}, {"product_name", "Castile soap"}, {"muted", true}}));
}

TEST_F(RestockDrawerRowTest, TheContextMenuReadsInOrderWithOneDividerAndRunsEachAction)
{
    const RestockCard card = restock("r1");
    client->setPendingRestockCards({card, restock("r2", "tea")});
    auto shown = row(card);
    // The caller owns the menu that makeContextMenu() returns.
    std::unique_ptr<QMenu> menu(shown->makeContextMenu());
    EXPECT_EQ(menuTitles(*menu), (QStringList{"Reorder", "Not now", "Snooze 1 week", "—", "Never suggest this again"}));

    ASSERT_TRUE(triggerEntry(*menu, "Snooze 1 week"));
    EXPECT_EQ(snoozes, 1);
    EXPECT_TRUE(sent().isEmpty()) << "the drawer does the snoozing";
    ASSERT_TRUE(triggerEntry(*menu, "Reorder"));
    EXPECT_EQ(windows.reorder->shown.size(), 1);
    ASSERT_TRUE(triggerEntry(*menu, "Not now"));
    EXPECT_EQ(pendingIDs(), QStringList{"r2"});
    // "Not now" has already removed r1 and sent its dismiss, so this entry adds just the mute to
    // the requests.
    ASSERT_TRUE(triggerEntry(*menu, "Never suggest this again"));
    EXPECT_EQ(sent(), (QStringList{"POST /api/v1/dismiss/r1", "POST /api/v1/commerce/restock/mute"}));
    EXPECT_EQ(snoozes, 1);
}

} // namespace
} // namespace orvane
