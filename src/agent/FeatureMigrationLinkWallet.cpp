/*
 * Runs the Link wallet connection from the request to a stored device ID or a revoked grant, and
 * handles its disconnection. A connect first settles earlier cards, then fetches the pending
 * features, picks the connect feature and applies it; the lease reply carries the run on. Replies
 * arrive later, so a run carries the session generation it began with, and steps compare it before
 * touching shared state. The request flag, prompt callback and inline choice belong to one run at
 * a time, and linkWalletFailureMessage holds the outcome for the caller to read in its completion.
 */
#include "agent/FeatureMigrationManager.h"

#include "agent/StopAgentProcesses.h"
#include "foundation/defaults/Defaults.h"
#include "platform/ChildProcess.h"
#include "platform/core/KeychainQueue.h"

#include <QLoggingCategory>
#include <QMetaObject>

namespace orvane {

Q_DECLARE_LOGGING_CATEGORY(lcFeatureMigration)

const QString FeatureMigrationManager::kDeviceIDPrefix = QStringLiteral("linkWalletDeviceID:");
const QString FeatureMigrationManager::kCleanupFailureMessage = QStringLiteral(
    "Couldn't finish clearing the previous Link card. Unlock your keyring and try Connect again.");
const QString FeatureMigrationManager::kStartFailureMessage = QStringLiteral(
    "Couldn't start the Link connection. Try again.");
const QString FeatureMigrationManager::kGrantNotKeptMessage = QStringLiteral(
    "Link approved this computer, but Nembry couldn't keep its access in your keyring. Unlock your keyring and try "
    "Connect again.");
const QString FeatureMigrationManager::kNoDeviceIDMessage = QStringLiteral(
    "Couldn't confirm the Link connection. Disconnect Link here, then connect again.");
const QString FeatureMigrationManager::kStatusFailureMessage = QStringLiteral(
    "Couldn't confirm the Link connection. Retry Disconnect before signing out.");
// Used both when the revocation itself fails and when a wallet child is still running, so that no
// revocation was tried.
const QString FeatureMigrationManager::kRevocationFailureMessage = QStringLiteral(
    "Couldn't save or revoke the Link grant. Retry Disconnect, or remove this computer's Nembry connection in Link.");
// Set after a successful revocation: the grant is gone, but the connection the user asked for did
// not happen either.
const QString FeatureMigrationManager::kRevokedMessage = QStringLiteral(
    "Couldn't finish connecting Link. The local grant was revoked; try again.");

namespace {

bool running(const std::shared_ptr<ChildProcess>& child)
{
    return child && child->isRunning();
}

} // namespace

void FeatureMigrationManager::connectLinkWallet(PromptHandler prompt, bool inlinePrompt, Completion completion)
{
    // Both refusals end in the completion without touching the flags, since those may belong to
    // the run already under way.
    if (accountTeardownInProgress || linkWalletRunRequested) {
        completion();
        return;
    }
    if (!m_deps.client.isAuthenticated || !m_deps.client.isAuthenticated()) {
        completion();
        return;
    }
    // The cleanup of earlier cards is keyed by user, so without a user ID the run stops here with
    // the cleanup message, before any request flag is set.
    const std::optional<QString> userID = m_deps.client.signedInUserID();
    if (!userID) {
        linkWalletFailureMessage = kCleanupFailureMessage;
        completion();
        return;
    }
    // Requested from here on, so a second press while the keyring answers starts nothing.
    linkWalletRunRequested = true;
    // An old failure must not outlive the new attempt, because connectLinkWalletReportingMessage
    // reads this field when the run ends.
    linkWalletFailureMessage.reset();
    linkWalletPromptCallback = std::move(prompt);
    linkWalletPromptInline = inlinePrompt;
    if (!m_deps.linkCardCleanupSettled) {
        startLinkWalletConnect(std::move(completion));
        return;
    }
    // The earlier cards live in the keyring: cleared on its thread.
    KeychainQueue::shared().call<bool>(
        this, QString::fromLatin1(KeychainPurpose::linkWallet),
        [settled = m_deps.linkCardCleanupSettled, user = *userID] { return settled(user); },
        [this, generation = sessionGeneration, completion = std::move(completion)](bool settled) {
            // The session may have been reset or a teardown begun while the keyring answered. In
            // that case a settled cleanup ends the run without a message; a cleanup that did not
            // settle sets one.
            if (settled && generation == sessionGeneration && !accountTeardownInProgress) {
                startLinkWalletConnect(completion);
                return;
            }
            linkWalletRunRequested = false;
            linkWalletPromptCallback = nullptr;
            linkWalletPromptInline = false;
            if (!settled)
                linkWalletFailureMessage = kCleanupFailureMessage;
            completion();
        },
        KeychainQueue::Ask::again);
}

void FeatureMigrationManager::startLinkWalletConnect(Completion completion)
{
    // Taken before the fetch, so that runLinkWalletConnectFeature can tell whether the session
    // changed while the list was on its way.
    const qint64 generation = sessionGeneration;
    QPointer<FeatureMigrationManager> self(this);
    m_deps.client.fetchPendingFeatures(
        [self, generation, completion = std::move(completion)](QList<PendingFeature> features) {
            // A run whose manager is gone still ends in its completion.
            if (!self) {
                completion();
                return;
            }
            self->post([features = std::move(features), generation, completion](FeatureMigrationManager& manager) {
                manager.runLinkWalletConnectFeature(features, generation, completion);
            });
        });
}

void FeatureMigrationManager::connectLinkWalletReportingMessage(PromptHandler prompt, bool inlinePrompt,
                                                                std::function<void(std::optional<QString>)> completion)
{
    QPointer<FeatureMigrationManager> self(this);
    connectLinkWallet(std::move(prompt), inlinePrompt, [self, completion = std::move(completion)] {
        // The message is read when the run ends, not when it starts. If the manager is gone there
        // is no field to read, and the caller gets none, the same value as for a run without a
        // failure.
        completion(self ? self->linkWalletFailureMessage : std::nullopt);
    });
}

void FeatureMigrationManager::runLinkWalletConnectFeature(const QList<PendingFeature>& features, qint64 generation,
                                                          Completion completion)
{
    auto clearRequest = [this] {
        linkWalletRunRequested = false;
        linkWalletPromptCallback = nullptr;
        linkWalletPromptInline = false;
    };
    if (generation != sessionGeneration || accountTeardownInProgress) {
        clearRequest();
        completion();
        return;
    }
    // Both conditions must hold. A list that has the connect feature with auto_runnable false
    // counts as not found and ends with kStartFailureMessage, just like an empty list.
    const auto found = std::find_if(features.begin(), features.end(), [](const PendingFeature& feature) {
        return feature.feature_key == kLinkWalletConnectFeature && feature.auto_runnable;
    });
    if (found == features.end()) {
        clearRequest();
        linkWalletFailureMessage = kStartFailureMessage;
        completion();
        return;
    }
    // Copied because the closures below outlive the list, which is passed by reference.
    const PendingFeature feature = *found;
    // A feature handled natively needs no local run, so the request ends here without a failure
    // message and without applying anything.
    if (nativeFeatureKeys.contains(feature.feature_key)) {
        finishLinkWalletRun(std::move(completion));
        return;
    }
    QPointer<FeatureMigrationManager> self(this);
    // Once the run's state is gone (a reset, or the manager), only the caller hears the end: the request flags may
    // belong to a newer run by then.
    Completion finish = [self, generation, completion] {
        if (self && self->sessionGeneration == generation)
            self->finishLinkWalletRun(completion);
        else
            completion();
    };
    // The two checks before applyFeature report a result instead of asking for a lease: "failed"
    // for a key this build does not list, "blocked" with the reason for one that cannot run now.
    // Both hand over finish, which clears the request once the report is done.
    if (!localFeatureKeys.contains(feature.feature_key)) {
        reportFeatureResult(feature, QStringLiteral("failed"), std::nullopt, {},
                            QStringLiteral("unknown_local_feature"), std::move(finish));
        return;
    }
    if (const auto reason = localBlockedReason(feature)) {
        reportFeatureResult(feature, QStringLiteral("blocked"), std::nullopt,
                            {{QStringLiteral("blocked_reason"), *reason}}, *reason, std::move(finish));
        return;
    }
    m_deps.client.applyFeature(feature.feature_key, [self, feature, generation, finish = std::move(finish)](
                                                        std::optional<ApplyFeatureResponse> reply) {
        if (!self)
            return;
        self->post([reply = std::move(reply), feature, generation, finish](FeatureMigrationManager& manager) {
            manager.leaseReceived(reply, feature, generation, finish);
        });
    });
}

// Clears the run's state before calling the completion, so a caller may start the next run from
// inside it. The failure message is left alone for that caller to read.
void FeatureMigrationManager::finishLinkWalletRun(Completion completion)
{
    linkWalletRunRequested = false;
    linkWalletPromptCallback = nullptr;
    linkWalletPromptInline = false;
    linkWalletPrompt.reset();
    completion();
}

void FeatureMigrationManager::showLinkWalletPrompt(const LinkVerificationPrompt& prompt, qint64 generation)
{
    // A prompt from an earlier session is dropped, so it cannot replace the current one or raise
    // an alert.
    if (generation != sessionGeneration)
        return;
    linkWalletPrompt = prompt;
    // The handler may end the run; keep what decides the alert first.
    const bool showAlert = !linkWalletPromptInline;
    if (linkWalletPromptCallback) {
        // Called through a copy: if the handler ends the run, finishLinkWalletRun sets the member
        // to null, which would destroy the function while it is executing.
        auto callback = linkWalletPromptCallback;
        callback(prompt);
    }
    if (showAlert) {
        if (m_deps.presentLinkWalletAlert)
            m_deps.presentLinkWalletAlert(prompt);
        else
            prompt.presentAlert();
    }
}

void FeatureMigrationManager::confirmLinkWalletDevice(bool reported, const std::optional<QString>& deviceID,
                                                      const QString& userID, qint64 generation, Completion completion)
{
    // When this dependency is set it takes over the whole confirmation, including the duty to call
    // the completion.
    if (m_deps.confirmLinkWalletDevice) {
        m_deps.confirmLinkWalletDevice(*this, reported, deviceID, userID, generation, std::move(completion));
        return;
    }
    if (!deviceID) {
        linkWalletFailureMessage = kNoDeviceIDMessage;
        completion();
        return;
    }
    // A reported result is enough to store the ID at once. Otherwise the server is asked whether
    // the device is connected, and checkLinkWalletDeviceStatus decides between saving and
    // revoking.
    if (reported) {
        saveLinkWalletDeviceID(*deviceID, userID, std::move(completion));
        return;
    }
    QPointer<FeatureMigrationManager> self(this);
    m_deps.client.fetchLinkWalletStatus(
        *deviceID, [self, deviceID = *deviceID, userID, generation,
                    completion = std::move(completion)](std::optional<LinkWalletStatus> status) {
            if (!self)
                return;
            self->post([status = std::move(status), deviceID, userID, generation,
                        completion](FeatureMigrationManager& manager) {
                manager.checkLinkWalletDeviceStatus(status, deviceID, userID, generation, completion);
            });
        });
}

void FeatureMigrationManager::saveLinkWalletDeviceID(const QString& deviceID, const QString& userID,
                                                     Completion completion)
{
    const auto defaults = m_deps.client.defaults();
    // The key is per user: for user ID "u1" it is "linkWalletDeviceID:u1". The confirmed entry is
    // written before the pending one is removed, so the ID is under at least one key throughout.
    defaults->setString(kDeviceIDPrefix + userID, deviceID);
    defaults->remove(kPendingDeviceIDPrefix + userID);
    completion();
}

void FeatureMigrationManager::checkLinkWalletDeviceStatus(const std::optional<LinkWalletStatus>& status,
                                                          const QString& deviceID, const QString& userID,
                                                          qint64 generation, Completion completion)
{
    // A run is the same only if both the session generation and the signed-in user match; a later
    // sign-in must not receive this run's message or device ID.
    auto sameRun = [this, userID, generation] {
        const auto current = m_deps.client.signedInUserID();
        return generation == sessionGeneration && current && *current == userID;
    };
    if (!sameRun()) {
        completion();
        return;
    }
    // No status means the connection is unknown, not absent. Nothing is saved or revoked, and the
    // pending entry is left as it is.
    if (!status) {
        linkWalletFailureMessage = kStatusFailureMessage;
        completion();
        return;
    }
    if (status->requested_device_connected) {
        saveLinkWalletDeviceID(deviceID, userID, std::move(completion));
        return;
    }
    // The device is known not to be connected, but a wallet child still runs. The cards are
    // cleaned up locally and the revocation is reported as failed; disconnectLinkWallet is not
    // called while the child is alive.
    if (running(linkWalletProcess) || running(linkSpendProcess)) {
        if (const auto current = m_deps.client.signedInUserID(); current && m_deps.cleanUpLinkCards)
            m_deps.cleanUpLinkCards(*current, m_deps.agentHomeDirectory);
        // Checked again after the cleanup call, so the message is set only if the session and user
        // still match.
        if (sameRun())
            linkWalletFailureMessage = kRevocationFailureMessage;
        completion();
        return;
    }
    const std::optional<QString> current = m_deps.client.signedInUserID();
    QPointer<FeatureMigrationManager> self(this);
    // No child is running here, so the grant can be revoked directly; the same user is named for
    // the disconnect and for the card cleanup.
    m_deps.disconnectLinkWallet(current, nullptr, current,
                                [self, userID, generation, completion](std::optional<SettingsAccountActions::FlowError>,
                                                                       bool failed) {
                                    if (self)
                                        self->reportLinkGrantRevocation(failed, userID, generation, completion);
                                });
}

void FeatureMigrationManager::reportLinkGrantRevocation(bool failed, const QString& userID, qint64 generation,
                                                        Completion completion)
{
    // The user may have changed during the revocation. The completion runs either way, but the
    // message goes only to the session and user that started it.
    const auto current = m_deps.client.signedInUserID();
    if (generation == sessionGeneration && current && *current == userID)
        linkWalletFailureMessage = failed ? kRevocationFailureMessage : kRevokedMessage;
    completion();
}

// Without running children the disconnect dependency does the whole job, card cleanup included.
// With children, they are stopped first, then the grant is revoked, and the cards are cleaned up
// here only if that revocation failed.
void FeatureMigrationManager::runLinkWalletDisconnect(const std::optional<QString>& userID, EngineClient* engine,
                                                      const std::optional<QString>& cardCleanupUserID,
                                                      Dependencies::DisconnectCompletion completion)
{
    std::vector<std::shared_ptr<ChildProcess>> children;
    // The vector shares ownership, so the process objects stay alive through the wait even if the
    // members are reset.
    for (const auto& child : {linkWalletProcess, linkSpendProcess}) {
        if (running(child))
            children.push_back(child);
    }
    if (children.empty()) {
        m_deps.disconnectLinkWallet(userID, engine, cardCleanupUserID, std::move(completion));
        return;
    }
    // All children are told to stop before the wait begins, so one slow exit does not delay the
    // request to the other.
    for (const auto& child : children)
        child->terminate();
    QPointer<FeatureMigrationManager> self(this);
    // The wait's result is ignored: revocation is tried whether or not the children exited in
    // time.
    stopChildren(std::move(children), m_deps.stopWaitSeconds, this,
                 [self, userID, engine, cardCleanupUserID, completion = std::move(completion)](bool) {
                     if (!self)
                         return;
                     self->m_deps.revokeLinkWallet(
                         userID, engine,
                         [self, cardCleanupUserID, completion](std::optional<SettingsAccountActions::FlowError> error,
                                                               bool failed) {
                             // The manager may vanish during the revocation; then the cleanup is
                             // skipped, but the completion still gets the result.
                             if (failed && cardCleanupUserID && self && self->m_deps.cleanUpLinkCards)
                                 self->m_deps.cleanUpLinkCards(*cardCleanupUserID, self->m_deps.agentHomeDirectory);
                             completion(std::move(error), failed);
                         });
                 });
}

} // namespace orvane
