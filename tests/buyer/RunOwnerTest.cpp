// Who ends an approved run, who tells it, and what the next start tells: the order watcher, the ledger, the purchase
// block and the buyer window together on one timeline (RunOwnerFixture), through the ways a run the servers stop
// showing can end. Each row names what it proves; for each, what the window shows, the notifications posted, the
// "told" requests the servers heard, and what a second start over the same disk tells.

#include "RunOwnerFixture.h"

#include "checkout/EarlierOrder.h"
#include "checkout/LinkSpendRequestRunner.h"
#include "purchases/PurchaseReasonCopy.h"

#include <gtest/gtest.h>

namespace orvane::testing {
namespace {

using namespace std::chrono_literals;

const QString kOwnerOtherRun = QStringLiteral("2b1e0c9d-1111-4a52-8c61-2f9e1b6a4c10");
const QString kOwnerNoOrderKnown = QStringLiteral("No order known for Electra gooseneck kettle from kettles.example");
const QString kOwnerOrderedWithPrice = QStringLiteral("Ordered Electra gooseneck kettle from kettles.example: $48.10.");
const QString kOwnerOrderedNoAmount = QStringLiteral("Ordered Electra gooseneck kettle from kettles.example.");
const QString kOwnerNotSeenWords = QStringLiteral("can't see this purchase on its servers right now");
const QString kOwnerNoOrderKnownWords = QStringLiteral("no order is known for it");
const QString kOwnerNothingBought = QStringLiteral("so nothing was bought");
const QString kOwnerApproveOrDecline = QStringLiteral("Approve or decline it there first");

// The desktop's notification centre with the delivery of the first notification of an end held back until the row
// lets it go: an end told while another is on its way.
class HeldDelivery final : public UserNotificationCenter {
public:
    explicit HeldDelivery(std::shared_ptr<FakeUserNotificationCenter> centre)
        : m_centre(std::move(centre))
    {
    }
    void add(const UserNotificationRequest& request, UserNotificationAddCompletion completion) override
    {
        if (held || !holding) {
            m_centre->add(request, std::move(completion));
            return;
        }
        held = [centre = m_centre, request, completion = std::move(completion)]() mutable {
            centre->add(request, std::move(completion));
        };
        m_heldRequests.append(request);
    }
    void getDeliveredNotifications(std::function<void(QList<UserNotificationDelivered>)> a) override
    {
        m_centre->getDeliveredNotifications(std::move(a));
    }
    void getPendingNotificationRequests(std::function<void(QList<UserNotificationRequest>)> a) override
    {
        m_centre->getPendingNotificationRequests(std::move(a));
    }
    void removeDeliveredNotifications(const QStringList& ids) override { m_centre->removeDeliveredNotifications(ids); }
    void removePendingNotificationRequests(const QStringList& ids) override
    {
        m_centre->removePendingNotificationRequests(ids);
    }
    void setNotificationCategories(const QList<UserNotificationCategory>& c) override
    {
        m_centre->setNotificationCategories(c);
    }
    void getNotificationCategories(std::function<void(QList<UserNotificationCategory>)> a) override
    {
        m_centre->getNotificationCategories(std::move(a));
    }
    void getAuthorizationStatus(std::function<void(UserNotificationAuthorizationStatus)> a) override
    {
        m_centre->getAuthorizationStatus(std::move(a));
    }
    void requestAuthorization(std::function<void(bool)> a) override { m_centre->requestAuthorization(std::move(a)); }
    void setDelegate(std::weak_ptr<UserNotificationCenterDelegate> d) override { m_centre->setDelegate(std::move(d)); }

    bool holding = true;
    std::function<void()> held;

private:
    std::shared_ptr<FakeUserNotificationCenter> m_centre;
    QList<UserNotificationRequest> m_heldRequests;
};

class RunOwnerTable;

struct RunOwnerRow {
    const char* name;
    std::function<void(RunOwnerTable&)> play;
    // What the window shows once the row has played (nothing when it is closed), the card's line as the drawer
    // reads it, the notifications and the "told" requests of that process.
    QStringList windowSays;
    QString cardLine;
    QStringList notified;
    QStringList told;
    // The next start, over the same disk: what it notifies and reports, and the card's line in its window.
    QStringList nextNotified;
    QStringList nextTold;
    QString nextCardLine;
};

// Rows print as their names.
void PrintTo(const RunOwnerRow& row, std::ostream* os)
{
    *os << row.name;
}

class RunOwnerTable : public RunOwnerFixture, public ::testing::WithParamInterface<RunOwnerRow> {
public:
    // The rows, made here so that they drive the fixture as its own members do.
    static std::vector<RunOwnerRow> rows();

protected:
    // The servers lose the run: its status answers their 404, their untold runs and history leave it out.
    void lose()
    {
        servers.statuses.remove(kOwnedRun);
        lostAt = scheduler->elapsed();
    }
    std::chrono::milliseconds lostAt{0};

    bool ended() const { return kept() && kept()->state == ExecutorOrderRecord::State::ended; }
    bool placed() const { return kept() && kept()->state == ExecutorOrderRecord::State::placed; }

    // While an order may still be placed: nothing to buy, no end said.
    void whileItMayBeOrdered()
    {
        if (ended() || placed())
            return;
        EXPECT_FALSE(buyOffered()) << "Buy offered while an order may still be placed";
        EXPECT_FALSE(says(kOwnerNoOrderKnownWords));
        EXPECT_TRUE(notified().isEmpty()) << notified().join(" | ").toStdString();
    }

    // The run ends without an order known, the servers having kept not knowing it for the wait and no longer.
    void endsAfterTheWait()
    {
        ASSERT_TRUE(passUntil(
            40min, [this] { return ended(); }, [this] { whileItMayBeOrdered(); }))
            << "the run never ended";
        EXPECT_GE(scheduler->elapsed() - lostAt, ExecutorOrderWatcher::kUnknownRunWait);
        EXPECT_LE(scheduler->elapsed() - lostAt,
                  ExecutorOrderWatcher::kUnknownRunWait + 2 * ExecutorOrderWatcher::kLongestPollWait);
    }

    // Another pick's purchase: what it says of the run's wait in Link.
    std::optional<QString> otherPurchaseSays()
    {
        const CommerceBuyerPick hearth = pickOf(withPicks, kHearth);
        surface->purchase(hearth);
        BuyerPurchase* other = surface->purchases().value(hearth.id());
        return other ? other->block().otherLinkSpendWaiting() : std::nullopt;
    }

    QString drawerLine() const
    {
        const std::optional<EarlierOrder> earlier = EarlierOrder::forCard(QStringLiteral("s1"), user(),
                                                                          QList<AskCard>(), *ledger);
        return earlier ? earlier->line(QLocale::c(), QTimeZone::utc()) : QString();
    }
};

std::vector<RunOwnerRow> RunOwnerTable::rows()
{
    return {
        {"Case0_ALostRunEndsOnItsOwnClockWhileAnotherRunIsUntold",
         [](RunOwnerTable& t) {
             // Another run of this computer, told here, whose "told" the servers never took.
             ASSERT_TRUE(
                 t.ledger->approved(t.user(), kOwnerOtherRun, QStringLiteral("s2"), t.electraTerms(), t.nowMs()));
             t.ledger->placed(t.user(), kOwnerOtherRun,
                              {QStringLiteral("B1"), QStringLiteral("9.00"), QStringLiteral("USD")}, t.nowMs());
             t.servers.untold = {kOwnerOtherRun};
             t.servers.toldFails = {kOwnerOtherRun};
             t.ledger->told(t.user(), kOwnerOtherRun, ExecutorOrderRecord::State::placed);
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnerOtherRun, kOwnerOtherRun, kOwnedRun},
         {},
         {kOwnerOtherRun},
         {}},
        {"Case1_WindowOpenWhenTheWaitEndsThenTheOrderShowsItIsShownAndToldOnce",
         [](RunOwnerTable& t) {
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
             EXPECT_TRUE(t.says(kOwnerNoOrderKnownWords));
             t.servers.history = {orderInHistory(kOwnedRun, 48.10)};
             ASSERT_TRUE(t.passUntil(20min, [&t] { return t.placed(); })) << "the order was not found";
             EXPECT_FALSE(t.buyOffered()) << "no second purchase of what was ordered";
             EXPECT_FALSE(t.says(kOwnerNoOrderKnownWords));
         },
         {QStringLiteral("Ordered from the store · #A1"), QStringLiteral("$48.10")},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case2_AnEndTheWindowShowsIsToldByItAloneAndHeardOnce",
         [](RunOwnerTable& t) {
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
             t.pass(2h);
             EXPECT_TRUE(t.kept()->seen);
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case3_AnOrderWhoseAmountDoesntReadIsToldWithoutTheLimit",
         [](RunOwnerTable& t) {
             // Notifications are off in this process: the next start tells it.
             t.center->setAuthorizationStatus(UserNotificationAuthorizationStatus::denied);
             t.approvedRun(false);
             t.servers.history = {orderInHistory(kOwnedRun, std::nullopt)};
             t.lose();
             ASSERT_TRUE(t.passUntil(5min, [&t] { return t.placed(); }));
             EXPECT_TRUE(t.kept()->total.isEmpty());
             t.center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
         },
         {},
         QStringLiteral("Ordered Jan 1"),
         {},
         {},
         {kOwnerOrderedNoAmount},
         {kOwnedRun},
         QStringLiteral("Ordered Jan 1")},
        {"Case4_ARunLinkLetGoIsShownReleasedNeverApproved",
         [](RunOwnerTable& t) {
             t.linkSays = std::optional(LinkSpendStatus::released);
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return t.kept()->linkReleased; })) << "Link's word was not taken";
             EXPECT_TRUE(t.says(kOwnerNotSeenWords));
             EXPECT_EQ(t.cardLine(), QStringLiteral("Not approved in Link · nothing ordered"));
             EXPECT_EQ(t.surface->earlierOrder()->againTitle(), QStringLiteral("Buy"));
             EXPECT_FALSE(
                 t.surface->earlierOrder()->buyAgainQuestion(QLocale::c(), QTimeZone::utc()).contains("up to"));
             EXPECT_FALSE(t.otherPurchaseSays()) << "Link is free for other purchases";
             t.endsAfterTheWait();
         },
         {kOwnerNothingBought},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case5_ALinkWordThatSaysNothingForSureKeepsLinkHeldWithTrueWords",
         [](RunOwnerTable& t) {
             t.linkSays = std::optional<LinkSpendStatus>();
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             t.pass(1min);
             EXPECT_TRUE(t.kept()->awaitingLink);
             const std::optional<QString> other = t.otherPurchaseSays();
             ASSERT_TRUE(other);
             EXPECT_TRUE(other->startsWith(QStringLiteral("Nembry is checking on your purchase of Electra")))
                 << other->toStdString();
             t.endsAfterTheWait();
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case6_WithoutAPurchaseKeyTheRunStillEndsAfterTheWaitSaidOnce",
         [](RunOwnerTable& t) {
             t.askUntoldAsTheComputerDoes = true;
             t.approvedRun(false);
             t.lose();
             t.endsAfterTheWait();
             t.pass(2h);
         },
         {},
         {},
         {kOwnerNoOrderKnown},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case7_SlowAnswersInsideTheirTimeOutsDontRestartTheWait",
         [](RunOwnerTable& t) {
             t.servers.statusTakes = 2500ms;
             t.servers.historyTakes = 3s;
             t.servers.untoldTakes = 3s;
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case8_ALinkQuestionCutBySignOutIsAskedAgainAfterSigningIn",
         [](RunOwnerTable& t) {
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return t.linkQuestions.size() == 1; }));
             t.signOut();
             t.client->loadAuthState();
             t.pass(1min);
             // The runner drops the answer of a question whose user left.
             t.linkQuestions.clear();
             t.signInAs(kUser);
             t.client->loadAuthState();
             t.watcher->resume();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return !t.linkQuestions.isEmpty(); })) << "Link was not asked again";
             t.linkQuestions.takeFirst()(LinkSpendStatus::released);
             EXPECT_TRUE(t.kept()->linkReleased);
             t.endsAfterTheWait();
         },
         {kOwnerNothingBought},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case9a_APreparingRunNothingWasApprovedForEndsSayingNothingWasBought",
         [](RunOwnerTable& t) {
             t.openWindow();
             // Bought through Link by the shopping agent, whose checkout is still being prepared.
             t.purchase()->setOverride(QStringLiteral("local_executor"));
             PurchaseBlockModel& block = t.purchase()->block();
             block.setCurrentRunID(QStringLiteral("prep-run"));
             block.setLastRunStep(
                 runStep(QStringLiteral("prep-run"), QStringLiteral("running"), QStringLiteral("cart_preparing")));
             t.pass(10s);
             EXPECT_FALSE(t.purchase()->isBusy()) << "free again at once";
             EXPECT_FALSE(t.says(QStringLiteral("Check your email")));
         },
         {kOwnerNothingBought},
         {},
         {},
         {},
         {},
         {},
         {}},
        {"Case9b_AnOrderFoundWhileNoOrderKnownIsBeingDeliveredIsTold",
         [](RunOwnerTable& t) {
             auto held = std::make_shared<HeldDelivery>(t.center);
             t.notifications = held;
             t.approvedRun(false);
             t.lose();
             t.endsAfterTheWait();
             ASSERT_TRUE(held->held) << "the end's notification is on its way";
             t.servers.history = {orderInHistory(kOwnedRun, 48.10)};
             ASSERT_TRUE(t.passUntil(20min, [&t] { return t.placed(); }));
             t.pass(10s);
             std::exchange(held->held, {})();
             t.pass(10s);
             EXPECT_TRUE(t.kept()->notified) << "the order was told";
             EXPECT_EQ(t.kept()->state, ExecutorOrderRecord::State::placed);
         },
         {},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {kOwnerNoOrderKnown, kOwnerOrderedWithPrice},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case9c_ApproveOrDeclineDoesntComeBackWhileTheUntoldListNamesTheUnseenRun",
         [](RunOwnerTable& t) {
             t.linkSays = std::optional<LinkSpendStatus>();
             t.approvedRun(true);
             t.servers.untold = {kOwnedRun};
             t.openWindow();
             t.lose();
             t.pass(1min);
             t.pass(30min, [&t] {
                 const std::optional<QString> other = t.otherPurchaseSays();
                 EXPECT_TRUE(other && !other->contains(kOwnerApproveOrDecline))
                     << other.value_or("nothing").toStdString();
             });
             EXPECT_EQ(t.kept()->state, ExecutorOrderRecord::State::running) << "not ended while the servers list it";
         },
         {kOwnerNotSeenWords},
         QStringLiteral("Waiting for Link · $50"),
         {},
         {},
         {},
         {},
         QStringLiteral("Waiting for Link · $50")},
        {"Case10_ASheetClosedBeforeTheEndsTellsThemByNotificationOnce",
         [](RunOwnerTable& t) {
             t.approvedRun(false);
             t.openWindow();
             // Esc: the purchase lives on behind the window, nobody sees it.
             t.closeSheet();
             t.lose();
             t.endsAfterTheWait();
             t.pass(1min);
             EXPECT_EQ(t.notified(), QStringList{kOwnerNoOrderKnown}) << "the end nobody saw is told";
             t.servers.history = {orderInHistory(kOwnedRun, 48.10)};
             ASSERT_TRUE(t.passUntil(20min, [&t] { return t.placed(); })) << "the order was not found";
             t.pass(1min);
         },
         {},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {kOwnerNoOrderKnown, kOwnerOrderedWithPrice},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case11_LinkNotFindingTheRequestFreesLinkButSaysNothingOfAnOrder",
         [](RunOwnerTable& t) {
             // The agent's word when the servers answer its question with their 404: Link's request is out of reach.
             t.linkSays = LinkSpendRequestRunner::spendStatus(QStringLiteral("not_found"));
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return !t.kept()->awaitingLink; })) << "Link was not freed";
             EXPECT_FALSE(t.kept()->linkReleased) << "not_found is no word that Link didn't approve";
             EXPECT_NE(t.cardLine(), QStringLiteral("Not approved in Link · nothing ordered"));
             EXPECT_FALSE(t.otherPurchaseSays()) << "Link is free for other purchases";
             t.endsAfterTheWait();
             EXPECT_TRUE(t.says(kOwnerNoOrderKnownWords));
             EXPECT_FALSE(t.says(kOwnerNothingBought));
             // The agent had placed it: it shows late, and is told.
             t.servers.history = {orderInHistory(kOwnedRun, 48.10)};
             ASSERT_TRUE(t.passUntil(20min, [&t] { return t.placed(); })) << "the late order was not taken";
         },
         {QStringLiteral("Ordered from the store · #A1")},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case12_ABlockThatMayHideAnOrderIsNotEndedByTheWindow",
         [](RunOwnerTable& t) {
             t.approvedRun(false);
             // Blocked with no codes, the order button already pressed: an order may exist.
             t.servers.statuses.insert(kOwnedRun,
                                       QJsonObject{{"state", "blocked"}, {"safety_status", "order_pressed"}});
             t.openWindow();
             t.pass(1min);
             EXPECT_EQ(t.kept()->state, ExecutorOrderRecord::State::running);
             EXPECT_FALSE(t.buyOffered()) << "Buy offered while an order may exist";
             EXPECT_FALSE(t.says(QStringLiteral("didn't go through")));
             t.servers.statuses.insert(
                 kOwnedRun, QJsonObject{{"state", "order_placed"},
                                        {"safety_status", "order_placed"},
                                        {"executor_order",
                                         QJsonObject{{"order_id", "A1"}, {"total", "48.10"}, {"currency", "USD"}}}});
             ASSERT_TRUE(t.passUntil(5min, [&t] { return t.placed(); })) << "the order was never taken";
             t.pass(10s);
             EXPECT_FALSE(t.buyOffered()) << "no second purchase of what was ordered";
             EXPECT_FALSE(t.says(QStringLiteral("didn't go through")));
         },
         {},
         QStringLiteral("Ordered Jan 1 · $48.10"),
         {},
         {kOwnedRun},
         {},
         {},
         QStringLiteral("Ordered Jan 1 · $48.10")},
        {"Case13_AFailedAskBetweenTwo404sDoesntRestartTheWait",
         [](RunOwnerTable& t) {
             t.servers.lostStatusFlaps = true;
             t.approvedRun(false);
             t.openWindow();
             t.lose();
             t.endsAfterTheWait();
         },
         {kOwnerNoOrderKnownWords},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case15_AWindowOpenedOnARunLinkLetGoShowsItUnseenNeverQueued",
         [](RunOwnerTable& t) {
             t.linkSays = std::optional(LinkSpendStatus::released);
             t.approvedRun(true);
             t.lose();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return t.kept()->linkReleased; }));
             // Opened before any answer of the servers: shown as the ledger keeps it.
             t.openWindow();
             EXPECT_FALSE(t.says(QStringLiteral("checking out in Chrome")));
             EXPECT_TRUE(t.says(kOwnerNotSeenWords));
             t.endsAfterTheWait();
         },
         {kOwnerNothingBought},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
        {"Case14_ALinkQuestionCutBySignOutBetweenTwoPollsIsAskedAgain",
         [](RunOwnerTable& t) {
             t.approvedRun(true);
             t.openWindow();
             t.lose();
             ASSERT_TRUE(t.passUntil(1min, [&t] { return t.linkQuestions.size() == 1; }));
             // Out and in again before the watcher's next poll; the runner drops the answer of the user who left.
             t.signOut();
             t.client->loadAuthState();
             t.signInAs(kUser);
             t.client->loadAuthState();
             t.linkQuestions.clear();
             t.watcher->resume();
             ASSERT_TRUE(t.passUntil(10min, [&t] { return !t.linkQuestions.isEmpty(); })) << "Link was not asked again";
             t.linkQuestions.takeFirst()(LinkSpendStatus::released);
             EXPECT_TRUE(t.kept()->linkReleased);
             t.endsAfterTheWait();
         },
         {kOwnerNothingBought},
         {},
         {},
         {kOwnedRun},
         {},
         {},
         {}},
    };
}

TEST_P(RunOwnerTable, EachEndIsKeptByTheWatcherShownByTheWindowAndToldOnce)
{
    const RunOwnerRow& row = GetParam();
    row.play(*this);
    ASSERT_FALSE(HasFatalFailure());
    for (const QString& part : row.windowSays)
        EXPECT_TRUE(says(part)) << part.toStdString() << " not in: " << shown().join(" | ").toStdString();
    if (!row.cardLine.isEmpty()) {
        EXPECT_EQ(drawerLine(), row.cardLine);
    }
    QStringList notifiedHere = notified();
    notifiedHere.sort();
    EXPECT_EQ(notifiedHere, row.notified);
    QStringList toldHere = servers.told;
    toldHere.sort();
    QStringList expectedTold = row.told;
    expectedTold.sort();
    EXPECT_EQ(toldHere, expectedTold);

    // The next start, over the same disk.
    const qsizetype notifiedBefore = notified().size();
    const qsizetype toldBefore = servers.told.size();
    servers.toldFails.clear();
    notifications = center;
    center->setAuthorizationStatus(UserNotificationAuthorizationStatus::authorized);
    startProcess();
    pass(20min);
    EXPECT_EQ(notified().mid(notifiedBefore), row.nextNotified);
    EXPECT_EQ(servers.told.mid(toldBefore), row.nextTold);
    openWindow();
    EXPECT_EQ(cardLine(), row.nextCardLine);
}

INSTANTIATE_TEST_SUITE_P(RunOwner, RunOwnerTable, ::testing::ValuesIn(RunOwnerTable::rows()),
                         [](const ::testing::TestParamInfo<RunOwnerRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace orvane::testing
