/*
 * Covers a start of the agent when systemd already runs a developer's unit for it. The fixture
 * puts a unit file on disk and a fake systemctl reports the unit as loaded while that file exists,
 * so moving the file aside is what clears the conflict. A start then checks, blocks, shows an
 * alert and either cleans up and resumes, quits, or reports failure. Starting only queues work, so
 * each of these tests calls drain() before it looks at alerts, recorded commands or published
 * states.
 */
#include "AgentManagerFixture.h"

#include "platform/core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

namespace {

const QString kUnit = QStringLiteral("com.orvane.agent.service");

// Both answers exit with 0, as a listing without matches is no error. Only the presence of the
// unit's line tells loaded from not loaded.
AgentServiceUnit::CommandResult listing(bool loaded)
{
    return {0,
            loaded ? QByteArray("com.orvane.agent.service loaded active running Orvane agent (dev)\n") : QByteArray(),
            {}};
}

} // namespace

// A developer's systemd unit of the agent holds the start until the user decides.
class AgentLaunchdConflictTest : public AgentManagerFixture {
protected:
    void SetUp() override
    {
        // Must run first: the base sets its own candidates and a systemctl that lists nothing, and
        // both are replaced below.
        AgentManagerFixture::SetUp();
        candidates = {}; // a resumed start ends at "missing": no child is needed here
        unitFile = Paths::launchAgentsDirectory() + u'/' + kUnit;
        QDir().mkpath(Paths::launchAgentsDirectory());
        QFile file(unitFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Service]\nExecStart=/opt/orvane-agent\n");
        file.close();
        // Loaded until the unit file has been moved away.
        systemctlAnswer = [this](const QStringList& arguments) {
            // Only the listing depends on state. Every other command succeeds without doing
            // anything, so stop or disable alone never makes the unit look unloaded.
            if (arguments.first() == QLatin1String("list-units"))
                return listing(stillLoaded || QFileInfo::exists(unitFile));
            return AgentServiceUnit::CommandResult{0, {}, {}};
        };
    }

    QString unitFile;
    // Keeps the unit listed even after its file is gone, which stands for an unload that did not
    // work.
    bool stillLoaded = false;
};

TEST_F(AgentLaunchdConflictTest, UnloadAndContinueMovesTheUnitAsideAndResumesTheStart)
{
    // Answers are button indexes in the order shown: 0 is "Unload and Continue" and 1 is "Quit".
    alerts->answers = {0};
    makeManager();
    manager().start();
    drain();

    // Fatal on purpose, as first() on an empty list would be invalid.
    ASSERT_EQ(alerts->shown.size(), 1);
    const Alert alert = alerts->shown.first();
    EXPECT_EQ(alert.style, Alert::Style::warning);
    EXPECT_EQ(alert.messageText, QStringLiteral("Conflicting Nembry Agent"));
    EXPECT_EQ(
        alert.informativeText,
        QStringLiteral(
            "A developer-mode systemd user unit (com.orvane.agent.service) is currently running. The app expects to manage the agent itself so permissions inherit from Nembry. Unload the systemd unit and let the app start it fresh?"));
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Unload and Continue"), QStringLiteral("Quit")}));
    EXPECT_TRUE(logged(
        QStringLiteral("[AgentManager] Detected systemd-managed com.orvane.agent.service — refusing to double-spawn")));

    const QStringList list = AgentServiceUnit::listArguments(kUnit);
    // The order matters. The re-check can only come back empty once the file has been moved, so
    // the move has to happen before it; the last listing belongs to the resumed start, which
    // checks again from the beginning.
    EXPECT_EQ(systemctlRuns, (QList<QStringList>{
                                 list,
                                 {QStringLiteral("stop"), kUnit},
                                 {QStringLiteral("disable"), kUnit},
                                 {QStringLiteral("reset-failed"), kUnit},
                                 {QStringLiteral("daemon-reload")},
                                 list, // the re-check
                                 list, // the resumed start
                             }));
    // The wait is recorded rather than slept through, so this proves its length at no cost in
    // time.
    EXPECT_EQ(pauses, (QList<double>{0.5}));
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] systemctl --user stop com.orvane.agent.service exited 0")));

    EXPECT_FALSE(QFileInfo::exists(unitFile));
    // The new name carries the fixture clock's time in seconds, which is why the test can predict
    // it exactly.
    const QString moved = Paths::launchAgentsDirectory() + QStringLiteral("/orvane-disabled/com.orvane.agent.service.")
                          + QString::number(clock->now().toSecsSinceEpoch()) + QStringLiteral(".bak");
    EXPECT_TRUE(QFileInfo::exists(moved));
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] Moved systemd unit file to ") + moved));

    // The second "starting" is the resumed start, which passed the check this time and ended at
    // "missing" because the candidate list is empty.
    EXPECT_EQ(published, (QList<LocalAgentState>{LocalAgentState::starting(), LocalAgentState::blockedByLaunchd(),
                                                 LocalAgentState::starting(), LocalAgentState::missing()}));
    EXPECT_EQ(terminations, 0);
}

TEST_F(AgentLaunchdConflictTest, QuitEndsTheApplication)
{
    alerts->answers = {1};
    makeManager();
    manager().start();
    drain();
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] User declined systemd cleanup; quitting")));
    // Declining leaves the developer's unit as it was: no stop, no disable, and the file stays in
    // place.
    EXPECT_EQ(systemctlRuns.size(), 1); // only the check
    EXPECT_TRUE(QFileInfo::exists(unitFile));
    EXPECT_EQ(published.last(), LocalAgentState::blockedByLaunchd());
}

TEST_F(AgentLaunchdConflictTest, AFailedUnloadShowsTheSecondAlertAndStartsNothing)
{
    stillLoaded = true;
    // The second answer is for the OK button of the failure alert.
    alerts->answers = {0, 0};
    makeManager();
    manager().start();
    drain();
    ASSERT_EQ(alerts->shown.size(), 2);
    const Alert second = alerts->shown.at(1);
    EXPECT_EQ(second.style, Alert::Style::critical);
    EXPECT_EQ(second.messageText, QStringLiteral("Could Not Unload Nembry Agent"));
    EXPECT_EQ(
        second.informativeText,
        QStringLiteral(
            "Linux still reports the developer-mode systemd user unit as loaded. Run `bash orvane/agent/launchd/uninstall.sh`, then reopen Nembry."));
    EXPECT_EQ(second.buttons, (QStringList{QStringLiteral("OK")}));
    EXPECT_TRUE(logged(QStringLiteral("[AgentManager] com.orvane.agent.service still loaded after unload attempt")));
    EXPECT_EQ(published.last(), LocalAgentState::blockedByLaunchd());
    // Detection is logged by a start, so a single line shows that the failed unload did not resume
    // one.
    EXPECT_EQ(countLogged(QStringLiteral(
                  "[AgentManager] Detected systemd-managed com.orvane.agent.service — refusing to double-spawn")),
              1);
    EXPECT_EQ(terminations, 0);
}

// systemctl that cannot run (or prints something other than UTF-8) means no conflict.
TEST_F(AgentLaunchdConflictTest, AnUnusableListingIsNoConflict)
{
    // The first answer is a command that never ran. The second exits with 0 and even names the
    // unit, but its last bytes are not valid UTF-8, so the whole output is discarded.
    const AgentServiceUnit::CommandResult answers[] = {
        {-1, {}, QStringLiteral("spawn: No such file or directory")},
        {0, QByteArray("com.orvane.agent.service loaded \xff\xfe\n"), {}},
    };
    for (const auto& answer : answers) {
        systemctlAnswer = [answer](const QStringList&) { return answer; };
        // A local manager that is only queried and never started, so it needs none of the
        // fixture's stopping in TearDown.
        AgentProcessManager manager(dependencies());
        EXPECT_FALSE(manager.isLaunchdAgentLoaded());
    }
}

// Without a user manager nothing can be loaded: the check runs no systemctl, and a start goes on.
TEST_F(AgentLaunchdConflictTest, WithoutAUserManagerTheCheckRunsNoSystemctl)
{
    for (const bool reachable : {false, true}) {
        SCOPED_TRACE(reachable);
        // The record is shared by both passes and would otherwise carry over into the second
        // count.
        systemctlRuns.clear();
        AgentProcessManager::Dependencies deps = dependencies();
        // Set on the copy before the manager is built from it. With true the same file and listing
        // do count as loaded, which shows that only reachability made the difference.
        deps.serviceManagerReachable = [reachable] { return reachable; };
        AgentProcessManager manager(deps);
        EXPECT_EQ(manager.isLaunchdAgentLoaded(), reachable) << "the unit file is there and listed as loaded";
        EXPECT_EQ(systemctlRuns.size(), reachable ? 1 : 0);
    }
}

// What a killed app left of the agent is ended ahead of any start, but a daemon the service manager runs is the
// developer's, not a leftover.
TEST_F(AgentLaunchdConflictTest, LeftoversAreEndedFirstUnlessTheServiceManagerRunsTheAgent)
{
    // Without the file the fake lists nothing, so neither the leftover sweep nor the start is held
    // back.
    QFile::remove(unitFile);
    // Stays -1 if the launch sweep never runs, which keeps that case apart from a sweep that ran
    // too early and saw 0.
    int leftoverSweepsAtLaunch = -1;
    onSweep = [&] { leftoverSweepsAtLaunch = leftoverSweeps; };
    candidates = {bundledAgent()};
    makeManager();
    manager().endLeftoverProcesses();
    manager().start();
    drain();
    EXPECT_EQ(leftoverSweeps, 1);
    EXPECT_EQ(leftoverSweepsAtLaunch, 1) << "before the launch's own sweep";

    // The unit now counts as loaded although its file is gone. The total below must stay at 1, so
    // the second request was dropped.
    stillLoaded = true;
    manager().endLeftoverProcesses();
    drain();
    EXPECT_EQ(leftoverSweeps, 1);
}
