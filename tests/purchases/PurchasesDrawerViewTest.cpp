/*
 * Checks the purchases drawer at two levels. Plain tests feed card lists through the static
 * sections() and blocks() and compare the block ids that come out. Fixture tests show a real
 * drawer over a fake network and a fake clock, change the client's lists, and read the outcome
 * back as requests, analytics events, block ids or row widgets. The last-refresh times are static
 * and outlive any one drawer, so set-up and tear-down both reset them. A fixture test calls make()
 * and then show(), and lets the event loop run between a client change and its look at the drawer.
 */
#include "purchases/PurchasesDrawerView.h"

#include "foundation/defaults/Defaults.h"
#include "purchases/PurchaseHistorySection.h"
#include "purchases/RestockDrawerRow.h"
#include "purchases/RestockPanelController.h"
#include "uikit/OVHoverRow.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "DrawerRowFixture.h"
#include "FakeAnalyticsClient.h"
#include "config/Analytics.h"
#include "config/Configuration.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

const QString kDrawerRestockPoll = QStringLiteral("/api/v1/commerce/restock/poll");
const QString kHistory = QStringLiteral("/api/v1/commerce/history");

// The sign of overdue picks the section: 2 lands under "label:due" and -3 under "label:soon", so
// the default of 1 makes a due card. The product key is built from the id, so cards with different
// ids never share one.
RestockCard restock(const QString& id, double overdue = 1)
{
    RestockCard c;
    c.suggestionId = id;
    c.text = id;
    c.productName = QStringLiteral("Product ") + id;
    c.productKey = QStringLiteral("key-") + id;
    c.daysOverdue = overdue;
    c.expectedIntervalDays = 14;
    return c;
}

// With an empty group the card gets a row of its own, while cards that share a group fold into one
// basket. createdAtMs matters only where a test looks at the newest-first order.
RackCard rack(const QString& id, const QString& group = {}, qint64 createdAtMs = 0)
{
    RackCard c;
    c.suggestionId = id;
    c.groupId = group;
    c.text = id;
    c.productQuery = id;
    c.createdAtMs = createdAtMs;
    return c;
}

// The group works as it does for rack(): two asks in "A" become one "askBasket", and an ask
// without a group stays a plain "ask" row.
AskCard ask(const QString& id, const QString& group = {})
{
    AskCard c;
    c.suggestionId = id;
    c.groupId = group;
    c.text = id;
    c.personName = QStringLiteral("Sam");
    return c;
}

// A record in the "searching" state is one the sections show, so seller("o1") comes out as
// "outreach:o1" under the sellers label.
OutreachRecord seller(const QString& id)
{
    OutreachRecord r;
    r.outreachId = id;
    r.platform = QStringLiteral("craigslist");
    r.query = QStringLiteral("desk");
    r.status = QStringLiteral("searching");
    return r;
}

// What the item holds is of no interest here; the tests only need a history that is loaded and not
// empty.
PurchaseHistoryItem bought(const QString& id)
{
    PurchaseHistoryItem item;
    item.id = id;
    item.productName = QStringLiteral("Mug");
    return item;
}

// The blocks as ids, an error line with its text.
QStringList shape(const QList<DrawerBlock>& blocks)
{
    QStringList out;
    // An error block gives "error:sellers=Couldn't do that" where a card gives just "restock:r1",
    // so one list comparison covers order, ids and the error's wording.
    for (const DrawerBlock& b : blocks)
        out << (b.kind == DrawerBlock::Kind::error ? b.id + u'=' + b.text : b.id);
    return out;
}

// Passes the fixed kRowNow as the current time, so the outcome doesn't depend on the day the test
// runs.
DrawerSections sectionsOf(const QList<RestockCard>& restocks, const QList<RackCard>& racks = {},
                          const QList<AskCard>& asks = {}, const QList<OutreachRecord>& outreach = {})
{
    return PurchasesDrawerView::sections(restocks, racks, asks, outreach, kRowNow);
}

// The table pins these rules: an idle history shows nothing but itself, whatever cards or errors
// there are. The divider follows a history that failed or holds items, and is left out after one
// loaded empty. "empty" stands in when there are no cards. The two errors differ: an outreach
// error brings its own sellers label as soon as there are other cards, while an ask error needs
// ask cards to sit above.
TEST(PurchasesDrawerBlocks, WhichBlocksShow)
{
    const auto loaded = PurchaseHistoryLoad::loaded({bought("h1")}, 1);
    const auto loadedEmpty = PurchaseHistoryLoad::loaded({}, 0);
    const std::optional<QString> none;
    const QString err = QStringLiteral("Couldn't do that");
    struct Case {
        const char* name;
        PurchaseHistoryLoad history;
        DrawerSections sections;
        std::optional<QString> outreachError, askError;
        QStringList expected;
    };
    const Case cases[] = {
        {"idle history hides the cards",
         PurchaseHistoryLoad::idle(),
         sectionsOf({restock("r1")}),
         err,
         err,
         {"history"}},
        {"nothing, history loaded with items", loaded, sectionsOf({}), none, none, {"history", "divider", "empty"}},
        {"nothing, history loaded empty", loadedEmpty, sectionsOf({}), none, none, {"history", "empty"}},
        {"failed history shows the sections",
         PurchaseHistoryLoad::failed(),
         sectionsOf({restock("r1")}),
         none,
         none,
         {"history", "divider", "label:due", "restock:r1"}},
        {"an outreach error alone", loaded, sectionsOf({}), err, none, {"history", "divider", "empty"}},
        {"cards and an outreach error, no sellers",
         loaded,
         sectionsOf({restock("r1")}),
         err,
         none,
         {"history", "divider", "label:due", "restock:r1", "label:sellers", "error:sellers=Couldn't do that"}},
        {"an ask error without ask cards",
         loaded,
         sectionsOf({restock("r1")}),
         none,
         err,
         {"history", "divider", "label:due", "restock:r1"}},
        {"the ask error under its label",
         loaded,
         sectionsOf({}, {}, {ask("a1")}),
         none,
         err,
         {"history", "divider", "label:asks", "error:asks=Couldn't do that", "ask:a1"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shape(PurchasesDrawerView::blocks(c.history, c.sections, c.outreachError, c.askError)), c.expected)
            << c.name;
    }
}

// A basket takes the id of its first card: g1 and g2 share group "G", g1 is newer (3 against 2),
// so the pair becomes "rackBasket:g1". Sections come in the order due, soon, sellers, racks, asks.
// A failed history is used because it shows the sections without needing any items.
TEST(PurchasesDrawerBlocks, FixedSectionOrderAndGroups)
{
    // Cards given in the reverse of the drawer's order; sellers and racks newest first.
    const DrawerSections s = sectionsOf({restock("soon", -3), restock("due", 2)},
                                        {rack("r-solo-a", {}, 5), rack("r-solo-b", {}, 4), rack("g1", "G", 3),
                                         rack("g2", "G", 2)},
                                        {ask("a1", "A"), ask("a2", "A"), ask("a3")}, {seller("o1")});
    EXPECT_EQ(shape(PurchasesDrawerView::blocks(PurchaseHistoryLoad::failed(), s, std::nullopt, std::nullopt)),
              (QStringList{"history", "divider", "label:due", "restock:due", "label:soon", "restock:soon",
                           "label:sellers", "outreach:o1", "label:racks", "rack:r-solo-a", "rack:r-solo-b",
                           "rackBasket:g1", "label:asks", "askBasket:a1", "ask:a3"}));
    const QList<DrawerBlock> blocks = PurchasesDrawerView::blocks(PurchaseHistoryLoad::failed(), s, std::nullopt,
                                                                  std::nullopt);
    // The block id names only the first card, so the block itself is opened to prove that g2 is in
    // the basket too.
    const auto basket = std::find_if(blocks.begin(), blocks.end(),
                                     [](const DrawerBlock& b) { return b.kind == DrawerBlock::Kind::rackBasket; });
    // Has to stop the test here, since the next lines dereference the iterator.
    ASSERT_NE(basket, blocks.end());
    EXPECT_EQ(basket->racks.size(), 2);
    EXPECT_EQ(basket->racks.at(1).suggestionId, "g2");
}

// A store that has never held the key must read as off, just like an explicit false. The three
// calls on one store also show that the text is read afresh and not remembered.
TEST(PurchasesDrawerFooter, RestockAlertsLine)
{
    auto defaults = Defaults::inMemory();
    EXPECT_EQ(PurchasesDrawerView::restockAlertsText(*defaults), "Restock alerts off");
    defaults->setBool(QStringLiteral("restockNotificationsEnabled"), true);
    EXPECT_EQ(PurchasesDrawerView::restockAlertsText(*defaults), "Restock alerts on");
    defaults->setBool(QStringLiteral("restockNotificationsEnabled"), false);
    EXPECT_EQ(PurchasesDrawerView::restockAlertsText(*defaults), "Restock alerts off");
}

// A drawer over the signed-in fake-network client, on the fixture's fake clock and analytics.
class PurchasesDrawer : public DrawerRowFixture {
protected:
    FakeAnalyticsClient::Installed analytics;
    std::unique_ptr<PurchasesDrawerView> drawer;
    // Raised by the close callback that make() hands to the drawer.
    int closes = 0;

    // Without the resets, a refresh recorded by an earlier test could still count as recent, and
    // the first showing of a drawer that has cards would then send no poll.
    void SetUp() override
    {
        DrawerRowFixture::SetUp();
        PurchasesDrawerView::resetLastRefresh();
        PurchaseHistorySection::resetLastRefresh();
    }

    // The shared set-up stays configured for the rest of the process; it sends to whichever client is shared.
    void configureAnalytics()
    {
        // The empty QProcessEnvironment keeps the machine's own variables out of the
        // configuration, so the key in the map is the one used.
        AnalyticsSetup::shared().configure(
            AppConfiguration({{QString::fromLatin1(kAnalyticsKeyInfoKey), QStringLiteral("phc_test")}},
                             QProcessEnvironment(), home.path()));
        analytics.fake->setConfigured(true);
    }

    // The drawer was built on *client and on callbacks that capture this fixture, so it has to go
    // before the base class takes its parts down. The statics are reset again for the sake of
    // tests that don't use this fixture.
    void TearDown() override
    {
        drawer.reset();
        PurchasesDrawerView::resetLastRefresh();
        PurchaseHistorySection::resetLastRefresh();
        DrawerRowFixture::TearDown();
    }

    // The drawer gets the fixture's clock, so its idea of age moves only through clock->advance(),
    // and it gets the settings through a function, not as a store. The returned reference is good
    // until the next make() or TearDown().
    PurchasesDrawerView& make()
    {
        drawer = std::make_unique<PurchasesDrawerView>(
            *client, [this] { ++closes; }, PurchasesDrawerDeps{clock, [this] { return home.defaults(); }, nullptr, {}});
        return *drawer;
    }

    // Qt ignores show() on a widget that is already visible, so a test that wants another showing
    // must hide the drawer first. The processEvents() call delivers what the showing posted, so
    // that counts can be read right afterwards.
    void show()
    {
        drawer->show();
        QApplication::processEvents();
    }

    int restockPolls() const { return count("POST", kDrawerRestockPoll); }
    int historyLoads() const { return count("GET", kHistory); }

    // Matches the target by prefix, so a path followed by a query string still counts. Each call
    // adds the bool as 0 or 1.
    int count(const QByteArray& method, const QString& prefix) const
    {
        int n = 0;
        for (const FakePipeline::Call& call : net->calls())
            n += call.method == method && call.target.startsWith(prefix);
        return n;
    }
};

TEST_F(PurchasesDrawer, UnconfiguredAnalyticsSendsNothingButStillPolls)
{
    // The shared set-up can't be taken back to unconfigured here, so when the tests run in another
    // order this one is skipped instead of failing.
    if (AnalyticsSetup::shared().isConfigured())
        GTEST_SKIP() << "analytics was configured by an earlier test of this process";
    make();
    show();
    EXPECT_EQ(restockPolls(), 1);
    EXPECT_TRUE(analytics.fake->events(PurchasesDrawerView::kViewedEvent).isEmpty());
}

TEST_F(PurchasesDrawer, AppearingRefreshesThenLoadsHistoryThenLogs)
{
    configureAnalytics();
    client->setPendingRestockCards({restock("r1"), restock("r2", -2)});
    client->setPendingRackCards({rack("k1")});
    // r2 stays in the client's pending list but is snoozed until three days from the fake now,
    // which is why two pending restock cards give a restock_count of 1 below.
    RestockPanelController::snooze(restock("r2", -2), clock->now().addDays(3), clock->now());
    make();
    EXPECT_EQ(restockPolls(), 0) << "nothing happens before the drawer is shown";
    show();

    // Poll first, history second, the event last with the counts before the poll's reply.
    const QList<FakePipeline::Call> calls = net->calls();
    // Other requests are dropped, so that first() and last() speak only of the poll and the
    // history load.
    QStringList targets;
    for (const FakePipeline::Call& call : calls) {
        if (call.target == kDrawerRestockPoll || call.target.startsWith(kHistory))
            targets << call.target;
    }
    ASSERT_GE(targets.size(), 2);
    EXPECT_EQ(targets.first(), kDrawerRestockPoll);
    EXPECT_TRUE(targets.last().startsWith(kHistory));
    const QList<AnalyticsEvent> events = analytics.fake->events(PurchasesDrawerView::kViewedEvent);
    ASSERT_EQ(events.size(), 1);
    const AnalyticsProperties& p = events.first().properties;
    EXPECT_EQ(p.value("restock_count"), QVariant(qint64(1))) << "the snoozed card is not counted";
    EXPECT_EQ(p.value("rack_count"), QVariant(qint64(1)));
    EXPECT_EQ(p.value("ask_count"), QVariant(qint64(0)));
    EXPECT_EQ(p.value("seller_count"), QVariant(qint64(0)));
    // QVariant compares numbers across types, so an int 1 would pass the checks above; the stored
    // type needs a check of its own.
    for (const char* key : {"ask_count", "restock_count", "rack_count", "seller_count"})
        EXPECT_EQ(p.value(key).typeId(), QMetaType::LongLong) << key;

    // The expected text comes from the drawer's own static functions, so this checks that the
    // label is fed from the client's lists and the clock, not how the line is worded.
    EXPECT_EQ(drawer->countsLabel()->text(),
              PurchasesDrawerView::countsLine(PurchasesDrawerView::sections(
                  client->pendingRestockCards(), client->pendingRackCards(), {}, {}, clock->now())));
    EXPECT_EQ(drawer->blockIds(), QStringList{"history"}) << "the history is still idle";
    EXPECT_EQ(drawer->restockAlertsLabel()->text(), "Restock alerts off");
    drawer->closeButton()->click();
    EXPECT_EQ(closes, 1);
}

// The clock stands still between the first two showings, so the second poll comes from the drawer
// being empty and not from age. After that a card is present, and the showings at 30 s and 60 s
// send nothing while the one at 61 s does. Age therefore runs from the last poll, not the last
// showing, and must exceed 60 s. The five showings are at 0, 0, 30, 60 and 61 s.
TEST_F(PurchasesDrawer, CardRefreshIsStaleAfterAMinuteOrWhenEmpty)
{
    configureAnalytics();
    make();
    show();
    EXPECT_EQ(restockPolls(), 1) << "the first showing polls";
    drawer->hide();
    show();
    EXPECT_EQ(restockPolls(), 2) << "an empty drawer polls every time";

    client->setPendingRackCards({rack("k1")});
    drawer->hide();
    clock->advance(30s);
    show();
    EXPECT_EQ(restockPolls(), 2) << "with cards, once a minute";
    drawer->hide();
    clock->advance(30s);
    show();
    EXPECT_EQ(restockPolls(), 2) << "exactly 60 s is not stale";
    drawer->hide();
    clock->advance(1s);
    show();
    EXPECT_EQ(restockPolls(), 3);
    EXPECT_EQ(analytics.fake->events(PurchasesDrawerView::kViewedEvent).size(), 5) << "one event per showing";
}

// The reload hangs on the change into idle, not on being idle. The count is 1 after the showing,
// still 1 once the history is loaded, 2 when it goes back to idle, and still 2 after a card list
// changes. Reloading whenever the history is found idle would send a request for each unrelated
// change.
TEST_F(PurchasesDrawer, HistoryGoingBackToIdleWhileShownReloadsOnce)
{
    make();
    show();
    const int atShow = historyLoads();
    EXPECT_EQ(atShow, 1);
    // Idle at show time is not a change; a loaded history then idle again is.
    client->setPurchaseHistory(PurchaseHistoryLoad::loaded({bought("h1")}, 1));
    QApplication::processEvents();
    EXPECT_EQ(historyLoads(), 1);
    client->setPurchaseHistory(PurchaseHistoryLoad::idle());
    QApplication::processEvents();
    EXPECT_EQ(historyLoads(), 2);
    client->setPendingRackCards({rack("k1")}); // another change, history still idle
    QApplication::processEvents();
    EXPECT_EQ(historyLoads(), 2);
}

TEST_F(PurchasesDrawer, SnoozeHidesTheCardForAWeekAndPollsOnce)
{
    // An idle history would hide the restock rows, so it has to be loaded before the test can
    // reach one.
    client->setPurchaseHistory(PurchaseHistoryLoad::loaded({bought("h1")}, 1));
    client->setPendingRestockCards({restock("r1"), restock("r2")});
    make();
    show();
    const int polls = restockPolls();
    ASSERT_TRUE(drawer->blockIds().contains("restock:r1"));

    auto* row = qobject_cast<RestockDrawerRow*>(drawer->blockContent("restock:r1"));
    ASSERT_NE(row, nullptr);
    row->snooze(); // the row's "Snooze 1 week"
    EXPECT_FALSE(drawer->blockIds().contains("restock:r1")) << "gone at once";
    EXPECT_TRUE(drawer->blockIds().contains("restock:r2"));
    EXPECT_EQ(drawer->snoozeTick(), 1);
    EXPECT_EQ(restockPolls(), polls + 1);

    // The poll's reply still holds the card: it stays out.
    QJsonArray cards;
    for (const RestockCard& c : {restock("r1"), restock("r2")})
        cards.append(c.encode());
    // Two polls are open at this point, one from the showing and one from the snooze; the reply
    // goes to the newer.
    ASSERT_TRUE(net->answerNewest("POST", kDrawerRestockPoll, 200, QJsonObject{{"cards", cards}, {"created", 0}}));
    FakePipeline::settle();
    QApplication::processEvents();
    EXPECT_FALSE(drawer->blockIds().contains("restock:r1"));

    // A week later it is back, at the next change.
    clock->advance(std::chrono::seconds(PurchasesDrawerView::kSnoozeSeconds + 1));
    // The added r3 makes this list differ from the one the reply brought. Time passing is not
    // enough on its own: the drawer needs a change before it looks at the snooze again.
    client->setPendingRestockCards({restock("r1"), restock("r2"), restock("r3")});
    QApplication::processEvents();
    EXPECT_TRUE(drawer->blockIds().contains("restock:r1"));
}

// A block whose cards haven't changed keeps its widget, so hover state and pointers to the row
// survive changes elsewhere. A block whose cards have changed gets a new widget even when its id
// is the same.
TEST_F(PurchasesDrawer, RowsStayThroughChangesOfOtherLists)
{
    client->setPurchaseHistory(PurchaseHistoryLoad::loaded({}, 0));
    client->setPendingRestockCards({restock("r1")});
    client->setPendingRackCards({rack("k1", "G"), rack("k2", "G")});
    make();
    show();
    EXPECT_EQ(drawer->blockIds(), (QStringList{"history", "label:due", "restock:r1", "label:racks", "rackBasket:k1"}));
    auto* row = qobject_cast<RestockDrawerRow*>(drawer->blockContent("restock:r1"));
    ASSERT_NE(row, nullptr);
    // No real pointer moves in the test, so the enter event is made by hand and sent straight to
    // the hover row.
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(row->hoverRow(), &enter);
    ASSERT_TRUE(row->hoverRow()->isHovering());

    client->setPendingAskCards({ask("a1")});
    QApplication::processEvents();
    EXPECT_EQ(drawer->blockContent("restock:r1"), row) << "the hovered row is kept";
    EXPECT_TRUE(row->hoverRow()->isHovering());
    EXPECT_TRUE(drawer->blockIds().contains("ask:a1"));

    // A basket that loses a card is made again under the same id, with what it now holds.
    QWidget* basket = drawer->blockContent("rackBasket:k1");
    client->setPendingRackCards({rack("k1", "G"), rack("k2", "G"), rack("k3", "G")});
    QApplication::processEvents();
    // Only the address is compared. The old basket may already be deleted, so nothing may be
    // called through this pointer.
    EXPECT_NE(drawer->blockContent("rackBasket:k1"), basket);
    EXPECT_EQ(drawer->blockContent("restock:r1"), row);
    // With one card left, group "G" is no longer a basket, so the block changes from
    // "rackBasket:k1" to the plain "rack:k1". Ahead of it are the history, the due label and r1,
    // with no divider because the history was loaded empty; hence mid(3, 2).
    client->setPendingRackCards({rack("k1", "G")});
    QApplication::processEvents();
    EXPECT_EQ(drawer->blockIds().mid(3, 2), (QStringList{"label:racks", "rack:k1"}));
}

TEST_F(PurchasesDrawer, FooterReadsTheSettingAtEachDraw)
{
    make();
    show();
    EXPECT_EQ(drawer->restockAlertsLabel()->text(), "Restock alerts off");
    EXPECT_EQ(drawer->restockAlertsLabel()->toolTip(), "Change in Settings › Sources");
    home.defaults()->setBool(QStringLiteral("restockNotificationsEnabled"), true);
    // The rack card itself is of no interest: it gives the drawer a reason to draw again, and the
    // footer picks up the new setting then.
    client->setPendingRackCards({rack("k1")});
    QApplication::processEvents();
    EXPECT_EQ(drawer->restockAlertsLabel()->text(), "Restock alerts on");
}

} // namespace
} // namespace orvane::testing
