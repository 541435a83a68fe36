/*
 * Fills the page's state from the account, the keyring, local files and the service, once on
 * appearing and then on a timer while shown. refresh() sets at once what it can read directly and
 * starts requests whose answers come later; those answers are stored only if the account guard
 * made at the start still holds. appeared() and disappeared() start and stop the timer, the
 * sign-in observer and the Link child watch as a pair. Sections register loaders, which run on
 * appearing and on sign-in changes, and the texting one also on each tick.
 */
#include "sources/SourcesTabModel.h"

#include "account/AuthManager.h"
#include "account/OldRecordsNotice.h"
#include "account/SettingsAccountActions.h"
#include "actions/AppActions.h"
#include "agent/FeatureMigrationManager.h"
#include "config/Configuration.h"
#include "engine/AccountGuard.h"
#include "engine/EngineClient.h"
#include "engine/LinkWalletStatus.h"
#include "foundation/notify/NotificationBus.h"
#include "graph/OAuthHealth.h"
#include "platform/core/KeychainQueue.h"
#include "platform/gui/PermissionsManager.h"
#include "session/JwtClaims.h"
#include "sources/OpenTabsStatus.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTabLook.h"
#include "sources/SourcesTabState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace orvane {

SourcesTabModel::Deps SourcesTabModel::Deps::live(SourcesTabState& state)
{
    Deps deps;
    deps.linkWalletPrompt = [] { return FeatureMigrationManager::shared().linkWalletPrompt; };
    deps.currentUserID = [] { return currentSessionAccount(); };
    deps.linkGrantExists = [](const std::optional<QString>& userID) {
        return SettingsAccountActions::linkGrantExists(userID);
    };
    deps.storedLinkWalletDeviceID = [](const std::optional<QString>& userID) {
        return SettingsAccountActions::storedLinkWalletDeviceID(userID);
    };
    deps.linkAuthorizationUncertain = [](const std::optional<QString>& userID, const QString& folder) {
        return linkWalletAuthorizationUncertain(userID, folder);
    };
    deps.quarantinedFiles = [](const QString& folder) { return OldRecordsNotice::quarantinedFiles(folder); };
    deps.configDirectory = [] { return orvane::configDirectory(); };
    deps.homeDirectory = [] { return QDir::homePath(); };
    // Asked for anew at each call, since the shared AppActions may not be there. refresh() copes
    // with the null.
    deps.permissionsManager = []() -> PermissionsManager* {
        AppActions* delegate = AppActions::shared();
        return delegate ? &delegate->permissionsManager() : nullptr;
    };
    // The callbacks below hold plain pointers to the switches, the account manager and the engine,
    // so those objects must live as long as these dependencies are in use.
    SourceSettingsStore* switches = &state.switches();
    deps.refreshSwitches = [switches] { switches->refresh(); };
    AuthManager* auth = &state.auth();
    deps.refreshAuthStatus = [auth] { auth->refreshStatus(); };
    EngineClient* engine = &state.engine();
    deps.fetchHealth = [engine](std::function<void(std::optional<QList<SourceHealth>>)> completion) {
        engine->fetchOAuthHealth([completion = std::move(completion)](std::optional<OAuthHealth> reply) {
            // An unset value stands for a failed request. An empty list is a successful answer
            // without sources, and applyHealth() treats the two differently.
            completion(reply ? std::optional(reply->sources) : std::nullopt);
        });
    };
    deps.fetchLinkWalletStatus = [engine](std::function<void(std::optional<LinkWalletStatus>)> completion) {
        engine->fetchLinkWalletStatus(std::nullopt,
                                      [completion = std::move(completion)](RequestOutcome<LinkWalletStatus> outcome) {
                                          completion(outcome ? std::optional(*outcome) : std::nullopt);
                                      });
    };
    deps.envName = [] { return orvane::envName(); };
    deps.clock = Clock::live();
    deps.scheduler = Scheduler::live();
    deps.bus = &NotificationBus::defaultBus();
    // The context object lets Qt drop the connection when the model is destroyed; the returned
    // handle lets disappeared() drop it sooner.
    deps.watchLinkChild = [](QObject* context, std::function<void()> ended) {
        return QObject::connect(&FeatureMigrationManager::shared(), &FeatureMigrationManager::linkWalletChildEnded,
                                context, std::move(ended));
    };
    return deps;
}

SourcesTabModel::SourcesTabModel(SourcesTabState& state, Deps deps, QObject* parent)
    : QObject(parent)
    , m_state(state)
    , m_deps(std::move(deps))
{
}

SourcesTabModel::~SourcesTabModel()
{
    // Does the same teardown as a hide, so a model destroyed while shown leaves no observer on the
    // bus. It does nothing if the page was already hidden.
    disappeared();
}

void SourcesTabModel::refresh()
{
    emit refreshing();
    using F = SourcesTabFields;
    m_state.set(&F::linkWalletPrompt, m_deps.linkWalletPrompt());

    const std::optional<QString> userID = m_deps.currentUserID();
    // Remembers whose values are being loaded, so authStateChanged() can tell a change of account
    // from other sign-in news.
    m_refreshedFor = userID;
    QPointer<SourcesTabModel> self(this);
    // The guard gets a way to read the account, not just its present value. A copy goes into each
    // callback below, which asks holds() before it writes to the state.
    const AccountGuard guard([read = m_deps.currentUserID] { return SessionAccount::withUser(read()); });
    if (userID) {
        // The grant lives in the keyring, read on its thread; what the page showed stays until the answer.
        KeychainQueue::shared().call<std::optional<bool>>(
            this, QString::fromLatin1(KeychainPurpose::linkWallet),
            [exists = m_deps.linkGrantExists, userID] { return exists(userID); },
            [self, guard](std::optional<bool> grant) {
                // A keyring that gives no answer may still hold the grant.
                if (guard.holds())
                    self->m_state.set(&SourcesTabFields::hasLocalLinkGrant, grant.value_or(true));
            });
    } else {
        // Without a user there is no grant to look up, so the answer is set at once instead of
        // through the keyring's thread.
        m_state.set(&F::hasLocalLinkGrant, false);
    }
    // The user is tested first, so neither this lookup nor the uncertain-authorization one below
    // is made without an account.
    m_state.set(&F::hasLocalLinkDeviceID, userID && m_deps.storedLinkWalletDeviceID(userID).has_value());
    const QString folder = m_deps.configDirectory();
    m_state.set(&F::linkAuthorizationUncertain, userID && m_deps.linkAuthorizationUncertain(userID, folder));
    m_state.set(&F::oldRecords, m_deps.quarantinedFiles(folder));
    refreshTabsHeartbeat();
    PermissionsManager* permissions = m_deps.permissionsManager();
    // With no permissions manager to ask, access is taken as given, so the cards do not ask for a
    // permission that cannot be checked here.
    m_state.set(&F::fullDiskAccess, permissions ? permissions->probe(m_deps.homeDirectory()) : true);

    m_deps.refreshSwitches();
    m_deps.refreshAuthStatus();
    m_deps.fetchHealth([self, guard](std::optional<QList<SourceHealth>> sources) {
        if (!self)
            return;
        // Queued, so applyHealth() runs from the event loop and not inside the engine's callback,
        // even if the engine answers at once. Using self as the context makes Qt drop the call if
        // the model is destroyed first, and the guard is asked at that later moment because the
        // account may have changed in between.
        QMetaObject::invokeMethod(
            self,
            [self, guard, sources = std::move(sources)] {
                if (guard.holds())
                    self->applyHealth(sources);
            },
            Qt::QueuedConnection);
    });
    if (m_deps.envName() != QLatin1String(kGraphEnvName)) {
        m_deps.fetchLinkWalletStatus([self, guard](std::optional<LinkWalletStatus> status) {
            // A failed request leaves the earlier status in place, and unlike the health request
            // it raises no banner.
            if (self && status && guard.holds())
                self->m_state.set(&SourcesTabFields::linkWalletStatus, std::optional(*status));
        });
    }
}

void SourcesTabModel::applyHealth(const std::optional<QList<SourceHealth>>& sources)
{
    using F = SourcesTabFields;
    // A failure only raises the flag. The earlier health and its load time stay, which lets the
    // banner say how old the shown data is.
    if (!sources) {
        m_state.set(&F::healthUnreachable, true);
        return;
    }
    QMap<QString, SourceHealth> bySource;
    for (const SourceHealth& health : *sources)
        bySource.insert(health.source,
                        health); // a later entry of the same source wins
    m_state.set(&F::healthBySource, std::move(bySource));
    // Set only on success, so it dates the data and not the last attempt: a load at 10:00 followed
    // by a failure at 10:05 reads "5 minutes ago".
    m_state.set(&F::lastHealthLoadedAt, std::optional(m_deps.clock->now()));
    m_state.set(&F::healthUnreachable, false);
}

void SourcesTabModel::refreshTabsHeartbeat()
{
    const QString path = QDir(m_deps.configDirectory()).filePath(QLatin1String(kHeartbeatFileName));
    const QFileInfo info(path);
    // The file's time and its content are gathered separately. A file with broken JSON still gives
    // its time, while a missing one leaves both unset; heartbeatError() gets both and the current
    // time and makes the judgement.
    std::optional<QDateTime> modified;
    if (info.exists() && info.lastModified().isValid())
        modified = info.lastModified();
    std::optional<QJsonObject> heartbeat;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        if (document.isObject())
            heartbeat = document.object();
    }
    m_state.set(&SourcesTabFields::tabsHeartbeatStatus,
                OpenTabsStatus::heartbeatError(heartbeat, modified, m_deps.clock->now()));
}

QString SourcesTabModel::unreachableMessage() const
{
    return SourcesTabLook::unreachableMessage(m_state.fields().lastHealthLoadedAt, m_deps.clock->now());
}

void SourcesTabModel::appeared()
{
    // A second call while shown would start another timer and another observer, of which
    // disappeared() could stop only the latest.
    if (m_shown)
        return;
    m_shown = true;
    // Refreshes directly, so the page does not wait a full interval for its first values.
    refresh();
    // Opening the page forces the texting state to load; ticks and sign-in changes pass false.
    loadSections(true);
    m_timer = m_deps.scheduler->every(kRefreshInterval, this, [this] { tick(); });
    if (m_deps.bus)
        m_observer = m_deps.bus->observe(QLatin1String(kAuthStateChanged), this,
                                         [this](const QVariantMap&) { authStateChanged(); });
    // The Link connection's pending line goes with its child, not at the next minute's refresh.
    if (m_deps.watchLinkChild)
        m_linkChildWatch = m_deps.watchLinkChild(this, [this] { refresh(); });
}

void SourcesTabModel::disappeared()
{
    if (!m_shown)
        return;
    // Requests already under way are not cancelled. Their callbacks do not look at m_shown, so an
    // answer that arrives after the page is hidden is still stored.
    m_shown = false;
    m_timer.cancel();
    if (m_deps.bus && m_observer)
        m_deps.bus->removeObserver(m_observer);
    // Clears the handle, so that an observer already removed is not removed again.
    m_observer = 0;
    disconnect(m_linkChildWatch);
}

void SourcesTabModel::tick()
{
    refresh();
    // Only the texting state is loaded again with each tick; the shipping profile and the shopping
    // agent wait for the next appearance or sign-in change.
    if (m_loads.loadTextingState)
        m_loads.loadTextingState(false);
}

void SourcesTabModel::authStateChanged()
{
    // Another account's health and Link status must not stay on screen until the
    // next minute's refresh.
    const std::optional<QString> userID = m_deps.currentUserID();
    // Sign-in news about the same account skips the clearing and the refresh, so its values stay
    // on screen and only the sections load again.
    if (m_refreshedFor && *m_refreshedFor != userID) {
        using F = SourcesTabFields;
        // refresh() leaves these fields alone until an answer arrives, and for good if the Link
        // status request fails. They are therefore emptied first, which also takes down a banner
        // raised for the earlier account.
        m_state.set(&F::healthBySource, QMap<QString, SourceHealth>());
        m_state.set(&F::lastHealthLoadedAt, std::optional<QDateTime>());
        m_state.set(&F::healthUnreachable, false);
        m_state.set(&F::linkWalletStatus, std::optional<LinkWalletStatus>());
        refresh();
    }
    loadSections(false);
}

void SourcesTabModel::loadSections(bool forceTexting)
{
    // Each loader is optional and stays unset until its section has registered one, so each is
    // tested before the call.
    if (m_loads.loadShippingProfile)
        m_loads.loadShippingProfile(false);
    if (m_loads.loadShoppingAgentState)
        m_loads.loadShoppingAgentState();
    if (m_loads.loadTextingState)
        m_loads.loadTextingState(forceTexting);
}

} // namespace orvane
