// Each account's features with their leases, and the registered purchase device keys.
#include "EngineStore.h"

#include <QJsonDocument>
#include <QSqlQuery>

namespace orvane::engine {

// Swaps in a whole new feature list for the account. The order of records becomes the order
// pendingFeatures serves, and done flags, attempt counts and leases start over. Feature reports
// are left in place. The first failing statement ends the method with its error.
std::expected<void, StoreError> EngineStore::replaceFeatures(const QString& userId, const QList<QJsonObject>& records)
{
    if (auto r = run(QStringLiteral("DELETE FROM features WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    // Leases are matched by account and feature key, so one left open here would show up as the
    // openLease of a new feature with the same key.
    if (auto r = run(QStringLiteral("DELETE FROM feature_leases WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    qint64 position = 0;
    // Each record is taken by value because take() and remove() below change it, while the
    // caller's list is const.
    for (QJsonObject record : records) {
        // The key moves out of the JSON into its own column, where the other queries can match it;
        // pendingFeatures puts it back.
        const QString key = record.take(QStringLiteral("feature_key")).toString();
        // The count lives in the attempt_count column, which countFeatureAttempt raises. A count
        // seeded in the record is dropped, and the insert leaves the column at its default.
        record.remove(QStringLiteral("attempt_count"));
        auto r = run(
            QStringLiteral("INSERT INTO features (user_id, feature_key, position, record) VALUES (?, ?, ?, ?)"),
            {userId, key, position++, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact))});
        if (!r)
            return std::unexpected(r.error());
    }
    return {};
}

// Lists the features not yet done, in seeded order, with the key and the current count merged back
// into each record. A stored record may be older than its count, so the columns overwrite any
// members of the same name.
std::expected<QList<QJsonObject>, StoreError> EngineStore::pendingFeatures(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT feature_key, record, attempt_count FROM features WHERE user_id = ? AND done = 0"
                                " ORDER BY position"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    QList<QJsonObject> out;
    while (q->next()) {
        QJsonObject entry = QJsonDocument::fromJson(q->value(1).toString().toUtf8()).object();
        entry.insert(QStringLiteral("feature_key"), q->value(0).toString());
        entry.insert(QStringLiteral("attempt_count"), q->value(2).toLongLong());
        out.append(entry);
    }
    return out;
}

// Finds one feature whether or not it is done, unlike pendingFeatures. The record is returned as
// stored, without merging the key into it; the attempt count comes separately in the row.
std::expected<std::optional<FeatureRow>, StoreError> EngineStore::feature(const QString& userId,
                                                                          const QString& featureKey)
{
    auto q = run(
        QStringLiteral("SELECT record, attempt_count, done FROM features WHERE user_id = ? AND feature_key = ?"),
        {userId, featureKey});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::nullopt;
    FeatureRow row{QJsonDocument::fromJson(q->value(0).toString().toUtf8()).object(), q->value(1).toLongLong(),
                   q->value(2).toBool(), std::nullopt};
    // Several leases can be open at once, because openFeatureLease doesn't close earlier ones. The
    // lowest number wins: with 3 and 5 open, openLease is "L3", and once 3 is closed it is "L5".
    // With none open it stays nullopt.
    auto lease = run(QStringLiteral("SELECT lease_no FROM feature_leases WHERE user_id = ? AND feature_key = ?"
                                    " AND closed_at IS NULL ORDER BY lease_no LIMIT 1"),
                     {userId, featureKey});
    if (!lease)
        return std::unexpected(lease.error());
    if (lease->next())
        row.openLease = QStringLiteral("L") + QString::number(lease->value(0).toLongLong());
    return row;
}

// Marking an unknown feature, or one already done, also succeeds, since the number of changed rows
// isn't checked. Open leases are not closed here; closeFeatureLease and closeOpenFeatureLeases do
// that.
std::expected<void, StoreError> EngineStore::markFeatureDone(const QString& userId, const QString& featureKey)
{
    if (auto r = run(QStringLiteral("UPDATE features SET done = 1 WHERE user_id = ? AND feature_key = ?"),
                     {userId, featureKey});
        !r)
        return std::unexpected(r.error());
    return {};
}

// Makes a feature pending again, or adds it when the account has no such feature. The record is
// used only when adding: an existing feature keeps its stored record, position and attempt count.
std::expected<void, StoreError> EngineStore::reopenFeature(const QString& userId, const QString& featureKey,
                                                           const QJsonObject& record)
{
    auto r = run(QStringLiteral("UPDATE features SET done = 0 WHERE user_id = ? AND feature_key = ?"),
                 {userId, featureKey});
    if (!r)
        return std::unexpected(r.error());
    // The update counts matched rows, so a feature that was already pending also gives 1 and is
    // not inserted a second time.
    if (r->numRowsAffected() == 1)
        return {};
    // MAX without GROUP BY yields exactly one row even when the account has no features, so the
    // SELECT always supplies one row to insert. Positions 0, 1 and 2 give 3; no features give
    // NULL, which COALESCE turns into 0.
    auto added = run(QStringLiteral("INSERT INTO features (user_id, feature_key, position, record) SELECT ?, ?,"
                                    " COALESCE(MAX(position) + 1, 0), ? FROM features WHERE user_id = ?"),
                     {userId, featureKey, QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)),
                      userId});
    if (!added)
        return std::unexpected(added.error());
    return {};
}

// The increment happens inside the SQL statement, so no stale count read earlier can be written
// back. An unknown feature changes nothing and still succeeds.
std::expected<void, StoreError> EngineStore::countFeatureAttempt(const QString& userId, const QString& featureKey)
{
    if (auto r = run(QStringLiteral("UPDATE features SET attempt_count = attempt_count + 1 WHERE user_id = ?"
                                    " AND feature_key = ?"),
                     {userId, featureKey});
        !r)
        return std::unexpected(r.error());
    return {};
}

// Each call adds a row, so repeated reports for one feature are all kept and featureReports
// returns them in turn.
std::expected<void, StoreError> EngineStore::recordFeatureReport(const QString& userId, const FeatureReport& report,
                                                                 qint64 now)
{
    // A missing value is bound as SQL NULL, which featureReports turns back into nullopt.
    const auto text = [](const std::optional<QString>& v) { return v ? QVariant(*v) : QVariant(); };
    if (auto r = run(QStringLiteral(
                         "INSERT INTO feature_reports (user_id, feature_key, status, error, summary, reported_at)"
                         " VALUES (?, ?, ?, ?, ?, ?)"),
                     {userId, report.featureKey, text(report.status), text(report.error),
                      QString::fromUtf8(QJsonDocument(report.summary).toJson(QJsonDocument::Compact)), now});
        !r)
        return std::unexpected(r.error());
    return {};
}

// Reports come back in report_no order, not by reported_at, so two written with the same time
// still have a fixed order. The time itself is not returned.
std::expected<QList<FeatureReport>, StoreError> EngineStore::featureReports(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT feature_key, status, error, summary FROM feature_reports WHERE user_id = ?"
                                " ORDER BY report_no"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    const auto text = [](const QVariant& v) {
        return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
    };
    QList<FeatureReport> reports;
    while (q->next())
        reports.append({q->value(0).toString(), text(q->value(1)), text(q->value(2)),
                        QJsonDocument::fromJson(q->value(3).toString().toUtf8()).object()});
    return reports;
}

// The row number of the new lease becomes its public id: number 12 is handed out as "L12", and
// closeFeatureLease parses it back. Neither the feature's existence nor an already open lease is
// checked here.
std::expected<QString, StoreError> EngineStore::openFeatureLease(const QString& userId, const QString& featureKey)
{
    auto r = run(QStringLiteral("INSERT INTO feature_leases (user_id, feature_key) VALUES (?, ?)"),
                 {userId, featureKey});
    if (!r)
        return std::unexpected(r.error());
    return QStringLiteral("L") + QString::number(r->lastInsertId().toLongLong());
}

// True means this call closed the lease. A malformed id, an unknown lease, one of another account
// or feature, and one closed before all give false, not an error.
std::expected<bool, StoreError> EngineStore::closeFeatureLease(const QString& userId, const QString& featureKey,
                                                               const QString& leaseId, qint64 now)
{
    // Only the canonical "L<n>" names a lease, so "L007" never closes lease 7.
    bool ok = false;
    // A bare "L" leaves ok false because an empty string is no number, and an id without the "L"
    // never sets it.
    const qint64 number = leaseId.startsWith(u'L') ? leaseId.mid(1).toLongLong(&ok) : 0;
    // Rebuilding the id catches spellings that parse but differ: "L+7" gives 7, which rebuilds to
    // "L7" and doesn't match.
    if (!ok || QStringLiteral("L") + QString::number(number) != leaseId)
        return false;
    // The closed_at condition keeps the first closing time and makes a second close touch no row.
    auto r = run(QStringLiteral("UPDATE feature_leases SET closed_at = ? WHERE lease_no = ? AND user_id = ?"
                                " AND feature_key = ? AND closed_at IS NULL"),
                 {now, number, userId, featureKey});
    if (!r)
        return std::unexpected(r.error());
    return r->numRowsAffected() == 1;
}

// Closes whatever is open for the feature without needing lease ids, and returns how many that
// was; zero is a normal result.
std::expected<qint64, StoreError> EngineStore::closeOpenFeatureLeases(const QString& userId, const QString& featureKey,
                                                                      qint64 now)
{
    auto r = run(QStringLiteral("UPDATE feature_leases SET closed_at = ? WHERE user_id = ? AND feature_key = ?"
                                " AND closed_at IS NULL"),
                 {now, userId, featureKey});
    if (!r)
        return std::unexpected(r.error());
    return r->numRowsAffected();
}

// Looks the key up by device id alone, across accounts, and returns revoked keys too. The owner
// and the revoked flag are in the row for the caller to compare.
std::expected<std::optional<DeviceKeyRow>, StoreError> EngineStore::deviceKey(const QString& deviceId)
{
    auto q = run(
        QStringLiteral("SELECT user_id, public_key, revoked_at IS NOT NULL FROM device_keys WHERE device_id = ?"),
        {deviceId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::nullopt;
    return DeviceKeyRow{q->value(0).toString(), q->value(1).toString(), q->value(2).toBool()};
}

// Registers the key, ties it to the sign-in session, then retires the keys it takes over from:
// first those named in replaces, then those the session bindings show to be left behind. If one
// session registers A and later B, the second call revokes A with B as its replacement, while a
// key bound to another live session stays active.
std::expected<void, StoreError> EngineStore::registerDeviceKey(const QString& userId, const QString& deviceId,
                                                               const QString& publicKey, const QStringList& replaces,
                                                               const QString& sessionId, qint64 now)
{
    // A device id already present keeps its owner, public key and registration time, so a repeated
    // registration can't swap the key. The steps below still run.
    auto r = run(QStringLiteral(
                     "INSERT INTO device_keys (device_id, user_id, public_key, registered_at) VALUES (?, ?, ?, ?)"
                     " ON CONFLICT(device_id) DO NOTHING"),
                 {deviceId, userId, publicKey, now});
    if (!r)
        return std::unexpected(r.error());
    // Later registrations read this binding to tell which keys belong to the same or an ended
    // session. A key without a binding row is missed by the inner join below and can only be
    // retired by name.
    if (auto bound = run(
            QStringLiteral("INSERT OR REPLACE INTO device_key_sessions (device_id, session_id) VALUES (?, ?)"),
            {deviceId, sessionId});
        !bound)
        return std::unexpected(bound.error());
    // Another account's key is not this account's to retire.
    const QString retire = QStringLiteral(
        "UPDATE device_keys SET revoked_at = COALESCE(revoked_at, ?), replaced_by = ? WHERE device_id = ? AND user_id = ?");
    for (const QString& old : replaces) {
        // Without this skip, a key listed in its own replaces would be revoked by its own
        // registration.
        if (old == deviceId)
            continue;
        // COALESCE keeps the first revocation time when a key is retired again, but replaced_by
        // moves to the newest key. An unknown id matches no row and is passed over.
        if (auto retired = run(retire, {now, deviceId, old, userId}); !retired)
            return std::unexpected(retired.error());
    }
    // A key this sign-in registered before, or one whose sign-in has ended, belonged to this computer's earlier key
    // (lost, or left behind by a sign-out): a computer holds one key per account.
    auto earlier = run(QStringLiteral("SELECT k.device_id FROM device_keys k JOIN device_key_sessions b"
                                      " ON b.device_id = k.device_id LEFT JOIN sessions s ON s.id = b.session_id"
                                      " WHERE k.user_id = ? AND k.device_id <> ? AND k.revoked_at IS NULL"
                                      " AND (b.session_id = ? OR s.id IS NULL OR s.revoked_at IS NOT NULL)"),
                       {userId, deviceId, sessionId});
    if (!earlier)
        return std::unexpected(earlier.error());
    // The ids are collected before any update, so device_keys isn't changed while a query on it is
    // still being stepped through.
    QStringList ended;
    while (earlier->next())
        ended.append(earlier->value(0).toString());
    for (const QString& old : ended) {
        if (auto retired = run(retire, {now, deviceId, old, userId}); !retired)
            return std::unexpected(retired.error());
    }
    return {};
}

// Keys come oldest first; rowid settles the order of those registered at the same time.
std::expected<QStringList, StoreError> EngineStore::activeDeviceKeys(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT device_id FROM device_keys WHERE user_id = ? AND revoked_at IS NULL"
                                " ORDER BY registered_at, rowid"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    QStringList ids;
    while (q->next())
        ids.append(q->value(0).toString());
    return ids;
}

// Returns nullopt only for an unknown device id. A known key that nothing has replaced gives a
// present but empty string, so callers must test for both. Only one step is followed: if A was
// replaced by B and B by C, asking for A gives B.
std::expected<std::optional<QString>, StoreError> EngineStore::deviceKeyReplacement(const QString& deviceId)
{
    auto q = run(QStringLiteral("SELECT replaced_by FROM device_keys WHERE device_id = ?"), {deviceId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::nullopt;
    return q->value(0).toString();
}

} // namespace orvane::engine
