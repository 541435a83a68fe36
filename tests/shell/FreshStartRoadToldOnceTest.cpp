// An order the user approved is told once however the user or the machine leaves it, on the state `./x run` leaves on
// a new machine, through the shown windows with real clicks and keys:
//   1. signed out while the shopping agent places the order: the sign-out question says the order goes on; the order
//      lands while nobody is signed in; signed in again as the same account, the order is told once, by the buyer
//      window still open on it;
//   2. the settings file overwritten by another process while Link waits, and the application killed before it wrote
//      again; the user approves the spend on Link's page while no application runs; the next start tells the order
//      once.
// The desktop's notifications are recorded in each process in place of the notification server.

#include "FreshStartRoadSteps.h"

#include "checkout/ExecutorOrderLedger.h"
#include "checkout/ExecutorOrderWatcher.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
// Named: the road tests share one unity source.
namespace told_once_road {

using namespace road;

const QString kCharger = QStringLiteral("Replacement charger for Dev's laptop");
constexpr const char* kKilledWhileLinkWaits = "killed while Link waits";
const QString kSpendPageLine = QStringLiteral("spend page: ");

// The notifications of orders the application asked the desktop to show.
qsizetype ordersTold(const FakeUserNotificationCenter& centre)
{
    return std::ranges::count_if(centre.requests(), [](const UserNotificationRequest& r) {
        return r.identifier.startsWith(QStringLiteral("executor-")) && r.content.title.startsWith("Ordered ");
    });
}

qsizetype purchasesTold(const FakeUserNotificationCenter& centre)
{
    return std::ranges::count_if(centre.requests(), [](const UserNotificationRequest& r) {
        return r.identifier.startsWith(QStringLiteral("executor-"));
    });
}

// Set up on a new machine, the charger bought with Link up to the spend's page: its address once the page is handed.
std::optional<QUrl> approveTheChargerUpToLink(Browser& browser)
{
    walkSetUp();
    if (::testing::Test::HasFatalFailure())
        return std::nullopt;
    EXPECT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    openPurchasesFromTheMenuBar();
    buyFromTheAsk(kCharger);
    if (!pressStartingWith(QStringLiteral("Buy · $39.99")) || !press(QStringLiteral("Buy with Link"))) {
        ADD_FAILURE() << "no Buy with Link";
        return std::nullopt;
    }
    saveTheSetUpAddress();
    connectLinkInTheSetUp(browser);
    expectTheSpendingLimitCard();
    return openTheSpendPage(browser);
}

// 1. Approved, then signed out while the agent places the order; signed in again once it landed.
void signedOutPart()
{
    PartProcess process(QStringLiteral("signed out"));
    process.running.emplace();
    const std::optional<QUrl> page = approveTheChargerUpToLink(process.browser);
    ASSERT_TRUE(page);
    ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(process.browser.http), *page, true), 200);
    // The agent has the spend: the order is being placed.
    ASSERT_TRUE(waitUntil([] { return firstPurchase() && !firstPurchase()->awaitingLink; }, kStep))
        << "the purchase was not handed to the agent";
    ASSERT_EQ(partEngineOrders(), 0) << "the order landed before the sign-out";

    signOut(process.alerts);
    const QString asked = process.alerts.said.value(QStringLiteral("Sign out?"));
    EXPECT_TRUE(asked.contains(QStringLiteral("Nembry is placing an order you approved, and signing out doesn't "
                                              "stop it. Sign in again with this account to hear how it ends.")))
        << asked.toStdString();
    // The order lands while nobody is signed in, and nothing is told of it to nobody.
    ASSERT_TRUE(waitUntil([] { return partEngineOrders() == 1; }, 180s)) << "the engine did not place the order";
    EXPECT_EQ(purchasesTold(process.notifications()), 0);

    walkSetUp();
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    // The buyer window still open on the purchase shows the order, which tells it: no notification says it again.
    EXPECT_TRUE(waitUntil([] { return firstPurchase() && firstPurchase()->seen; }, kStep))
        << "the order placed while signed out was not told";
    EXPECT_TRUE(waitUntil(showsPlacedOrder, kStep)) << "the window does not show the order";
    ASSERT_TRUE(waitUntil([] { return ExecutorOrderWatcher::shared().watching().isEmpty(); }, kStep));
    // A later look finds nothing more to tell.
    QTest::qWait(int(std::chrono::milliseconds(ExecutorOrderWatcher::kPollInterval * 2).count()));
    EXPECT_EQ(purchasesTold(process.notifications()), 0);
    EXPECT_TRUE(process.alerts.unexpected.isEmpty()) << process.alerts.unexpected.join(u'\n').toStdString();
}

// 2a. Approved up to Link; another process overwrites the settings file; the application dies before it writes again.
void overwrittenPart()
{
    PartProcess process(QStringLiteral("overwritten"));
    process.running.emplace();
    const std::optional<QUrl> page = approveTheChargerUpToLink(process.browser);
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitUntil([] { return firstPurchase() && firstPurchase()->awaitingLink; }, kStep));
    QFile settings(QDir::homePath() + QStringLiteral("/.config/Orvane/defaults.json"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
    settings.write("written by another program");
    settings.close();
    EXPECT_TRUE(process.alerts.unexpected.isEmpty()) << process.alerts.unexpected.join(u'\n').toStdString();
    if (::testing::Test::HasFailure())
        return;
    std::fputs(qPrintable(kSpendPageLine + page->toString() + u'\n'), stdout);
    killHere(kKilledWhileLinkWaits);
}

// 2b. The next start, the spend approved in Link meanwhile.
void startedPart()
{
    PartProcess process(QStringLiteral("started"));
    process.alerts.expect(QStringLiteral("Nembry couldn't read all of its settings file, so it kept the file aside and "
                                         "goes on with what it could read from it."),
                          QStringLiteral("OK"));
    process.running.emplace();
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    EXPECT_TRUE(waitUntil([&] { return ordersTold(process.notifications()) > 0; }, 180s))
        << "the order approved while no application ran was not told";
    ASSERT_TRUE(waitUntil([] { return ExecutorOrderWatcher::shared().watching().isEmpty(); }, kStep));
    QTest::qWait(int(std::chrono::milliseconds(ExecutorOrderWatcher::kPollInterval * 2).count()));
    EXPECT_EQ(ordersTold(process.notifications()), 1);
    EXPECT_EQ(purchasesTold(process.notifications()), 1);
}

TEST(ToldOnceRoad, SignedOutWhileTheOrderIsPlaced)
{
    if (partToRun() == QLatin1String("signed out")) {
        signedOutPart();
        return;
    }
    RoadMachine machine;
    // The agent's steps slow enough for the user to sign out while it checks out.
    machine.engineArguments = {QStringLiteral("--agent-step-ms"), QStringLiteral("15000")};
    const std::optional<QString> failed = machine.start();
    ASSERT_FALSE(failed) << failed->toStdString();
    machine.runPart(QStringLiteral("ToldOnceRoad.SignedOutWhileTheOrderIsPlaced"), QStringLiteral("signed out"));
    EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);
}

TEST(ToldOnceRoad, SettingsOverwrittenWhileLinkWaits)
{
    const QString part = partToRun();
    if (part == QLatin1String("overwritten")) {
        overwrittenPart();
        return;
    }
    if (part == QLatin1String("started")) {
        startedPart();
        return;
    }
    RoadMachine machine;
    const std::optional<QString> failed = machine.start();
    ASSERT_FALSE(failed) << failed->toStdString();
    const QString test = QStringLiteral("ToldOnceRoad.SettingsOverwrittenWhileLinkWaits");
    const QString killed = machine.runPart(test, QStringLiteral("overwritten"), kKilledWhileLinkWaits);
    if (::testing::Test::HasFailure())
        return;
    // While no application runs, the user approves the spend on Link's page.
    const qsizetype at = killed.lastIndexOf(kSpendPageLine);
    ASSERT_GE(at, 0) << killed.toStdString();
    const QUrl page(killed.mid(at + kSpendPageLine.size()).section(u'\n', 0, 0).trimmed());
    engine::test::HttpClient http;
    ASSERT_EQ(engine::test::answerLinkSpendPage(engine::test::linkBrowser(http), page, true), 200);
    machine.runPart(test, QStringLiteral("started"));
    EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);
}

} // namespace told_once_road
} // namespace orvane
