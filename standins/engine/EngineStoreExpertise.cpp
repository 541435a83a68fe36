// What the service thinks each account knows well, served as it was seeded.
#include "EngineStore.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace orvane::engine {

// A nullopt reply means the account has no expertise and removes its row, so userExpertise gives
// nullopt again. An empty object is different: it is stored as {} and comes back as a present,
// empty object.
std::expected<void, StoreError> EngineStore::replaceUserExpertise(const QString& userId,
                                                                  const std::optional<QJsonObject>& reply)
{
    if (!reply) {
        if (auto r = run(QStringLiteral("DELETE FROM user_expertise WHERE user_id = ?"), {userId}); !r)
            return std::unexpected(r.error());
        return {};
    }
    auto r = run(QStringLiteral("INSERT INTO user_expertise (user_id, reply) VALUES (?, ?)"
                                " ON CONFLICT (user_id) DO UPDATE SET reply = excluded.reply"),
                 {userId, QString::fromUtf8(QJsonDocument(*reply).toJson(QJsonDocument::Compact))});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<std::optional<QJsonObject>, StoreError> EngineStore::userExpertise(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT reply FROM user_expertise WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    // Text that doesn't parse as a JSON object yields an empty object here, not an error, so a
    // filled optional proves only that a row exists.
    return std::optional<QJsonObject>(QJsonDocument::fromJson(q->value(0).toString().toUtf8()).object());
}

} // namespace orvane::engine
