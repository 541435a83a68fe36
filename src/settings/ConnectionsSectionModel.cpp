/*
 * Keeps a list of connections in step with the server and the signed-in account, and takes a
 * removal through question, request and outcome. load fetches the list, and a generation number
 * plus an account guard decide whether its reply still counts. askToRemove, setRemoveReason and
 * confirmRemove follow one another; finishRemove then drops the row and posts the bus notification
 * that leads back to load. Views hear of new state through changed and read it back with the
 * getters. Replies hop to the GUI thread before they touch the model.
 */
#include "settings/ConnectionsSectionModel.h"

#include "engine/AccountGuard.h"
#include "engine/CrossTenantConnection.h"
#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"
#include "foundation/queue/OnGuiThread.h"
#include "foundation/text/Trim.h"
#include "foundation/text/UnicodeText.h"
#include "foundation/time/RelativeAge.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "settings/SettingsStatus.h"

namespace orvane {

ConnectionsSectionModel::Deps ConnectionsSectionModel::Deps::live(EngineClient& engine)
{
    Deps deps;
    // The lambdas hold a weak pointer, so Deps may outlive the engine client; a call made after
    // that is dropped and its reply never runs.
    QPointer<EngineClient> client(&engine);
    deps.currentAccount = &currentSessionAccount;
    deps.fetchConnections = [client](ConnectionsReply reply) {
        if (client)
            client->fetchCrossTenantConnections(std::move(reply));
    };
    deps.removeConnection = [client](const QString& peerUserID, const std::optional<QString>& reason,
                                     std::function<void(bool)> done) {
        if (client)
            client->removeCrossTenantConnection(peerUserID, reason, std::move(done));
    };
    deps.scheduler = Scheduler::live();
    return deps;
}

QList<CrossTenantConnection> ConnectionsSectionModel::filteredConnections(
    const QList<CrossTenantConnection>& connections, const QString& search)
{
    const QString query = lowercased(trimSpacesAndTabs(search));
    if (query.isEmpty())
        return connections;
    // A missing field counts as empty text, which cannot contain the non-empty query, so it never
    // matches.
    const auto holds = [&query](const std::optional<QString>& field) {
        return lowercased(field.value_or(QString())).contains(query);
    };
    QList<CrossTenantConnection> kept;
    for (const CrossTenantConnection& connection : connections) {
        if (holds(connection.peer_display_name) || holds(connection.peer_identifier_anchor))
            kept.append(connection);
    }
    return kept;
}

QString ConnectionsSectionModel::subtitle(const CrossTenantConnection& connection, const QDateTime& now)
{
    QStringList parts;
    const std::optional<QString>& anchor = connection.peer_identifier_anchor;
    // The comparison is exact, so an anchor "ann" beside the name "Ann" is still shown, and so is
    // an anchor without a name.
    if (anchor && !anchor->isEmpty() && anchor != connection.peer_display_name)
        parts.append(*anchor);
    parts.append(QStringLiteral("Connected ") + relativeAge(parseISODate(connection.established_at), now));
    return parts.join(QStringLiteral(" · "));
}

QString ConnectionsSectionModel::noMatchText(const QString& search)
{
    return QStringLiteral("No connections match \"") + search + QStringLiteral("\".");
}

// m_bus, m_status and m_account are built from m_deps, so m_deps must stay declared before them.
// No fetch starts here: m_loading begins as true and holds until a load is answered.
ConnectionsSectionModel::ConnectionsSectionModel(Deps deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , m_bus(m_deps.bus ? m_deps.bus : &NotificationBus::defaultBus())
    , m_status(new SettingsStatus(m_deps.scheduler ? m_deps.scheduler : Scheduler::live(), this))
    , m_account(currentAccount())
{
    connect(m_status, &SettingsStatus::changed, this, &ConnectionsSectionModel::changed);
    m_bus->observe(QString::fromLatin1(kAuthStateChangedNotification), this,
                   [this](const QVariantMap&) { accountChanged(); });
    m_bus->observe(QString::fromLatin1(kCrossTenantConnectionsChangedNotification), this,
                   [this](const QVariantMap&) { load(); });
}

std::optional<QString> ConnectionsSectionModel::currentAccount() const
{
    return m_deps.currentAccount ? m_deps.currentAccount() : std::nullopt;
}

void ConnectionsSectionModel::load()
{
    // An account change not yet heard of starts the card over, which loads.
    if (!sameAccount(m_account, currentAccount())) {
        accountChanged();
        return;
    }
    m_loading = true;
    // With loads 1 and 2 under way m_generation is 2, so the reply to load 1 is dropped even when
    // it arrives last.
    const int generation = ++m_generation;
    emit changed();
    if (!m_deps.fetchConnections)
        return;
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    m_deps.fetchConnections([self = QPointer(this), generation, guard](QList<CrossTenantConnection> list) {
        // The reply may be on another thread, so m_generation and m_account are read in the inner
        // lambda, on the GUI thread.
        onGuiThread(self, [generation, guard, list = std::move(list)](ConnectionsSectionModel& model) {
            if (generation != model.m_generation || !guard.holdsFor(model.m_account))
                return;
            model.m_connections = list;
            // A dropped reply never gets here, so the loading state lasts until the newest load
            // answers.
            model.m_loading = false;
            emit model.changed();
        });
    });
}

void ConnectionsSectionModel::setSearch(const QString& search)
{
    if (search == m_search)
        return;
    m_search = search;
    emit changed();
}

// Swapping one pending connection for another emits changed alone; pendingRemoveChanged is kept
// for going between none and some.
void ConnectionsSectionModel::setPendingRemove(const std::optional<CrossTenantConnection>& connection)
{
    const bool was = m_pendingRemove.has_value();
    m_pendingRemove = connection;
    emit changed();
    if (was != connection.has_value())
        emit pendingRemoveChanged();
}

void ConnectionsSectionModel::askToRemove(const CrossTenantConnection& connection)
{
    // Cleared first, so whoever hears changed from setPendingRemove already finds an empty reason.
    m_removeReason.clear();
    setPendingRemove(connection);
}

const EntryRule& ConnectionsSectionModel::removeReasonRule()
{
    static const EntryRule rule{QStringLiteral("The reason"), 500, false, false, false};
    return rule;
}

void ConnectionsSectionModel::setRemoveReason(const QString& reason)
{
    m_removeReason = reason;
}

// A dismissal that follows confirmRemove finds nothing pending and emits nothing.
void ConnectionsSectionModel::dismissRemove()
{
    m_removeReason.clear();
    if (m_pendingRemove)
        setPendingRemove(std::nullopt);
}

void ConnectionsSectionModel::confirmRemove()
{
    if (!m_pendingRemove)
        return;
    // A copy, because setPendingRemove below empties the optional while the request still needs
    // the connection.
    const CrossTenantConnection connection = *m_pendingRemove;
    const QString reason = trimSpacesAndTabs(m_removeReason);
    // The dialog offers no Remove for such a reason; nothing goes with one that slipped by.
    if (entryProblem(reason, removeReasonRule()))
        return;
    // Set before setPendingRemove, so its changed signal shows the confirmation gone and the
    // removal under way together.
    m_removingId = connection.peer_user_id;
    m_removeReason.clear();
    setPendingRemove(std::nullopt);
    if (!m_deps.removeConnection)
        return;
    const AccountGuard guard = AccountGuard::ofUser(m_deps.currentAccount);
    // A reason of spaces alone was trimmed to empty and is sent as none.
    m_deps.removeConnection(connection.peer_user_id, reason.isEmpty() ? std::nullopt : std::optional(reason),
                            [self = QPointer(this), connection, guard](bool succeeded) {
                                onGuiThread(self, [connection, guard, succeeded](ConnectionsSectionModel& model) {
                                    // After an account switch the result is ignored;
                                    // accountChanged has already reset m_removingId and the list.
                                    if (guard.holdsFor(model.m_account))
                                        model.finishRemove(connection, succeeded);
                                });
                            });
}

void ConnectionsSectionModel::finishRemove(const CrossTenantConnection& connection, bool succeeded)
{
    // One indicator: whichever removal finishes first takes it down.
    m_removingId.reset();
    if (!succeeded) {
        emit changed();
        showStatus(QString::fromUtf8(kRemoveFailed), true);
        return;
    }
    // The row goes at once, without waiting for the reload that the notification below starts.
    m_connections.removeIf(
        [&connection](const CrossTenantConnection& c) { return c.peer_user_id == connection.peer_user_id; });
    emit changed();
    showStatus(QString::fromUtf8(kRemoved), false);
    // Every open card, this one too, loads the server's list again.
    if (m_bus)
        m_bus->post(QString::fromLatin1(kCrossTenantConnectionsChangedNotification));
}

void ConnectionsSectionModel::showStatus(const QString& text, bool isError)
{
    m_status->show(text, isError);
}

void ConnectionsSectionModel::accountChanged()
{
    const std::optional<QString> current = currentAccount();
    // The notification can come without a change of account; the list, search and pending removal
    // then stay.
    if (sameAccount(m_account, current))
        return;
    // Stored before load runs, or load would find the accounts different and call back here
    // without end.
    m_account = current;
    m_connections.clear();
    m_search.clear();
    m_removingId.reset();
    m_status->clear();
    dismissRemove();
    load();
}

} // namespace orvane
