// Account deletion: the Link wallet disconnect before it, the delete request, the job polling and
// the outcome of the local wipe that follows.
#include "account/SettingsAccountActions.h"

#include "account/OldRecordsNotice.h"
#include "agent/FeatureMigrationManager.h"
#include "engine/EngineClient.h"
#include "engine/LinkWalletStatus.h"
#include "foundation/time/Clock.h"
#include "foundation/time/Scheduler.h"
#include "session/JwtClaims.h"

namespace orvane {

namespace {

using Actions = SettingsAccountActions;
using State = Actions::DeletionJobState;
using Outcome = Actions::DeleteAccountOutcome;

// The cast comes before the multiplication, so the sum is done in 64 unsigned bits, and the result
// moves in steps of 1,000: a clock reading of 1,500 ms gives 1,500,000.
quint64 microsecondsSince1970(const Clock& clock)
{
    return quint64(clock.now().toMSecsSinceEpoch()) * 1000;
}

// get_if yields null for an error of another kind, which then counts as no timeout. deleteAccount
// depends on the split: a timeout leaves open whether the server acted on the request, while every
// other error is routed as a refusal.
bool isTimeout(const RequestError& error)
{
    const auto* api = std::get_if<EngineAPIError>(&error);
    return api && api->kind == EngineAPIError::Kind::timeout;
}

// One deletion from the delete request to its single completion.
struct Deletion {
    // The callbacks that capture the shared Deletion keep it alive, but not the engine behind this
    // plain pointer. The engine has to outlive the delete request, all the polling and the call
    // into the wipe.
    EngineClient* engine = nullptr;
    AppActions* delegate = nullptr;
    AccountIdentity deleted;
    // Taken from the wall clock before the request goes out, unlike the deadline below, and handed
    // to the wipe unchanged.
    quint64 startedAt = 0;
    bool linkRevocationUnconfirmed = false;
    Actions::DeleteCompletion completion;
    Actions::DeletionDeps deps;

    // Fixed when the delete reply is handled; measured on the uptime clock, which never jumps.
    std::chrono::milliseconds deadline{0};
    QString jobID;
};

// Both deleteAccount and poll end here and return straight after, so the completion runs once as
// long as each request answers once. A refusal or a failure leaves local data alone; done,
// unconfirmed and erasing all go on to the wipe.
void route(const std::shared_ptr<Deletion>& deletion, State state)
{
    if (state == State::refused || state == State::failed) {
        // The account still exists on this path, so the flag raised by
        // disconnectLinkAndDeleteAccount comes down before the caller hears of the error.
        deletion->deps.setAccountTeardownInProgress(false);
        deletion->completion(std::unexpected(state == State::refused ? Actions::DeleteError::serverRefused
                                                                     : Actions::DeleteError::serverFailed));
        return;
    }
    deletion->deps.wipeAfterDeletion(
        *deletion->engine, deletion->delegate, deletion->deleted, deletion->startedAt,
        [deletion, state](AccountLocalWipe::Result result, bool linkStateCleared) {
            // Doubt from either side is enough. A disconnect that was confirmed (false) followed
            // by a wipe that could not clear the Link state still reports the revocation as
            // unconfirmed.
            deletion->completion(Outcome::of(state, result, deletion->linkRevocationUnconfirmed || !linkStateCleared));
        });
}

// Asks once for the job's state and, while it is pending, schedules itself again. The first
// question goes out as soon as the delete reply brings a job id, without waiting for an interval.
void poll(const std::shared_ptr<Deletion>& deletion)
{
    deletion->deps.fetchDeletionJob(*deletion->engine, deletion->jobID, [deletion](RequestOutcome<QString> reply) {
        // Exact comparison: any other text, or no reply, keeps the job pending.
        if (reply && *reply == QLatin1String("done"))
            return route(deletion, State::done);
        if (reply && *reply == QLatin1String("failed"))
            return route(deletion, State::failed);
        const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(Actions::kDeletionPollInterval);
        // The next poll is scheduled only if it would start before the deadline. With an interval
        // of 2 s and a deadline at 10 s, an answer at 7 s leads to another poll at 9 s, but one at
        // 8 s does not, since 10 is not below 10.
        if (deletion->deps.clock->uptime() + interval < deletion->deadline) {
            // The timer's handle is not kept, so nothing here can cancel the next poll. The
            // lambda's copy of the pointer is what carries the Deletion across the wait.
            deletion->deps.scheduler->after(interval, nullptr, [deletion] { poll(deletion); }).detach();
            return;
        }
        // Running out of time is not a failure: the server has accepted the job, so the local wipe
        // goes ahead and the outcome says that erasing goes on.
        route(deletion, State::erasing);
    });
}

} // namespace

// The wipe is judged first, because leftover files must be reported whatever the server said. Only
// a complete wipe lets the state choose between ErasingOnServer and Closed.
Outcome Outcome::of(State state, const AccountLocalWipe::Result& wipe, bool linkRevocationUnconfirmed)
{
    if (!wipe.complete) {
        // Both server flags can be false: a delete request that timed out gives the state
        // unconfirmed, which is neither done nor erasing.
        return {LocalCopyIncomplete{.serverConfirmed = state == State::done,
                                    .wipe = wipe,
                                    .linkRevocationUnconfirmed = linkRevocationUnconfirmed,
                                    .erasingOnServer = state == State::erasing}};
    }
    if (state == State::erasing)
        return {ErasingOnServer{linkRevocationUnconfirmed}};
    // Only done and unconfirmed are left here, since route never starts a wipe after a refusal or
    // a failure. The second field tells the two apart.
    return {Closed{linkRevocationUnconfirmed, state == State::unconfirmed}};
}

// The lambdas capture nothing, so the copy of the dependencies that each Deletion keeps does not
// depend on the caller's object staying alive.
Actions::DeletionDeps Actions::DeletionDeps::live()
{
    DeletionDeps deps;
    deps.clock = Clock::live();
    deps.scheduler = Scheduler::live();
    deps.currentAccountIdentity = [] { return orvane::currentAccountIdentity(); };
    deps.signedInAccount = [] { return currentSessionAccount(); };
    deps.configDirectory = [] { return orvane::configDirectory(); };
    deps.requestDeletion = [](EngineClient& engine, auto done) { engine.deleteAccount(std::move(done)); };
    deps.fetchDeletionJob = [](EngineClient& engine, const QString& jobID, auto done) {
        engine.fetchAccountDeletionJob(jobID, std::move(done));
    };
    deps.fetchLinkWalletStatus = [](EngineClient& engine, auto done) {
        engine.fetchLinkWalletStatus(std::nullopt, std::move(done));
    };
    deps.setAccountTeardownInProgress = [](bool on) {
        FeatureMigrationManager::shared().accountTeardownInProgress = on;
    };
    deps.stopFeatureChildren = [](std::function<void()> done) {
        FeatureMigrationManager::shared().stopChildrenForSignOut(std::move(done));
    };
    deps.revokeLinkWallet = [](const std::optional<QString>& userID, EngineClient& engine, Completion done) {
        Actions::revokeLinkWallet(userID, std::move(done), engine);
    };
    deps.restoringLinkCardsOnFailure = [](const std::optional<QString>& restoreUserID, Completion done) {
        return Actions::restoringLinkCardsOnFailure(restoreUserID, std::move(done));
    };
    deps.wipeAfterDeletion = [](EngineClient& engine, AppActions* delegate, const AccountIdentity& deleted,
                                quint64 startedAt, WipeCompletion done) {
        Actions::wipeAfterDeletion(engine, delegate, deleted, startedAt, std::move(done));
    };
    return deps;
}

// Raises the teardown flag, stops the feature children, tries to disconnect the Link wallet and
// then hands over to proceedToDeletion. Each step starts from the callback of the one before, so a
// callback that never came would leave the flag up and the deletion unsent.
void SettingsAccountActions::disconnectLinkAndDeleteAccount(EngineClient& engine, AppActions* delegate,
                                                            const std::optional<QString>& userID,
                                                            DeleteCompletion completion, const DeletionDeps& deps)
{
    // Read before the children are stopped, so that the revocation and a possible restoring of the
    // cards both work on the account that was signed in at the start.
    const std::optional<QString> account = deps.signedInAccount();
    deps.setAccountTeardownInProgress(true);
    deps.stopFeatureChildren([account, engine = &engine, delegate, userID, completion = std::move(completion), deps] {
        Completion proceed = [engine, delegate, userID, completion, deps](std::optional<FlowError> error, bool failed) {
            proceedToDeletion(error, failed, *engine, delegate, userID, completion, deps);
        };
        // The wrapper sits around proceed: after a failed disconnect it asks for the cards back
        // first and only then lets the deletion go on.
        deps.revokeLinkWallet(account, *engine, deps.restoringLinkCardsOnFailure(account, std::move(proceed)));
    });
}

void SettingsAccountActions::proceedToDeletion(const std::optional<FlowError>&, bool failed, EngineClient& engine,
                                               AppActions* delegate, const std::optional<QString>& userID,
                                               DeleteCompletion completion, const DeletionDeps& deps)
{
    // A failed disconnect does not hold the deletion back; the grant just stays unconfirmed.
    if (failed) {
        // The status is not asked for here, as the failure alone already makes the revocation
        // unconfirmed.
        deleteAccount(engine, delegate, true, std::move(completion), deps);
        return;
    }
    deps.fetchLinkWalletStatus(engine, [engine = &engine, delegate, userID, completion = std::move(completion),
                                        deps](RequestOutcome<LinkWalletStatus> status) {
        // No answer counts as doubt, just like a grant the server still lists as unconfirmed. The
        // local marks are looked up only when the server reports none, and a mark for this user
        // overrules that clean answer.
        const bool unconfirmed = !status || status->unconfirmed_grants > 0
                                 || linkWalletAuthorizationUncertain(userID, deps.configDirectory());
        deleteAccount(*engine, delegate, unconfirmed, completion, deps);
    });
}

void SettingsAccountActions::deleteAccount(EngineClient& engine, AppActions* delegate, bool linkRevocationUnconfirmed,
                                           DeleteCompletion completion, const DeletionDeps& deps)
{
    auto deletion = std::make_shared<Deletion>();
    deletion->engine = &engine;
    deletion->delegate = delegate;
    // Identity and start time are fixed before the request is sent, so the later wipe works with
    // the account as it was then, even if another sign-in happens during the polling.
    deletion->deleted = deps.currentAccountIdentity();
    deletion->startedAt = microsecondsSince1970(*deps.clock);
    deletion->linkRevocationUnconfirmed = linkRevocationUnconfirmed;
    deletion->completion = std::move(completion);
    deletion->deps = deps;

    deps.requestDeletion(engine, [deletion](RequestOutcome<std::optional<QString>> reply) {
        if (!reply)
            return route(deletion, isTimeout(reply.error()) ? State::unconfirmed : State::refused);
        // A reply without a job id means there is nothing to wait for, so the deletion counts as
        // done at once.
        if (!*reply)
            return route(deletion, State::done);
        deletion->jobID = **reply;
        deletion->deadline = deletion->deps.clock->uptime() + Actions::kDeletionPollDeadline;
        poll(deletion);
    });
}

// The cases are tested from the most specific to the general one, and the first that applies
// decides the text. The server's confirmation only adds to or changes the wording within a case.
QString SettingsAccountActions::localCopyMessage(bool serverConfirmed, const AccountLocalWipe::Result& wipe)
{
    if (wipe.keptForLiveAccount) {
        QString text = QStringLiteral("This account was signed in again on this computer before its files could be "
                                      "removed, so they were kept.");
        if (!serverConfirmed)
            text += QStringLiteral(" The server didn\u2019t confirm the deletion in time; if this account still "
                                   "works, it didn\u2019t go through, and you can try again.");
        return text;
    }
    // Kept records are explained rather than reported as a failed removal. The hint about Settings
    // appears only if the remaining paths include old records that can be deleted there.
    if (wipe.keptOnly) {
        QString text;
        if (serverConfirmed)
            text += QStringLiteral("Your account was deleted and this computer was signed out. ");
        text += QStringLiteral("Older records from before accounts were separated were kept on this computer, because "
                               "another account here might own them.");
        if (OldRecordsNotice::containsOldRecords(wipe.remaining))
            text += QStringLiteral(" You can delete them in Settings \u203A Sources.");
        return text;
    }
    // This text is for an agent that may still write while no file is left over. If files remain
    // as well, the general message below is used instead.
    if (wipe.agentMayWrite && wipe.remaining.isEmpty()) {
        QString text;
        if (serverConfirmed)
            text += QStringLiteral("Your account was deleted and this computer was signed out, but ");
        text += QStringLiteral("Nembry couldn\u2019t confirm its agent stopped");
        text += wipe.retryScheduled ? QStringLiteral("; it will check again the next time it opens.")
                                    : QStringLiteral(".");
        return text;
    }
    QString text = serverConfirmed
                       ? QStringLiteral("Your account was deleted and this computer was signed out, but some "
                                        "Nembry files on this computer couldn\u2019t be removed.")
                       : QStringLiteral("Some Nembry files on this computer couldn\u2019t be removed.");
    if (wipe.retryScheduled)
        text += QStringLiteral(" Nembry will try again the next time it opens.");
    return text;
}

} // namespace orvane
