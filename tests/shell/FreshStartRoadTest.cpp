// A new user's purchase road, from the state `./x run` leaves on a new machine: the real engine seeded with the demo
// as `./x run` seeds it, the real agent, a new home and keyring, and the application started from a copy of the built
// bundle that names that engine. Everything the user does goes through the shown windows with real clicks and keys:
// set-up and the charger approved for the agent with Link, whereupon the application is killed (SIGKILL) the moment
// the approval is answered (the spend then waits for the user in Link); a new process on the same home shows the
// purchase where it stands, the user approves the spend on Link's page, and the app follows it to its order, offers the
// charger again only as a deliberate "Buy again", then signs out and in; then, in a third process, the sunscreen bought
// through the store's own checkout and a typed request bought with Link. Link asks the user on its own pages (the
// engine serves them); the road answers them as the user does in the browser, from the phrase the app shows and the
// page the app hands to the browser.
//
// The parent test starts the engine and runs each half in a child process of this program, placed inside the bundle
// copy as the application's own executable is, so the child finds its Info.plist, its agent and its native host.

#include "FreshStartRoadSteps.h"

#include "checkout/PurchaseBlockModel.h"
#include "purchases/AskDrawerRow.h"
#include "purchases/RackDrawerRow.h"
#include "session/SignInPrompt.h"
#include "shell/MenuBarView.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVParagraph.h"

#include "EngineStore.h"
#include "WindowClick.h"

#include <QLineEdit>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace road;

constexpr const char* kKilledAfterTheApproval = "killed after the approval";

// Ctrl+B in the main window, "buy running socks", the store's pick bought with Link through the agent.
void buyWhatTheUserTypes(Browser& browser)
{
    QWidget* canvas = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto bars = shownOf<QWidget>(
                [](QWidget* w) { return w->objectName() == QLatin1String("canvas.buyBar"); });
            canvas = bars.isEmpty() ? nullptr : bars.first()->window();
            return canvas != nullptr;
        },
        kStep))
        << "the main window is not shown";
    canvas->activateWindow();
    QApplication::setActiveWindow(canvas);
    QTest::keyClick(canvas->windowHandle(), Qt::Key_B, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil(
        [] {
            auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return field && field->objectName() == QLatin1String("buyBar.field");
        },
        kStep))
        << "Ctrl+B did not put the cursor in the buy field";
    for (QChar c : QStringLiteral("buy running socks"))
        QTest::keyClick(canvas->windowHandle(), c.toLatin1());
    QTest::keyClick(canvas->windowHandle(), Qt::Key_Return);

    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy · $38")));
    // The store lets the agent check out, or the user pay on the store's own page.
    EXPECT_TRUE(buttonNamed(QStringLiteral("I’ll pay myself"))) << "no way to pay at the store";
    ASSERT_TRUE(press(QStringLiteral("Buy with Link")));
    approveTheSpendInLink(browser);
    ASSERT_TRUE(waitForText(QStringLiteral("Order placed"), 120s)) << "the typed request was not ordered";
    closeTheBuyerWindow();
}

// ---- The two halves, each in its own process ----

void firstHalf()
{
    AlertAnswers alerts;
    Browser browser;
    RunningApp running;
    const auto report = qScopeGuard([] {
        if (::testing::Test::HasFailure() || qEnvironmentVariableIsSet("ORVANE_FRESH_ROAD_SHOTS"))
            reportFailure(QStringLiteral("first"));
    });
    buyTheChargerWithLink(browser);
    if (::testing::Test::HasFatalFailure())
        return;
    // The signed approval goes to the engine; the moment it answers that the spend waits for the user in Link, the
    // application dies as a crash or `kill -9` would end it, before anything else is saved or shown.
    ASSERT_TRUE(waitUntil(
        [] {
            return !shownOf<QAbstractButton>([](QAbstractButton* b) {
                        return plain(b->text()) == QLatin1String("Approve in Link");
                    }).isEmpty();
        },
        120s))
        << "the approval was not answered";
    expectTheSpendingLimitCard();
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
    if (::testing::Test::HasFailure())
        return;
    killHere(kKilledAfterTheApproval);
}

// A new process on the home of the one killed: the charger's purchase is shown where it stands and followed to its
// order; the ask says it was ordered and buying it again asks first; then sign-out and sign-in.
void resumedHalf()
{
    AlertAnswers alerts;
    Browser browser;
    RunningApp running;
    const auto report = qScopeGuard([] {
        if (::testing::Test::HasFailure() || qEnvironmentVariableIsSet("ORVANE_FRESH_ROAD_SHOTS"))
            reportFailure(QStringLiteral("resumed"));
    });
    const QString charger = QStringLiteral("Replacement charger for Dev's laptop");
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    openPurchasesFromTheMenuBar();
    // Nothing is ordered while the spend waits for the user in Link: the ask says so, and offers the approval.
    ASSERT_TRUE(waitUntil([&] { return askRow(charger) && askRow(charger)->orderedLine(); }, kStep))
        << "the ask does not say its purchase waits for Link";
    const auto* waiting = qobject_cast<OVParagraph*>(askRow(charger)->orderedLine());
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->text().startsWith(QStringLiteral("Waiting for Link · $"))) << waiting->text().toStdString();
    EXPECT_EQ(plain(askRow(charger)->buyButton()->text()), QStringLiteral("Approve in Link…"));
    buyFromTheAsk(charger);
    // The buyer opens on the purchase approved before the kill, as it stands: the same spending-limit card, its spend
    // waiting for the user in Link. Approved there, the app follows it to the order.
    expectTheSpendingLimitCard();
    approveTheSpendInLink(browser);
    ASSERT_TRUE(waitForText(QStringLiteral("Order placed"), 120s)) << "the purchase was not followed to its order";
    EXPECT_TRUE(showsText(QStringLiteral("Card filled")));
    closeTheBuySheet();
    // A second purchase names the first and takes a deliberate "Buy again".
    alerts.expect(QStringLiteral("Buy it again?"), QStringLiteral("Cancel"));
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy again · $39.99")));
    EXPECT_TRUE(waitUntil([&] { return alerts.answered(QStringLiteral("Buy it again?")); }, kStep))
        << "no question before buying it again";
    closeTheBuyerWindow();

    signOut(alerts);
    walkSetUp();
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
}

void secondHalf()
{
    AlertAnswers alerts;
    Browser browser;
    RunningApp running;
    const auto report = qScopeGuard([] {
        if (::testing::Test::HasFailure())
            reportFailure(QStringLiteral("second"));
    });
    // Signed in and set up: the canvas and the menu bar, no set-up.
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    openPurchasesFromTheMenuBar();
    QElapsedTimer sinceHistoryLoad;
    sinceHistoryLoad.start();
    // The charger bought before the sign-out is in the purchase history.
    EXPECT_TRUE(waitUntil([] { return historyShows(QStringLiteral("Voltra Nano 65W USB-C GaN Charger")); }, kStep))
        << "the first order is not in the purchase history";
    buyFromTheAsk(QStringLiteral("Sunscreen SPF 50"));
    ASSERT_TRUE(pressStartingWith(QStringLiteral("Buy · $18")));
    ASSERT_TRUE(press(QStringLiteral("Buy here")));
    ASSERT_TRUE(press(QStringLiteral("Place Order")));
    // Signing out disconnected Link on this computer: the set-up connects it again.
    connectLinkInTheSetUp(browser);
    approveTheSpendInLink(browser);
    ASSERT_TRUE(waitForText(QStringLiteral("Ordered from Sunhaven"), 120s)) << "the order was not placed";
    closeTheBuyerWindow();
    buyWhatTheUserTypes(browser);
    // The drawer reads the history again when it opens a minute after its last reading: the user comes back to it.
    const auto close = shownOf<QAbstractButton>([](QAbstractButton* b) { return b->accessibleName() == "Close"; });
    ASSERT_FALSE(close.isEmpty()) << "the drawer has no Close";
    clickInWindow(close.first());
    QTest::qWait(int(std::max<qint64>(0, 61'000 - sinceHistoryLoad.elapsed())));
    openPurchasesFromTheMenuBar();
    EXPECT_TRUE(waitUntil(
        [] { return historyShows(QStringLiteral("Sunhaven Daily Mineral Sunscreen SPF 50, 3 fl oz")); }, kStep))
        << "the order is not in the purchase history";
    // The list holds the thing typed, not the words of the request.
    EXPECT_TRUE(waitUntil(
        [] {
            return !shownOf<RackDrawerRow>([](RackDrawerRow* r) {
                        return r->card().text == "Running socks";
                    }).isEmpty();
        },
        kStep))
        << "the list does not show the thing typed";
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
}

// The machine as `./x run` leaves it, and the two halves on it.
void walkTheRoad()
{
    RoadMachine machine;
    const std::optional<QString> failed = machine.start();
    ASSERT_FALSE(failed) << failed->toStdString();
    const QString test = QStringLiteral("FreshStartRoad.BuyWithLinkSignOutAndInRestartAndBuyAgain");

    machine.runPart(test, QStringLiteral("first"), kKilledAfterTheApproval);
    if (::testing::Test::HasFailure())
        return;
    machine.runPart(test, QStringLiteral("resumed"));
    if (::testing::Test::HasFailure())
        return;
    // One approval, one order: nothing the kill, the restart or the second look did made another.
    EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);
    const QList<QJsonObject> runs = machine.engineRecords(QStringLiteral("run"));
    EXPECT_EQ(std::ranges::count_if(runs,
                                    [](const QJsonObject& r) { return r.contains(QStringLiteral("confirm_reply")); }),
              1);
    // After the sign-out and sign-in the engine holds one active purchase key for this computer.
    {
        auto store = engine::EngineStore::open(machine.db);
        ASSERT_TRUE(store.has_value());
        const auto user = (*store)->userByEmail(QStringLiteral("demo@nembry.test"));
        ASSERT_TRUE(user && user->has_value());
        EXPECT_EQ((*store)->activeDeviceKeys((*user)->id).value_or(QStringList()).size(), 1);
    }
    machine.runPart(test, QStringLiteral("second"));
}

// The servers end the session (another device signed it out) while the charger's spend waits in Link: every open
// window asks to sign in again, and nowhere is the purchase said to be unconfirmed or offered again; signed in again
// from the purchase itself, the user finds it where it stands, still waiting for Link, and approves it there: one
// order.
void refusedHalf()
{
    AlertAnswers alerts;
    Browser browser;
    RunningApp running;
    const auto report = qScopeGuard([] {
        if (::testing::Test::HasFailure() || qEnvironmentVariableIsSet("ORVANE_FRESH_ROAD_SHOTS"))
            reportFailure(QStringLiteral("refused"));
    });
    buyTheChargerWithLink(browser);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil(
        [] {
            return !shownOf<QAbstractButton>([](QAbstractButton* b) {
                        return b->isEnabled() && b->objectName() == QLatin1String("approveInLink");
                    }).isEmpty();
        },
        120s))
        << "the spend does not wait in Link";

    // Signed out elsewhere: the servers end this session.
    const auto session = loadSessionSnapshot();
    ASSERT_TRUE(session);
    ASSERT_EQ(browser.http
                  .send("POST", QUrl(EngineClient::shared().baseURL() + QStringLiteral("/auth/supabase/logout")), {},
                        {{"Authorization", "Bearer " + session->accessToken.toUtf8()}})
                  .status,
              200);
    ASSERT_TRUE(waitUntil([] { return !EngineClient::shared().isAuthenticated(); }, kStep)) << "still signed in";
    EXPECT_EQ(EngineClient::shared().signedOutReason(), SessionEnd::refused);

    // Every open window says so: the purchase, the main window, the menu bar panel's line.
    const SignInPrompt prompt = SignInPrompt::of(SessionEnd::refused);
    ASSERT_TRUE(buttonNamed(QStringLiteral("Sign in"))) << "the purchase offers no sign-in";
    EXPECT_TRUE(waitForText(QString::fromUtf8(PurchaseBlockModel::kSignInToSeePurchase)));
    EXPECT_TRUE(waitForText(prompt.headline)) << "the main window does not ask to sign in again";
    bool panelSays = false;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (StatusRowButton* line : window->findChildren<StatusRowButton*>())
            panelSays = panelSays || line->text() == prompt.statusLine;
    }
    EXPECT_TRUE(panelSays) << "the menu bar panel's line does not ask to sign in again";
    EXPECT_FALSE(showsText(QStringLiteral("couldn't confirm the order"))) << "an outcome was guessed";
    EXPECT_TRUE(shownOf<QAbstractButton>([](QAbstractButton* b) {
                    return b->objectName() == QLatin1String("primaryButton")
                           || b->objectName() == QLatin1String("approveInLink");
                }).isEmpty())
        << "offered again while its order may exist";

    // Signed in again from the purchase: it stands where it stood, its spend waiting in Link; approved there, it is
    // ordered once.
    const auto signIn = shownOf<QAbstractButton>(
        [](QAbstractButton* b) { return b->objectName() == QLatin1String("signInAgain"); });
    ASSERT_FALSE(signIn.isEmpty());
    ASSERT_TRUE(clickInWindow(signIn.first()));
    walkSetUp();
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_TRUE(waitUntil([] { return EngineClient::shared().isAuthenticated(); }, kStep));
    EXPECT_FALSE(showsText(QStringLiteral("couldn't confirm the order")));
    approveTheSpendInLink(browser);
    ASSERT_TRUE(waitForText(QStringLiteral("Order placed"), 120s)) << "the purchase was not followed to its order";
    EXPECT_TRUE(alerts.unexpected.isEmpty()) << alerts.unexpected.join(u'\n').toStdString();
}

TEST(FreshStartRoad, TheServersEndTheSessionWhileLinkWaits)
{
    if (partToRun() == QLatin1String("refused")) {
        refusedHalf();
        return;
    }
    RoadMachine machine;
    const std::optional<QString> failed = machine.start();
    ASSERT_FALSE(failed) << failed->toStdString();
    machine.runPart(QStringLiteral("FreshStartRoad.TheServersEndTheSessionWhileLinkWaits"), QStringLiteral("refused"));
    EXPECT_EQ(machine.engineRecords(QStringLiteral("order")).size(), 1);
}

TEST(FreshStartRoad, BuyWithLinkSignOutAndInRestartAndBuyAgain)
{
    const QString half = partToRun();
    if (half == QLatin1String("first"))
        firstHalf();
    else if (half == QLatin1String("resumed"))
        resumedHalf();
    else if (half == QLatin1String("second"))
        secondHalf();
    else
        walkTheRoad();
}

} // namespace
} // namespace orvane
