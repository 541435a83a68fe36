// The shopping agent's status and the marketplace outreach of each account.
#include "EngineStore.h"

#include <QJsonDocument>

namespace orvane::engine {

namespace {

// Text that is not a JSON object becomes an empty object, so a damaged row reads as an empty
// record and not as an error.
QJsonObject objectOf(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toByteArray()).object();
}

} // namespace

// An account without a stored status gives nullopt, which differs from a stored empty object.
std::expected<std::optional<QJsonObject>, StoreError> EngineStore::shoppingAgentStatus(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT status FROM shopping_agent WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    return std::optional<QJsonObject>(objectOf(q->value(0)));
}

// The whole status is replaced, not merged, so members missing from the new object are lost.
std::expected<void, StoreError> EngineStore::setShoppingAgentStatus(const QString& userId, const QJsonObject& status)
{
    auto r = run(QStringLiteral("INSERT INTO shopping_agent (user_id, status) VALUES (?, ?)"
                                " ON CONFLICT(user_id) DO UPDATE SET status = excluded.status"),
                 {userId, compactJson(status)});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Newest first; records created in the same millisecond are ordered by id, so the list doesn't
// shuffle between reads.
std::expected<QList<QJsonObject>, StoreError> EngineStore::outreachRecords(const QString& userId)
{
    auto q = run(
        QStringLiteral("SELECT record FROM outreach WHERE user_id = ? ORDER BY created_at_ms DESC, outreach_id"),
        {userId});
    if (!q)
        return std::unexpected(q.error());
    QList<QJsonObject> out;
    while (q->next())
        out.append(objectOf(q->value(0)));
    return out;
}

std::expected<std::optional<QJsonObject>, StoreError> EngineStore::outreachRecord(const QString& userId,
                                                                                  const QString& id)
{
    auto q = run(QStringLiteral("SELECT record FROM outreach WHERE user_id = ? AND outreach_id = ?"), {userId, id});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    return std::optional<QJsonObject>(objectOf(q->value(0)));
}

// The key and sort columns are copied out of the record itself, so it must carry outreach_id. A
// missing or non-numeric created_at_ms counts as 0 and puts the record after those with later
// times. On a repeated id both the record and its time are replaced, so it may move in
// outreachRecords.
std::expected<void, StoreError> EngineStore::putOutreachRecord(const QString& userId, const QJsonObject& record)
{
    auto r = run(QStringLiteral(
                     "INSERT INTO outreach (user_id, outreach_id, created_at_ms, record) VALUES (?, ?, ?, ?)"
                     " ON CONFLICT(user_id, outreach_id) DO UPDATE SET created_at_ms = excluded.created_at_ms,"
                     " record = excluded.record"),
                 {userId, record.value(QStringLiteral("outreach_id")).toString(),
                  record.value(QStringLiteral("created_at_ms")).toInteger(), compactJson(record)});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// False means there was no such record for this account, which is not an error.
std::expected<bool, StoreError> EngineStore::deleteOutreachRecord(const QString& userId, const QString& id)
{
    auto q = run(QStringLiteral("DELETE FROM outreach WHERE user_id = ? AND outreach_id = ?"), {userId, id});
    if (!q)
        return std::unexpected(q.error());
    return q->numRowsAffected() > 0;
}

// Clears the account's outreach, then writes through putOutreachRecord, so a repeated id in the
// list ends up as one row holding the later record. The first error stops the loop and is passed
// on.
std::expected<void, StoreError> EngineStore::replaceOutreachRecords(const QString& userId,
                                                                    const QList<QJsonObject>& records)
{
    if (auto r = run(QStringLiteral("DELETE FROM outreach WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    for (const QJsonObject& record : records) {
        if (auto r = putOutreachRecord(userId, record); !r)
            return r;
    }
    return {};
}

// An account with no saved row gets a default-built row, so callers need no separate case for it
// but can't tell it from saved defaults.
std::expected<OutreachSettingsRow, StoreError> EngineStore::outreachSettings(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT craigslist_region, inferred_region, no_listings_queries FROM outreach_settings"
                                " WHERE user_id = ?"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    OutreachSettingsRow row;
    if (q->next()) {
        row.craigslistRegion = q->value(0).toString();
        row.inferredRegion = q->value(1).toString();
        // Elements that are not strings are kept as empty strings, so the list has as many entries
        // as the stored array.
        for (const QJsonValue& v : QJsonDocument::fromJson(q->value(2).toByteArray()).array())
            row.noListingsQueries.append(v.toString());
    }
    return row;
}

// All columns are overwritten together. To change one setting, start from the row outreachSettings
// returns, or the others are lost.
std::expected<void, StoreError> EngineStore::setOutreachSettings(const QString& userId,
                                                                 const OutreachSettingsRow& settings)
{
    // The query list is stored as one JSON array in a text column, which keeps its order and lets
    // outreachSettings rebuild it.
    const QByteArray queries = QJsonDocument(QJsonArray::fromStringList(settings.noListingsQueries))
                                   .toJson(QJsonDocument::Compact);
    auto r = run(QStringLiteral(
                     "INSERT INTO outreach_settings (user_id, craigslist_region, inferred_region, no_listings_queries)"
                     " VALUES (?, ?, ?, ?) ON CONFLICT(user_id) DO UPDATE SET"
                     " craigslist_region = excluded.craigslist_region, inferred_region = excluded.inferred_region,"
                     " no_listings_queries = excluded.no_listings_queries"),
                 {userId, notNull(settings.craigslistRegion), notNull(settings.inferredRegion),
                  QString::fromUtf8(queries)});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

} // namespace orvane::engine
