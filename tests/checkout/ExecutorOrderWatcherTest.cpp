#include "ExecutorOrderWatcherFixture.h"

#include "checkout/ExecutorOrderLedger.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/PurchaseReasonCopy.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST_F(ExecutorOrderWatcherTest, ASecondWatchOfARunRunsOneLoop)
{
    watcher->watch(run, soapTerms());
    watcher->watch(run, soapTerms());
    EXPECT_EQ(scheduler->pendingCount(), 1);
    poll();
    EXPECT_EQ(fetched, QStringList{run});
    EXPECT_EQ(scheduler->pendingCount(), 1);
}

TEST_F(ExecutorOrderWatcherTest, RunningAndFailedFetchesPollAgainEveryFiveSeconds)
{
    replies = {runStatus("running"), std::nullopt, runStatus("running")};
    watcher->watch(run, soapTerms());
    scheduler->advance(ExecutorOrderWatcher::kPollInterval - std::chrono::milliseconds(1));
    EXPECT_TRUE(fetched.isEmpty());
    scheduler->advance(std::chrono::milliseconds(1));
    EXPECT_EQ(fetched.size(), 1);
    for (int n = 2; n <= 4; ++n) {
        EXPECT_EQ(scheduler->nextDue(), ExecutorOrderWatcher::kPollInterval);
        poll();
        EXPECT_EQ(fetched.size(), n);
    }
    EXPECT_TRUE(watching());
    EXPECT_TRUE(center->requests().isEmpty());
}

// Silence may be a server or a network down for a while: each poll in a row that gets no answer waits twice as long as
// the one before, up to five minutes, and keeps the watch; an answer brings the five seconds back.
TEST_F(ExecutorOrderWatcherTest, PollsWithoutAnAnswerComeLessAndLessOften)
{
    replies = {std::nullopt, std::nullopt, std::nullopt, std::nullopt,        std::nullopt,
               std::nullopt, std::nullopt, std::nullopt, runStatus("running")};
    watcher->watch(run, soapTerms());
    QList<std::chrono::milliseconds> waits;
    for (int n = 0; n < 9; ++n) {
        ASSERT_TRUE(scheduler->nextDue());
        waits << *scheduler->nextDue();
        scheduler->advance(waits.last());
        FakePipeline::settle();
    }
    using std::chrono::seconds;
    EXPECT_EQ(waits, (QList<std::chrono::milliseconds>{seconds(5), seconds(5), seconds(10), seconds(20), seconds(40),
                                                       seconds(80), seconds(160), seconds(300), seconds(300)}));
    EXPECT_EQ(fetched.size(), 9);
    EXPECT_EQ(scheduler->nextDue(), ExecutorOrderWatcher::kPollInterval);
    EXPECT_TRUE(watching());
    EXPECT_TRUE(center->requests().isEmpty());
}

TEST_F(ExecutorOrderWatcherTest, AnotherStateEndsTheWatchSilently)
{
    for (const QString state : {"failed", "cancelled", "awaiting_confirmation", ""}) {
        SCOPED_TRACE(state.toStdString());
        replies = {runStatus(state, QStringLiteral("Log in to the store"))};
        watcher->watch(run, soapTerms());
        poll();
        EXPECT_FALSE(watching());
        EXPECT_EQ(scheduler->pendingCount(), 0);
    }
    EXPECT_TRUE(center->requests().isEmpty());
    EXPECT_TRUE(center->removedDelivered().isEmpty());
}

TEST_F(ExecutorOrderWatcherTest, ARunStillRunningEndsAfter480FetchesAndCanBeWatchedAgain)
{
    watcher->watch(run, soapTerms());
    poll(ExecutorOrderWatcher::kPolls + 20);
    EXPECT_EQ(fetched.size(), 480);
    EXPECT_FALSE(watching());
    EXPECT_EQ(scheduler->pendingCount(), 0);

    // A fresh budget.
    watcher->watch(run, soapTerms());
    EXPECT_TRUE(watching());
    poll(ExecutorOrderWatcher::kPolls + 20);
    EXPECT_EQ(fetched.size(), 960);
    EXPECT_FALSE(watching());
    EXPECT_TRUE(center->requests().isEmpty());
}

TEST_F(ExecutorOrderWatcherTest, OutsideAnInstalledBundleNothingIsScheduled)
{
    installed = false;
    watcher->watch(run, soapTerms());
    EXPECT_FALSE(watching());
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(ExecutorOrderWatcherTest, APlacedOrderPostsOneNotificationAndEndsTheWatch)
{
    const struct {
        const char* name;
        Status status;
        QString body;
    } rows[] = {
        {"with an order id", runStatus("running", std::nullopt, order("A1", "24.00", "USD")),
         "Order #A1. The receipt confirms it."},
        {"without one, run done", runStatus("succeeded", std::nullopt, order(std::nullopt, "24.00", "USD")),
         "The receipt confirms it."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(Authorization::authorized);
        replies = {runStatus("running"), row.status};
        watcher->watch(run, soapTerms());
        poll(3);
        EXPECT_EQ(fetched.size(), 2);
        EXPECT_FALSE(watching());
        ASSERT_EQ(center->requests().size(), 1);
        const UserNotificationRequest request = center->requests().first();
        EXPECT_EQ(request.identifier, "executor-order-" + run);
        EXPECT_EQ(request.content.title, "Ordered Lavender soap from shop.example: $24.");
        EXPECT_EQ(request.content.body, row.body);
        EXPECT_TRUE(request.content.defaultSound);
        EXPECT_TRUE(request.content.categoryIdentifier.isEmpty());
        EXPECT_TRUE(request.content.userInfo.isEmpty());
        fetched.clear();
    }
}

TEST_F(ExecutorOrderWatcherTest, AnOrderWithoutATotalOrCurrencyKeepsPolling)
{
    const struct {
        const char* name;
        Status::ExecutorOrder order;
    } rows[] = {
        {"empty currency", order("A1", "24.00", "")},
        {"no currency", order("A1", "24.00", std::nullopt)},
        {"empty total", order("A1", "", "USD")},
    };
    watcher->watch(run, soapTerms());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        replies = {runStatus("running", std::nullopt, row.order)};
        poll();
        EXPECT_TRUE(watching());
        EXPECT_EQ(scheduler->pendingCount(), 1);
    }
    EXPECT_TRUE(center->requests().isEmpty());
}

// An order the store told back above the approved limit, or in another currency, is not told as an ordinary one.
TEST_F(ExecutorOrderWatcherTest, AnOrderBeyondTheApprovalSaysSo)
{
    const struct {
        const char* name;
        Status::ExecutorOrder order;
        QString body;
    } rows[] = {
        {"in another currency", order("A1", "999.00", "KWD"),
         "The store told back KWD 999, not in the USD you approved. Check this order with the store. Order #A1. The "
         "receipt confirms it."},
        {"above the limit", order("A1", "60.00", "USD"),
         "The store told back $60, more than the $50 you approved. Check this order with the store. Order #A1. The "
         "receipt confirms it."},
        {"at the limit", order("A1", "50.00", "usd"), "Order #A1. The receipt confirms it."},
    };
    PurchaseTerms approved = soapTerms();
    approved.confirmedGrandTotal = QStringLiteral("50.00");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(Authorization::authorized);
        replies = {runStatus("running", std::nullopt, row.order)};
        watcher->watch(run, approved);
        poll();
        ASSERT_EQ(center->requests().size(), 1);
        EXPECT_EQ(center->requests().first().content.body, row.body);
        fetched.clear();
    }
}

// The notification says money, the store and the order number as the app's windows do: "$43.19", "amazon.com",
// "#3B297214".
TEST_F(ExecutorOrderWatcherTest, OrderTitleAndBody)
{
    const struct {
        QString title;
        QString origin;
        QString total;
        QString currency;
        QString expected;
    } titles[] = {
        {"Voltra Nano", "https://www.amazon.com", "43.19", "USD", "Ordered Voltra Nano from amazon.com: $43.19."},
        {"Desk", "https://shop.example", "1249.5", "usd", "Ordered Desk from shop.example: $1,249.50."},
        {"Lavender soap", "https://shop.example/x", "9.50", "EUR",
         "Ordered Lavender soap from shop.example: EUR 9.50."},
        {"  \n ", "https://shop.example", "24.00", "USD", "Ordered your item from shop.example: $24."},
        {" Tea\n", "not a url", "9.50", "EUR", "Ordered Tea from not a url: EUR 9.50."},
        {"Tea", "shop.example", "9.50", "EUR", "Ordered Tea from shop.example: EUR 9.50."},
        // An amount that is no number is shown as it came.
        {"Tea", "https://shop.example", "about 9", "EUR", "Ordered Tea from shop.example: EUR about 9."},
    };
    for (const auto& row : titles) {
        PurchaseTerms terms;
        terms.title = row.title;
        terms.merchantOrigin = row.origin;
        EXPECT_EQ(ExecutorOrderWatcher::orderNotificationTitle(terms, row.total, row.currency), row.expected);
    }
    const struct {
        std::optional<QString> id;
        QString body;
    } bodies[] = {
        {" 3B297214 ", "Order #3B297214. The receipt confirms it."},
        {" \n", "The receipt confirms it."},
        {std::nullopt, "The receipt confirms it."},
    };
    for (const auto& row : bodies)
        EXPECT_EQ(ExecutorOrderWatcher::orderNotificationBody(row.id), row.body);
}

TEST_F(ExecutorOrderWatcherTest, WithoutAuthorizationNothingIsPosted)
{
    for (const Authorization status :
         {Authorization::denied, Authorization::provisional, Authorization::notDetermined}) {
        center->setAuthorizationStatus(status);
        replies = {runStatus("running", QStringLiteral("Log in"), order("A1", "24.00", "USD"))};
        watcher->watch(run, soapTerms());
        poll();
        EXPECT_FALSE(watching());
    }
    EXPECT_TRUE(center->requests().isEmpty());
    EXPECT_TRUE(postedExecutorLoginRuns().contains(run));
}

TEST_F(ExecutorOrderWatcherTest, ASignOutBeforeAPollClearsTheLogInNotificationAndStops)
{
    replies = {runStatus("running", QStringLiteral("Log in to shop.example"))};
    watcher->watch(run, soapTerms());
    poll();
    ASSERT_EQ(requestIdentifiers(), QStringList{"executor-login-" + run});
    user.reset();
    poll();
    EXPECT_EQ(fetched.size(), 1);
    EXPECT_EQ(center->removedDelivered(), QStringList{"executor-login-" + run});
    EXPECT_EQ(center->removedPending(), QStringList{"executor-login-" + run});
    EXPECT_FALSE(watching());
    EXPECT_EQ(scheduler->pendingCount(), 0);
}

TEST_F(ExecutorOrderWatcherTest, AnotherUserSignedInBeforeTheOrderIsPostedHearsNothing)
{
    replies = {runStatus("succeeded", std::nullopt, order("A1", "24.00", "USD"))};
    watcher->watch(run, soapTerms());
    scheduler->advance(ExecutorOrderWatcher::kPollInterval);
    EXPECT_EQ(fetched.size(), 1);
    user = QStringLiteral("user-2");
    FakePipeline::settle();
    EXPECT_TRUE(center->requests().isEmpty());
    EXPECT_FALSE(watching());
}

TEST_F(ExecutorOrderWatcherTest, ARunWatchedWhileNobodyIsSignedInGoesOn)
{
    user.reset();
    replies = {runStatus("running"), std::nullopt, runStatus("succeeded", std::nullopt, order("A1", "24.00", "USD"))};
    watcher->watch(run, soapTerms());
    poll(3);
    EXPECT_EQ(fetched.size(), 3);
    EXPECT_EQ(requestIdentifiers(), QStringList{"executor-order-" + run});
}

TEST_F(ExecutorOrderWatcherTest, TheLogInNotificationIsPostedOnceAndClearedWhenTheStoreStopsAsking)
{
    replies = {
        runStatus("running", QStringLiteral("")),                       // nothing shown yet: nothing to clear
        runStatus("running", QStringLiteral("Log in to shop.example")), // posted
        runStatus("running", QStringLiteral("Log in again")),           // already posted for this run
        runStatus("running"),                                           // cleared
        std::nullopt,                                                   // a failed fetch clears too
        runStatus("running", QStringLiteral("Log in once more")),       // never posted again
    };
    watcher->watch(run, soapTerms());
    poll();
    EXPECT_TRUE(center->requests().isEmpty());
    EXPECT_TRUE(center->removedDelivered().isEmpty());
    poll(2);
    ASSERT_EQ(center->requests().size(), 1);
    const UserNotificationRequest request = center->requests().first();
    EXPECT_EQ(request.identifier, "executor-login-" + run);
    EXPECT_EQ(request.content.title, "Log in to keep checking out");
    EXPECT_EQ(request.content.body, "Log in to shop.example");
    EXPECT_EQ(request.content.categoryIdentifier, "EXECUTOR_LOGIN");
    EXPECT_EQ(request.content.userInfo, (QVariantMap{{"executor_login_run_id", run}}));
    EXPECT_TRUE(request.content.defaultSound);

    poll(3);
    EXPECT_EQ(center->removedDelivered(), (QStringList{"executor-login-" + run, "executor-login-" + run}));
    EXPECT_EQ(center->removedPending(), (QStringList{"executor-login-" + run, "executor-login-" + run}));
    EXPECT_EQ(center->requests().size(), 1);
    EXPECT_TRUE(watching());
}

TEST_F(ExecutorOrderWatcherTest, PostingRegistersTheLogInCategoryOnceBesideTheOthers)
{
    const UserNotificationCategory stale{QStringLiteral("EXECUTOR_LOGIN"), {}};
    QList<UserNotificationCategory> registered = EngineClient::notificationCategories();
    registered.append(stale);
    center->setNotificationCategories(registered);
    replies = {runStatus("running", QStringLiteral("Log in to shop.example"))};
    watcher->watch(run, soapTerms());
    poll();
    ASSERT_EQ(center->categorySets().size(), 2);
    const QList<UserNotificationCategory> now = center->categorySets().last();
    QList<UserNotificationCategory> others = registered;
    others.removeIf([](const UserNotificationCategory& c) { return c.identifier == "EXECUTOR_LOGIN"; });
    EXPECT_EQ(now, others + QList<UserNotificationCategory>{executorLoginCategory()});
    EXPECT_EQ(center->requests().size(), 1);
}

// The application killed after the approval, or quit while the agent checks out: the next process takes the runs up
// from the account's ledger and tells of each order once whichever process saw it; a run in a state it doesn't know
// is left as it stands, neither ended nor told.
TEST_F(ExecutorOrderWatcherTest, ANewProcessTakesTheKeptRunsUpAndTellsOfEachOrderOnce)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    const auto process = [&] { return std::make_unique<ExecutorOrderLedger>([disk] { return disk; }); };
    const QString ended = QStringLiteral("run-ended-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString other = QStringLiteral("run-other-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        auto ledger = process();
        ledger->approved(*user, run, QStringLiteral("ask-1"), soapTerms(), 10);
        ledger->approved(*user, ended, QStringLiteral("ask-2"), soapTerms(), 20);
        ledger->approved(QStringLiteral("user-2"), other, QStringLiteral("ask-3"), soapTerms(), 30);
    }

    // The second process: the signed-in account's two runs are followed again, the other account's is left alone.
    auto ledger = process();
    watcher = std::make_unique<ExecutorOrderWatcher>(dependencies(ledger.get()));
    watcher->resume();
    EXPECT_EQ(watcher->watching(), (QSet<QString>{run, ended}));
    answerFor = [&](const QString& runID) -> std::optional<Status> {
        if (runID == ended)
            return runStatus("failed");
        return runStatus("order_placed", std::nullopt, order("A1", "25.92", "USD"));
    };
    poll();
    EXPECT_TRUE(watcher->watching().isEmpty());
    ASSERT_EQ(requestIdentifiers(), QStringList{"executor-order-" + run});
    const auto placed = ledger->record(*user, run);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->state, ExecutorOrderRecord::State::placed);
    EXPECT_EQ(placed->total, QStringLiteral("25.92"));
    EXPECT_EQ(placed->orderID, QStringLiteral("A1"));
    // A state this watcher doesn't know ends nothing and tells nothing: the next start asks again.
    EXPECT_EQ(ledger->record(*user, ended)->state, ExecutorOrderRecord::State::running);
    EXPECT_TRUE(ledger->untold(*user, ended));

    // The third process finds nothing left to follow or tell.
    auto third = process();
    watcher = std::make_unique<ExecutorOrderWatcher>(dependencies(third.get()));
    watcher->resume();
    poll(3);
    EXPECT_TRUE(watcher->watching().isEmpty());
    EXPECT_EQ(center->requests().size(), 1);
    EXPECT_TRUE(third->record(QStringLiteral("user-2"), other)) << "another account's run stays kept";
    ExecutorOrderLedger::forget(*user, *disk);
    EXPECT_TRUE(third->records(*user).isEmpty());
}

// A record this computer lost (its file damaged, or removed) is taken up from the servers' list of runs approved here
// and never told: the order is followed and told once, the servers hear that it was told, and a run told here that the
// servers never heard of is reported again rather than told again.
TEST_F(ExecutorOrderWatcherTest, RunsTheServersSayWereNeverToldAreFollowedAndToldOnce)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    const QString toldHere = QStringLiteral("told-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(ledger.approved(*user, toldHere, QStringLiteral("ask-2"), soapTerms(), 5));
    ledger.placed(*user, toldHere, order("A0", "9.00", "USD"), 6);
    ledger.told(*user, toldHere, ExecutorOrderRecord::State::placed);

    QList<CommerceUntoldRun> listed{{run, QStringLiteral("ask-1"), soapTerms(), 10},
                                    {toldHere, QStringLiteral("ask-2"), soapTerms(), 5}};
    int asked = 0;
    QStringList reported;
    ExecutorOrderWatcher::Dependencies deps = dependencies(&ledger);
    deps.fetchUntold = [&](std::function<void(std::optional<QList<CommerceUntoldRun>>)> completion) {
        ++asked;
        completion(listed);
    };
    deps.reportTold = [&](const QString& runID) { reported << runID; };
    watcher = std::make_unique<ExecutorOrderWatcher>(deps);

    // Nobody signed in: nothing is asked.
    user.reset();
    watcher->resume();
    EXPECT_EQ(asked, 0);
    user = QStringLiteral("user-1");
    watcher->resume();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(watcher->watching(), QSet<QString>{run});
    const auto adopted = ledger.record(*user, run);
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->suggestionID, QStringLiteral("ask-1"));
    EXPECT_EQ(adopted->state, ExecutorOrderRecord::State::running);
    EXPECT_EQ(reported, QStringList{toldHere});

    replies = {runStatus("order_placed", std::nullopt, order("A1", "25.92", "USD"))};
    poll();
    EXPECT_EQ(requestIdentifiers(), QStringList{"executor-order-" + run});
    EXPECT_FALSE(ledger.untold(*user, run));
    EXPECT_EQ(reported, (QStringList{toldHere, run}));

    // Asked again (a sign-in, a start whose report did not get through): nothing is told twice.
    watcher->resume();
    poll(2);
    EXPECT_EQ(center->requests().size(), 1);
    EXPECT_EQ(reported, (QStringList{toldHere, run, run, toldHere}));

    // A window that showed an end settles the run with the servers too, once; another account's does not go to them.
    ledger.approved(*user, QStringLiteral("shown"), QStringLiteral("ask-3"), soapTerms(), 30);
    watcher->endShown(QStringLiteral("shown"), ShownRunEnd::stopped({QStringLiteral("spend_request_denied")}));
    watcher->endShown(QStringLiteral("shown"), ShownRunEnd::stopped({QStringLiteral("spend_request_denied")}));
    ledger.approved(QStringLiteral("user-2"), QStringLiteral("theirs"), QStringLiteral("ask-3"), soapTerms(), 30);
    ledger.notPlaced(QStringLiteral("user-2"), QStringLiteral("theirs"), {QStringLiteral("spend_request_denied")}, 31);
    ledger.markSeen(QStringLiteral("user-2"), QStringLiteral("theirs"));
    EXPECT_EQ(reported.count(QStringLiteral("shown")), 1);
    EXPECT_EQ(ledger.record(*user, QStringLiteral("shown"))->state, ExecutorOrderRecord::State::ended);
    EXPECT_FALSE(reported.contains(QStringLiteral("theirs")));
    EXPECT_EQ(center->requests().size(), 1) << "shown, so not notified";
}

// The application was closed (or killed) while each run ended: the next process tells each end once, in its own
// words; one that ended without an order is kept as such until told, and never reads as an order.
TEST_F(ExecutorOrderWatcherTest, RunsThatEndedWhileTheApplicationWasClosedAreToldOnceInTheirOwnWords)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    const auto process = [&] { return std::make_unique<ExecutorOrderLedger>([disk] { return disk; }); };
    const auto id = [](const char* name) {
        return QString::fromLatin1(name) + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    };
    const QString refused = id("refused"), unsent = id("unsent"), ordered = id("ordered"), waiting = id("waiting");
    {
        auto ledger = process();
        for (const QString& r : {refused, unsent, ordered, waiting})
            ASSERT_TRUE(ledger->approved(*user, r, QStringLiteral("ask-1"), soapTerms(), 10));
    }
    auto ledger = process();
    watcher = std::make_unique<ExecutorOrderWatcher>(dependencies(ledger.get()));
    watcher->resume();
    answerFor = [&](const QString& runID) -> std::optional<Status> {
        if (runID == refused)
            return endedStatus("blocked", "spend_request_denied", {"spend_request_denied"});
        if (runID == unsent) // the approval was kept, then the application died before it went out
            return endedStatus("waiting_for_user", "executor_ready");
        if (runID == waiting) // Link still waits for the user
            return endedStatus("waiting_for_user", "payment_approval_pending", {"payment_approval_pending"});
        return runStatus("order_placed", std::nullopt, order("A1", "25.92", "USD"));
    };
    poll();
    EXPECT_EQ(watcher->watching(), QSet<QString>{waiting});
    QMap<QString, UserNotificationContent> told;
    for (const UserNotificationRequest& request : center->requests())
        told.insert(request.identifier, request.content);
    ASSERT_EQ(told.size(), 3);
    EXPECT_EQ(told.value("executor-order-" + refused).title, "No order for Lavender soap from shop.example");
    EXPECT_EQ(told.value("executor-order-" + refused).body,
              ExecutorOrderWatcher::notPlacedSentence({QStringLiteral("spend_request_denied")}));
    EXPECT_TRUE(told.value("executor-order-" + refused).body.endsWith("No order was placed."));
    EXPECT_EQ(told.value("executor-order-" + unsent).body,
              "Nembry stopped before your approval reached it. No order was placed.");
    EXPECT_EQ(told.value("executor-order-" + ordered).title, "Ordered Lavender soap from shop.example: $25.92.");
    for (const QString& r : {refused, unsent}) {
        const auto kept = ledger->record(*user, r);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->state, ExecutorOrderRecord::State::ended);
        EXPECT_TRUE(kept->notified);
    }
    EXPECT_EQ(ledger->latestOrderFor(*user, QStringLiteral("ask-1"))->runID, waiting);

    // The next process tells nothing again; the run Link still waits for is followed on.
    auto third = process();
    watcher = std::make_unique<ExecutorOrderWatcher>(dependencies(third.get()));
    watcher->resume();
    poll();
    EXPECT_EQ(center->requests().size(), 3);
    EXPECT_EQ(watcher->watching(), QSet<QString>{waiting});
}

// The notification is marked told only once the notification server took it: an add the server refused, or a process
// that died before the answer came, leaves it to tell at the next start.
TEST_F(ExecutorOrderWatcherTest, AnEndIsToldAgainUntilTheNotificationServerTookIt)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    const QString refused = QStringLiteral("refused-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        ExecutorOrderLedger ledger([disk] { return disk; });
        ASSERT_TRUE(ledger.approved(*user, run, QStringLiteral("ask-1"), soapTerms(), 10));
        ASSERT_TRUE(ledger.approved(*user, refused, QStringLiteral("ask-2"), soapTerms(), 20));
    }
    answerFor = [&](const QString& runID) -> std::optional<Status> {
        if (runID == refused)
            return endedStatus("blocked", "spend_request_denied", {"spend_request_denied"});
        return runStatus("order_placed", std::nullopt, order("A1", "25.92", "USD"));
    };
    const auto start = [&](ExecutorOrderLedger& ledger) {
        watcher = std::make_unique<ExecutorOrderWatcher>(dependencies(&ledger));
        watcher->resume();
    };

    // The server refuses the notifications.
    center->setAddError(UserNotificationAddError{QStringLiteral("no notification service")});
    {
        ExecutorOrderLedger ledger([disk] { return disk; });
        start(ledger);
        poll();
        EXPECT_EQ(center->requests().size(), 2);
        EXPECT_TRUE(ledger.untold(*user, run));
        EXPECT_TRUE(ledger.untold(*user, refused));
    }
    // Killed while the notifications are on their way: the server's answer never comes back to this process.
    center->setAddError(std::nullopt);
    {
        ExecutorOrderLedger ledger([disk] { return disk; });
        start(ledger);
        center->onAdd = [&](const UserNotificationRequest&) { watcher.reset(); };
        poll();
        center->onAdd = nullptr;
        EXPECT_EQ(center->requests().size(), 4);
        EXPECT_TRUE(ledger.untold(*user, run));
        EXPECT_TRUE(ledger.untold(*user, refused));
    }
    // Taken at last, and then told no more.
    for (int processes = 0; processes < 2; ++processes) {
        ExecutorOrderLedger ledger([disk] { return disk; });
        start(ledger);
        poll();
        EXPECT_FALSE(ledger.untold(*user, run));
        EXPECT_FALSE(ledger.untold(*user, refused));
    }
    EXPECT_EQ(center->requests().size(), 6);
}

// Approved in this process, a run is followed from the moment its approval goes out: while the approval is on its way
// it is waited for; once a window showed its end (and handed it here) there is nothing to wait for or tell.
TEST_F(ExecutorOrderWatcherTest, InThisProcessTheApprovalIsWaitedForAndAnEndAWindowShowedIsNotToldAgain)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    watcher = std::make_unique<ExecutorOrderWatcher>(dependencies(&ledger));
    ASSERT_TRUE(ledger.approved(*user, run, QStringLiteral("ask-1"), soapTerms(), 10));
    watcher->watch(run, soapTerms());
    replies = {endedStatus("waiting_for_user", "executor_ready"),
               endedStatus("waiting_for_user", "payment_approval_pending", {"payment_approval_pending"})};
    poll(2);
    EXPECT_TRUE(watching());
    EXPECT_TRUE(ledger.record(*user, run)->awaitingLink);

    // The window showed the refusal and handed it to the watcher.
    watcher->endShown(run, ShownRunEnd::stopped({QStringLiteral("spend_request_denied")}));
    EXPECT_FALSE(watching());
    EXPECT_FALSE(ledger.untold(*user, run));
    replies = {endedStatus("blocked", "spend_request_denied", {"spend_request_denied"})};
    poll();
    EXPECT_FALSE(watching());
    EXPECT_TRUE(center->requests().isEmpty());

    // A refusal no window showed is told; a blocked run that may still have ordered is followed on.
    const QString second = QStringLiteral("second-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(ledger.approved(*user, second, QStringLiteral("ask-1"), soapTerms(), 20));
    watcher->watch(second, soapTerms());
    replies = {endedStatus("blocked", "settlement_unconfirmed", {"settlement_unconfirmed"}),
               endedStatus("blocked", "spend_request_expired", {"spend_request_expired"})};
    poll();
    EXPECT_TRUE(watcher->watching().contains(second));
    EXPECT_TRUE(center->requests().isEmpty());
    poll();
    EXPECT_FALSE(watcher->watching().contains(second));
    ASSERT_EQ(requestIdentifiers(), QStringList{"executor-order-" + second});
    EXPECT_EQ(ledger.record(*user, second)->endReasons, QStringList{QStringLiteral("spend_request_expired")});
}

TEST_F(ExecutorOrderWatcherTest, WhyNoOrderWasPlacedEndsSayingSo)
{
    const struct {
        QStringList reasons;
        QString sentence;
    } rows[] = {
        {{QStringLiteral("approval_not_sent")}, "Nembry stopped before your approval reached it. No order was placed."},
        {{QStringLiteral("run_state_not_confirmable")}, "The order didn't go through. No order was placed."},
        {{}, "Checkout isn't available for this one. No order was placed."},
        {{QStringLiteral("total_changed")},
         "The checkout's total was above the cap you approved. No order was placed."},
        // Lost by the servers, nobody can say none was placed.
        {{QStringLiteral("run_unknown")},
         "Nembry's servers no longer know this purchase, so no order is known for it. Check your email before you buy "
         "it again."},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ExecutorOrderWatcher::notPlacedSentence(row.reasons), row.sentence)
            << row.reasons.join(u',').toStdString();
}

// An order placed through the store's own checkout is told as the agent's are, once per run.
TEST_F(ExecutorOrderWatcherTest, AStoreOrderIsToldOnce)
{
    PurchaseTerms terms;
    terms.title = QStringLiteral("Sunscreen SPF 50");
    terms.merchantOrigin = QStringLiteral("sunhaven.example");
    watcher->tellStoreOrder(run, terms, {QStringLiteral("order-1"), QStringLiteral("19.44"), QStringLiteral("USD")});
    watcher->tellStoreOrder(run, terms, {QStringLiteral("order-1"), QStringLiteral("19.44"), QStringLiteral("USD")});
    FakePipeline::settle();
    ASSERT_EQ(center->requests().size(), 1);
    EXPECT_EQ(center->requests().first().identifier, "executor-order-" + run);
    EXPECT_EQ(center->requests().first().content.title, "Ordered Sunscreen SPF 50 from sunhaven.example: $19.44.");
    EXPECT_EQ(center->requests().first().content.body, "Order #order-1. The receipt confirms it.");

    installed = false;
    watcher->tellStoreOrder(QStringLiteral("another"), terms,
                            {std::nullopt, QStringLiteral("1.00"), QStringLiteral("USD")});
    FakePipeline::settle();
    EXPECT_EQ(center->requests().size(), 1) << "outside an installed bundle nothing is told";
}

} // namespace
} // namespace orvane
