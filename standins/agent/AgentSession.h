#pragma once

#include "AgentEnvironment.h"
#include "AgentLog.h"

#include "session/AuthSessionStore.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

class QNetworkReply;

namespace orvane {

// The signed-in user id of the session file, read under its lock; none when signed out.
std::optional<QString> signedInUserId(const AgentEnvironment& env);

// The daemon's side of the shared session file: it follows who is signed in and renews a token
// about to expire, as a second party to the application's refresh lease and compare-and-swap.
class AgentSession : public QObject {
    Q_OBJECT
public:
    // What the daemon reports in its state file.
    struct Status {
        bool signedIn = false;
        QString userId;
        // "idle", "waiting_for_lease", "refreshing", or how the last refresh ended:
        // "refreshed", "refreshed_elsewhere", "changed", "lease_busy", "failed".
        QString refresh = QStringLiteral("idle");
        int refreshesFinished = 0;

        QJsonObject toJson() const;
        bool operator==(const Status&) const = default;
    };

    static constexpr double kExpiryWindowSeconds = 300;
    static constexpr double kLeaseTimeoutSeconds = 20;
    static constexpr int kRefreshTimeoutMs = 10000;

    AgentSession(const AgentEnvironment& env, const AgentLog& log, QObject* parent = nullptr);

    // Re-reads the session and starts a refresh when its token expires soon.
    void check();
    const Status& status() const { return m_status; }

signals:
    void statusChanged();

private:
    void setStatus(const Status& status);
    void setRefresh(const QString& refresh, bool finished = false);
    void tryLease();
    void refreshUnderLease();
    void finishRefresh(const QString& outcome);
    void handleReply(QNetworkReply* reply, const AuthSessionSnapshot& current);

    AgentEnvironment m_env;
    AgentLog m_log;
    AuthSessionStore m_store;
    QNetworkAccessManager m_network;
    Status m_status;
    bool m_busy = false;
    std::optional<AuthSessionSnapshot> m_expected;
    std::shared_ptr<AuthRefreshLease> m_lease;
    QTimer m_leasePoll;
    QElapsedTimer m_leaseWait;
};

} // namespace orvane
