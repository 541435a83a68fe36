// A purchase the servers no longer know never leaves the application stuck, on the state `./x run` leaves on a new
// machine, through the shown windows with real clicks and keys:
//   1. the charger bought up to Link's approval, which the user leaves unanswered; the application quits as Ctrl+C
//      on `./x run` quits it;
//   (the engine's database is removed and the engine started again on a new one, as the README says to start over)
//   2. the next start: the session the new database does not know ends and the user signs in again; the purchase
//      that waited in Link, whose request Link can't find once the servers started over, ends with no order known
//      (nothing says it wasn't approved first), once the servers have kept not knowing it for the whole wait, told
//      once, and asked about no more; nothing waits in Link any more,
//      and the charger bought again goes through to an order, shown in its window. Or, in the second road, another
//      purchase through Link says Nembry is checking on the charger's and goes through as soon as Link says it holds no
//      request for it, before the charger's wait ends.
// The desktop's notifications are recorded in each process in place of the notification server. The order watcher's
// wait runs on a timeline of its own that the road moves on whenever the watcher waits for its next ask, so its
// minutes pass at once.

#include "FreshStartRoadSteps.h"

#include "checkout/ExecutorOrderLedger.h"
#include "checkout/ExecutorOrderWatcher.h"
#include "purchases/AskDrawerRow.h"
#include "shell/QuitQuestion.h"

#include "FakeClock.h"
#include "FakeScheduler.h"
#include "WindowClick.h"

#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
// Named: the road tests share one unity source.
namespace forgotten_run_road {

using namespace road;

const QString kTest = QStringLiteral("ForgottenRunRoad.TheEngineStartedOverWhileLinkWaits");
const QString kCharger = QStringLiteral("Replacement charger for Dev's laptop");
// Link can't find its spend once the engine started over, which doesn't say it was never approved: no order known.
const QString kForgotten = QStringLiteral("No order known for ");

// The signed-in account's purchases as this computer keeps them.
QList<ExecutorOrderRecord> purchases()
{
    const std::optional<QString> user = EngineClient::shared().sessionUserID();
    return user ? ExecutorOrderLedger::shared().records(*user) : QList<ExecutorOrderRecord>();
}

bool waitsInLink()
{
    return std::ranges::any_of(purchases(), [](const ExecutorOrderRecord& r) {
        return r.state == ExecutorOrderRecord::State::running && r.awaitingLink;
    });
}

// The drawer's ask for the charger: the line it shows about its purchases, or empty.
QString chargerLine()
{
    return askOrderedLine(kCharger);
}

// 1. Approved on this computer; Link waits for the user, who leaves it; the application quits.
void approvedPart()
{
    PartProcess process(QStringLiteral("approved"));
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
    ASSERT_TRUE(openTheSpendPage(process.browser));
    ASSERT_TRUE(waitUntil(waitsInLink, kStep)) << "the purchase is not kept as waiting in Link";
    EXPECT_TRUE(process.alerts.unexpected.isEmpty()) << process.alerts.unexpected.join(u'\n').toStdString();
}

// Signed in again from Settings, once the session the new database does not know has ended.
void signInAgainFromSettings()
{
    ASSERT_TRUE(waitUntil([] { return !EngineClient::shared().isAuthenticated(); }, 120s))
        << "the session the new database does not know did not end";
    ASSERT_TRUE(press(QStringLiteral("Settings…")));
    ASSERT_TRUE(waitUntil(
        [] {
            const auto found = shownOf<QAbstractButton>(
                [](QAbstractButton* b) { return b->objectName() == QLatin1String("orvane.settings.accountButton"); });
            return !found.isEmpty() && clickInWindow(found.first());
        },
        kStep))
        << "Settings offers no sign-in";
    walkSetUp();
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
}

// The charger's record as this computer keeps it.
std::optional<ExecutorOrderRecord> chargerRecord()
{
    const QList<ExecutorOrderRecord> kept = purchases();
    const auto found = std::ranges::find_if(kept, [](const ExecutorOrderRecord& r) { return r.awaitingLink; });
    return found == kept.cend() ? std::nullopt : std::optional(*found);
}

// 2. The engine started over: signed in again, the purchase ends, told once, and the charger is bought again.
void startedOverPart()
{
    const auto watcherClock = std::make_shared<FakeClock>(QDateTime::currentDateTimeUtc());
    const std::shared_ptr<FakeScheduler> watcherTime = watcherOnItsOwnTimeline(watcherClock);
    PartProcess process(QStringLiteral("started over"));
    process.running.emplace();
    signInAgainFromSettings();
    if (::testing::Test::HasFatalFailure())
        return;
    const FakeUserNotificationCenter& centre = process.notifications();

    const QDateTime lostFrom = watcherClock->now();
    // The servers don't show the run: Link is asked what became of its spend, and answers before the wait runs on.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (const std::optional<ExecutorOrderRecord> kept = chargerRecord(); kept && kept->unknownSinceMs)
                return true;
            if (const std::optional<std::chrono::milliseconds> due = watcherTime->nextDue())
                watcherTime->advance(*due);
            return false;
        },
        kStep))
        << "the charger's run was never found unknown";
    watcherTime->advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitUntil([] { return !waitsInLink(); }, kStep)) << "Link's answer did not free it";
    // Link can't find the request of a run the servers lost: nobody can say yet whether it approved it, so the
    // purchase is said as being checked on, never as approved and being placed.
    const QList<ExecutorOrderRecord> going = purchases();
    EXPECT_TRUE(std::ranges::any_of(going, [](const ExecutorOrderRecord& r) { return r.linkGone; }));
    const std::optional<Alert> quit = quitQuestion(going);
    ASSERT_TRUE(quit);
    EXPECT_TRUE(quit->informativeText.startsWith(QStringLiteral("Nembry is still checking on your purchase of ")))
        << quit->informativeText.toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (const std::optional<std::chrono::milliseconds> due = watcherTime->nextDue())
                watcherTime->advance(*due);
            return !told(centre, kForgotten).isEmpty();
        },
        kStep))
        << "the purchase the servers lost was not told";
    EXPECT_GE(std::chrono::milliseconds(lostFrom.msecsTo(watcherClock->now())), ExecutorOrderWatcher::kUnknownRunWait)
        << "told before the servers had not known it for the whole wait";
    const UserNotificationContent said = told(centre, kForgotten).first().content;
    EXPECT_TRUE(said.title.contains(QStringLiteral("Charger"))) << said.title.toStdString();
    EXPECT_TRUE(said.body.startsWith(QStringLiteral("Nembry's servers no longer know this purchase")))
        << said.body.toStdString();
    // Link can't find a request of a run the servers lost, which says nothing of whether it was approved first.
    EXPECT_TRUE(said.body.endsWith(QStringLiteral("Check your email before you buy it again.")))
        << said.body.toStdString();
    EXPECT_FALSE(waitsInLink());
    ASSERT_TRUE(waitUntil([] { return ExecutorOrderWatcher::shared().watching().isEmpty(); }, kStep))
        << "the lost run is still polled";
    // The purchase after it is followed on the real clock.
    ExecutorOrderWatcher::shared().setScheduler(Scheduler::live());
    ExecutorOrderWatcher::shared().setClock(Clock::live());

    // Nothing waits in Link: the drawer offers the charger again, and it goes through to an order.
    openPurchasesFromTheMenuBar();
    ASSERT_TRUE(waitUntil([] { return askRow(kCharger) != nullptr; }, kStep));
    EXPECT_FALSE(chargerLine().startsWith(QStringLiteral("Waiting for Link"))) << chargerLine().toStdString();
    buyFromTheAsk(kCharger);
    // The window shows once how the lost purchase ended; closed, the card opens on a purchase of its own.
    if (waitForText(QStringLiteral("so no order is known for it"), std::chrono::seconds(5))) {
        closeTheBuyerWindow();
        openPurchasesFromTheMenuBar();
        buyFromTheAsk(kCharger);
    }
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy · $39.99")));
    ASSERT_TRUE(press(QStringLiteral("Buy with Link")));
    saveTheSetUpAddress();
    connectLinkInTheSetUp(process.browser);
    // The new database holds no registration of this computer's purchase key: the same press registers it again and
    // goes on to Link.
    approveTheSpendInLink(process.browser);
    // Shown in the open window, which tells it.
    EXPECT_TRUE(waitUntil(showsPlacedOrder, 180s)) << "the second purchase was not ordered";
    ASSERT_TRUE(waitUntil([] { return ExecutorOrderWatcher::shared().watching().isEmpty(); }, kStep));
    QTest::qWait(int(std::chrono::milliseconds(ExecutorOrderWatcher::kPollInterval * 2).count()));
    EXPECT_EQ(told(centre, kForgotten).size(), 1) << "told once";
    EXPECT_EQ(told(centre).size(), 1) << "the order the window showed is not notified";
    EXPECT_TRUE(process.alerts.unexpected.isEmpty()) << process.alerts.unexpected.join(u'\n').toStdString();
}

// 2. The engine started over, signed in again: another purchase through Link, the sunscreen from its store's checkout,
// says Nembry is checking on the charger's while the servers don't show that run, and goes through to an order as
// soon as Link says it holds no request for it, long before the charger's own wait ends.
void linkFreedPart()
{
    const auto watcherClock = std::make_shared<FakeClock>(QDateTime::currentDateTimeUtc());
    const std::shared_ptr<FakeScheduler> watcherTime = watcherOnItsOwnTimeline(watcherClock);
    PartProcess process(QStringLiteral("link freed"));
    process.running.emplace();
    signInAgainFromSettings();
    if (::testing::Test::HasFatalFailure())
        return;
    const FakeUserNotificationCenter& centre = process.notifications();
    ASSERT_TRUE(waitsInLink());

    openPurchasesFromTheMenuBar();
    buyFromTheAsk(QStringLiteral("Sunscreen SPF 50"));
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy · $18")));
    ASSERT_TRUE(press(QStringLiteral("Buy here")));
    // The order watcher asks about the charger's run: the new servers don't know it, and Link is asked.
    const QDateTime lostFrom = watcherClock->now();
    ASSERT_TRUE(waitUntil(
        [&] {
            if (const std::optional<ExecutorOrderRecord> kept = chargerRecord(); kept && kept->unknownSinceMs)
                return true;
            if (const std::optional<std::chrono::milliseconds> due = watcherTime->nextDue())
                watcherTime->advance(*due);
            return false;
        },
        kStep))
        << "the charger's run was never found unknown";
    // Link is asked on the watcher's timeline, which the road moves on once the words are seen.
    const QString checking = QStringLiteral("Nembry is checking on your purchase of ");
    EXPECT_TRUE(waitForText(checking)) << "the checking words were not shown before Link answered";
    EXPECT_FALSE(showsText(QStringLiteral("Approve or decline it there first")));
    EXPECT_TRUE(waitsInLink());
    watcherTime->advance(std::chrono::milliseconds(0));
    ASSERT_TRUE(waitUntil([] { return !waitsInLink(); }, kStep)) << "Link's answer did not free it";
    EXPECT_LT(std::chrono::milliseconds(lostFrom.msecsTo(watcherClock->now())), ExecutorOrderWatcher::kUnknownRunWait);
    const std::optional<ExecutorOrderRecord> kept = chargerRecord();
    EXPECT_FALSE(kept) << "the charger is no longer kept as waiting in Link";
    EXPECT_TRUE(std::ranges::any_of(purchases(), [](const ExecutorOrderRecord& r) {
        return r.state == ExecutorOrderRecord::State::running;
    })) << "its own end is still the servers' to say";
    EXPECT_TRUE(waitUntil([&] { return !showsText(checking); }, kStep)) << "the words stayed";

    // Link is free: the sunscreen goes through it to an order.
    ASSERT_TRUE(press(QStringLiteral("Place Order")));
    // The new database holds no Link connection of this computer; the address is kept here.
    connectLinkInTheSetUp(process.browser);
    approveTheSpendInLink(process.browser);
    EXPECT_TRUE(waitForText(QStringLiteral("Ordered from Sunhaven"), 120s)) << "the order was not placed";
    EXPECT_TRUE(told(centre, kForgotten).isEmpty()) << "the charger's wait had not ended";
    EXPECT_TRUE(process.alerts.unexpected.isEmpty()) << process.alerts.unexpected.join(u'\n').toStdString();
}

// Runs the approved part, starts the engine over and runs `part`.
void startOverAndRun(const QString& test, const QString& part)
{
    RoadMachine machine;
    const std::optional<QString> failed = machine.start();
    ASSERT_FALSE(failed) << failed->toStdString();
    machine.runPart(test, QStringLiteral("approved"));
    if (::testing::Test::HasFailure())
        return;
    ASSERT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 0);
    const std::optional<QString> over = machine.startEngineOver();
    ASSERT_FALSE(over) << over->toStdString();
    ASSERT_TRUE(machine.engineRecords(QStringLiteral("run")).isEmpty()) << "the new database knows no run";
    machine.runPart(test, part);
    EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);
}

TEST(ForgottenRunRoad, TheEngineStartedOverWhileLinkWaits)
{
    const QString part = partToRun();
    if (part == QLatin1String("approved")) {
        approvedPart();
        return;
    }
    if (part == QLatin1String("started over")) {
        startedOverPart();
        return;
    }
    startOverAndRun(kTest, QStringLiteral("started over"));
}

TEST(UnseenRunRoad, TheEngineStartedOverWhileASpendWaitsInLinkFreesLinkOnceLinkHoldsNoRequest)
{
    const QString test = QStringLiteral(
        "UnseenRunRoad.TheEngineStartedOverWhileASpendWaitsInLinkFreesLinkOnceLinkHoldsNoRequest");
    const QString part = partToRun();
    if (part == QLatin1String("approved")) {
        approvedPart();
        return;
    }
    if (part == QLatin1String("link freed")) {
        linkFreedPart();
        return;
    }
    startOverAndRun(test, QStringLiteral("link freed"));
}

} // namespace forgotten_run_road
} // namespace orvane
