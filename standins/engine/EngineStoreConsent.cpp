// Each account's discovery consent.
#include "EngineStore.h"

#include <QSqlQuery>

namespace orvane::engine {

// The returned consent is read back from the table, since an upsert alone can't tell a first
// consent from a repeat. A consent at 1000 returns {1000, 1}; a repeat at 2000 returns {1000, 2},
// because the conflict branch raises only requests and leaves the first consented_at.
std::expected<EngineStore::DiscoveryConsent, StoreError> EngineStore::recordDiscoveryConsent(const QString& userId,
                                                                                             qint64 now)
{
    auto r = run(QStringLiteral("INSERT INTO discovery_consents (user_id, consented_at, requests) VALUES (?, ?, 1)"
                                " ON CONFLICT (user_id) DO UPDATE SET requests = requests + 1"),
                 {userId, now});
    if (!r)
        return std::unexpected(r.error());
    auto recorded = discoveryConsent(userId);
    if (!recorded)
        return std::unexpected(recorded.error());
    // The fallback covers a read that finds no row, and counts as a first consent.
    const DiscoveryConsent consent = recorded->value_or(DiscoveryConsent{now, 1});
    // Accepting discovery turns it on, once: a resent consent leaves a later choice in Settings alone.
    if (consent.requests == 1) {
        // If this fails the caller gets the error, although the consent row was already written
        // above.
        if (auto on = setDiscoverable(userId, true); !on)
            return std::unexpected(on.error());
    }
    return consent;
}

std::expected<std::optional<EngineStore::DiscoveryConsent>, StoreError> EngineStore::discoveryConsent(
    const QString& userId)
{
    auto q = run(QStringLiteral("SELECT consented_at, requests FROM discovery_consents WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::nullopt;
    return DiscoveryConsent{q->value(0).toLongLong(), q->value(1).toLongLong()};
}

} // namespace orvane::engine
