#pragma once

#include "engine/CrossTenantConnection.h"
#include "foundation/text/EntryRule.h"
#include "foundation/time/Scheduler.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class EngineClient;
class NotificationBus;
class SettingsStatus;

// The state of the People page's "On Nembry" card: the user's connections with other users, a search
// over them, and removing one after a confirmation. Only the latest load for the signed-in account
// applies; when another account signs in the card forgets the old one's connections and loads again,
// and replies captured for another account change nothing. GUI thread only.
class ConnectionsSectionModel : public QObject {
    Q_OBJECT
public:
    // The connections; an empty list after any failure (already logged). Replies may come on any thread.
    using ConnectionsReply = std::function<void(QList<CrossTenantConnection>)>;
    struct Deps {
        std::function<std::optional<QString>()> currentAccount;
        std::function<void(ConnectionsReply)> fetchConnections;
        // True on success; `reason` is none or not empty.
        std::function<void(const QString& peerUserID, const std::optional<QString>& reason, std::function<void(bool)>)>
            removeConnection;
        // Clears the outcome line.
        std::shared_ptr<Scheduler> scheduler;
        // Where account and connection changes are heard and posted; the default bus when none.
        NotificationBus* bus = nullptr;

        static Deps live(EngineClient& engine);
    };

    static constexpr const char* kRemoved = "Removed.";
    static constexpr const char* kRemoveFailed = "Couldn't remove — try again.";

    // The connections whose name or anchor holds the search, spaces and tabs around it dropped, in any
    // letter case; all of them for an empty search. Order kept.
    static QList<CrossTenantConnection> filteredConnections(const QList<CrossTenantConnection>& connections,
                                                            const QString& search);
    // The anchor when it differs from the name, then "Connected " and the connection's age.
    static QString subtitle(const CrossTenantConnection& connection, const QDateTime& now);
    // The list's line when the search matches none of them.
    static QString noMatchText(const QString& search);

    explicit ConnectionsSectionModel(Deps deps, QObject* parent = nullptr);

    const QList<CrossTenantConnection>& connections() const { return m_connections; }
    QList<CrossTenantConnection> filteredConnections() const { return filteredConnections(m_connections, m_search); }
    bool loading() const { return m_loading; }
    const QString& search() const { return m_search; }
    // The connection whose removal is being confirmed; the confirmation shows while it is set.
    const std::optional<CrossTenantConnection>& pendingRemove() const { return m_pendingRemove; }
    const QString& removeReason() const { return m_removeReason; }
    // The connection whose removal started last and has not finished.
    const std::optional<QString>& removingId() const { return m_removingId; }
    const SettingsStatus& status() const { return *m_status; }
    // The account the list was loaded for.
    const std::optional<QString>& account() const { return m_account; }

    // Each time the card appears, and after every change of the connections.
    void load();
    void setSearch(const QString& search);
    // "Remove" on a row: asks with an empty reason.
    void askToRemove(const CrossTenantConnection& connection);
    // What the optional reason may be: one line of at most 500 characters.
    static const EntryRule& removeReasonRule();
    void setRemoveReason(const QString& reason);
    // The confirmation went away other than by "Remove".
    void dismissRemove();
    // "Remove" in the confirmation.
    void confirmRemove();
    void finishRemove(const CrossTenantConnection& connection, bool succeeded);
    void showStatus(const QString& text, bool isError);
    // Another account is signed in: forget the old one's connections and load the new one's.
    void accountChanged();

signals:
    void changed();
    // The confirmation opens or closes.
    void pendingRemoveChanged();

private:
    std::optional<QString> currentAccount() const;
    void setPendingRemove(const std::optional<CrossTenantConnection>& connection);

    Deps m_deps;
    QPointer<NotificationBus> m_bus;
    QList<CrossTenantConnection> m_connections;
    bool m_loading = true;
    QString m_search;
    std::optional<CrossTenantConnection> m_pendingRemove;
    QString m_removeReason;
    std::optional<QString> m_removingId;
    SettingsStatus* m_status = nullptr;
    std::optional<QString> m_account;
    int m_generation = 0;
};

} // namespace orvane
