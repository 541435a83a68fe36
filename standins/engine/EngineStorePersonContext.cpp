/*
 * Holds one JSON context per person for each account, seeded as a complete set and read back
 * singly or as a list. The person_id inside each record becomes the row's key, so lookups never
 * search the JSON. The existence check reaches further than these contexts, as it also accepts
 * people known only through a relationship.
 */
#include "EngineStore.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace orvane::engine {

// Earlier contexts are all removed first, so an empty list leaves the account with none.
std::expected<void, StoreError> EngineStore::replacePersonContexts(const QString& userId,
                                                                   const QList<QJsonObject>& records)
{
    if (auto r = run(QStringLiteral("DELETE FROM person_contexts WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    for (const QJsonObject& record : records) {
        // If the list repeats a person_id, the later record wins instead of failing on the key.
        auto r = run(QStringLiteral("INSERT INTO person_contexts (user_id, person_id, record) VALUES (?, ?, ?)"
                                    " ON CONFLICT(user_id, person_id) DO UPDATE SET record = excluded.record"),
                     {userId, record.value(QStringLiteral("person_id")).toString(),
                      QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))});
        if (!r)
            return std::unexpected(r.error());
    }
    return {};
}

std::expected<std::optional<QJsonObject>, StoreError> EngineStore::personContext(const QString& userId,
                                                                                 const QString& personId)
{
    auto q = run(QStringLiteral("SELECT record FROM person_contexts WHERE user_id = ? AND person_id = ?"),
                 {userId, personId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    return std::optional<QJsonObject>(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
}

// Sorting by person_id makes the order independent of how the records were seeded.
std::expected<QList<QJsonObject>, StoreError> EngineStore::personContexts(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT record FROM person_contexts WHERE user_id = ? ORDER BY person_id"), {userId});
    if (!q)
        return std::unexpected(q.error());
    QList<QJsonObject> records;
    while (q->next())
        records.append(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
    return records;
}

// True if either table knows the person, so it can be true where personContext gives nullopt. The
// ids are bound twice, once for each subquery.
std::expected<bool, StoreError> EngineStore::hasPerson(const QString& userId, const QString& personId)
{
    auto q = run(QStringLiteral("SELECT EXISTS (SELECT 1 FROM relationships WHERE user_id = ? AND peer_id = ?)"
                                " OR EXISTS (SELECT 1 FROM person_contexts WHERE user_id = ? AND person_id = ?)"),
                 {userId, personId, userId, personId});
    if (!q)
        return std::unexpected(q.error());
    return q->next() && q->value(0).toInt() != 0;
}

} // namespace orvane::engine
