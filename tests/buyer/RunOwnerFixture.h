#pragma once

// One approved run followed to its end by the application's own pieces together, on one fake timeline: the order
// watcher, the ledger on a disk of its own, and the buyer window's purchase of the run's pick, its block and the
// block's view, as the window builds them. One set of fake servers answers the window's requests and the watcher's
// alike (status, history, untold runs, "told"), each after the time it takes; the desktop's notifications are recorded.
// A second start is a new ledger, watcher and window over the same disk.

#include "buyer/BuyerSurfaceModel.h"
#include "checkout/ExecutorOrderLedger.h"
#include "checkout/ExecutorOrderWatcher.h"
#include "checkout/ExecutorSigning.h"
#include "checkout/PurchaseBlockView.h"
#include "foundation/defaults/Defaults.h"
#include "session/JwtClaims.h"

#include "BuyerSurfaceTurns.h"
#include "InMemoryLoginKeychain.h"
#include "ShownTexts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHash>
#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane::testing {

inline const QString kOwnedRun = QStringLiteral("7d7c3b1e-9d5a-4a52-8c61-2f9e1b6a4c10");
inline const QString kRunsPrefix = QStringLiteral("/api/v1/commerce/runs/");

// What the servers hold and how fast they answer. A run they lost answers its status with their 404; its order shows in
// the history once `inHistory`; the untold runs are the ones listed. A "told" answers 500 while `toldFails` holds it.
struct FakeServers {
    QHash<QString, QJsonObject> statuses; // by run; a run without one is lost
    QList<QJsonObject> history;           // every order the history lists
    QStringList untold;                   // runs listed as approved here and never told
    QStringList toldFails;
    QStringList told; // the "told" requests that came, by run, in order
    std::chrono::milliseconds statusTakes{0};
    std::chrono::milliseconds historyTakes{0};
    std::chrono::milliseconds untoldTakes{0};
    // Every other status of a lost run fails (a 500) instead of answering their 404.
    bool lostStatusFlaps = false;
    int lostStatusAsks = 0;
    PurchaseTerms terms;

    // When each waiting request was first seen, by its place among the calls.
    QHash<qsizetype, std::chrono::milliseconds> seenAt;

    // Answers the waiting requests whose time has come at `now`; answers how many it answered.
    int serve(FakePipeline& net, std::chrono::milliseconds now)
    {
        int answered = 0;
        const QList<FakePipeline::Call> calls = net.calls();
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const FakePipeline::Call& call = calls.at(i);
            if (call.answered)
                continue;
            const std::optional<std::chrono::milliseconds> takes = timeTaken(call);
            if (!takes)
                continue;
            const std::chrono::milliseconds seen = seenAt.value(i, now);
            seenAt.insert(i, seen);
            if (now < seen + *takes)
                continue;
            answer(net, call);
            ++answered;
        }
        return answered;
    }

    // How long until the next waiting request is due, from `now`.
    std::optional<std::chrono::milliseconds> nextAnswer(const FakePipeline& net, std::chrono::milliseconds now) const
    {
        std::optional<std::chrono::milliseconds> next;
        const QList<FakePipeline::Call> calls = net.calls();
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const std::optional<std::chrono::milliseconds> takes = timeTaken(calls.at(i));
            if (calls.at(i).answered || !takes || !seenAt.contains(i))
                continue;
            const std::chrono::milliseconds due = std::max(seenAt.value(i) + *takes - now,
                                                           std::chrono::milliseconds(0));
            next = next ? std::min(*next, due) : due;
        }
        return next;
    }

    static QString runOf(const QString& target, const QString& tail)
    {
        return target.mid(kRunsPrefix.size(), target.size() - kRunsPrefix.size() - tail.size());
    }

private:
    std::optional<std::chrono::milliseconds> timeTaken(const FakePipeline::Call& call) const
    {
        if (call.target.startsWith(kRunsPrefix) && call.target.endsWith(QStringLiteral("/diagnostics")))
            return statusTakes;
        if (call.target.startsWith(QStringLiteral("/api/v1/commerce/history")))
            return historyTakes;
        if (call.target == kRunsPrefix + QStringLiteral("untold"))
            return untoldTakes;
        if (call.target.startsWith(kRunsPrefix) && call.target.endsWith(QStringLiteral("/told")))
            return std::chrono::milliseconds(0);
        return std::nullopt;
    }

    void answer(FakePipeline& net, const FakePipeline::Call& call)
    {
        const QString target = call.target;
        if (target.endsWith(QStringLiteral("/diagnostics"))) {
            const QString run = runOf(target, QStringLiteral("/diagnostics"));
            if (statuses.contains(run))
                net.answer("GET", target, 200, statuses.value(run));
            else if (lostStatusFlaps && lostStatusAsks++ % 2 == 1)
                net.answer("GET", target, 500, QJsonObject{{"error", "server_error"}});
            else
                net.answer("GET", target, 404, QJsonObject{{"error", "not_found"}, {"detail", "No run " + run + "."}});
        } else if (target.startsWith(QStringLiteral("/api/v1/commerce/history"))) {
            QJsonArray purchases;
            for (const QJsonObject& item : history)
                purchases.append(item);
            net.answer("GET", target, 200,
                       QJsonObject{{"purchases", purchases}, {"total_purchases", purchases.size()}});
        } else if (target.endsWith(QStringLiteral("/untold"))) {
            QJsonArray runs;
            for (const QString& run : untold)
                runs.append(QJsonObject{
                    {"run_id", run}, {"suggestion_id", "s1"}, {"terms", terms.encode()}, {"approved_at_ms", 1}});
            net.answer("POST", target, 200, QJsonObject{{"runs", runs}});
        } else {
            const QString run = runOf(target, QStringLiteral("/told"));
            told << run;
            if (toldFails.contains(run)) {
                net.answer("POST", target, 500, QJsonObject{{"error", "server_error"}});
                return;
            }
            untold.removeAll(run);
            net.answer("POST", target, 200, QJsonObject{{"told", true}});
        }
    }
};

inline QJsonObject queuedStatus()
{
    return {{"state", "running"}, {"safety_status", "executor_queued"}};
}

inline QJsonObject waitingInLinkStatus()
{
    return {{"state", "waiting_for_user"},
            {"safety_status", "payment_approval_pending"},
            {"diagnostics", QJsonObject{{"blocker_codes", QJsonArray{"payment_approval_pending"}}}}};
}

// The history's line for an order Nembry placed for `run`; without an amount when `price` is none.
inline QJsonObject orderInHistory(const QString& run, std::optional<double> price)
{
    QJsonObject item{{"id", "h-" + run},  {"product_name", "Electra gooseneck kettle"},
                     {"currency", "USD"}, {"source", "nembry"},
                     {"order_id", "A1"},  {"run_id", run}};
    if (price)
        item.insert("price", *price);
    return item;
}

class RunOwnerFixture : public BuyerSurfaceTurnsFixture {
protected:
    InMemoryLoginKeychain login{home.path()};
    std::shared_ptr<Defaults> disk = Defaults::inMemory();
    std::unique_ptr<ExecutorOrderLedger> ledger;
    std::unique_ptr<ExecutorOrderWatcher> watcher;
    std::unique_ptr<PurchaseBlockView> view;
    FakeServers servers;
    // Link's word on the run's spend, kept until the row answers it.
    std::optional<std::optional<LinkSpendStatus>> linkSays;
    QList<std::function<void(std::optional<LinkSpendStatus>)>> linkQuestions;
    // The computer's own question for its untold runs (no purchase key: none listed), in place of the servers'.
    bool askUntoldAsTheComputerDoes = false;
    std::shared_ptr<UserNotificationCenter> notifications;

    void SetUp() override
    {
        BuyerSurfaceTurnsFixture::SetUp();
        client->loadAuthState();
        notifications = center;
        servers.terms = electraTerms();
        startProcess();
    }

    void TearDown() override
    {
        view.reset();
        surface.reset();
        watcher.reset();
        BuyerSurfaceTurnsFixture::TearDown();
    }

    QString user() const { return currentSessionAccount().value_or(QString()); }
    qint64 nowMs() const { return clock->now().toMSecsSinceEpoch(); }

    static PurchaseTerms electraTerms()
    {
        PurchaseTerms terms;
        terms.runID = kOwnedRun;
        terms.productID = kElectra;
        terms.title = QStringLiteral("Electra gooseneck kettle");
        terms.merchantOrigin = QStringLiteral("https://www.kettles.example");
        terms.confirmedGrandTotal = QStringLiteral("50.00");
        terms.currency = QStringLiteral("USD");
        return terms;
    }

    // A new process: the ledger read anew from the disk and a watcher of its own, on the same timeline and servers.
    void startProcess()
    {
        view.reset();
        surface.reset();
        watcher.reset();
        ledger = std::make_unique<ExecutorOrderLedger>([this] { return disk; }, nullptr, [this] { return nowMs(); });
        orders = ledger.get();
        ExecutorOrderWatcher::Dependencies deps;
        deps.fetchStatus = [this](const QString& runID, ExecutorOrderWatcher::StatusCompletion completion) {
            client->fetchCommerceRunStatus(runID, std::move(completion));
        };
        deps.services.signedInUserID = [] { return currentSessionAccount(); };
        deps.services.notificationCenter = [this] { return notifications; };
        deps.services.runsAsInstalledBundle = [] { return true; };
        deps.scheduler = scheduler;
        deps.ledger = ledger.get();
        deps.nowMs = [this] { return nowMs(); };
        deps.fetchUntold = [this](std::function<void(std::optional<QList<CommerceUntoldRun>>)> completion) {
            if (askUntoldAsTheComputerDoes) {
                ExecutorOrderWatcher::fetchUntoldRuns(*client, std::move(completion));
                return;
            }
            client->fetchUntoldCommerceRuns(QStringLiteral("device-1"),
                                            [completion](std::optional<CommerceUntoldRuns> reply) {
                                                completion(reply ? std::optional(reply->runs) : std::nullopt);
                                            });
        };
        deps.reportTold = [this](const QString& runID) { client->markCommerceRunTold(runID); };
        deps.fetchHistory = [this](std::function<void(std::optional<QList<PurchaseHistoryItem>>)> completion) {
            client->loadPurchaseHistory(std::move(completion));
        };
        deps.linkSpendStatus = [this](const QString&, const QString&,
                                      std::function<void(std::optional<LinkSpendStatus>)> completion) {
            if (linkSays)
                completion(*linkSays);
            else
                linkQuestions.append(std::move(completion));
        };
        watcher = std::make_unique<ExecutorOrderWatcher>(deps);
        watcher->resume();
    }

    // The Link-approved run of the kettle, kept as this computer approved it; `waitingInLink` while Link still asks.
    void approvedRun(bool waitingInLink)
    {
        ASSERT_TRUE(ledger->approved(user(), kOwnedRun, QStringLiteral("s1"), electraTerms(), nowMs()));
        if (!waitingInLink)
            ledger->setAwaitingLink(user(), kOwnedRun, false);
        servers.statuses.insert(kOwnedRun, waitingInLink ? waitingInLinkStatus() : queuedStatus());
        watcher->resume();
    }

    // As the application wires a purchase: statuses over the network, the run handed to the watcher, which keeps ends.
    void followedByTheWatcher(PurchaseBlockModel& block)
    {
        ExecutorSigning signing = block.executorSigningSeam().value_or(ExecutorSigning());
        signing.status = [this](const QString& runID, ExecutorSigning::StatusCompletion completion) {
            client->fetchCommerceRunStatus(runID, std::move(completion));
        };
        signing.watchOrder = [this](const QString& runID, const PurchaseTerms& terms) {
            if (watcher)
                watcher->watch(runID, terms);
        };
        signing.watchesOrder = [this](const QString& runID) { return watcher && watcher->isWatching(runID); };
        signing.endShown = [this](const QString& runID, const ShownRunEnd& end) {
            if (watcher)
                watcher->endShown(runID, end);
        };
        block.setExecutorSigningSeam(signing);
    }

    // The buyer window on the card, its sheet on the pick the kept run buys (or on the kettle), its block shown.
    void openWindow()
    {
        blocks.clear();
        BuyerSurfaceModel::Deps deps = surfaceDeps();
        deps.makeBlock = [this, make = deps.makeBlock](const Suggestion& suggestion) {
            std::unique_ptr<PurchaseBlockModel> block = make(suggestion);
            followedByTheWatcher(*block);
            return block;
        };
        deps.orders = ledger.get();
        deps.signedInUserID = [] { return currentSessionAccount(); };
        surface = std::make_unique<BuyerSurfaceModel>(QStringLiteral("gooseneck kettle"), suggestionS1(), deps);
        preparedWith(withPicks);
        const QString electra = pickOf(withPicks, kElectra).id();
        if (!surface->buySheetPickID())
            surface->openBuySheet(pickOf(withPicks, kElectra));
        BuyerPurchase* purchase = surface->purchases().value(electra);
        ASSERT_TRUE(purchase);
        view = std::make_unique<PurchaseBlockView>(*purchase, purchase->block(), tracker);
        view->resize(420, 640);
        view->show();
        QApplication::processEvents();
    }

    // The user closes the sheet (Esc); the window stays open, the purchase alive behind it.
    void closeSheet() { surface->keyAction(BuyerKeyAction::closeSheet); }

    void closeWindow()
    {
        view.reset();
        surface.reset();
    }

    BuyerPurchase* purchase() const
    {
        return surface ? surface->purchases().value(pickOf(withPicks, kElectra).id()) : nullptr;
    }

    // The texts the window's block shows, as the last turn of the event loop left them.
    QStringList shown() const { return view ? shownTexts(*view) : QStringList(); }

    bool says(const QString& part) const
    {
        return std::ranges::any_of(shown(), [&](const QString& text) { return text.contains(part); });
    }

    // A button of the window that buys: shown, pressable, its title starting with "Buy".
    bool buyOffered() const
    {
        return view && std::ranges::any_of(view->findChildren<QAbstractButton*>(), [](QAbstractButton* b) {
                   return b->isVisible() && b->isEnabled() && b->text().startsWith(QStringLiteral("Buy"));
               });
    }

    // The card's line about its purchases, as the window's bar and the drawer say it.
    QString cardLine() const
    {
        const std::optional<EarlierOrder> earlier = surface ? surface->earlierOrder() : std::nullopt;
        return earlier ? earlier->line(QLocale::c(), QTimeZone::utc()) : QString();
    }

    std::optional<ExecutorOrderRecord> kept() const { return ledger->record(user(), kOwnedRun); }

    QStringList notified() const
    {
        QStringList titles;
        for (const UserNotificationRequest& request : center->requests())
            if (request.identifier.startsWith(QStringLiteral("executor-order-")))
                titles << request.content.title;
        return titles;
    }

    // Time passes on the one timeline, the servers answering each request when its time has come; `each` looks at the
    // application after every step.
    void pass(std::chrono::milliseconds span, const std::function<void()>& each = {})
    {
        const std::chrono::milliseconds end = scheduler->elapsed() + span;
        for (int steps = 0; steps < 100000 && !::testing::Test::HasFatalFailure(); ++steps) {
            while (servers.serve(*net, scheduler->elapsed()) > 0)
                FakePipeline::settle();
            FakePipeline::settle();
            if (each)
                each();
            const std::chrono::milliseconds left = end - scheduler->elapsed();
            if (left <= std::chrono::milliseconds(0))
                return;
            std::chrono::milliseconds step = left;
            if (const auto due = scheduler->nextDue())
                step = std::min(step, std::max(*due, std::chrono::milliseconds(1)));
            if (const auto answer = servers.nextAnswer(*net, scheduler->elapsed()))
                step = std::min(step, std::max(*answer, std::chrono::milliseconds(1)));
            scheduler->advance(step);
        }
    }

    bool passUntil(std::chrono::milliseconds most, const std::function<bool()>& done,
                   const std::function<void()>& each = {})
    {
        const std::chrono::milliseconds end = scheduler->elapsed() + most;
        while (!done() && scheduler->elapsed() < end && !::testing::Test::HasFatalFailure())
            pass(std::chrono::seconds(1), each);
        return done();
    }
};

} // namespace orvane::testing
