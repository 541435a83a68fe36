// Commerce records of each account: purchasable suggestions, intents, checkout runs and the purchase key.
#include "EngineStore.h"

#include <QJsonDocument>

namespace orvane::engine {

namespace {

// A null QString binds as SQL NULL; the key column holds text.
QString keyText(const QString& key)
{
    return key.isNull() ? QStringLiteral("") : key;
}

} // namespace

std::expected<std::optional<QJsonObject>, StoreError> EngineStore::commerceRecord(const QString& userId,
                                                                                  const QString& kind,
                                                                                  const QString& key)
{
    auto q = run(QStringLiteral("SELECT record FROM commerce_records WHERE user_id = ? AND kind = ? AND record_key = ?"),
                 {userId, kind, keyText(key)});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    return std::optional<QJsonObject>(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
}

std::expected<void, StoreError> EngineStore::putCommerceRecord(const QString& userId, const QString& kind,
                                                               const QString& key, const QJsonObject& record)
{
    auto r = run(QStringLiteral("INSERT INTO commerce_records (user_id, kind, record_key, record) VALUES (?, ?, ?, ?)"
                                " ON CONFLICT(user_id, kind, record_key) DO UPDATE SET record = excluded.record"),
                 {userId, kind, keyText(key), QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<void, StoreError> EngineStore::replaceCommerceRecords(const QString& userId, const QString& kind,
                                                                    const QString& keyField,
                                                                    const QList<QJsonObject>& records)
{
    if (auto r = run(QStringLiteral("DELETE FROM commerce_records WHERE user_id = ? AND kind = ?"), {userId, kind}); !r)
        return std::unexpected(r.error());
    for (const QJsonObject& record : records) {
        if (auto r = putCommerceRecord(userId, kind, record.value(keyField).toString(), record); !r)
            return r;
    }
    return {};
}

} // namespace orvane::engine
