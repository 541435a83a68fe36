// An approved purchase the servers stop showing while its Buy window is open, whose order shows only after the wait
// for it ended, on the state `./x run` leaves on a new machine, with the walk proxy in front of the engine as a person
// walking it puts it there, through the shown windows with real clicks and keys: the charger bought with Link and
// approved on Link's page; the proxy then answers the runs' status with the engine's 404 and leaves Nembry's orders
// out of the history and the untold runs, while the engine's agent places the order. The Buy window stays open: once
// the order watcher's wait is over it shows that no order is known, which tells it; then the history shows the order,
// and the window moves to it, offering no second purchase. Nothing is notified (the window showed both), and the
// servers hear "told" once. The order watcher's minutes run on a timeline of their own that the road moves on.

#include "FreshStartRoadSteps.h"

#include "checkout/ExecutorOrderLedger.h"
#include "checkout/ExecutorOrderWatcher.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace orvane {
// Named: the road tests share one unity source.
namespace run_owner_road {

using namespace road;

const QString kCharger = QStringLiteral("Replacement charger for Dev's laptop");
const QString kTest = QStringLiteral("RunOwnerRoad.TheWaitEndsWithTheBuyWindowOpenThenTheOrderShowsToldOnce");

// The proxy's switches: while the file is there, the runs' status answers 404, and the history and untold runs keep
// Nembry's orders and runs out.
QString statusSwitch(const QString& folder)
{
    return folder + QStringLiteral("/hide-status");
}

QString ordersSwitch(const QString& folder)
{
    return folder + QStringLiteral("/hide-orders");
}

bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

qsizetype purchasesTold(const FakeUserNotificationCenter& centre)
{
    return std::ranges::count_if(centre.requests(), [](const UserNotificationRequest& r) {
        return r.identifier.startsWith(QStringLiteral("executor-order-"));
    });
}

bool offersAnotherPurchase()
{
    return !shownOf<QAbstractButton>([](QAbstractButton* b) {
                return b->isEnabled() && b->text().startsWith(QStringLiteral("Buy with Link"));
            }).isEmpty();
}

// Moves the watcher's timeline on whenever it waits, until `done` (on the real clock, for the answers).
bool watcherTimeUntil(const std::shared_ptr<FakeScheduler>& time, const std::function<bool()>& done,
                      const std::function<void()>& each = {})
{
    return waitUntil(
        [&] {
            // Looked at before `each`: what shows once it is done (a Buy after the end) is no fault of the wait.
            if (done())
                return true;
            if (each)
                each();
            if (const std::optional<std::chrono::milliseconds> due = time->nextDue())
                time->advance(*due);
            return false;
        },
        180s);
}

void lostPart()
{
    const auto watcherClock = std::make_shared<FakeClock>(QDateTime::currentDateTimeUtc());
    const std::shared_ptr<FakeScheduler> watcherTime = watcherOnItsOwnTimeline(watcherClock);
    const QString folder = qEnvironmentVariable(kCodesVariable);
    PartProcess process(QStringLiteral("lost"));
    process.running.emplace();
    walkSetUp();
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    openPurchasesFromTheMenuBar();
    buyFromTheAsk(kCharger);
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy · $39.99")));
    ASSERT_TRUE(press(QStringLiteral("Buy with Link")));
    saveTheSetUpAddress();
    connectLinkInTheSetUp(process.browser);
    expectTheSpendingLimitCard();
    const std::optional<QUrl> page = openTheSpendPage(process.browser);
    ASSERT_TRUE(page);

    // The servers stop showing the run; the user approves in Link, and the engine's agent places the order.
    ASSERT_TRUE(touch(statusSwitch(folder)) && touch(ordersSwitch(folder)));
    ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(process.browser.http), *page, true), 200);
    ASSERT_TRUE(waitUntil([] { return firstPurchase() && !firstPurchase()->awaitingLink; }, kStep))
        << "the purchase was not handed to the agent";
    ASSERT_TRUE(waitUntil([] { return partEngineOrders() == 1; }, 180s)) << "the engine placed no order";

    // The wait ends with the Buy window open: it shows that no order is known, and nothing is notified.
    const QDateTime lostFrom = watcherClock->now();
    const auto ended = [] { return firstPurchase() && firstPurchase()->state == ExecutorOrderRecord::State::ended; };
    ASSERT_TRUE(watcherTimeUntil(watcherTime, ended, [] {
        EXPECT_FALSE(offersAnotherPurchase()) << "a second purchase offered while the order may exist";
    })) << "the wait never ended";
    EXPECT_GE(std::chrono::milliseconds(lostFrom.msecsTo(watcherClock->now())), ExecutorOrderWatcher::kUnknownRunWait);
    EXPECT_TRUE(waitForText(QStringLiteral("no order is known for it"))) << "the window didn't show the end";
    EXPECT_EQ(purchasesTold(process.notifications()), 0) << "the window showed it: nothing is notified";

    // The order shows in the history: the window moves to it.
    ASSERT_TRUE(QFile::remove(ordersSwitch(folder)));
    const auto placed = [] { return firstPurchase() && firstPurchase()->state == ExecutorOrderRecord::State::placed; };
    ASSERT_TRUE(watcherTimeUntil(watcherTime, placed)) << "the order was never found";
    EXPECT_TRUE(waitForText(QStringLiteral("Ordered from "))) << "the window didn't move to the order";
    EXPECT_FALSE(showsText(QStringLiteral("no order is known for it")));
    EXPECT_FALSE(offersAnotherPurchase()) << "a second purchase offered for what was ordered";
    EXPECT_TRUE(firstPurchase()->seen);
    // Later looks find nothing more to tell.
    watcherTime->advance(std::chrono::hours(2));
    QTest::qWait(2000);
    EXPECT_EQ(purchasesTold(process.notifications()), 0);
    EXPECT_TRUE(process.alerts.unexpected.isEmpty()) << process.alerts.unexpected.join(u'\n').toStdString();
}

TEST(RunOwnerRoad, TheWaitEndsWithTheBuyWindowOpenThenTheOrderShowsToldOnce)
{
    if (partToRun() == QLatin1String("lost")) {
        lostPart();
        return;
    }
    RoadMachine machine;
    // Slow enough for the servers to stop showing the run before the order lands.
    machine.engineArguments = {QStringLiteral("--agent-step-ms"), QStringLiteral("5000")};
    const QString folder = machine.home.filePath(QStringLiteral(".local/share/Orvane/engine"));
    machine.proxyArguments = {QStringLiteral("--status-404"), statusSwitch(folder), QStringLiteral("--hide-orders"),
                              ordersSwitch(folder)};
    const std::optional<QString> failed = machine.start();
    ASSERT_FALSE(failed) << failed->toStdString();
    machine.runPart(kTest, QStringLiteral("lost"));
    EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);
    // The servers heard "told" once, for the charger's run.
    QFile log(machine.proxyLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString seen = QString::fromUtf8(log.readAll());
    static const QRegularExpression told(QStringLiteral("^POST /api/v1/commerce/runs/[^/]+/told$"),
                                         QRegularExpression::MultilineOption);
    qsizetype count = 0;
    for (auto it = told.globalMatch(seen); it.hasNext(); it.next())
        ++count;
    EXPECT_EQ(count, 1) << seen.right(4000).toStdString();
    EXPECT_GT(seen.count(QStringLiteral("answered 404")), 0) << "the run was never hidden";
}

} // namespace run_owner_road
} // namespace orvane
