// Sign-out: the Link wallet disconnect that starts it, the local sign-out and the clearing of one
// account's local state.
#include "account/SettingsAccountActions.h"

#include "NativeHost.h"
#include "account/DiscoveryConsent.h"
#include "account/LinkCardCleanup.h"
#include "account/LoginCodeCleanup.h"
#include "actions/AppActions.h"
#include "agent/AgentProcessManager.h"
#include "agent/FeatureMigrationManager.h"
#include "agent/StopAgentProcesses.h"
#include "canvas/CanvasState.h"
#include "canvas/world/CanvasWorldModel.h"
#include "config/Analytics.h"
#include "config/Configuration.h"
#include "engine/EmailCodeSignInClient.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/files/NoFollowTree.h"
#include "foundation/log/Log.h"
#include "foundation/queue/GuiTurn.h"
#include "foundation/time/AppTimeZone.h"
#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"
#include "platform/core/KeychainQueue.h"
#include "purchases/OutreachDrafts.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "purchases/RestockPanelController.h"
#include "session/JwtClaims.h"
#include "sources/OtpOfferWatcher.h"
#include "sources/OtpOffers.h"
#include "sources/ShoppingAgentSetup.h"

#include <QDateTime>

#include <type_traits>

namespace orvane {

namespace {

using Actions = SettingsAccountActions;

// Both the ordinary clear through the session store and the fallback removal in removeSessionFile
// are about this one file in the configuration folder.
const QString kSessionFileName = QStringLiteral("token.json");

// The id is appended exactly as given, so a caller whose key uses the lower-cased id must lower it
// first, as the shopping agent switch does below.
QString prefixed(const char* prefix, const QString& userID)
{
    return QString::fromLatin1(prefix) + userID;
}

} // namespace

// An AuthStoreError that carries no session error is taken to hold a FileError. std::get throws
// std::bad_variant_access for any other kind, so a new alternative in AuthStoreError needs a
// branch here too.
Actions::SignOutError::SignOutError(const AuthStoreError& error)
{
    if (const auto session = error.sessionError())
        value = *session;
    else
        value = std::get<FileError>(error.value);
}

QString Actions::SignOutError::description() const
{
    return std::visit(
        [](const auto& error) -> QString {
            // AuthSessionError is described by a free function and the other errors by a member.
            // The choice has to be made at compile time because the branch not taken would not
            // compile for that type.
            if constexpr (std::is_same_v<std::decay_t<decltype(error)>, AuthSessionError>)
                return orvane::description(error);
            else
                return error.description();
        },
        value);
}

// Binds each step to the real service. Most closures look up their shared object when they run,
// while the defaults store and the Keychain service name are fixed here, once.
Actions::SignOutDeps Actions::SignOutDeps::live()
{
    SignOutDeps deps;
    deps.defaults = Defaults::standard();
    deps.configDirectory = [] { return orvane::configDirectory(); };
    deps.signedInAccount = [] { return currentSessionAccount(); };

    deps.clearCodeSignInAttempt = [](EngineClient& engine) { engine.emailCodeSignIn().clearCurrentAttempt(); };
    deps.loadAuthState = [](EngineClient& engine) { engine.loadAuthState(); };

    deps.setAccountTeardownInProgress = [](bool on) {
        FeatureMigrationManager::shared().accountTeardownInProgress = on;
    };
    deps.runLinkWalletDisconnect = [](const std::optional<QString>& userID, EngineClient& engine,
                                      const std::optional<QString>& restoreUserID, Completion completion) {
        FeatureMigrationManager::shared().runLinkWalletDisconnect(userID, &engine, restoreUserID,
                                                                  std::move(completion));
    };

    deps.analyticsConfigured = [] { return orvane::analyticsConfigured(); };
    deps.resetAnalyticsIdentity = [] { orvane::resetAnalyticsIdentity(); };

    deps.agentManager = [](AppActions* passed) -> std::shared_ptr<AgentProcessManager> {
        // Without a passed delegate the shared AppActions is asked, and there may be none. The
        // null manager that results makes signOutLocally skip its agent steps.
        AppActions* delegate = passed ? passed : AppActions::shared();
        return delegate ? delegate->agentManager() : nullptr;
    };
    deps.endAgentIntent = [](AgentProcessManager& manager) { manager.lifecycleGate().requestStop(); };
    deps.stopAgent = [](AgentProcessManager& manager) { manager.stop(); };
    deps.stopAgentChildren = [](AgentProcessManager& manager, double limitSeconds, std::function<void()> completion) {
        // The flag saying whether the children stopped is dropped, so the completion runs either
        // way. The login-code retry that hangs on it therefore happens even after a stop that did
        // not fully succeed.
        orvane::stopAgentChildren(manager.exitingChildren(), limitSeconds, &manager,
                                  [completion = std::move(completion)](bool) { completion(); });
    };
    deps.retryLoginCodeCleanup = [](const QString& userID) {
        KeychainQueue::shared().post(QString::fromLatin1(KeychainPurpose::tidyUp),
                                     [userID] { (void)orvane::retryLoginCodeCleanup(userID); });
    };

    deps.clearGraphCache = [] { GraphCache::queue().postSync([] { GraphCache::clear(); }); };
    deps.resetGraph = [] { GraphViewModel::shared().reset(); };
    deps.resetCanvasState = [] { CanvasState::shared().reset(); };
    deps.resetCanvasWorld = [] { CanvasWorldModel::shared().reset(); };
    deps.clearAppTimeZone = [] { setAppTimeZone(std::nullopt); };

    deps.removePurchaseLinkNotifications = [] { PurchaseLinkDelivery::removeNotifications(); };
    deps.dropOwnHandles = [] { PurchaseLinkDelivery::clearMeCardCache(); };
    deps.forgetPurchaseLink = [](const QString& userID) { PurchaseLinkDelivery::forget(userID); };

    deps.forgetOtpRelay = [defaults = deps.defaults](const QString& userID) {
        OtpOffers::forgetRelay(userID, *defaults);
    };
    deps.takeOtpOffers = [] {
        OtpOfferWatcher& watcher = OtpOfferWatcher::shared();
        // The job ids are copied before the clear, since afterwards there would be none left to
        // return. Taking is one-time: a second call gives an empty set unless new offers have come
        // in.
        const QList<QString> jobIDs = watcher.offers.keys();
        watcher.offers.clear();
        return QSet<QString>(jobIDs.begin(), jobIDs.end());
    };
    deps.cleanUpLoginCodes = [defaults = deps.defaults](const QString& userID,
                                                        const std::optional<QString>& signedInUserID,
                                                        const QSet<QString>& offers) {
        // The time is passed in seconds with its fraction, so 1500 ms becomes 1.5. Dividing by
        // 1000 as an integer would lose the half second.
        return orvane::cleanUpLoginCodes(userID, signedInUserID, offers, false, orvane::configDirectory(),
                                         agentKeychainService(), NativeHost::Dependencies::usedLoginCodeDirectory(),
                                         *defaults, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    };

    deps.shoppingAgentOwner = [] { return ShoppingAgentSetup::currentState(); };
    deps.shoppingAgentTeardown = [] { return ShoppingAgentSetup::teardown(); };

    deps.removeLinkCards = [defaults = deps.defaults](const QString& userID) {
        return orvane::cleanUpLinkCards(userID, agentHomeDirectory(), *defaults);
    };
    deps.keychainService = agentKeychainService();
    deps.deleteKeychainItem = [](const QString& service, const QString& account) {
        return Keychain::deleteItem(KeychainDeleteQuery{service, account});
    };
    deps.noteSessionEnd = [](SessionEnd end) {
        // A note that cannot be written is only logged, and the sign-out goes on.
        if (auto noted = AuthSessionStore::inFolder(orvane::configDirectory()).noteEnd(end); !noted)
            systemLog(QStringLiteral("[Orvane] why the session ended was not noted: ") + noted.error().description());
    };
    return deps;
}

void SettingsAccountActions::signOut(EngineClient& engine, Completion completion, const SignOutDeps& deps)
{
    signOut(engine, deps.signedInAccount(), std::move(completion), deps);
}

// Raises the teardown flag before the disconnect starts, so it is already up when the first step
// runs. Nothing here lowers it again: signOutLocally does that near its end. The account goes in
// twice, as the one to disconnect and as the restore id.
void SettingsAccountActions::signOut(EngineClient& engine, const std::optional<QString>& account, Completion completion,
                                     const SignOutDeps& deps)
{
    deps.setAccountTeardownInProgress(true);
    deps.runLinkWalletDisconnect(account, engine, account, std::move(completion));
}

// Clears the cached graph and the models on screen while leaving the session, the defaults and the
// keyring alone. The cache goes first, so a reset model has no old cache files to load from.
void SettingsAccountActions::forgetShownAccount(const SignOutDeps& deps)
{
    deps.clearGraphCache();
    deps.resetGraph();
    deps.resetCanvasState();
    deps.resetCanvasWorld();
}

void SettingsAccountActions::recordPendingSignOut(const std::optional<QString>& account, bool linkDisconnected,
                                                  Defaults& defaults)
{
    // The account key is left out when there is no account. finishInterruptedSignOut reads a
    // missing key back as no account, so the two methods must keep the same key names and this
    // convention.
    QJsonObject pending{{QStringLiteral("link_disconnected"), linkDisconnected}};
    if (account)
        pending.insert(QStringLiteral("account"), *account);
    defaults.set(QString::fromLatin1(kSignOutPendingKey), pending);
}

void SettingsAccountActions::forgetPendingSignOut(Defaults& defaults)
{
    defaults.remove(QString::fromLatin1(kSignOutPendingKey));
}

// Picks up a sign-out that a previous run recorded but did not complete. True means that a record
// was found, not that the work is over: the record is removed only in the completion. If the app
// ends before then, the next start finds the record and does the steps again.
bool SettingsAccountActions::finishInterruptedSignOut(EngineClient& engine, AppActions* delegate,
                                                      const SignOutDeps& deps)
{
    Defaults& defaults = *deps.defaults;
    const std::optional<QJsonObject> pending = defaults.dictionaryValue(QString::fromLatin1(kSignOutPendingKey));
    if (!pending)
        return false;
    const QJsonValue accountValue = pending->value(QStringLiteral("account"));
    const std::optional<QString> account = accountValue.isString() ? std::optional(accountValue.toString())
                                                                   : std::nullopt;
    // A missing or non-boolean value counts as not disconnected, so a damaged record leads to the
    // note that leaves the Link side in doubt.
    const bool linkDisconnected = pending->value(QStringLiteral("link_disconnected")).toBool(false);
    systemLog(QStringLiteral("[Orvane] finishing a sign-out that was cut short"));
    const std::optional<QString> signedIn = deps.signedInAccount();
    // The completions run after this method has returned, so they hold the store by shared pointer
    // and not through the `defaults` reference.
    const std::shared_ptr<Defaults> store = deps.defaults;
    // With a record for "a", a session of "b" gets only the local state of "a" cleared, while a
    // session of "a" or no session gets the full sign-out. A record without an account also counts
    // as different from any signed-in one.
    if (signedIn && signedIn != account) {
        // Another account's session is not the one the user signed out of: it stays.
        clearAccountLocalState(
            account, [store](LocalStateCleared) { forgetPendingSignOut(*store); }, deps);
    } else {
        signOutLocally(
            engine, delegate, account,
            [store](SignOutResult done) {
                // A failure is logged and the record is dropped all the same, so the next start
                // does not repeat the attempt.
                if (!done)
                    systemLog(QStringLiteral("[Orvane] the sign-out finished at start left something behind: ")
                              + done.error().description());
                forgetPendingSignOut(*store);
            },
            deps);
        // This step may be left unset. The other steps are called unchecked, and calling an empty
        // std::function throws.
        if (deps.noteSessionEnd)
            deps.noteSessionEnd(linkDisconnected ? SessionEnd::signOutFinished
                                                 : SessionEnd::signOutFinishedLinkInDoubt);
        // signOutLocally has already loaded the auth state once, but before the end of the session
        // was noted. This load comes after the note.
        deps.loadAuthState(engine);
    }
    return true;
}

// Reads the session under one lock, lets go, then clears it under a second lock using the snapshot
// it read. A failure at any of these points falls back to deleting the file directly, and the
// caller still gets the first error.
AuthStoreResult<void> SettingsAccountActions::removeSessionFile(const QString& folder)
{
    const AuthSessionStore store = AuthSessionStore::inFolder(folder);
    // The lock is held while reading and while clearing, never across both.
    auto removed = [&store]() -> AuthStoreResult<void> {
        std::optional<AuthSessionSnapshot> session;
        {
            // The inner block ends the life of this lock before the second one is requested.
            auto lock = store.lockSessionFile();
            if (!lock)
                return std::unexpected(lock.error());
            auto read = store.readSnapshot();
            if (!read)
                return std::unexpected(read.error());
            session = std::move(*read);
        }
        auto lock = store.lockSessionFile();
        if (!lock)
            return std::unexpected(lock.error());
        return store.clear(session);
    }();
    if (!removed) {
        // Signed out on this Mac whatever the store said; the store's failure is still reported.
        (void)removeTreeNoFollow(folder, kSessionFileName);
    }
    return removed;
}

// The account is read here, before the session file is removed. Read any later, it would be gone,
// and the clearing that is keyed by account would be skipped.
void SettingsAccountActions::signOutLocally(EngineClient& engine, AppActions* delegate, SignOutCompletion completion,
                                            const SignOutDeps& deps)
{
    signOutLocally(engine, delegate, deps.signedInAccount(), std::move(completion), deps);
}

// Removes the session and resets the app at once, while the completion waits for the keyring part
// started by clearAccountLocalState. The caller passes the account in because it can no longer be
// read from the session afterwards.
void SettingsAccountActions::signOutLocally(EngineClient& engine, AppActions* delegate,
                                            const std::optional<QString>& user, SignOutCompletion completion,
                                            const SignOutDeps& deps)
{
    // Only the first failure is reported, in the order session file, Link state, login codes. The
    // completion below copies this value, so the session result must be set before that lambda is
    // made.
    std::optional<SignOutError> failure;
    deps.clearCodeSignInAttempt(engine);

    // The cache files name no account and are shown at the next launch whatever the session: they go
    // before the session does, so a sign-out cut short never leaves them to the next account.
    deps.clearGraphCache();

    if (auto removed = removeSessionFile(deps.configDirectory()); !removed)
        failure = SignOutError(removed.error());

    // Signed out here and now; only the answer waits for the keyring (a locked one may be asking the user).
    clearAccountLocalState(
        user,
        [failure, completion = std::move(completion)](LocalStateCleared cleared) mutable {
            // If the session file failed and both flags are also false, the caller still gets the
            // session error. With only the two flags false, it gets linkRevocationFailed.
            if (!failure && !cleared.linkState)
                failure = SignOutError(DeleteError::linkRevocationFailed);
            if (!failure && !cleared.loginCodes)
                failure = SignOutError(DeleteError::loginCodeCleanupFailed);
            if (failure)
                completion(std::unexpected(*failure));
            else
                completion({});
        },
        deps);

    if (deps.analyticsConfigured())
        deps.resetAnalyticsIdentity();

    if (const std::shared_ptr<AgentProcessManager> manager = deps.agentManager(delegate)) {
        // The wish to run is withdrawn before the processes are stopped, so the stop is not taken
        // for an exit that calls for a restart.
        deps.endAgentIntent(*manager);
        deps.stopAgent(*manager);
        if (user) {
            // The retry waits for the agent's children to be dealt with, up to the limit. It needs
            // an id, so a sign-out without a known account starts no such wait.
            deps.stopAgentChildren(*manager, kAgentChildrenStopSeconds,
                                   [retry = deps.retryLoginCodeCleanup, account = *user] { retry(account); });
        }
    }

    deps.resetGraph();
    deps.resetCanvasState();
    deps.resetCanvasWorld();
    // Must follow the removal of the session file, or the engine would load the old session again.
    deps.loadAuthState(engine);
    // Lowers the flag that signOut raised, once the engine has loaded its new auth state. The
    // keyring work may still be going on at this point.
    deps.setAccountTeardownInProgress(false);

    Defaults& defaults = *deps.defaults;
    // The next launch or sign-in meets the onboarding again.
    defaults.setBool(QString::fromLatin1(kHasCompletedOnboardingKey), false);
    defaults.remove(QString::fromLatin1(kDiscoveryConsentSyncedAccountsKey));
    deps.clearAppTimeZone();
    if (user)
        defaults.remove(timeZonePinKey(*user));
}

// Clears what is stored for one account without touching the session, so it also serves when
// someone else is signed in. The defaults are cleared before it returns, the keyring items on the
// Keychain queue, and the completion gets the combined result of both.
void SettingsAccountActions::clearAccountLocalState(const std::optional<QString>& userID,
                                                    std::function<void(LocalStateCleared)> completion,
                                                    const SignOutDeps& deps)
{
    Defaults& defaults = *deps.defaults;
    // An empty id would turn each key into the bare prefix, which belongs to no account.
    if (userID && !userID->isEmpty()) {
        defaults.remove(prefixed(RestockPanelController::kDefaultsPrefix, *userID));
        defaults.remove(prefixed(GraphViewModel::kGoingQuietDismissedPrefix, *userID));
        defaults.remove(prefixed(OutreachDrafts::kDefaultsPrefix, *userID));
        // The approved purchases stay: an order placed while signed out is told once the account is back.
    }
    forgetRestockNotifications(userID, defaults);
    deps.removePurchaseLinkNotifications();
    // A Me-card lookup still in flight then stores nothing.
    deps.dropOwnHandles();
    if (!userID) {
        // With no account there is nothing in the keyring to look for, yet the answer still comes
        // in a later turn. Callers can rely on the completion not running inside this call.
        runInLaterGuiTurn([completion = std::move(completion)] { completion({}); });
        return;
    }

    const QString& user = *userID;

    // The switch is keyed by the lower-cased id; the host state is torn down only when it is this
    // account's or no one's.
    const QString switchKey = prefixed(kShoppingAgentEnabledKeyPrefix, user.toLower());
    // The value is kept before the key is removed, because the queued work below needs it to
    // decide on the teardown.
    const bool agentWasOn = defaults.boolValue(switchKey).value_or(false);
    if (agentWasOn)
        defaults.remove(switchKey);

    // These keys use the id in its original case, unlike the switch: for "AbC" they end in "AbC"
    // and the switch key in "abc".
    for (const char* prefix :
         {kDeviceIDPrefix, kRequestIDPrefix, kPendingDeviceIDPrefix, kRevocationPendingConfirmPrefix})
        defaults.remove(prefixed(prefix, user));

    deps.forgetPurchaseLink(user);
    deps.forgetOtpRelay(user);

    // Read at this moment and handed on as a value. During a sign-out the session file has already
    // been dealt with, whereas in the other-account case this names that other account.
    const std::optional<QString> signedIn = deps.signedInAccount();
    // The offers leave the watcher here, so this set is the only remaining record of them for the
    // login-code cleanup.
    const QSet<QString> offers = deps.takeOtpOffers();

    defaults.remove(timeZonePinKey(user));
    // This part does not involve the keyring, so its result is kept aside and joined with the
    // others in the answer at the end.
    const bool markersCleared = clearLinkWalletAuthorizationUncertain(user, deps.configDirectory());

    // The keyring's half, in its order: the host state, the Link cards, the login codes, the Link grant.
    KeychainQueue::shared().call<LocalStateCleared>(
        nullptr, QString::fromLatin1(KeychainPurpose::signOut),
        [user, agentWasOn, signedIn, offers, store = deps.defaults, owner = deps.shoppingAgentOwner,
         teardown = deps.shoppingAgentTeardown, removeLinkCards = deps.removeLinkCards,
         cleanUpLoginCodes = deps.cleanUpLoginCodes, deleteItem = deps.deleteKeychainItem,
         service = deps.keychainService] {
            // Runs after the method may have returned, which is why the captures are copies and
            // not the `deps` reference. No step returns early: a failure lowers a flag and the
            // following steps still get their turn.
            LocalStateCleared cleared;
            if (agentWasOn) {
                const std::optional<QString> holder = owner();
                // For the user "AbC" the teardown runs when the holder is "abc" or absent. A
                // holder "xyz" keeps its host state, and that does not count as a failure.
                if (!holder || *holder == user.toLower()) {
                    const QString pendingKey = QString::fromLatin1(kShoppingAgentTeardownPendingKey);
                    if (teardown()) {
                        store->remove(pendingKey);
                    } else {
                        // The mark records that a teardown is still owed, and a later teardown
                        // that succeeds here removes it.
                        store->setBool(pendingKey, true);
                        cleared.linkState = false;
                    }
                }
            }
            if (!removeLinkCards(user))
                cleared.linkState = false;
            cleared.loginCodes = cleanUpLoginCodes(user, signedIn, offers);
            const KeychainStatus grant = deleteItem(service, prefixed(kGrantAccountPrefix, user));
            // An item that is not there is as good as deleted, so signing out a second time, or
            // without ever having linked a wallet, reports no failure.
            if (grant != KeychainStatus::success && grant != KeychainStatus::itemNotFound) {
                systemLog(QStringLiteral("[Orvane] Link wallet Keychain cleanup failed: %1").arg(statusCode(grant)));
                cleared.linkState = false;
            }
            return cleared;
        },
        [markersCleared, completion = std::move(completion)](LocalStateCleared cleared) {
            if (!markersCleared)
                cleared.linkState = false;
            completion(cleared);
        });
}

} // namespace orvane
