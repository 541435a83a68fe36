// The wipe after a deletion over scripted operations: which branch runs for whom is signed in, the
// judgments after each wait, and the finishing rules.
#include "account/SettingsAccountActions.h"

#include "account/LoginCodeCleanup.h"
#include "account/OldRecordsNotice.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"

#include "FakeClock.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "WipedResult.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Actions = SettingsAccountActions;
using Live = Actions::LiveSession;
using Steps = Actions::DeletedAccountWipeSteps;
using Result = AccountLocalWipe::Result;

// Drives wipeAfterDeletion with steps that only write their name to `steps` and answer from the
// fixture's fields. A test sets the fields, calls wipe() and reads back the order of steps, the
// result and the Link answer. The steps read the fields when they run, so a field may be changed
// between two wipes.
class WipeAfterDeletionTest : public ::testing::Test {
protected:
    WipeAfterDeletionTest()
    {
        deps.defaults = defaults;
        deps.clock = std::make_shared<FakeClock>();
        deps.makeSteps = [this](EngineClient&, AppActions*, const AccountIdentity&, quint64, quint64) {
            Steps s;
            s.endFeatureProcesses = [this] {
                record("endFeatureProcesses");
                // The two entries come back as "stopAgent 2", which shows that the list returned
                // here is the one handed to stopAgent.
                return Steps::Processes(2);
            };
            s.clearAccountState = [this](Steps::Answer done) {
                record("clearAccountState");
                done(linkStateCleared);
            };
            s.signOut = [this] {
                record("signOut");
                return sessionRemoved;
            };
            s.persistMarker = [this] { record("persistMarker"); };
            s.stopAgent = [this](Steps::Processes processes, Steps::Answer done) {
                record(QStringLiteral("stopAgent %1").arg(processes.size()));
                done(allStopped);
            };
            s.stopChildren = [this](Steps::Answer done) {
                record("stopChildren");
                done(allStopped);
            };
            s.confirmOldDaemonsGone = [this](Steps::Answer done) {
                record("confirmOldDaemonsGone");
                done(daemonsGone);
            };
            s.liveSession = [this] {
                // Each judgment uses up one scripted answer until one is left, and that last one
                // is repeated. With {none, otherAccount} the first call gets none and all later
                // calls get otherAccount. The list must not be empty, as first() needs an element.
                const Live live = sessions.size() > 1 ? sessions.takeFirst() : sessions.first();
                // The number is the enum value: in the expected lists 1 is original, 2 is
                // thisAccount and 3 is otherAccount.
                record(QStringLiteral("liveSession %1").arg(int(live)));
                return live;
            };
            s.forgetMarker = [this] { record("forgetMarker"); };
            s.stopStaleDaemons = [this](Steps::Answer done) {
                record("stopStaleDaemons");
                done(daemonsGone);
            };
            s.wipeFiles = [this](bool signedOut, bool agentStopped) {
                record(QStringLiteral("wipeFiles signedOut=%1 agentStopped=%2").arg(signedOut).arg(agentStopped));
                return filesResult;
            };
            s.cleanUpLoginCodes = [this] { record("cleanUpLoginCodes"); };
            return s;
        };
    }

    void record(const QString& step) { steps.append(step); }

    // Runs one wipe to its end. The step list and the counter start anew, but `sessions` keeps
    // what the last run left: after {original, thisAccount} is used up, a second wipe would see
    // only thisAccount unless the test sets the list again.
    void wipe()
    {
        steps.clear();
        completions = 0;
        Actions::wipeAfterDeletion(
            engine, nullptr, AccountIdentity{kTestUserId, QStringLiteral("key"), QStringLiteral("s1")}, 1,
            [this](Result r, bool cleared) {
                ++completions;
                result = r;
                linkCleaned = cleared;
            },
            deps);
        // The files go on the keychain thread, after what the wipe asked of the keyring.
        ASSERT_TRUE(waitUntil([this] { return completions > 0; }));
        // Lets queued events run before counting, so that a completion posted a second time would
        // be seen and fail the check.
        QCoreApplication::processEvents();
        ASSERT_EQ(completions, 1);
    }

    static Result keptForLiveAccount() { return Wiped().keptForLiveAccount(); }

    // Must stay above `defaults`, whose initialiser calls it, because members are built in
    // declaration order.
    TempHome home;
    std::shared_ptr<Defaults> defaults = home.defaults();
    EngineClient engine{QStringLiteral("http://127.0.0.1:1")};
    Actions::WipeDeps deps;

    QList<Live> sessions = {Live::original};
    bool linkStateCleared = true;
    bool sessionRemoved = true;
    bool allStopped = true;
    bool daemonsGone = true;
    Result filesResult = Wiped().complete();

    QStringList steps;
    int completions = 0;
    Result result;
    bool linkCleaned = false;
};

TEST_F(WipeAfterDeletionTest, SignedInSessionIsSignedOutAndWiped)
{
    // No session and the original session take the same path: signOut runs in both cases, and the
    // session is judged again after the agent stop and after the daemon stop.
    for (const Live first : {Live::none, Live::original}) {
        sessions = {first, Live::original};
        wipe();
        EXPECT_EQ(steps, QStringList({QStringLiteral("liveSession %1").arg(int(first)), "endFeatureProcesses",
                                      "clearAccountState", "signOut", "persistMarker", "stopAgent 2", "liveSession 1",
                                      "stopStaleDaemons", "liveSession 1", "cleanUpLoginCodes",
                                      "wipeFiles signedOut=1 agentStopped=1"}));
        EXPECT_EQ(result, filesResult);
    }

    // A process left running or a daemon left over both count against the agent.
    allStopped = false;
    wipe();
    EXPECT_EQ(steps.last(), "wipeFiles signedOut=1 agentStopped=0");
    allStopped = true;
    daemonsGone = false;
    wipe();
    EXPECT_EQ(steps.last(), "wipeFiles signedOut=1 agentStopped=0");

    // Another account signed in during the wait: its daemons are only waited for.
    daemonsGone = true;
    sessions = {Live::none, Live::otherAccount};
    wipe();
    // The judgment after the agent stop picks the daemon step, not the one at the start, which was
    // none.
    EXPECT_TRUE(steps.contains("confirmOldDaemonsGone"));
    EXPECT_FALSE(steps.contains("stopStaleDaemons"));
    EXPECT_EQ(result, filesResult);
}

TEST_F(WipeAfterDeletionTest, DeletedAccountSignedInAgainKeepsItsFiles)
{
    // Before the wipe starts: nothing is stopped, signed out or removed.
    sessions = {Live::thisAccount};
    // Makes clearAccountState answer false, which tells two cases apart: in the first wipe the
    // step never runs and the completion reports true, while in the later ones it runs and its
    // false reaches linkCleaned.
    linkStateCleared = false;
    wipe();
    EXPECT_EQ(steps, QStringList({"liveSession 2", "forgetMarker"}));
    EXPECT_EQ(result, keptForLiveAccount());
    EXPECT_TRUE(linkCleaned) << "the Link state was never looked at";

    // During the agent stop, and during the daemon check.
    sessions = {Live::original, Live::thisAccount};
    wipe();
    EXPECT_EQ(steps.mid(steps.indexOf("stopAgent 2")), QStringList({"stopAgent 2", "liveSession 2", "forgetMarker"}));
    EXPECT_EQ(result, keptForLiveAccount());
    EXPECT_FALSE(linkCleaned);

    // The answers are original at the start, none after the agent stop and thisAccount after the
    // daemon stop. Finding no session in the middle does not end the wipe.
    sessions = {Live::original, Live::none, Live::thisAccount};
    wipe();
    EXPECT_EQ(steps.mid(steps.indexOf("stopStaleDaemons")),
              QStringList({"stopStaleDaemons", "liveSession 2", "forgetMarker"}));
    EXPECT_EQ(result, keptForLiveAccount());
}

TEST_F(WipeAfterDeletionTest, SessionFileLeftBehindSkipsTheLaterJudgments)
{
    sessionRemoved = false;
    // The second answer would end the wipe as kept if it were asked for. As the sign-out fails,
    // only the first is used and the files step runs with signedOut=0.
    sessions = {Live::original, Live::thisAccount};
    wipe();
    EXPECT_EQ(steps.filter("liveSession").size(), 1);
    EXPECT_EQ(steps.last(), "wipeFiles signedOut=0 agentStopped=1");
}

TEST_F(WipeAfterDeletionTest, AnotherAccountKeepsItsSessionAndDaemons)
{
    sessions = {Live::otherAccount};
    wipe();
    // The session belongs to another account, so endFeatureProcesses and signOut are absent and
    // stopChildren takes the place of stopAgent. wipeFiles still gets signedOut=1 although no
    // sign-out ran.
    EXPECT_EQ(steps, QStringList({"liveSession 3", "clearAccountState", "persistMarker", "stopChildren",
                                  "liveSession 3", "confirmOldDaemonsGone", "liveSession 3", "cleanUpLoginCodes",
                                  "wipeFiles signedOut=1 agentStopped=1"}));

    sessions = {Live::otherAccount, Live::otherAccount, Live::thisAccount};
    wipe();
    EXPECT_EQ(steps.mid(steps.indexOf("confirmOldDaemonsGone")),
              QStringList({"confirmOldDaemonsGone", "liveSession 2", "forgetMarker"}));
    EXPECT_EQ(result, keptForLiveAccount());
}

TEST_F(WipeAfterDeletionTest, FinishingRules)
{
    // A login-code cleanup still pending leaves the wipe incomplete and retried.
    defaults->set(QString::fromLatin1(kLoginCodeCleanupPendingKey), QJsonObject{{kTestUserId, QJsonArray()}});
    ASSERT_TRUE(loginCodeCleanupPending(kTestUserId, *defaults));
    // The files step reports complete and keptOnly, yet the expected result sets only
    // retryScheduled: the pending cleanup overrides both.
    filesResult = Wiped().complete().keptOnly();
    wipe();
    EXPECT_EQ(result, Result(Wiped().retryScheduled()));

    // …but never for a kept-for-live-account result.
    sessions = {Live::thisAccount};
    wipe();
    EXPECT_EQ(result, keptForLiveAccount());
    // Has to go before the loop below, where a pending cleanup would change the result compared
    // with filesResult.
    defaults->remove(QString::fromLatin1(kLoginCodeCleanupPendingKey));

    // Old records kept bring the notice back.
    const QString noticeKey = QString::fromLatin1(OldRecordsNotice::kKeptDefaultsKey);
    sessions = {Live::original};
    for (const bool oldRecords : {false, true}) {
        defaults->setBool(noticeKey, true);
        filesResult =
            Wiped().remaining({home.configDirectory() + (oldRecords ? "/offline_queue.json" : "/other")}).keptOnly();
        wipe();
        EXPECT_EQ(defaults->contains(noticeKey), !oldRecords);
        EXPECT_EQ(result, filesResult);
    }
}

TEST(WipeAfterDeletionLiveSteps, WithoutAnAgentSupervisorProcessesGoToTheFallbackWait)
{
    TempHome home;
    EngineClient engine{QStringLiteral("http://127.0.0.1:1")};
    Steps::Processes handed;
    double budget = 0;
    Actions::WipeProcessAccess access;
    access.listDaemons = [] {
        return std::optional<QList<AgentDaemonScanner::DaemonProcess>>(QList<AgentDaemonScanner::DaemonProcess>{});
    };
    access.stopWithoutManager = [&](Steps::Processes processes, double limit, Steps::Answer done) {
        handed = processes;
        budget = limit;
        done(true);
    };
    const Steps steps = Actions::liveWipeSteps(
        engine, nullptr, AccountIdentity{kTestUserId, std::nullopt, std::nullopt}, 1, 2, home.defaults(), access);
    bool answered = false;
    // The replaced wait answers within the call, so `answered` can be read on the next line. Three
    // entries go in and three must arrive in `handed`, along with the limit of 8.0 that the step
    // itself supplies.
    steps.stopAgent(Steps::Processes(3), [&](bool stopped) { answered = stopped; });
    EXPECT_TRUE(answered);
    EXPECT_EQ(handed.size(), 3u);
    EXPECT_EQ(budget, 8.0);

    // Reset first, or the true left by stopAgent would let the next check pass without an answer.
    answered = false;
    steps.stopChildren([&](bool stopped) { answered = stopped; });
    EXPECT_TRUE(answered) << "no supervisor, no children to wait for";
}

} // namespace
} // namespace orvane
