#pragma once

// A watcher on a fake timeline with scripted status answers, and the run statuses its tests answer with.

#include "checkout/ExecutorOrderWatcher.h"

#include "engine/EngineClient.h"

#include "FakeClock.h"
#include "FakePipeline.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "QtPrinters.h"
#include "commerce/CommerceRunStatusResponse.h"

#include <QUuid>

#include <deque>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Status = CommerceRunStatusResponse;
using Authorization = UserNotificationAuthorizationStatus;

Status runStatus(const QString& state, std::optional<QString> login = std::nullopt,
                 std::optional<Status::ExecutorOrder> order = std::nullopt)
{
    Status status;
    status.state = state;
    status.executorLogin = std::move(login);
    status.executorOrder = std::move(order);
    return status;
}

// A run the server ended, with its safety status and blocker codes.
Status endedStatus(const QString& state, const QString& safety, const QStringList& codes = {})
{
    Status status = runStatus(state);
    status.safetyStatus = safety;
    Status::Diagnostics diagnostics;
    diagnostics.blockerCodes = codes;
    status.diagnostics = diagnostics;
    return status;
}

Status::ExecutorOrder order(std::optional<QString> id, std::optional<QString> total, std::optional<QString> currency)
{
    return {std::move(id), std::move(total), std::move(currency)};
}

PurchaseTerms soapTerms()
{
    PurchaseTerms terms;
    terms.title = QStringLiteral("Lavender soap");
    terms.merchantOrigin = QStringLiteral("https://shop.example");
    terms.currency = QStringLiteral("USD");
    return terms;
}

// A watcher on a fake timeline, with a scripted status fetch (answered at once), a scripted signed-in user and a
// fake notification centre that authorizes.
class ExecutorOrderWatcherTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<FakeUserNotificationCenter> center = std::make_shared<FakeUserNotificationCenter>();
    std::optional<QString> user = QStringLiteral("user-1");
    bool installed = true;
    // Replies in order; once they run out, the run is still running.
    std::deque<CommerceRunStatusReply> replies;
    QStringList fetched;
    // Answers by run, when set; else the replies in order.
    std::function<CommerceRunStatusReply(const QString& runID)> answerFor;
    std::unique_ptr<ExecutorOrderWatcher> watcher;
    // Log-in notifications are once per run and process: every test watches runs of its own.
    const QString run = QStringLiteral("run-") + QUuid::createUuid().toString(QUuid::WithoutBraces);

    void SetUp() override
    {
        center->setAuthorizationStatus(Authorization::authorized);
        watcher = std::make_unique<ExecutorOrderWatcher>(dependencies());
    }

    // What one process of the application gives its watcher; with a ledger, what it keeps across processes.
    ExecutorOrderWatcher::Dependencies dependencies(ExecutorOrderLedger* ledger = nullptr)
    {
        ExecutorOrderWatcher::Dependencies dependencies;
        dependencies.fetchStatus = [this](const QString& runID, ExecutorOrderWatcher::StatusCompletion completion) {
            fetched << runID;
            if (answerFor) {
                completion(answerFor(runID));
                return;
            }
            CommerceRunStatusReply reply = runStatus("running");
            if (!replies.empty()) {
                reply = replies.front();
                replies.pop_front();
            }
            completion(reply);
        };
        dependencies.services.signedInUserID = [this] { return user; };
        dependencies.services.notificationCenter = [this] {
            return std::static_pointer_cast<UserNotificationCenter>(center);
        };
        dependencies.services.runsAsInstalledBundle = [this] { return installed; };
        dependencies.scheduler = scheduler;
        dependencies.ledger = ledger;
        dependencies.nowMs = [this] { return clock->now().toMSecsSinceEpoch(); };
        return dependencies;
    }

    // Runs `polls` polls, then the notification centre's answers.
    void poll(int polls = 1)
    {
        scheduler->advance(ExecutorOrderWatcher::kPollInterval * polls);
        FakePipeline::settle();
    }

    bool watching() const { return watcher->watching().contains(run); }

    QStringList requestIdentifiers() const
    {
        QStringList ids;
        for (const UserNotificationRequest& request : center->requests())
            ids << request.identifier;
        return ids;
    }
};

} // namespace
} // namespace orvane
