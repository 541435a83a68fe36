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
// run is asked about less and less often and nothing is said while the wait lasts, across a restart too (its start is
// kept, not started again). Once they have kept not knowing it for ten minutes, over several asks, and neither the
// history nor the untold runs hold it, it ends with no order known, told once; the servers hear "told" only then.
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
    const std::optional<qint64> since = ledger->record(*user, run)->unknownSinceMs;
    ASSERT_TRUE(since);
    // Five minutes in, the application is killed and started again.
    while (started.msecsTo(clock->now()) < 5 * 60'000)
        untilNextAsk();
    ledger = process();
    watcher = std::make_unique<ExecutorOrderWatcher>(servers.over(dependencies(ledger.get())));
    watcher->resume();
    const int untoldAtStarts = servers.untoldReads;
    while (watching()) {
        EXPECT_TRUE(center->requests().isEmpty()) << "nothing is said while the wait lasts";
        EXPECT_TRUE(servers.reported.isEmpty());
        const auto kept = ledger->record(*user, run);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->state, ExecutorOrderRecord::State::running);
        EXPECT_EQ(kept->unknownSinceMs, since) << "a restart keeps the wait's start";
        EXPECT_EQ(kept->unknownAsks, fetched.size());
        untilNextAsk();
    }
    FakePipeline::settle();
    using namespace std::chrono_literals;
    EXPECT_EQ(asks.mid(0, 5), (QList<std::chrono::milliseconds>{5s, 10s, 20s, 40s, 80s})) << "less and less often";
    EXPECT_GE(asks.last(), ExecutorOrderWatcher::kUnknownRunWait + 5s);
    EXPECT_LT(asks.last(), ExecutorOrderWatcher::kUnknownRunWait + 5s + ExecutorOrderWatcher::kLongestPollWait);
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
// is told as ordered at once; an order whose amount doesn't read, a run the untold runs still list, or records that
// could not be read keep it going, however long the wait.
TEST_F(ExecutorOrderWatcherTest, StatusHiccupWhatTheServersStillHoldKeepsTheRunOrTellsItsOrder)
{
    const struct {
        const char* name;
        std::function<void(ServersRecords&, const QString& runID)> hold;
        bool ordered;
    } rows[] = {
        {"the history lists its order",
         [](ServersRecords& s, const QString& r) { s.history = QList{placedItem(r, 25.92)}; }, true},
        {"the history lists it with no amount",
         [](ServersRecords& s, const QString& r) { s.history = QList{placedItem(r, std::nullopt)}; }, false},
        {"the untold runs still list it",
         [](ServersRecords& s, const QString& r) {
             s.untold = QList<CommerceUntoldRun>{{r, {}, soapTerms(), 10}};
         },
         false},
        {"the history can't be read", [](ServersRecords& s, const QString&) { s.history.reset(); }, false},
        {"the untold runs can't be read", [](ServersRecords& s, const QString&) { s.untold.reset(); }, false},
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
        if (row.ordered) {
            EXPECT_EQ(requestIdentifiers(), QStringList{"executor-order-" + id});
            EXPECT_EQ(center->requests().first().content.title, "Ordered Lavender soap from shop.example: $25.92.");
            EXPECT_EQ(center->requests().first().content.body, "Order #A1. The receipt confirms it.");
            EXPECT_EQ(kept->state, ExecutorOrderRecord::State::placed);
            EXPECT_EQ(kept->total, "25.92");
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

} // namespace
} // namespace orvane
