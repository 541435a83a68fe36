// A server that answers "no such run" for a while never ends a purchase the user approved: the charger bought with
// Link through the buyer window against the real engine, with a proxy in front of it that answers the run's status
// with the engine's own 404 (and hides the run elsewhere where the case says so). The order watcher runs over the
// shared client through the same proxy, on a fake timeline; the window's time is fake too, so minutes pass at once.

#include "ChargerBlockRoad.h"

#include "checkout/ExecutorOrderLedger.h"
#include "purchases/PurchaseReasonCopy.h"

#include "FakeClock.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QRegularExpression kRunStatus(QStringLiteral("/commerce/runs/([^/]+)/diagnostics$"));
const QRegularExpression kUntoldRuns(QStringLiteral("/commerce/runs/untold$"));
const QString kNotSeen = QStringLiteral(
    "Nembry can't see this purchase on its servers right now and is still checking.");
const QString kNoOrderKnown = QStringLiteral("no order is known");

class StatusHiccupEndToEnd : public testing::ChargerBlockRoad {
protected:
    std::shared_ptr<FakeClock> watcherClock = std::make_shared<FakeClock>();
    // What was seen along the way: the window saying it can't see the run, and each "told" the servers heard, with
    // whether the engine held an order by then.
    bool sawNotSeen = false;
    qsizetype toldSeen = 0;
    bool toldBeforeOrder = false;

    StatusHiccupEndToEnd()
    {
        // The agent places the order a few seconds after Link approved it, as the engine's own clock goes.
        engineArguments = {QStringLiteral("--agent-step-ms"), QStringLiteral("1000")};
        orders = &ExecutorOrderLedger::shared();
        watcherTime = std::make_shared<FakeScheduler>(watcherClock);
    }

    void SetUp() override
    {
        ChargerBlockRoad::SetUp();
        if (HasFatalFailure())
            return;
        EngineClient& shared = EngineClient::shared();
        shared.setBaseURL(proxy->baseURL());
        ASSERT_TRUE(engine::test::connectToEngine(shared, engine));
        ExecutorOrderWatcher::shared().setClock(watcherClock);
    }

    void TearDown() override
    {
        ChargerBlockRoad::TearDown();
        ExecutorOrderWatcher::shared().setClock(Clock::live());
    }

    // The engine's orders for the demo account.
    qsizetype engineOrders() const
    {
        return engine::test::demoCommerceRecords(data.filePath("engine.sqlite"), QStringLiteral("order")).size();
    }

    // The notifications of purchases asked for whose title begins so.
    QStringList told(const QString& titleStart = {}) const
    {
        QStringList titles;
        for (const UserNotificationRequest& request : centre.fake->requests()) {
            if (request.content.title.startsWith(titleStart))
                titles << request.content.title;
        }
        return titles;
    }

    // A button of the window that buys: shown, pressable, its title starting with "Buy". Reads the window as it is,
    // so nothing the app has to do lands while it is looked at.
    bool buyOffered() const
    {
        if (!view)
            return false;
        return std::ranges::any_of(view->findChildren<QAbstractButton*>(), [](QAbstractButton* b) {
            return b->isVisible() && b->isEnabled() && b->text().startsWith(QStringLiteral("Buy"));
        });
    }

    bool says(const QString& part) const
    {
        if (!view)
            return false;
        const auto holds = [&](const QString& text) { return text.contains(part); };
        return std::ranges::any_of(view->findChildren<QLabel*>(),
                                   [&](QLabel* l) { return l->isVisible() && holds(l->text()); })
               || std::ranges::any_of(view->findChildren<OVParagraph*>(),
                                      [&](OVParagraph* p) { return p->isVisible() && holds(p->text()); });
    }

    // What must hold while an order may still be placed: nothing to buy, "no order is known" never said.
    void whileItMayBeOrdered()
    {
        EXPECT_FALSE(buyOffered()) << "Buy offered while an order may still be placed";
        EXPECT_FALSE(says(kNoOrderKnown));
        EXPECT_TRUE(told(QStringLiteral("No order known")).isEmpty());
        sawNotSeen = sawNotSeen || says(kNotSeen) || (purchase && purchase->runNotSeen());
        noteTold();
    }

    // The servers hear "told" only once the order exists, when there is one.
    void noteTold()
    {
        const qsizetype now = proxy->count("POST", "/told");
        if (now > toldSeen && engineOrders() < 1)
            toldBeforeOrder = true;
        toldSeen = now;
    }

    // Everything asked so far answered, and what the answers set off done.
    void settle()
    {
        waitUntil([this] { return proxy->inFlight() == 0; }, 30s);
        QApplication::processEvents();
    }

    // `by` passes on both of the app's timelines, a second at a time, each once what was asked has been answered;
    // `each` looks at the app after every second. A failure seen stops the time.
    void pass(std::chrono::seconds by, const std::function<void()>& each = {})
    {
        for (auto passed = 0s; passed < by && !HasFailure(); passed += 1s) {
            settle();
            watcherTime->advance(1s);
            runTime->advance(1s);
            settle();
            if (each)
                each();
        }
    }

    // The app's time passes until `done`, which takes the app's requests and the engine's own clock too: given up
    // after `wait` of real time.
    bool passUntil(const std::function<bool()>& done, const std::function<void()>& each = {},
                   std::chrono::seconds wait = 120s)
    {
        return waitUntil(
                   [&] {
                       pass(1s, each);
                       return done() || HasFailure();
                   },
                   wait)
               && done();
    }

    // The charger bought with Link up to the spend's answer in Link, set-up included.
    void buyUpToLink()
    {
        openCharger();
        if (HasFatalFailure())
            return;
        pressBuy();
        if (HasFatalFailure())
            return;
        saveTheSetUpAddress();
        if (HasFatalFailure())
            return;
        purchase->block().continuePurchaseSetup();
        ASSERT_TRUE(waitUntil([&] { return !spendsAsked.isEmpty(); }, 60s))
            << purchase->block().runMessage().value_or("").toStdString();
    }

    // Approved in Link, the agent has the run.
    void approvedInLink()
    {
        buyUpToLink();
        if (HasFatalFailure())
            return;
        PurchaseBlockModel& block = purchase->block();
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto& reply = block.lastConfirmResponse();
                return reply && reply->safetyStatus == QStringLiteral("executor_queued") && !block.isConfirmingOrder();
            },
            60s))
            << block.runMessage().value_or("").toStdString();
    }

    std::optional<ExecutorOrderRecord> kept(const QString& runID) const
    {
        const std::optional<QString> user = currentSessionAccount();
        return user ? ExecutorOrderLedger::shared().record(*user, runID) : std::nullopt;
    }

    // The servers heard "told" exactly once. The POST leaves a GUI turn after the notification and the proxy counts
    // it only once it arrives, which passing fake time alone does not wait for.
    void heardToldOnce()
    {
        EXPECT_TRUE(waitUntil([this] { return proxy->count("POST", "/told") > 0; }, 30s))
            << "no told reached the servers";
        settle();
        EXPECT_EQ(proxy->count("POST", "/told"), 1);
    }

    // The charger's order was told once, by the open window that showed it (so no notification), and the servers
    // heard "told" once, after the order existed.
    void shownOnceAsOrdered(const QString& runID)
    {
        EXPECT_TRUE(told().isEmpty()) << "the window showed it: nothing is notified";
        heardToldOnce();
        noteTold();
        EXPECT_FALSE(toldBeforeOrder);
        const auto record = kept(runID);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->state, ExecutorOrderRecord::State::placed);
        EXPECT_EQ(record->orderID, runID.left(8).toUpper());
        EXPECT_TRUE(record->seen);
        EXPECT_FALSE(buyOffered());
        EXPECT_FALSE(says(kNoOrderKnown));
        EXPECT_TRUE(says(QStringLiteral("Ordered"))) << "the window shows the order";
    }

    bool placed(const QString& runID) const
    {
        return kept(runID) && kept(runID)->state == ExecutorOrderRecord::State::placed;
    }
};

// Link approved; for a minute from then the run's status answers 404, and the engine places the order meanwhile.
// Nothing ends: the window says it can't see the purchase, offers no Buy and never says no order is known; the order
// is shown once, in the open window, and the servers hear "told" only after the order exists.
TEST_F(StatusHiccupEndToEnd, StatusHiccupOfAMinuteAfterTheApprovalEndsInTheOrderToldOnce)
{
    bool hiccup = false;
    proxy->notFound(kRunStatus, [&](const QJsonObject&) { return hiccup; });
    spendAnswered = [&] { hiccup = true; };
    approvedInLink();
    ASSERT_FALSE(HasFatalFailure());
    const QString runID = *purchase->block().currentRunID();
    const auto watch = [this] { whileItMayBeOrdered(); };

    pass(30s, watch);
    // The engine goes on meanwhile: its agent places the order while its status route answers 404.
    ASSERT_TRUE(waitUntil([&] { return engineOrders() == 1; }, 60s)) << "the engine placed no order";
    pass(30s, watch);
    EXPECT_GT(proxy->notFoundServed(), 0);
    hiccup = false;

    ASSERT_TRUE(passUntil([&] { return placed(runID); }, [this] { noteTold(); })) << "the order was not found";
    EXPECT_FALSE(ExecutorOrderWatcher::shared().watching().contains(runID));
    pass(12min, [this] { noteTold(); });

    EXPECT_TRUE(sawNotSeen) << "the window said it can't see the purchase";
    shownOnceAsOrdered(runID);
    EXPECT_EQ(engineOrders(), 1);
}

// The status answers 404 for good from the moment it would show the order: the order is found in the purchase
// history and shown once, in the open window; nothing more is said however long the servers go on not knowing the run.
TEST_F(StatusHiccupEndToEnd, StatusHiccupForGoodOnceOrderedIsToldFromTheHistory)
{
    bool lost = false;
    proxy->notFound(kRunStatus, [&](const QJsonObject& reply) {
        lost = lost || reply.contains(QStringLiteral("executor_order"));
        return lost;
    });
    approvedInLink();
    ASSERT_FALSE(HasFatalFailure());
    const QString runID = *purchase->block().currentRunID();

    ASSERT_TRUE(passUntil([&] { return placed(runID); }, [this] { whileItMayBeOrdered(); }))
        << "the order was not found";
    EXPECT_TRUE(lost) << "no status ever showed the order";
    EXPECT_FALSE(ExecutorOrderWatcher::shared().watching().contains(runID));
    pass(12min, [this] { whileItMayBeOrdered(); });
    shownOnceAsOrdered(runID);
}

// Link declined, and from then the servers know nothing of the run: its status answers 404 for good, their untold
// runs leave it out and the history has no order for it. The window says it is still checking and offers no Buy; it
// is closed meanwhile. Only after ten minutes of asks does the run end with no order known, told once, the servers
// told "told" then; the window opened again offers Buy.
TEST_F(StatusHiccupEndToEnd, StatusHiccupForGoodWithNoOrderAnywhereEndsAfterTheWait)
{
    bool lost = false;
    QString runID;
    proxy->notFound(kRunStatus, [&](const QJsonObject&) { return lost; });
    proxy->rewrite(kUntoldRuns, [&](QJsonObject& reply) {
        QJsonArray runs;
        for (const QJsonValue& run : reply.value(QStringLiteral("runs")).toArray()) {
            if (run.toObject().value(QStringLiteral("run_id")).toString() != runID)
                runs.append(run);
        }
        reply.insert(QStringLiteral("runs"), runs);
    });
    approveSpend = false;
    spendAnswered = [&] { lost = true; };
    buyUpToLink();
    ASSERT_FALSE(HasFatalFailure());
    runID = *purchase->block().currentRunID();
    ASSERT_TRUE(waitUntil([&] { return purchase->block().showsRunNotSeen(); }, 30s))
        << purchase->block().runMessage().value_or("").toStdString();
    const std::chrono::milliseconds lostAt = watcherTime->elapsed();
    EXPECT_EQ(saying(kNotSeen), 1);
    const auto watch = [this] { whileItMayBeOrdered(); };
    pass(3min, watch);

    // The window closed while the servers still don't know the run.
    view.reset();
    surface.reset();
    purchase = nullptr;
    const auto ended = [&] { return kept(runID) && kept(runID)->state == ExecutorOrderRecord::State::ended; };
    ASSERT_TRUE(passUntil(ended, [&] {
        if (!ended())
            whileItMayBeOrdered();
    })) << "the run never ended";
    EXPECT_GE(watcherTime->elapsed() - lostAt, ExecutorOrderWatcher::kUnknownRunWait);
    ASSERT_TRUE(passUntil([&] { return proxy->count("POST", "/told") > 0; }));
    EXPECT_EQ(told(),
              QStringList{QStringLiteral("No order known for Voltra Nano 65W USB-C GaN Charger from amazon.com")});
    EXPECT_EQ(centre.fake->requests().first().content.body,
              PurchaseReasonCopy::copy(QStringList{QStringLiteral("run_unknown")}));
    EXPECT_EQ(kept(runID)->endReasons, QStringList{QStringLiteral("run_unknown")});
    EXPECT_TRUE(kept(runID)->notified);
    EXPECT_EQ(engineOrders(), 0);

    // Opened again, the charger may be bought again; nothing more is told.
    openCharger();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(waitUntil([&] { return buyOffered(); }, 30s)) << "no Buy offered after the end";
    pass(2min);
    EXPECT_EQ(told().size(), 1);
    EXPECT_EQ(proxy->count("POST", "/told"), 1);
}

// A computer that holds no purchase key for the account (its keyring emptied, or another server's) can have no runs
// listed as approved from it: its untold runs are none, not a question left open, also while an approval kept here is
// going, so a run the servers have long not known still ends after the wait. Nothing is asked of the servers for it.
TEST_F(StatusHiccupEndToEnd, StatusHiccupAComputerWithoutAPurchaseKeyHasNoUntoldRuns)
{
    const std::optional<QString> user = currentSessionAccount();
    ASSERT_TRUE(user);
    PurchaseTerms terms;
    terms.title = QStringLiteral("Voltra Nano 65W USB-C GaN Charger");
    ASSERT_TRUE(ExecutorOrderLedger::shared().approved(*user, QStringLiteral("kept-run"),
                                                       QStringLiteral("ask-demo-002"), terms, 10));
    std::optional<std::optional<QList<CommerceUntoldRun>>> answered;
    ExecutorOrderWatcher::Dependencies::live().fetchUntold(
        [&](std::optional<QList<CommerceUntoldRun>> runs) { answered = std::move(runs); });
    ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }, 30s));
    ASSERT_TRUE(*answered) << "answered as a question left open";
    EXPECT_TRUE((*answered)->isEmpty());
    EXPECT_EQ(proxy->count("POST", "/untold"), 0);
}

// The engine started over while the store's checkout was being prepared: the run's status answers 404 from then on.
// Nothing was approved for it, so nothing is waited for: the window is free again within a few seconds, says nothing
// was bought, nothing is notified, and buying the charger again reaches an order, shown once in the open window.
TEST_F(StatusHiccupEndToEnd, UnseenRunWhilePreparingFreesTheWindowAndBuyingAgainReachesAnOrder)
{
    bool preparing = true;
    bool forgotten = false;
    // The first step says the store's checkout is being prepared, as a route without this computer's approval does.
    proxy->rewrite(QRegularExpression(QStringLiteral("/commerce/runs/[^/]+/step$")), [&](QJsonObject& reply) {
        if (!preparing)
            return;
        reply.insert(QStringLiteral("state"), QStringLiteral("running"));
        reply.insert(QStringLiteral("step_key"), QStringLiteral("cart_preparing"));
        reply.insert(QStringLiteral("requires_user"), false);
        reply.remove(QStringLiteral("signing_terms"));
    });
    proxy->notFound(kRunStatus, [&](const QJsonObject&) { return forgotten; });
    openCharger();
    ASSERT_FALSE(HasFatalFailure());
    pressBuy();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(purchase->pollingRunID()) << "the preparing run is watched";
    ASSERT_TRUE(purchase->isBusy());

    preparing = false;
    forgotten = true;
    const std::chrono::milliseconds forgottenAt = runTime->elapsed();
    ASSERT_TRUE(passUntil([&] { return !purchase->isBusy(); }, {}, 30s)) << "the window stays busy";
    EXPECT_LE(runTime->elapsed() - forgottenAt, 5s) << "free again within a few seconds";
    EXPECT_FALSE(purchase->runNotSeen());
    EXPECT_TRUE(waitUntil([&] { return buyOffered(); }, 10s)) << "no Buy offered";
    EXPECT_TRUE(says(QStringLiteral("so nothing was bought")));
    EXPECT_FALSE(says(QStringLiteral("Check your email")));
    pass(1min);
    EXPECT_TRUE(told().isEmpty()) << "nothing was approved, so nothing is told";

    forgotten = false;
    spendAnswered = {};
    pressBuy();
    ASSERT_FALSE(HasFatalFailure());
    saveTheSetUpAddress();
    ASSERT_FALSE(HasFatalFailure());
    purchase->block().continuePurchaseSetup();
    const QString second = *purchase->block().currentRunID();
    ASSERT_TRUE(passUntil([&] { return placed(second); })) << "no order was placed";
    EXPECT_TRUE(waitUntil([&] { return says(QStringLiteral("Ordered")); }, 10s)) << "the window shows no order";
    EXPECT_TRUE(told().isEmpty()) << "the window showed it: nothing is notified";
    EXPECT_EQ(engineOrders(), 1);
}

// The next start, with this computer's record of the purchase lost and the servers' untold runs failing at the first
// ask: they are asked again while the application runs, and the order the agent placed is told once.
TEST_F(StatusHiccupEndToEnd, UnseenRunUntoldRunsFailingAtAStartAreAskedAgainAndTheOrderTold)
{
    approvedInLink();
    ASSERT_FALSE(HasFatalFailure());
    const QString runID = *purchase->block().currentRunID();
    view.reset();
    surface.reset();
    purchase = nullptr;
    // The application quits before the order is told: what this process would still ask goes nowhere.
    ExecutorOrderWatcher::shared().setScheduler(std::make_shared<FakeScheduler>());
    const std::optional<QString> user = currentSessionAccount();
    ASSERT_TRUE(user);
    ExecutorOrderLedger::shared().forget(*user);
    ASSERT_TRUE(waitUntil([&] { return engineOrders() == 1; }, 60s)) << "the engine placed no order";

    bool failing = true;
    proxy->notFound(kUntoldRuns, [&](const QJsonObject&) { return std::exchange(failing, false); });
    const auto restartClock = std::make_shared<FakeClock>();
    const auto restartTime = std::make_shared<FakeScheduler>(restartClock);
    ExecutorOrderWatcher::Dependencies next = ExecutorOrderWatcher::Dependencies::live();
    next.scheduler = restartTime;
    next.nowMs = [restartClock] { return restartClock->now().toMSecsSinceEpoch(); };
    // The servers hear "told" through the shared watcher, which this process still has.
    next.reportTold = {};
    ExecutorOrderWatcher started(next);
    started.resume();
    const auto passRestart = [&] {
        settle();
        restartTime->advance(1s);
        settle();
        return !told(QStringLiteral("Ordered ")).isEmpty();
    };
    ASSERT_TRUE(waitUntil(passRestart, 120s)) << "the order was not told";
    EXPECT_FALSE(failing) << "the untold runs failed at the start";
    EXPECT_GE(proxy->count("POST", "/untold"), 2) << "asked again";
    EXPECT_EQ(told(),
              QStringList{QStringLiteral("Ordered Voltra Nano 65W USB-C GaN Charger from amazon.com: $43.19.")});
    for (int second = 0; second < 60; ++second)
        passRestart();
    heardToldOnce();
    const auto record = kept(runID);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, ExecutorOrderRecord::State::placed);
    EXPECT_TRUE(record->notified);
}

} // namespace
} // namespace orvane
