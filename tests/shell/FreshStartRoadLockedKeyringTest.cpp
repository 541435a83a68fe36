// The keyring locked when the application starts again while a purchase waits in Link, on the state `./x run` leaves
// on a new machine: the real engine and agent, the application from a copy of the built bundle. The keyring is a
// Secret Service of the test's own on a bus of its own, which the application and its agent take for the desktop's; its
// unlock prompt stays open until someone answers it, as the desktop's password dialog does.
//   1. The charger is approved for the agent with Link; the application is killed while the spend waits in Link.
//   (the keyring is locked while no application runs)
//   2. The next start asks for the keyring. Throughout, the windows answer at once: the menu bar panel says what waits
//      for the keyring; the prompt's Cancel is an answer (the panel says what went without it and offers to try again,
//      and nothing asks again on its own); tried again, the prompt is left unanswered while the user opens the
//      purchase. Then the keyring is unlocked; the spend approved in Link is followed to its order, told once.
//   3. The application started on the locked keyring once more and asked to quit while its prompt is open: it ends,
//      and leaves the prompt to the user rather than dismissing it (the desktop's keyring daemon aborts on that).

#include "FreshStartRoadSteps.h"

#include "platform/core/KeychainQueue.h"
#include "purchases/AskDrawerRow.h"
#include "shell/KeyringNotice.h"
#include "uikit/OVButtonStyles.h"

#include "FakeSecretService.h"
#include "IsolatedBus.h"
#include "WindowClick.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

namespace orvane {
namespace {

using namespace road;
using testing::FakeSecretService;

const QString kKeyringRoad = QStringLiteral(
    "LockedKeyringRoad.APromptCancelledOrLeftOpenFreezesNothingAndTheOrderIsToldOnce");
const QString kKeyringRoadCharger = QStringLiteral("Replacement charger for Dev's laptop");
constexpr const char* kKilledWhileLinkWaitsForKeyring = "killed while Link waits";

// The GUI thread's pulse: a timer due every 100 ms, and the longest it went between two of its ticks.
class Pulse : public QObject {
public:
    Pulse()
    {
        m_timer.setInterval(100);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_longest = std::max(m_longest, m_since.restart()); });
        m_since.start();
        m_timer.start();
    }
    qint64 longestGapMs() const { return m_longest; }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

std::optional<FakeSecretService::State> keyring()
{
    return FakeSecretService::stateOverBus();
}

bool promptOpen()
{
    const auto state = keyring();
    return state && state->promptOpen;
}

// The panel's notice about the keyring, while it is shown.
KeyringNotice* shownNotice()
{
    const auto found = shownOf<KeyringNotice>([](KeyringNotice*) { return true; });
    return found.isEmpty() ? nullptr : found.first();
}

// 1. Set up, the charger approved with Link; killed while the spend waits there.
void approvedPart()
{
    PartProcess process(QStringLiteral("approved"));
    process.running.emplace();
    buyTheChargerWithLink(process.browser);
    if (::testing::Test::HasFatalFailure())
        return;
    expectTheSpendingLimitCard();
    EXPECT_TRUE(process.alerts.unexpected.isEmpty()) << process.alerts.unexpected.join(u'\n').toStdString();
    if (::testing::Test::HasFailure())
        return;
    killHere(kKilledWhileLinkWaitsForKeyring);
}

// 2. The start on the locked keyring.
void lockedPart()
{
    Pulse pulse;
    PartProcess process(QStringLiteral("locked"));
    process.start();
    if (::testing::Test::HasFatalFailure())
        return;

    // The start asks for the keyring, and the menu bar panel says what waits for it; nothing to try again while the
    // prompt is up.
    ASSERT_TRUE(waitUntil(promptOpen, kStep)) << "the start did not ask for the keyring";
    // The set-up for Chrome waits for the shipping details from the server first, then for the keyring.
    const auto says = [](const char* purpose) {
        return shownNotice() && shownNotice()->look()
               && shownNotice()->look()->text.contains(QString::fromLatin1(purpose));
    };
    ASSERT_TRUE(waitUntil([&] { return says(KeychainPurpose::checkOutInChrome); }, kStep))
        << "the panel does not say what waits";
    const QString waits = shownNotice()->look()->text;
    EXPECT_TRUE(waits.startsWith(QStringLiteral("Unlock your keyring so Nembry can "))) << waits.toStdString();
    EXPECT_TRUE(waits.contains(QString::fromLatin1(KeychainPurpose::followPurchases))) << waits.toStdString();
    EXPECT_FALSE(shownNotice()->look()->tryAgain);

    // Cancel: an answer. What went without the keyring is said, with a way to be asked again; nothing asks on its own.
    ASSERT_TRUE(FakeSecretService::answerPromptOverBus(false));
    ASSERT_TRUE(waitUntil([] { return shownNotice() && shownNotice()->look()->tryAgain; }, kStep))
        << "the panel does not offer to try again";
    QTest::qWait(3000);
    EXPECT_EQ(keyring()->promptsShown, 1) << "the prompt came back on its own";
    EXPECT_FALSE(promptOpen());

    // Tried again: the prompt is up again and left open while the user opens the purchase, which waits for Link.
    ASSERT_TRUE(clickInWindow(shownNotice()->tryAgainButton()));
    ASSERT_TRUE(waitUntil([] { return promptOpen() && keyring()->promptsShown == 2; }, kStep))
        << "trying again did not ask for the keyring";
    openPurchasesFromTheMenuBar();
    ASSERT_TRUE(
        waitUntil([] { return askRow(kKeyringRoadCharger) && askRow(kKeyringRoadCharger)->orderedLine(); }, kStep))
        << "the purchases drawer does not answer while the prompt is open";
    buyFromTheAsk(kKeyringRoadCharger);
    expectTheSpendingLimitCard();
    EXPECT_TRUE(promptOpen()) << "answered by no one, the prompt is still open";

    // Unlocked: the spend approved in Link is followed to its order, told once.
    ASSERT_TRUE(FakeSecretService::answerPromptOverBus(true));
    ASSERT_TRUE(waitUntil([] { return KeychainQueue::shared().lock() == KeychainQueue::Lock::open; }, kStep));
    approveTheSpendInLink(process.browser);
    ASSERT_TRUE(waitForText(QStringLiteral("Order placed"), 120s)) << "the purchase was not followed to its order";
    const FakeUserNotificationCenter& centre = process.notifications();
    // Shown in the open window, which tells it.
    ASSERT_TRUE(waitUntil([] { return firstPurchase() && firstPurchase()->seen; }, kStep)) << "the order was not told";
    // The runs the servers say were never told come in now the keyring is open: the same run, not told again.
    QTest::qWait(3000);
    EXPECT_TRUE(told(centre).isEmpty()) << "the window showed it: nothing is notified";

    EXPECT_LT(pulse.longestGapMs(), 1000) << "the GUI thread stopped for " << pulse.longestGapMs() << " ms";
    EXPECT_TRUE(process.alerts.unexpected.isEmpty()) << process.alerts.unexpected.join(u'\n').toStdString();
}

// 3. The application itself (not this driver) on the locked keyring, asked to quit while its prompt is open.
void quitWhileAsking(RoadMachine& machine, const QString& busAddress)
{
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ORVANE_LOCAL"), QStringLiteral("0"));
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(machine.bundle->bundlePath() + QStringLiteral("/Contents/MacOS/Orvane"), {});
    ASSERT_TRUE(app.waitForStarted(30000));
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("locked-keyring-road"));
    const auto asking = [&bus] {
        const auto state = FakeSecretService::stateOverBus(bus);
        return state && state->promptOpen;
    };
    const bool asked = waitUntil(asking, kStep);
    ::kill(pid_t(app.processId()), SIGTERM);
    const bool ended = app.waitForFinished(15000);
    if (!ended)
        app.kill();
    const QString output = QString::fromUtf8(app.readAll());
    QDBusConnection::disconnectFromBus(QStringLiteral("locked-keyring-road"));
    ASSERT_TRUE(asked) << "the application did not ask for the keyring\n" << output.toStdString();
    EXPECT_TRUE(ended) << "the application did not end while its prompt was open\n" << output.toStdString();
    EXPECT_EQ(app.exitCode(), 0) << output.toStdString();
}

TEST(LockedKeyringRoad, APromptCancelledOrLeftOpenFreezesNothingAndTheOrderIsToldOnce)
{
    const QString part = partToRun();
    if (part == QLatin1String("approved")) {
        approvedPart();
        return;
    }
    if (part == QLatin1String("locked")) {
        lockedPart();
        return;
    }
    testing::IsolatedBus bus;
    ASSERT_FALSE(bus.problem()) << bus.problem()->toStdString();
    FakeSecretService secrets(bus.address());
    ASSERT_TRUE(secrets.serving());
    RoadMachine machine;
    const std::optional<QString> failed = machine.start();
    ASSERT_FALSE(failed) << failed->toStdString();
    // The application, its agent and this driver's parts take the test's bus for the desktop's.
    const QStringList onTheTestsBus{QStringLiteral("env"), QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + bus.address()};

    machine.runPart(kKeyringRoad, QStringLiteral("approved"), kKilledWhileLinkWaitsForKeyring, onTheTestsBus);
    if (::testing::Test::HasFailure())
        return;
    EXPECT_GT(secrets.itemCount(QStringLiteral("com.orvane.purchase-signing.v1")), 0)
        << "the key is not in the keyring";
    secrets.setLocked(true);
    machine.runPart(kKeyringRoad, QStringLiteral("locked"), nullptr, onTheTestsBus);
    if (::testing::Test::HasFailure())
        return;
    // One approval, one order.
    EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);

    secrets.setLocked(true);
    quitWhileAsking(machine, bus.address());
    EXPECT_TRUE(secrets.state().promptOpen) << "the prompt was taken down";
    EXPECT_EQ(secrets.state().shownDismissed, 0) << "a shown prompt was dismissed";
}

} // namespace
} // namespace orvane
