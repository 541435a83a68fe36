/*
 * Gathers what the About page displays and tells the page when to reread it. Its outside contacts
 * arrive in a Deps bundle of functions and objects, with live() supplying the real ones.
 * appeared() reads the agent version at once, asks for the server version asynchronously and
 * begins following the updater. Answers that may come from another thread pass through
 * onGuiThread() and test a QPointer there before touching members. State changes end in changed(),
 * which carries no data.
 */
#include "settings/AboutTabModel.h"

#include "actions/AppActions.h"
#include "agent/Diagnostics.h"
#include "engine/EngineClient.h"
#include "engine/ServerVersion.h"
#include "foundation/queue/HandOff.h"
#include "platform/Updater.h"
#include "platform/gui/IdleUpdateInstall.h"
#include "session/ClientIdentity.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSysInfo>

namespace orvane {

namespace {

// Runs `fn` in a later turn of the GUI thread, whichever thread calls; `fn` tests its own guard there.
void onGuiThread(std::function<void()> fn)
{
    // The application object serves as the target because it lives on the GUI thread. Without one,
    // the work is dropped.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, handedOff(std::move(fn)), Qt::QueuedConnection);
}

} // namespace

AboutTabModel::Deps AboutTabModel::Deps::live()
{
    return live(EngineClient::shared(), AppActions::shared());
}

AboutTabModel::Deps AboutTabModel::Deps::live(EngineClient& engine, AppActions* appDelegate)
{
    Deps deps;
    // The stored functions can outlive the engine client, so they hold a guarded pointer instead
    // of the reference. Once the client is gone, the version request answers with none, which the
    // page shows as "unreachable".
    const QPointer<EngineClient> client(&engine);
    deps.fetchVersion = [client](std::function<void(std::optional<VersionInfo>)> reply) {
        if (!client) {
            reply(std::nullopt);
            return;
        }
        fetchServerVersion(*client, std::move(reply));
    };
    deps.agentVersion = [] { return currentAgentVersion(); };
    const QPointer<AppActions> delegate(appDelegate);
    // If the client is gone, nothing is copied and `copied` is not called, so the page never
    // claims a copy that did not happen. A missing delegate only costs the report its permissions
    // manager.
    deps.copyReport = [client, delegate](std::function<void()> copied) {
        if (client)
            copyDiagnosticsReport(DiagnosticsSources::live(*client,
                                                           delegate ? &delegate->permissionsManager() : nullptr),
                                  std::move(copied));
    };
    deps.updates = &IdleUpdateInstall::shared();
    // Without a delegate or a controller the updater stays null, and hasUpdateSource() then
    // answers false.
    if (appDelegate) {
        if (const auto controller = appDelegate->updaterController())
            deps.updater = controller->updater();
    }
    deps.scheduler = Scheduler::live();
    deps.appShortVersion = clientIdentity().appShortVersion;
    deps.appBuildNumber = clientIdentity().appBuildNumber;
    deps.systemName = platformDisplayName();
    deps.systemVersion = QSysInfo::prettyProductName();
    return deps;
}

AboutTabModel::AboutTabModel(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
{
    // Signal to signal is enough here because waitingVersion() reads the update object afresh on
    // each call, so there is no cached copy to bring up to date.
    if (m_deps.updates)
        connect(m_deps.updates, &IdleUpdateInstall::changed, this, &AboutTabModel::changed);
}

std::optional<QString> AboutTabModel::waitingVersion() const
{
    return m_deps.updates ? m_deps.updates->waitingVersion() : std::nullopt;
}

QString AboutTabModel::appVersionText() const
{
    return m_deps.appShortVersion + QStringLiteral(" (") + m_deps.appBuildNumber + QLatin1Char(')');
}

QString AboutTabModel::agentVersionText() const
{
    return m_agentVersion.value_or(QStringLiteral("not running"));
}

QString AboutTabModel::serverVersionText(bool checked, const std::optional<VersionInfo>& version)
{
    // `checked` is tested first because an empty version has two meanings: no answer yet, or an
    // answer that failed.
    if (!checked)
        return QStringLiteral("checking…");
    if (!version)
        return QStringLiteral("unreachable");
    // Version "1.8.0" with sha "0a1b2c3d4e" becomes "1.8.0 (0a1b2c3)". A sha shorter than seven
    // characters appears whole, and an empty one is left out with its parentheses.
    if (version->gitSha && !version->gitSha->isEmpty())
        return version->version + QStringLiteral(" (") + version->gitSha->left(7) + QLatin1Char(')');
    return version->version;
}

void AboutTabModel::appeared()
{
    refreshVersions();
    watchUpdater();
}

void AboutTabModel::refreshVersions()
{
    // Announced before the server is asked, so the agent row does not wait for the network.
    // m_serverChecked is not reset, so a later appearance keeps the previous server text until the
    // new reply arrives.
    m_agentVersion = m_deps.agentVersion ? m_deps.agentVersion() : std::nullopt;
    emit changed();
    if (!m_deps.fetchVersion)
        return;
    // The reply may come from any thread; it is applied on this one, and dropped once the page is gone.
    const QPointer<AboutTabModel> self(this);
    m_deps.fetchVersion([self](std::optional<VersionInfo> version) {
        onGuiThread(

            [self, version = std::move(version)] {
                if (!self)
                    return;
                // Both members are set before the signal because serverVersionText() reads them as
                // a pair.
                self->m_serverVersion = version;
                self->m_serverChecked = true;
                emit self->changed();
            });
    });
}

void AboutTabModel::watchUpdater()
{
    if (!m_deps.updater)
        return;
    // The signal reports only later changes, so the current value is read first, again on each
    // appearance. The flag below keeps the connection single; a second one would call the slot
    // twice for each change.
    setCanCheckForUpdates(m_deps.updater->canCheckForUpdates());
    if (m_watchingUpdater)
        return;
    m_watchingUpdater = true;
    connect(m_deps.updater.get(), &Updater::canCheckForUpdatesChanged, this, &AboutTabModel::setCanCheckForUpdates);
}

void AboutTabModel::setCanCheckForUpdates(bool canCheck)
{
    // The flag starts as true, so an updater that cannot check causes one changed() on first
    // appearance, while one that can stays silent.
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    emit changed();
}

bool AboutTabModel::hasUpdateSource() const
{
    return m_deps.updater && m_deps.updater->hasUpdateSource();
}

void AboutTabModel::checkForUpdates()
{
    // Repeats the condition behind the button's enabled state, so a direct call is held to it too.
    if (m_deps.updater && m_canCheckForUpdates)
        m_deps.updater->checkForUpdates();
}

void AboutTabModel::installUpdate()
{
    if (m_deps.updates)
        m_deps.updates->installNow(QStringLiteral("user"));
}

void AboutTabModel::copyDiagnostics()
{
    if (!m_deps.copyReport)
        return;
    // Each press copies its own report and starts its own reset.
    const QPointer<AboutTabModel> self(this);
    m_deps.copyReport([self] {
        onGuiThread(

            [self] {
                if (!self)
                    return;
                // Set only when the report is done, not at the press. After kCopiedSeconds, 2.0
                // seconds, the flag clears and a second changed() restores the button.
                self->m_copied = true;
                emit self->changed();
                self->m_deps.scheduler
                    ->after(seconds(kCopiedSeconds), self.data(),
                            [self] {
                                self->m_copied = false;
                                emit self->changed();
                            })
                    .detach();
            });
    });
}

} // namespace orvane
