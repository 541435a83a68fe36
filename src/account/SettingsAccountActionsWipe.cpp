// The local wipe after an account deletion: who is signed in now is judged again after every wait,
// so a deleted account that signs in again keeps its files and another account keeps its session.
#include "account/SettingsAccountActions.h"

#include "NativeHost.h"
#include "account/DiscoveryConsent.h"
#include "account/LoginCodeCleanup.h"
#include "account/OldRecordsNotice.h"
#include "actions/AppActions.h"
#include "agent/AgentProcessManager.h"
#include "agent/FeatureMigrationManager.h"
#include "agent/StopAgentProcesses.h"
#include "checkout/ExecutorOrderLedger.h"
#include "config/Configuration.h"
#include "engine/NotifiedMerges.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/queue/GuiTurn.h"
#include "foundation/queue/HandOff.h"
#include "foundation/time/Clock.h"
#include "platform/core/KeychainQueue.h"
#include "session/JwtClaims.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThreadPool>

namespace orvane {

namespace {

using Actions = SettingsAccountActions;
using LiveSession = Actions::LiveSession;
using Steps = Actions::DeletedAccountWipeSteps;
using Result = AccountLocalWipe::Result;

// Marks a wipe that ended because the deleted account is in use again. Wipe::finish leaves such a
// result out of its check for pending login codes.
Result keptForLiveAccount()
{
    Result result;
    result.keptForLiveAccount = true;
    return result;
}

// One wipe from its first judgment to its single report.
struct Wipe {
    // Can be absent when the deleted account's id is unknown. The checks and steps that are keyed
    // by id are then skipped.
    std::optional<QString> userID;
    Steps steps;
    std::shared_ptr<Defaults> defaults;
    Actions::WipeCompletion completion;
    // Starts as true so that a wipe which ends before clearing anything does not report a Link
    // failure.
    bool linkStateCleared = true;
    // While this is false, judgeAfterSignOut answers none without looking at the session.
    // wipeFiles is also given the value, so the file wipe knows whether the session is gone.
    bool signedOut = false;

    // Adjusts the result and sends the one report. Each path through the wipe must reach this
    // exactly once, because the completion is called without a check for an earlier call.
    void finish(Result result)
    {
        // Tested before the block below can set keptOnly to false, so it goes by what the file
        // wipe itself reported.
        if (result.keptOnly && OldRecordsNotice::containsOldRecords(result.remaining))
            defaults->remove(QString::fromLatin1(OldRecordsNotice::kKeptDefaultsKey));
        // A file wipe that succeeded is still reported as incomplete, with a retry scheduled,
        // while login codes of this account wait to be cleaned up.
        if (userID && !result.keptForLiveAccount && loginCodeCleanupPending(*userID, *defaults)) {
            result.complete = false;
            result.retryScheduled = true;
            result.keptOnly = false;
        }
        completion(std::move(result), linkStateCleared);
    }

    // True when the deleted account is signed in again: its marker is dropped and the wipe ends.
    bool keptForDeletedAccount(LiveSession judged)
    {
        // On true the report has already been sent, so the caller must return at once. Going on
        // would wipe the files of an account in use and report a second time.
        if (judged != LiveSession::thisAccount)
            return false;
        steps.forgetMarker();
        finish(keptForLiveAccount());
        return true;
    }

    // After this Mac was signed out, the session that asked for the deletion counts as none; while
    // the session file could not be removed nothing more is looked at.
    LiveSession judgeAfterSignOut() const
    {
        if (!signedOut)
            return LiveSession::none;
        const LiveSession live = steps.liveSession();
        // For example, a session still judged original after the sign-out becomes none and the
        // wipe goes on, while thisAccount passes through and ends it.
        return live == LiveSession::original ? LiveSession::none : live;
    }
};

void wipeFiles(const std::shared_ptr<Wipe>& wipe, bool agentStopped)
{
    // This posts its own work to the Keychain queue, so it has to be called before the file wipe
    // is queued there.
    wipe->steps.cleanUpLoginCodes();
    // The files and the purchase key in the keyring's turn, after the login codes.
    KeychainQueue::shared().call<Result>(
        nullptr, QString::fromLatin1(KeychainPurpose::tidyUp),
        [files = wipe->steps.wipeFiles, signedOut = wipe->signedOut, agentStopped] {
            return files(signedOut, agentStopped);
        },
        [wipe](Result result) { wipe->finish(std::move(result)); });
}

// Declared ahead because the signed-in branch below hands over to it.
void stopAgentThenWipe(const std::shared_ptr<Wipe>& wipe, Steps::Processes processes);

// Used when no one, or still the session that asked for the deletion, is signed in. It clears the
// account's state, signs out, persists the marker and then stops the agent. The callbacks share
// ownership of the wipe, which keeps it alive across the waits.
void runSignedInBranch(const std::shared_ptr<Wipe>& wipe)
{
    Steps& steps = wipe->steps;
    // Ended first and carried along, so the later agent stop can wait for these processes together
    // with its own.
    Steps::Processes processes = steps.endFeatureProcesses();
    steps.clearAccountState([wipe, processes = std::move(processes)](bool linkStateCleared) mutable {
        wipe->linkStateCleared = linkStateCleared;
        // A sign-out that left the session file behind does not end the wipe. The marker is still
        // persisted, and the file wipe is later told that the Mac is not signed out.
        wipe->signedOut = wipe->steps.signOut();
        wipe->steps.persistMarker();
        stopAgentThenWipe(wipe, std::move(processes));
    });
}

// Judges the session twice, once after the agent has stopped and once after the daemons are dealt
// with, since a sign-in may happen during either wait.
void stopAgentThenWipe(const std::shared_ptr<Wipe>& wipe, Steps::Processes processes)
{
    wipe->steps.stopAgent(std::move(processes), [wipe](bool allStopped) {
        const LiveSession judged = wipe->judgeAfterSignOut();
        if (wipe->keptForDeletedAccount(judged))
            return;
        auto afterDaemons = [wipe, allStopped](bool daemonsGone) {
            if (wipe->keptForDeletedAccount(wipe->judgeAfterSignOut()))
                return;
            // Both waits must have succeeded: children stopped but a daemon still running gives
            // false.
            wipeFiles(wipe, allStopped && daemonsGone);
        };
        // Another account's daemons are its own: they are only waited for, never stopped.
        if (judged == LiveSession::otherAccount)
            wipe->steps.confirmOldDaemonsGone(afterDaemons);
        else
            wipe->steps.stopStaleDaemons(afterDaemons);
    });
}

// Differs from the signed-in branch in leaving the session and the running agent alone. It waits
// only for children that are already exiting and for old daemons to go, and judges the session
// again after each of the two waits.
void runOtherAccountBranch(const std::shared_ptr<Wipe>& wipe)
{
    wipe->steps.clearAccountState([wipe](bool linkStateCleared) {
        wipe->linkStateCleared = linkStateCleared;
        // The session is the other account's: nothing is signed out, and the wipe treats this Mac as
        // signed out of the deleted account.
        wipe->signedOut = true;
        wipe->steps.persistMarker();
        wipe->steps.stopChildren([wipe](bool allStopped) {
            if (wipe->keptForDeletedAccount(wipe->steps.liveSession()))
                return;
            wipe->steps.confirmOldDaemonsGone([wipe, allStopped](bool daemonsGone) {
                if (wipe->keptForDeletedAccount(wipe->steps.liveSession()))
                    return;
                wipeFiles(wipe, allStopped && daemonsGone);
            });
        });
    });
}

// Runs `work` on a worker thread and hands its answer to `answer` on the GUI thread.
void answerOnGuiThread(std::function<bool()> work, Steps::Answer answer)
{
    QThreadPool::globalInstance()->start(handedOff([work = std::move(work), answer = std::move(answer)] {
        const bool result = work();
        // The worker only computes the result. The answer goes on to touch the wipe, so it is
        // moved over to the GUI thread.
        runInLaterGuiTurn([answer, result] { answer(result); });
    }));
}

// Takes the place of a terminator where daemons may be waited for but not killed.
void noTermination(qint32, const QString&, quint64)
{
}

} // namespace

Actions::WipeProcessAccess Actions::WipeProcessAccess::live()
{
    WipeProcessAccess access;
    access.listDaemons = &listAgentDaemons;
    access.stopWithoutManager = [](Steps::Processes processes, double limitSeconds, Steps::Answer allStopped) {
        // The null stands for the absent manager. This path serves the case where feature
        // processes must be stopped although no agent manager exists.
        stopChildren(std::move(processes), limitSeconds, nullptr, std::move(allStopped), logForceKillBeforeAccountWipe);
    };
    return access;
}

Actions::WipeDeps Actions::WipeDeps::live()
{
    WipeDeps deps;
    deps.defaults = Defaults::standard();
    deps.clock = Clock::live();
    // Captures the same store that the wipe itself uses, so the marker and the login-code check in
    // finish look at the same defaults.
    deps.makeSteps = [defaults = deps.defaults](EngineClient& engine, AppActions* delegate,
                                                const AccountIdentity& deleted, quint64 startedAt,
                                                quint64 wipeStartedAt) {
        return liveWipeSteps(engine, delegate, deleted, startedAt, wipeStartedAt, defaults);
    };
    return deps;
}

// Judges who is signed in and picks the branch. It returns before the wipe is over unless the
// deleted account is already back, in which case the completion has been called by then.
void SettingsAccountActions::wipeAfterDeletion(EngineClient& engine, AppActions* delegate,
                                               const AccountIdentity& deleted, quint64 startedAt,
                                               WipeCompletion completion, const WipeDeps& deps)
{
    // Milliseconds become microseconds, so 1700000000123 ms gives 1700000000123000. It is taken
    // before any step runs, as the cut-off for daemons that count as stale.
    const quint64 wipeStartedAt = quint64(deps.clock->now().toMSecsSinceEpoch()) * 1000;
    auto wipe = std::make_shared<Wipe>();
    wipe->userID = deleted.userID;
    wipe->steps = deps.makeSteps(engine, delegate, deleted, startedAt, wipeStartedAt);
    wipe->defaults = deps.defaults;
    wipe->completion = std::move(completion);

    switch (wipe->steps.liveSession()) {
    case LiveSession::none:
    // In both cases no other session is at stake, so this Mac can be signed out and its agent
    // stopped.
    case LiveSession::original:
        runSignedInBranch(wipe);
        return;
    case LiveSession::thisAccount:
        // Nothing has been cleared yet, so only the marker is dropped and the account's files
        // stay.
        wipe->keptForDeletedAccount(LiveSession::thisAccount);
        return;
    case LiveSession::otherAccount:
        runOtherAccountBranch(wipe);
        return;
    }
}

// Builds the steps from values copied here, as they run long after this call. The engine and the
// delegate are captured as plain pointers and must outlive the sign-out step, while the manager is
// kept alive by its shared pointer.
Actions::DeletedAccountWipeSteps SettingsAccountActions::liveWipeSteps(EngineClient& engine, AppActions* delegate,
                                                                       const AccountIdentity& deleted,
                                                                       quint64 startedAt, quint64 wipeStartedAt,
                                                                       std::shared_ptr<Defaults> defaults,
                                                                       const WipeProcessAccess& access)
{
    AppActions* owner = delegate ? delegate : AppActions::shared();
    const std::shared_ptr<AgentProcessManager> manager = owner ? owner->agentManager() : nullptr;
    const std::optional<QString> userID = deleted.userID;
    const std::optional<QString> ownerKey = deleted.ownerNamespace;
    const QString folder = configDirectory();
    const QString sessionFile = QDir(folder).filePath(QString::fromLatin1(AccountLocalWipe::kSessionFileName));

    Steps steps;
    steps.endFeatureProcesses = [] { return FeatureMigrationManager::shared().terminateFeatureProcesses(); };
    steps.clearAccountState = [userID, defaults](Steps::Answer linkStateCleared) {
        // Only the Link result is passed on. The login codes get another cleanup before the files
        // are wiped, and finish then checks whether any are still pending.
        clearAccountLocalState(userID,
                               [linkStateCleared](LocalStateCleared cleared) { linkStateCleared(cleared.linkState); });
        forgetDiscoveryConsent(userID, *defaults);
        forgetNotifiedMerges(userID, *defaults);
        if (userID)
            ExecutorOrderLedger::shared().forget(*userID);
    };
    steps.signOut = [engine = &engine, delegate, sessionFile] {
        // The session file goes now; the keyring's part is only reported.
        signOutLocally(*engine, delegate, [](SignOutResult signedOut) {
            if (!signedOut)
                systemLog(QStringLiteral("[Orvane] account deleted but local sign-out failed: ")
                          + signedOut.error().description());
        });
        // The step answers from what is on disk, because the sign-out's own result may arrive
        // later and covers more than the session file.
        return !QFileInfo::exists(sessionFile);
    };
    steps.persistMarker = [userID, ownerKey, defaults] {
        // Without a marker the wipe still goes on, and the failure is only logged.
        if (!AccountLocalWipe::markPending(userID, ownerKey, *defaults))
            systemLog(QStringLiteral("[Orvane] could not persist the deleted-account wipe marker"));
    };
    steps.stopAgent = [manager, stop = access.stopWithoutManager](Steps::Processes processes,
                                                                  Steps::Answer allStopped) {
        if (manager)
            manager->stopForAccountWipe(std::move(processes), kWipeStopSeconds, std::move(allStopped));
        else
            stop(std::move(processes), kWipeStopSeconds, std::move(allStopped));
    };
    steps.stopChildren = [manager](Steps::Answer allStopped) {
        if (manager)
            stopAgentChildren(manager->exitingChildren(), kWipeStopSeconds, manager.get(), std::move(allStopped));
        else
            allStopped(true);
    };
    steps.confirmOldDaemonsGone = [startedAt, list = access.listDaemons](Steps::Answer daemonsGone) {
        answerOnGuiThread(
            [startedAt, list] { return ensureAgentDaemonsGone(startedAt, list, &noTermination, &standardDaemonPause); },
            std::move(daemonsGone));
    };
    // Judged afresh on each call, which is what lets the wipe notice a sign-in between two steps.
    steps.liveSession = [deleted] { return SettingsAccountActions::liveSession(deleted); };
    // Takes the same id and owner key as persistMarker, so it clears the marker that step wrote.
    steps.forgetMarker = [userID, ownerKey, defaults] { AccountLocalWipe::clearPending(userID, ownerKey, *defaults); };
    steps.stopStaleDaemons = [wipeStartedAt, list = access.listDaemons](Steps::Answer daemonsGone) {
        answerOnGuiThread(
            [wipeStartedAt, list] {
                return ensureAgentDaemonsGone(wipeStartedAt, list, &standardDaemonTerminator, &standardDaemonPause);
            },
            std::move(daemonsGone));
    };
    steps.wipeFiles = [folder, userID, ownerKey, sessionFile, defaults](bool signedOut, bool agentStopped) {
        return AccountLocalWipe::wipeDeletedAccount(folder, userID, ownerKey, signedOut, agentStopped, sessionFile,
                                                    *defaults);
    };
    steps.cleanUpLoginCodes = [userID, folder, defaults] {
        if (!userID)
            return;
        // The session is read when the step runs, not when the steps were built, so the cleanup
        // knows about an account that signed in meanwhile. No session gives no signed-in id.
        const std::optional<AuthSessionSnapshot> session = loadSessionSnapshot();
        const std::optional<QString> signedIn = jwtSubject(session ? std::optional(session->accessToken)
                                                                   : std::nullopt);
        // No offers are passed, as the clearing of the account's state came earlier and handles
        // them. The result is dropped here because finish asks for pending cleanups itself.
        KeychainQueue::shared().post(QString::fromLatin1(KeychainPurpose::tidyUp),
                                     [user = *userID, signedIn, folder, defaults, service = agentKeychainService(),
                                      used = NativeHost::Dependencies::usedLoginCodeDirectory(),
                                      now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0] {
                                         (void)orvane::cleanUpLoginCodes(user, signedIn, {}, false, folder, service,
                                                                         used, *defaults, now);
                                     });
    };
    return steps;
}

} // namespace orvane
