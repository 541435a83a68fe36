// A run whose status the servers say they don't hold, as the order watcher follows it.

#include "ExecutorOrderWatcherFixture.h"

#include "foundation/defaults/Defaults.h"
#include "purchases/PurchaseReasonCopy.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// What the servers' other records say of a run whose status they don't give: the purchase history (an order Nembry
// placed names its run) and the runs this computer approved that were never told. Answered at once.
struct ServersRecords {
    std::optional<QList<PurchaseHistoryItem>> history = QList<PurchaseHistoryItem>();
    std::optional<QList<CommerceUntoldRun>> untold = QList<CommerceUntoldRun>();
    int historyReads = 0;
    int untoldReads = 0;
    QStringList reported; // told runs, as the servers hear of them

    ExecutorOrderWatcher::Dependencies over(ExecutorOrderWatcher::Dependencies deps)
    {
        deps.fetchHistory = [this](std::function<void(std::optional<QList<PurchaseHistoryItem>>)> completion) {
            ++historyReads;
            completion(history);
        };
        deps.fetchUntold = [this](std::function<void(std::optional<QList<CommerceUntoldRun>>)> completion) {
            ++untoldReads;
            completion(untold);
        };
        deps.reportTold = [this](const QString& runID) { reported << runID; };
        return deps;
    }
};

PurchaseHistoryItem placedItem(const QString& runID, std::optional<double> price)
{
    PurchaseHistoryItem item;
    item.productName = QStringLiteral("Lavender soap");
    item.price = price;
    item.orderId = QStringLiteral("A1");
    item.source = PurchaseHistoryItem::kPlacedByNembry;
    item.runId = runID;
    return item;
}

// The servers answer that they hold no such run, from the first ask on and for good. That ends nothing by itself: the
// run is asked about less and less often and nothing is said while the wait lasts. Only what a running application saw
// counts: a restart starts the wait again. Once they have kept not knowing it for ten minutes, over several asks, and
// neither the history nor the untold runs hold it, it ends with no order known, told once; the servers hear "told" only
// then. Its history is still read for a week, for an order that shows late.
TEST_F(ExecutorOrderWatcherTest, StatusHiccupEndsARunOnlyAfterTheWaitWhenNothingHoldsItsOrder)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    const auto process = [&] { return std::make_unique<ExecutorOrderLedger>([disk] { return disk; }); };
    auto ledger = process();
    ASSERT_TRUE(ledger->approved(*user, run, QStringLiteral("ask-1"), soapTerms(), 10));
    ServersRecords servers;
    watcher = std::make_unique<ExecutorOrderWatcher>(servers.over(dependencies(ledger.get())));
    watcher->resume();
    answerFor = [](const QString&) { return CommerceRunStatusReply::unknown(); };

    const QDateTime started = clock->now();
    QList<std::chrono::milliseconds> asks;
    const auto untilNextAsk = [&] {
        const qsizetype before = fetched.size();
        while (fetched.size() == before && scheduler->nextDue()) {
            scheduler->advance(*scheduler->nextDue());
            FakePipeline::settle();
        }
        asks << std::chrono::milliseconds(started.msecsTo(clock->now()));
    };
    untilNextAsk();
    ASSERT_TRUE(ledger->record(*user, run)->unknownSinceMs) << "marked for the windows";
    // Five minutes in, the application is killed and started again.
    while (started.msecsTo(clock->now()) < 5 * 60'000)
        untilNextAsk();
    ledger = process();
    watcher = std::make_unique<ExecutorOrderWatcher>(servers.over(dependencies(ledger.get())));
    watcher->resume();
    const int untoldAtStarts = servers.untoldReads;
    const std::chrono::milliseconds restartedAt(started.msecsTo(clock->now()));
    while (watching()) {
        EXPECT_TRUE(center->requests().isEmpty()) << "nothing is said while the wait lasts";
        EXPECT_TRUE(servers.reported.isEmpty());
        const auto kept = ledger->record(*user, run);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->state, ExecutorOrderRecord::State::running);
        untilNextAsk();
    }
    FakePipeline::settle();
    using namespace std::chrono_literals;
    EXPECT_EQ(asks.mid(0, 5), (QList<std::chrono::milliseconds>{5s, 10s, 20s, 40s, 80s})) << "less and less often";
    EXPECT_GE(asks.last(), restartedAt + ExecutorOrderWatcher::kUnknownRunWait) << "the wait started again";
    EXPECT_LT(asks.last(),
              restartedAt + ExecutorOrderWatcher::kUnknownRunWait + 5s + ExecutorOrderWatcher::kLongestPollWait);
    EXPECT_GE(fetched.size(), ExecutorOrderWatcher::kUnknownRunAsks);
    EXPECT_EQ(servers.historyReads, fetched.size()) << "each ask looks for its order";
    EXPECT_EQ(servers.untoldReads, untoldAtStarts + 1) << "asked at each start, then once the wait was over";
    ASSERT_EQ(center->requests().size(), 1);
    EXPECT_EQ(center->requests().first().content.title, "No order known for Lavender soap from shop.example");
    EXPECT_EQ(center->requests().first().content.body,
              PurchaseReasonCopy::copy(QStringList{QStringLiteral("run_unknown")}));
    const auto kept = ledger->record(*user, run);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, ExecutorOrderRecord::State::ended);
    EXPECT_EQ(kept->endReasons, QStringList{QStringLiteral("run_unknown")});
    EXPECT_FALSE(kept->awaitingLink) << "Link is free for another purchase";
    EXPECT_TRUE(kept->notified);
    EXPECT_EQ(servers.reported, QStringList{run});
    // Its status is asked no more; the history is read, less and less often, for an order that shows late, until none
    // can any more.
    const qsizetype statusAsks = fetched.size();
    const int historyReads = servers.historyReads;
    scheduler->advance(std::chrono::hours(24 * 8));
    FakePipeline::settle();
    EXPECT_EQ(fetched.size(), statusAsks);
    EXPECT_GT(servers.historyReads, historyReads + 8);
    EXPECT_LT(servers.historyReads, historyReads + 8 * 24);
    EXPECT_EQ(scheduler->pendingCount(), 0) << "nothing is asked again";

    // The next start asks nothing and tells nothing again.
    auto third = process();
    watcher = std::make_unique<ExecutorOrderWatcher>(servers.over(dependencies(third.get())));
    watcher->resume();
    poll(3);
    EXPECT_EQ(center->requests().size(), 1);
    EXPECT_EQ(servers.reported, QStringList{run});
}

// While the servers don't give the run's status, what else they hold decides: an order the history lists for the run
// is told as ordered at once, without its amount when that doesn't read; a run the untold runs still list, or records
// that could not be read keep it going, however long the wait.
TEST_F(ExecutorOrderWatcherTest, StatusHiccupWhatTheServersStillHoldKeepsTheRunOrTellsItsOrder)
{
    const struct {
        const char* name;
        std::function<void(ServersRecords&, const QString& runID)> hold;
        QString ordered; // the notification's title; empty for none
    } rows[] = {
        {"the history lists its order",
         [](ServersRecords& s, const QString& r) { s.history = QList{placedItem(r, 25.92)}; },
         "Ordered Lavender soap from shop.example: $25.92."},
        {"the history lists it with no amount",
         [](ServersRecords& s, const QString& r) { s.history = QList{placedItem(r, std::nullopt)}; },
         "Ordered Lavender soap from shop.example."},
        {"the untold runs still list it",
         [](ServersRecords& s, const QString& r) {
             s.untold = QList<CommerceUntoldRun>{{r, {}, soapTerms(), 10}};
         },
         {}},
        {"the history can't be read", [](ServersRecords& s, const QString&) { s.history.reset(); }, {}},
        {"the untold runs can't be read", [](ServersRecords& s, const QString&) { s.untold.reset(); }, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const std::shared_ptr<Defaults> disk = Defaults::inMemory();
        ExecutorOrderLedger ledger([disk] { return disk; });
        ASSERT_TRUE(ledger.approved(*user, id, QStringLiteral("ask-1"), soapTerms(), 10));
        ServersRecords servers;
        servers.history = QList{placedItem(QStringLiteral("another-run"), 9.0)};
        row.hold(servers, id);
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(Authorization::authorized);
        watcher = std::make_unique<ExecutorOrderWatcher>(servers.over(dependencies(&ledger)));
        answerFor = [](const QString&) { return CommerceRunStatusReply::unknown(); };
        watcher->watch(id, soapTerms());
        for (int minute = 0; minute < 15; ++minute) {
            scheduler->advance(std::chrono::minutes(1));
            FakePipeline::settle();
        }
        const auto kept = ledger.record(*user, id);
        ASSERT_TRUE(kept);
        if (!row.ordered.isEmpty()) {
            EXPECT_EQ(requestIdentifiers(), QStringList{"executor-order-" + id});
            EXPECT_EQ(center->requests().first().content.title, row.ordered);
            EXPECT_EQ(center->requests().first().content.body, "Order #A1. The receipt confirms it.");
            EXPECT_EQ(kept->state, ExecutorOrderRecord::State::placed);
            EXPECT_EQ(kept->orderID, "A1");
            EXPECT_EQ(servers.historyReads, 1) << "told at the first ask";
            EXPECT_EQ(servers.reported, QStringList{id});
            EXPECT_FALSE(watcher->watching().contains(id));
        } else {
            EXPECT_TRUE(center->requests().isEmpty());
            EXPECT_EQ(kept->state, ExecutorOrderRecord::State::running);
            EXPECT_TRUE(servers.reported.isEmpty());
            EXPECT_TRUE(watcher->watching().contains(id)) << "still asked about";
        }
        watcher.reset();
    }
}

// A status between the answers that the servers don't know the run ends the wait: the next such answer starts it
// again, and the run ends only ten minutes after that one.
TEST_F(ExecutorOrderWatcherTest, StatusHiccupAStatusBetweenStartsTheWaitAgain)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    ASSERT_TRUE(ledger.approved(*user, run, QStringLiteral("ask-1"), soapTerms(), 10));
    ledger.setAwaitingLink(*user, run, false);
    ServersRecords servers;
    watcher = std::make_unique<ExecutorOrderWatcher>(servers.over(dependencies(&ledger)));
    bool seen = false;
    answerFor = [&](const QString&) -> CommerceRunStatusReply {
        if (seen) {
            seen = false;
            return runStatus("running");
        }
        return CommerceRunStatusReply::unknown();
    };
    watcher->watch(run, soapTerms());
    scheduler->advance(std::chrono::minutes(9));
    FakePipeline::settle();
    seen = true;
    scheduler->advance(std::chrono::minutes(5));
    FakePipeline::settle();
    EXPECT_FALSE(seen) << "the status was asked for";
    const auto kept = ledger.record(*user, run);
    ASSERT_TRUE(kept && kept->unknownSinceMs);
    EXPECT_GT(*kept->unknownSinceMs, clock->now().toMSecsSinceEpoch() - 6 * 60'000) << "started again";
    EXPECT_TRUE(center->requests().isEmpty());
    EXPECT_TRUE(watching());
    scheduler->advance(std::chrono::minutes(12));
    FakePipeline::settle();
    EXPECT_EQ(center->requests().size(), 1);
    EXPECT_FALSE(watching());
}

// The end with no order is decided on the record as it stands when it is spoken, and what the record or the servers
// hold of an order is told: a record placed (by a window) while the untold runs were being read is told as ordered,
// never "No order known"; a placed record whose run then goes unseen is told from the record; one 404 before a restart
// twenty minutes later and four quick ones after it end nothing yet.
TEST_F(ExecutorOrderWatcherTest, UnseenRunEndIsDecidedOnTheRecordAsItStands)
{
    const QString orderedSoap = QStringLiteral("Ordered Lavender soap from shop.example: $25.92.");
    const struct {
        const char* name;
        std::function<void(ExecutorOrderLedger&, const QString& runID, std::function<void()>& untoldPending,
                           ExecutorOrderWatcher::Dependencies&)>
            play;
        QStringList told; // the titles told, in order
    } rows[] = {
        {"placed while the untold runs are read",
         [&](ExecutorOrderLedger& ledger, const QString& id, std::function<void()>& untoldPending,
             ExecutorOrderWatcher::Dependencies&) {
             for (int minute = 0; minute < 15 && !untoldPending; ++minute) {
                 scheduler->advance(std::chrono::minutes(1));
                 FakePipeline::settle();
             }
             ASSERT_TRUE(untoldPending) << "the untold runs were never asked";
             ledger.placed(*user, id, order(QStringLiteral("A1"), QStringLiteral("25.92"), QStringLiteral("USD")), 20);
             std::exchange(untoldPending, {})();
             FakePipeline::settle();
         },
         {orderedSoap}},
        {"placed, then unseen",
         [&](ExecutorOrderLedger& ledger, const QString& id, std::function<void()>&,
             ExecutorOrderWatcher::Dependencies&) {
             ledger.placed(*user, id, order(QStringLiteral("A1"), QStringLiteral("25.92"), QStringLiteral("USD")), 20);
             poll(2);
         },
         {orderedSoap}},
        {"one unseen before a restart twenty minutes later, four quick ones after it",
         [&](ExecutorOrderLedger& ledger, const QString& id, std::function<void()>& untoldPending,
             ExecutorOrderWatcher::Dependencies& deps) {
             poll(1);
             ASSERT_EQ(fetched.size(), 1);
             watcher.reset();
             clock->advance(std::chrono::minutes(20));
             watcher = std::make_unique<ExecutorOrderWatcher>(deps);
             watcher->resume();
             while (fetched.size() < 5 || untoldPending) {
                 if (untoldPending)
                     std::exchange(untoldPending, {})();
                 else
                     scheduler->advance(*scheduler->nextDue());
                 FakePipeline::settle();
             }
             EXPECT_EQ(ledger.record(*user, id)->state, ExecutorOrderRecord::State::running);
             EXPECT_TRUE(watcher->watching().contains(id)) << "still asked about";
         },
         {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const std::shared_ptr<Defaults> disk = Defaults::inMemory();
        ExecutorOrderLedger ledger([disk] { return disk; });
        ASSERT_TRUE(ledger.approved(*user, id, QStringLiteral("ask-1"), soapTerms(), 10));
        center = std::make_shared<FakeUserNotificationCenter>();
        center->setAuthorizationStatus(Authorization::authorized);
        fetched.clear();
        ServersRecords servers;
        std::function<void()> untoldPending;
        ExecutorOrderWatcher::Dependencies deps = servers.over(dependencies(&ledger));
        deps.fetchUntold = [&](std::function<void(std::optional<QList<CommerceUntoldRun>>)> completion) {
            ++servers.untoldReads;
            untoldPending = [completion] { completion(QList<CommerceUntoldRun>()); };
        };
        watcher = std::make_unique<ExecutorOrderWatcher>(deps);
        answerFor = [](const QString&) { return CommerceRunStatusReply::unknown(); };
        watcher->watch(id, soapTerms());
        row.play(ledger, id, untoldPending, deps);
        FakePipeline::settle();
        QStringList titles;
        for (const UserNotificationRequest& request : center->requests())
            titles << request.content.title;
        EXPECT_EQ(titles, row.told);
        EXPECT_EQ(servers.reported.size(), row.told.size()) << "told once for each told";
        if (!row.told.isEmpty()) {
            EXPECT_EQ(ledger.record(*user, id)->state, ExecutorOrderRecord::State::placed);
            EXPECT_FALSE(watcher->watching().contains(id));
        }
        watcher.reset();
        answerFor = {};
    }
}

// What the servers hold is read until it is had: the untold runs asked at a start that failed are asked again, less
// and less often, and a run whose record this computer lost is then followed and its order told while the
// application runs. An order the history shows later for a run told "No order known" is told as ordered, once.
TEST_F(ExecutorOrderWatcherTest, UnseenRunTheServersRecordsAreReadAgainAndTheirOrdersTold)
{
    const std::shared_ptr<Defaults> disk = Defaults::inMemory();
    ExecutorOrderLedger ledger([disk] { return disk; });
    ServersRecords servers;
    servers.untold.reset();
    watcher = std::make_unique<ExecutorOrderWatcher>(servers.over(dependencies(&ledger)));
    watcher->resume();
    EXPECT_EQ(servers.untoldReads, 1);
    scheduler->advance(std::chrono::seconds(5));
    EXPECT_EQ(servers.untoldReads, 2) << "asked again after the failure";
    scheduler->advance(std::chrono::seconds(10));
    EXPECT_EQ(servers.untoldReads, 3) << "less often";
    servers.untold = QList<CommerceUntoldRun>{{run, {}, soapTerms(), 10}};
    replies = {runStatus("running", std::nullopt,
                         order(QStringLiteral("A1"), QStringLiteral("25.92"), QStringLiteral("USD")))};
    scheduler->advance(std::chrono::seconds(20));
    poll(1);
    EXPECT_EQ(servers.untoldReads, 4);
    ASSERT_EQ(center->requests().size(), 1);
    EXPECT_EQ(center->requests().first().content.title, "Ordered Lavender soap from shop.example: $25.92.");
    scheduler->advance(std::chrono::minutes(10));
    EXPECT_EQ(servers.untoldReads, 4) << "one answer read is enough";

    // A run ended as unknown, then listed in the history with its order.
    const QString lost = QStringLiteral("run-lost-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    ASSERT_TRUE(ledger.approved(*user, lost, QStringLiteral("ask-2"), soapTerms(), 10));
    ledger.notPlaced(*user, lost, {QStringLiteral("run_unknown")}, 11);
    ledger.told(*user, lost, ExecutorOrderRecord::State::ended);
    watcher->historyRead({placedItem(QStringLiteral("another-run"), 9.0)});
    EXPECT_EQ(center->requests().size(), 1);
    watcher->historyRead({placedItem(lost, 25.92)});
    watcher->historyRead({placedItem(lost, 25.92)});
    FakePipeline::settle();
    ASSERT_EQ(center->requests().size(), 2) << "told once";
    EXPECT_EQ(center->requests().last().content.title, "Ordered Lavender soap from shop.example: $25.92.");
    const auto kept = ledger.record(*user, lost);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->state, ExecutorOrderRecord::State::placed);
    EXPECT_TRUE(kept->notified);
    EXPECT_EQ(servers.reported.count(lost), 1) << "the servers heard of the run once, when its end was told";
}

// A run that waited in Link and that the servers don't show holds Link for other purchases only while Link may still
// hold its request: Link is asked, one question at a time, and once it says the request is gone the run waits there
// no more (released, approved when Link says so, or gone when it can't say which), while its own wait for an end goes
// on. Link still holding it, a word that says nothing for sure, or no answer frees nothing.
TEST_F(ExecutorOrderWatcherTest, UnseenRunWaitingInLinkIsFreedOnceLinkSaysTheRequestIsGone)
{
    const struct {
        const char* name;
        std::optional<LinkSpendStatus> link;
        bool stillWaitsInLink;
        bool released;
        bool gone; // neither approved nor released: nobody can say which yet
    } rows[] = {
        {"Link let it go", LinkSpendStatus::released, false, true, false},
        {"Link approved it", LinkSpendStatus::approved, false, false, false},
        {"Link can't find it, approved or not", LinkSpendStatus::gone, false, false, true},
        {"Link still holds it", LinkSpendStatus::waiting, true, false, false},
        {"Link can't say", std::nullopt, true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString id = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const std::shared_ptr<Defaults> disk = Defaults::inMemory();
        ExecutorOrderLedger ledger([disk] { return disk; });
        ASSERT_TRUE(ledger.approved(*user, id, QStringLiteral("ask-1"), soapTerms(), 10));
        ledger.setAwaitingLink(*user, id, true);
        ServersRecords servers;
        ExecutorOrderWatcher::Dependencies deps = servers.over(dependencies(&ledger));
        QStringList asked;
        std::function<void()> answerPending;
        deps.linkSpendStatus = [&](const QString& runID, const QString& userID,
                                   std::function<void(std::optional<LinkSpendStatus>)> completion) {
            asked << runID + u'/' + userID;
            answerPending = [completion, link = row.link] { completion(link); };
        };
        watcher = std::make_unique<ExecutorOrderWatcher>(deps);
        answerFor = [](const QString&) { return CommerceRunStatusReply::unknown(); };
        watcher->watch(id, soapTerms());
        poll(1);
        ASSERT_EQ(asked, QStringList{id + QStringLiteral("/user-1")}) << "asked once the servers don't show it";
        EXPECT_TRUE(ledger.record(*user, id)->awaitingLink) << "nothing lifts before Link answers";
        scheduler->advance(*scheduler->nextDue());
        FakePipeline::settle();
        EXPECT_EQ(asked.size(), 1) << "one question at a time";
        std::exchange(answerPending, {})();
        const std::optional<ExecutorOrderRecord> kept = ledger.record(*user, id);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->awaitingLink, row.stillWaitsInLink);
        EXPECT_EQ(kept->linkReleased, row.released);
        EXPECT_EQ(kept->linkGone, row.gone);
        EXPECT_EQ(kept->state, ExecutorOrderRecord::State::running) << "its end is still the servers' to say";
        EXPECT_TRUE(watcher->watching().contains(id));
        EXPECT_TRUE(center->requests().isEmpty());
        watcher.reset();
        answerFor = {};
    }
}

} // namespace
} // namespace orvane
