#pragma once

#include "agent/AgentProcessManager.h"

#include "CapturingLog.h"
#include "FakeAlertPresenter.h"
#include "FakeClock.h"
#include "FakeScheduler.h"
#include "FakeUserNotificationCenter.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace orvane::testing {

// An AgentProcessManager in fake time: a hand-drained lifecycle queue, a fake scheduler and clock,
// recorded state publications, notifications, alerts, systemctl runs and crash reports, in a
// TempHome. Real children are the stand-in agent from the bundle.
class AgentManagerFixture : public ::testing::Test {
protected:
    struct CrashReport {
        qint32 pid = 0;
        QString file;
    };
    struct ExitReport {
        int exitCode = 0;
        bool signaled = false;
        qint64 restartCount = 0;
        QVariantMap crash;
    };

    void SetUp() override;
    void TearDown() override;

    AgentProcessManager::Dependencies dependencies();
    AgentProcessManager& makeManager();
    AgentProcessManager& manager() { return *m_manager; }

    // Runs queued GUI-thread tasks and lifecycle work until both are idle.
    void drain();
    void advance(std::chrono::milliseconds by);

    // The bundled stand-in agent, its scenario written to a file the child is pointed at.
    static QString bundledAgent();
    void useScenario(const QByteArray& json);
    QString crashLogPath() const;

    QStringList systemLines() const { return log.systemLines(); }
    bool logged(const QString& line) const { return systemLines().contains(line); }
    int countLogged(const QString& line) const { return int(systemLines().count(line)); }

    TempHome home;
    CapturingLog log;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>(clock);
    std::shared_ptr<FakeUserNotificationCenter> notifications = std::make_shared<FakeUserNotificationCenter>();
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();

    bool signedIn = true;
    bool qaSidecar = false;
    bool analyticsConfigured = true;
    std::optional<QString> appVersion = QStringLiteral("1.2.3");
    QStringList candidates;
    QProcessEnvironment baseEnvironment;
    std::function<void()> onSweep;
    std::function<std::optional<ProcessIdentity>(qint32)> identityOf;
    std::function<AgentServiceUnit::CommandResult(const QStringList&)> systemctlAnswer;

    QList<LocalAgentState> published;
    LocalAgentState current = LocalAgentState::notAuthenticated();
    QList<CrashReport>
        crashReports; // appended on child-waiter threads: read through crashReportCount() while one may run
    int crashReportCount() const
    {
        std::lock_guard lock(m_recordLock);
        return int(crashReports.size());
    }
    QList<ExitReport> exitReports;
    QList<QPair<QString, QVariantMap>> events;
    QList<QStringList> systemctlRuns;
    QList<double> pauses;
    int sweeps = 0;
    int leftoverSweeps = 0; // ends of what an earlier run left
    int terminations = 0;

private:
    mutable std::mutex m_recordLock;
    std::mutex m_queueLock;
    std::deque<std::function<void()>> m_queue;
    std::unique_ptr<AgentProcessManager> m_manager;
};

} // namespace orvane::testing
