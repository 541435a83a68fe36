/*
 * Stores JSON records about people, grouped by account and kind, along with relationship updates,
 * a pending phone code per account and feedback entries. Bulk replacement goes through the same
 * upsert as single writes, so both follow one rule for order and duplicates. Failed SQL comes back
 * as a StoreError, while a missing row is an ordinary result such as nullopt or false. Phone codes
 * are only held and counted here: judging expiry, attempts and a matching hash falls to the
 * caller.
 */
#include "EngineStore.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace orvane::engine {

// Records come in the order their keys were first added, as putPeopleRecord assigns the positions.
std::expected<QList<QJsonObject>, StoreError> EngineStore::peopleRecords(const QString& userId, const QString& kind)
{
    auto q = run(QStringLiteral("SELECT record FROM people_records WHERE user_id = ? AND kind = ? ORDER BY position"),
                 {userId, kind});
    if (!q)
        return std::unexpected(q.error());
    QList<QJsonObject> out;
    while (q->next())
        out.append(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
    return out;
}

std::expected<std::optional<QJsonObject>, StoreError> EngineStore::peopleRecord(const QString& userId,
                                                                                const QString& kind, const QString& key)
{
    auto q = run(QStringLiteral("SELECT record FROM people_records WHERE user_id = ? AND kind = ? AND record_key = ?"),
                 {userId, kind, key});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    return std::optional<QJsonObject>(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
}

// Adds a record at the end of its kind, or updates it in place. The key is given separately and
// isn't checked against the record's contents.
std::expected<void, StoreError> EngineStore::putPeopleRecord(const QString& userId, const QString& kind,
                                                             const QString& key, const QJsonObject& record)
{
    // The next position is worked out per account and kind: none stored gives -1 + 1 = 0, and 0,
    // 1, 2 give 3. The conflict branch sets only record, so an updated entry keeps its place.
    // Account and kind are bound twice because the subquery has placeholders of its own.
    auto r = run(QStringLiteral("INSERT INTO people_records (user_id, kind, record_key, position, record)"
                                " VALUES (?, ?, ?, (SELECT COALESCE(MAX(position), -1) + 1 FROM people_records"
                                " WHERE user_id = ? AND kind = ?), ?)"
                                " ON CONFLICT(user_id, kind, record_key) DO UPDATE SET record = excluded.record"),
                 {userId, kind, key, userId, kind, compactJson(record)});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Later positions are not closed up after a delete; the gap doesn't matter, since only their order
// is used.
std::expected<bool, StoreError> EngineStore::deletePeopleRecord(const QString& userId, const QString& kind,
                                                                const QString& key)
{
    auto q = run(QStringLiteral("DELETE FROM people_records WHERE user_id = ? AND kind = ? AND record_key = ?"),
                 {userId, kind, key});
    if (!q)
        return std::unexpected(q.error());
    return q->numRowsAffected() > 0;
}

// Replaces one kind and leaves the account's other kinds alone. The member named by keyField
// supplies each key. With keys a, b, a the result is two rows: a first, holding the third record,
// then b.
std::expected<void, StoreError> EngineStore::replacePeopleRecords(const QString& userId, const QString& kind,
                                                                  const QString& keyField,
                                                                  const QList<QJsonObject>& records)
{
    if (auto r = run(QStringLiteral("DELETE FROM people_records WHERE user_id = ? AND kind = ?"), {userId, kind}); !r)
        return std::unexpected(r.error());
    for (const QJsonObject& record : records) {
        if (auto r = putPeopleRecord(userId, kind, record.value(keyField).toString(), record); !r)
            return r;
    }
    return {};
}

// Only updates: peer_id and channel from the record must match an existing relationship. If none
// does, nothing is stored and the call still succeeds.
std::expected<void, StoreError> EngineStore::putRelationship(const QString& userId, const QJsonObject& record)
{
    auto r = run(
        QStringLiteral("UPDATE relationships SET record = ? WHERE user_id = ? AND peer_id = ? AND channel = ?"),
        {compactJson(record), userId, record.value(QStringLiteral("peer_id")).toString(),
         record.value(QStringLiteral("channel")).toString()});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// An account has one pending code at a time. A new one replaces phone, hash, expiry and attempts
// together, so no count or expiry carries over from the code before.
std::expected<void, StoreError> EngineStore::putPhoneCode(const QString& userId, const PhoneCodeRow& row)
{
    auto r = run(QStringLiteral(
                     "INSERT INTO phone_codes (user_id, phone, code_hash, expires_at, attempts) VALUES (?, ?, ?, ?, ?)"
                     " ON CONFLICT(user_id) DO UPDATE SET phone = excluded.phone, code_hash = excluded.code_hash,"
                     " expires_at = excluded.expires_at, attempts = excluded.attempts"),
                 {userId, row.phone, row.codeHash, row.expiresAt, row.attempts});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// An expired or often tried code is returned like any other; nullopt means only that no row
// exists.
std::expected<std::optional<PhoneCodeRow>, StoreError> EngineStore::phoneCode(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT phone, code_hash, expires_at, attempts FROM phone_codes WHERE user_id = ?"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<PhoneCodeRow>{};
    return std::optional<PhoneCodeRow>(
        PhoneCodeRow{q->value(0).toString(), q->value(1).toByteArray(), q->value(2).toLongLong(), q->value(3).toInt()});
}

// Raised inside the SQL statement, so the stored count is never overwritten with an older value.
// With no pending code nothing changes and the call succeeds.
std::expected<void, StoreError> EngineStore::countPhoneCodeAttempt(const QString& userId)
{
    if (auto r = run(QStringLiteral("UPDATE phone_codes SET attempts = attempts + 1 WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    return {};
}

// Deleting when no code is pending also succeeds.
std::expected<void, StoreError> EngineStore::deletePhoneCode(const QString& userId)
{
    if (auto r = run(QStringLiteral("DELETE FROM phone_codes WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    return {};
}

// True means the entry was new. Sending the same key again for the account stores nothing and
// gives false, even if the body differs, so the first entry stands. Another account may use the
// same key.
std::expected<bool, StoreError> EngineStore::addFeedback(const QString& userId, const QString& key, const QString& kind,
                                                         const QString& subject, const QJsonObject& body, qint64 now)
{
    auto q = run(QStringLiteral("INSERT INTO feedback (user_id, idempotency_key, kind, subject, body, created_at)"
                                " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT(user_id, idempotency_key) DO NOTHING"),
                 {userId, key, kind, subject, compactJson(body), now});
    if (!q)
        return std::unexpected(q.error());
    return q->numRowsAffected() == 1;
}

// The bound is inclusive: with entries at 100, 200 and 300, a since of 200 counts 2. Repeats
// refused by addFeedback added no row and so don't count.
std::expected<qint64, StoreError> EngineStore::feedbackSince(const QString& userId, qint64 since)
{
    auto q = run(QStringLiteral("SELECT COUNT(*) FROM feedback WHERE user_id = ? AND created_at >= ?"),
                 {userId, since});
    if (!q)
        return std::unexpected(q.error());
    return q->next() ? q->value(0).toLongLong() : 0;
}

} // namespace orvane::engine
