/*
 * Decides which control the wallet row offers and runs the connect and disconnect flows behind it,
 * with the services they need passed in as the functions of Deps. Connecting runs in steps: the
 * old cards are cleared, the engine is told, the wallet process starts, a prompt may arrive, and
 * the finish tidies up. The steps report by writing fields of the shared state.
 * linkWalletRequesting stays set until the prompt or the finish, so an early exit has to reset it.
 */
#include "sources/LinkWalletSectionModel.h"

#include "account/LinkCardCleanup.h"
#include "agent/FeatureMigrationManager.h"
#include "checkout/PurchaseSetup.h"
#include "config/Configuration.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "engine/LinkWalletStatus.h"
#include "foundation/defaults/Defaults.h"
#include "platform/ChildProcess.h"
#include "platform/core/KeychainQueue.h"
#include "session/JwtClaims.h"
#include "sources/SourcesTabModel.h"
#include "sources/SourcesTabState.h"

#include <QPointer>

namespace orvane {

namespace {

bool childRunning(const std::shared_ptr<ChildProcess>& child)
{
    return child && child->isRunning();
}

} // namespace

// The order of the tests is the rule: a local grant or device ID wins over what the status says,
// then comes a prompt whose process still runs, then an enabled status. For example, with nothing
// local, no prompt, enabled false and connected true, the row is not hidden and ends at the note
// about the other computer.
LinkRowControl linkRowControl(const SourcesTabFields& fields, const std::function<bool()>& linkWalletRunning)
{
    using Kind = LinkRowControl::Kind;
    const bool local = fields.hasLocalLinkGrant || fields.hasLocalLinkDeviceID;
    const std::optional<LinkWalletStatus>& status = fields.linkWalletStatus;
    if (!local && !(status && (status->enabled || status->connected)))
        return {Kind::hidden};
    if (local)
        return {Kind::disconnect};
    // A prompt alone is not enough: once its process has stopped, the tests below decide. An empty
    // function counts as not running.
    if (fields.linkWalletPrompt && linkWalletRunning && linkWalletRunning())
        return {Kind::showLinkCode};
    if (status && status->enabled)
        return {Kind::connectLink, !fields.linkWalletRequesting};
    return {Kind::otherComputer};
}

LinkWalletSectionModel::Deps LinkWalletSectionModel::Deps::live(SourcesTabModel& page)
{
    Deps deps;
    deps.currentUserID = [] { return currentSessionAccount(); };
    deps.linkCardCleanupSettled = [](const QString& userID) {
        // Inside Deps the bare name would find the member of the same name, so orvane:: is needed
        // to reach the free function.
        return orvane::linkCardCleanupSettled(userID, *Defaults::standard(), localDataFolder());
    };
    deps.cleanUpLinkCards = [](const QString& userID) {
        KeychainQueue::shared().post(QString::fromLatin1(KeychainPurpose::tidyUp), [userID] {
            orvane::cleanUpLinkCards(userID, agentHomeDirectory(), *Defaults::standard());
        });
    };
    // The closures may outlive the engine and the page, so they hold weak pointers. With the
    // engine gone, a call returns without running its callback.
    QPointer<EngineClient> engine(&page.state().engine());
    deps.announceConnect = [engine](std::function<void(std::optional<RequestError>)> done) {
        if (!engine)
            return;
        engine->connectLinkWallet([done = std::move(done)](RequestOutcome<QJsonObject> outcome) {
            done(outcome ? std::nullopt : std::optional(outcome.error()));
        });
    };
    deps.startLinkWalletConnect = [](std::function<void(const LinkVerificationPrompt&)> onPrompt, bool inlinePrompt,
                                     std::function<void()> onFinish) {
        FeatureMigrationManager::shared().connectLinkWallet(std::move(onPrompt), inlinePrompt, std::move(onFinish));
    };
    deps.linkWalletFailureMessage = [] { return FeatureMigrationManager::shared().linkWalletFailureMessage; };
    deps.linkWalletRunning = [] { return childRunning(FeatureMigrationManager::shared().linkWalletProcess); };
    deps.linkSpendRunning = [] { return childRunning(FeatureMigrationManager::shared().linkSpendProcess); };
    deps.showLinkVerificationPrompt = [](const LinkVerificationPrompt& prompt) { prompt.presentAlert(); };
    deps.disconnectLinkWallet = [engine](const std::optional<QString>& userID,
                                         SettingsAccountActions::Completion completion) {
        if (!engine)
            return;
        // A failed disconnect gives the account its cards back.
        SettingsAccountActions::disconnectLinkWallet(userID, *engine, userID, std::move(completion));
    };
    deps.clearAuthorizationUncertain = [](const std::optional<QString>& userID) {
        return clearLinkWalletAuthorizationUncertain(userID, configDirectory());
    };
    QPointer<SourcesTabModel> model(&page);
    deps.refresh = [model] {
        if (model)
            model->refresh();
    };
    return deps;
}

LinkWalletSectionModel::LinkWalletSectionModel(SourcesTabState& state, Deps deps, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_deps(std::move(deps))
{
}

LinkRowControl LinkWalletSectionModel::control() const
{
    return linkRowControl(m_state.fields(), m_deps.linkWalletRunning);
}

void LinkWalletSectionModel::setError(const std::optional<QString>& error)
{
    m_state.set(&SourcesTabFields::linkWalletError, error);
}

void LinkWalletSectionModel::connectLink()
{
    // One connect request at a time.
    if (m_state.fields().linkWalletRequesting)
        return;
    const std::optional<QString> userID = m_deps.currentUserID();
    if (!userID) {
        setError(FeatureMigrationManager::kCleanupFailureMessage);
        return;
    }
    // Requesting from here on: the earlier cards are cleared in the keyring first, on its thread.
    m_state.set(&SourcesTabFields::linkWalletRequesting, true);
    KeychainQueue::shared().call<bool>(
        this, QString::fromLatin1(KeychainPurpose::linkWallet),
        [settled = m_deps.linkCardCleanupSettled, user = *userID] { return settled(user); },
        [this](bool settled) {
            if (!settled) {
                m_state.set(&SourcesTabFields::linkWalletRequesting, false);
                setError(FeatureMigrationManager::kCleanupFailureMessage);
                return;
            }
            QPointer<LinkWalletSectionModel> self(this);
            m_deps.announceConnect([self](std::optional<RequestError> error) {
                if (self)
                    self->connectAnswered(error);
            });
        },
        KeychainQueue::Ask::again);
}

// On success the requesting flag is left set, because the wallet process is only starting; it
// falls when the prompt arrives or, without one, when the process finishes.
void LinkWalletSectionModel::connectAnswered(const std::optional<RequestError>& error)
{
    if (error) {
        m_state.set(&SourcesTabFields::linkWalletRequesting, false);
        // After an account change nothing failed.
        setError(isSessionChanged(*error) ? std::nullopt : std::optional(description(*error)));
        return;
    }
    setError(std::nullopt);
    QPointer<LinkWalletSectionModel> self(this);
    m_deps.startLinkWalletConnect(
        [self](const LinkVerificationPrompt& prompt) {
            if (self)
                self->receiveLinkPrompt(prompt);
        },
        false,
        [self] {
            if (self)
                self->finishLinkConnect();
        });
}

void LinkWalletSectionModel::receiveLinkPrompt(const LinkVerificationPrompt& prompt)
{
    // The prompt goes in before the flag falls. The other way round, a redraw between the two
    // could offer an enabled Connect while the process runs.
    m_state.set(&SourcesTabFields::linkWalletPrompt, std::optional(prompt));
    m_state.set(&SourcesTabFields::linkWalletRequesting, false);
}

// The outcome is not passed in but read from the manager's failure message, which replaces the old
// error. Dropping the prompt takes the link code control away.
void LinkWalletSectionModel::finishLinkConnect()
{
    m_state.set(&SourcesTabFields::linkWalletPrompt, std::optional<LinkVerificationPrompt>());
    m_state.set(&SourcesTabFields::linkWalletRequesting, false);
    setError(m_deps.linkWalletFailureMessage());
    m_deps.refresh();
}

void LinkWalletSectionModel::showLinkCode(const LinkVerificationPrompt& prompt)
{
    m_deps.showLinkVerificationPrompt(prompt);
}

void LinkWalletSectionModel::disconnectLink()
{
    const std::optional<QString> userID = m_deps.currentUserID();
    // A disconnect does not run beside a connect or a spend. It is not remembered either: the user
    // gets an error and has to ask again.
    if (m_deps.linkWalletRunning() || m_deps.linkSpendRunning()) {
        // The cards must not outlive a disconnect the user asked for, even one that has to wait.
        if (userID)
            m_deps.cleanUpLinkCards(*userID);
        setError(SettingsAccountActions::DeleteError(SettingsAccountActions::DeleteError::linkConnectionInProgress)
                     .description());
        m_deps.refresh();
        return;
    }
    QPointer<LinkWalletSectionModel> self(this);
    // The guard is taken before the request leaves, so the answer can be checked against the
    // account that asked. After a change of account the error is left alone, but the page still
    // refreshes.
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentUserID);
    m_deps.disconnectLinkWallet(userID, [self, guard](std::optional<SettingsAccountActions::FlowError> error, bool) {
        if (!self)
            return;
        // Another account's rows say nothing of this one's disconnect.
        if (guard.holds())
            self->setError(error ? std::optional(description(*error)) : std::nullopt);
        self->m_deps.refresh();
    });
}

void LinkWalletSectionModel::clearLinkAuthorizationWarning()
{
    // The warning's own flag is not written here; the refresh, which runs on success and failure
    // alike, is left to update it.
    const bool cleared = m_deps.clearAuthorizationUncertain(m_deps.currentUserID());
    setError(cleared ? std::nullopt : std::optional(QString::fromUtf8(kClearFailed)));
    m_deps.refresh();
}

} // namespace orvane
