// Commerce records of each account: purchasable suggestions, intents, checkout runs and the purchase key, and how
// often the account has read the pages that stay pending at first.
#include "EngineStore.h"

#include <QJsonDocument>

namespace orvane::engine {

namespace {

// A null QString binds as SQL NULL; the key column holds text.
QString keyText(const QString& key)
{
    // In SQL "record_key = NULL" matches nothing, and NULLs do not conflict with each other in a
    // unique key. Without this step a record saved under a null key could not be found again, and
    // saving it twice would add a row instead of updating. Reads and writes both have to go
    // through it.
    return key.isNull() ? QStringLiteral("") : key;
}

} // namespace

// A null key and an empty key name the same record, which suits kinds that hold just one per
// account. An empty optional means no row, while a stored text that is not a JSON object comes
// back as an empty object.
std::expected<std::optional<QJsonObject>, StoreError> EngineStore::commerceRecord(const QString& userId,
                                                                                  const QString& kind,
                                                                                  const QString& key)
{
    auto q = run(
        QStringLiteral("SELECT record FROM commerce_records WHERE user_id = ? AND kind = ? AND record_key = ?"),
        {userId, kind, keyText(key)});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    return std::optional<QJsonObject>(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
}

// The new record replaces the old one whole; fields missing from it are not kept from the earlier
// version.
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

// Each record supplies its own key from the field named by keyField. Records with equal keys
// overwrite one another, so keys k1, k1, k2 leave two rows, with the second k1 record kept. A
// missing or non-string field counts as the empty key, so only the last such record remains.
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

// Reads one kind across all accounts, which is why each row carries its user id. Sorting by user
// first keeps an account's records together.
std::expected<QList<CommerceRecordRow>, StoreError> EngineStore::commerceRecordsOfKind(const QString& kind)
{
    auto q = run(QStringLiteral("SELECT user_id, record_key, record FROM commerce_records WHERE kind = ?"
                                " ORDER BY user_id, record_key"),
                 {kind});
    if (!q)
        return std::unexpected(q.error());
    QList<CommerceRecordRow> out;
    while (q->next())
        out.append({q->value(0).toString(), q->value(1).toString(),
                    QJsonDocument::fromJson(q->value(2).toByteArray()).object()});
    return out;
}

// The order is that of the key as text, not of insertion, so a key "10" comes before "9".
std::expected<QList<QJsonObject>, StoreError> EngineStore::commerceRecords(const QString& userId, const QString& kind)
{
    auto q = run(
        QStringLiteral("SELECT record FROM commerce_records WHERE user_id = ? AND kind = ? ORDER BY record_key"),
        {userId, kind});
    if (!q)
        return std::unexpected(q.error());
    QList<QJsonObject> out;
    while (q->next())
        out.append(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
    return out;
}

// A page that was not read yet has no row and counts as 0; looking at the count does not change
// it.
std::expected<qint64, StoreError> EngineStore::readCount(const QString& userId, const QString& kind, const QString& key)
{
    auto q = run(QStringLiteral("SELECT reads FROM read_counts WHERE user_id = ? AND kind = ? AND record_key = ?"),
                 {userId, kind, keyText(key)});
    if (!q)
        return std::unexpected(q.error());
    return q->next() ? q->value(0).toLongLong() : 0;
}

// Returns the count with this read included: the first call inserts 1 and returns 1, the second
// returns 2. The increment happens inside the statement, so no old value has to be read
// beforehand.
std::expected<qint64, StoreError> EngineStore::countRead(const QString& userId, const QString& kind, const QString& key)
{
    auto r = run(QStringLiteral("INSERT INTO read_counts (user_id, kind, record_key, reads) VALUES (?, ?, ?, 1)"
                                " ON CONFLICT(user_id, kind, record_key) DO UPDATE SET reads = reads + 1"),
                 {userId, kind, keyText(key)});
    if (!r)
        return std::unexpected(r.error());
    return readCount(userId, kind, key);
}

// Clears the counts of every kind and key of the account, so the next countRead for any page
// returns 1 again.
std::expected<void, StoreError> EngineStore::clearReadCounts(const QString& userId)
{
    if (auto r = run(QStringLiteral("DELETE FROM read_counts WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    return {};
}

} // namespace orvane::engine
