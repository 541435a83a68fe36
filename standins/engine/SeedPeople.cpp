/*
 * Seeds the people data of an account in three passes: four plain lists, monthly points grouped by
 * peer, and two single records. The lists go through one helper that checks the identifying field
 * and resolves times. Each group is written as soon as it has been checked, so an error in a later
 * one is returned after earlier ones were stored.
 */
#include "Seed.h"

#include "EngineStore.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>

namespace orvane::engine {

namespace {

// The records of a list under `key`, times resolved; each must carry a text under `keyField`.
std::expected<QList<QJsonObject>, QString> seedList(const QJsonObject& account, const QString& key,
                                                    const QString& keyField, qint64 nowMs)
{
    // A missing list yields an empty result rather than an error, so the caller still replaces the
    // records of that kind, with none.
    const QJsonValue list = account.value(key);
    if (!list.isUndefined() && !list.isArray())
        return std::unexpected(QStringLiteral("%1 must be a list").arg(key));
    QList<QJsonObject> out;
    for (const QJsonValue& v : list.toArray()) {
        // Times are resolved on a copy; the messages below read the key from the untouched v.
        QJsonValue resolved = v;
        if (!v.isObject() || !v[keyField].isString() || v[keyField].toString().isEmpty())
            return std::unexpected(QStringLiteral("every entry of %1 needs a %2").arg(key, keyField));
        if (auto problem = resolveSeedTimes(resolved, nowMs))
            return std::unexpected(QStringLiteral("%1 %2: %3").arg(key, v[keyField].toString(), *problem));
        out.append(resolved.toObject());
    }
    return out;
}

} // namespace

std::optional<QString> seedPeople(EngineStore& store, const QString& userId, const QJsonObject& account, qint64 nowMs)
{
    // Each row maps the list's key in the seed to the kind it is stored under and the field that
    // identifies a record. Connections are the odd one, identified by the peer instead of an id.
    const struct {
        const char* key;
        const char* kind;
        const char* keyField;
    } lists[] = {{"persons", "person", "id"},
                 {"merges", "merge", "id"},
                 {"name_suggestions", "name_suggestion", "id"},
                 {"connections", "connection", "peer_user_id"}};
    for (const auto& list : lists) {
        auto records = seedList(account, QLatin1String(list.key), QLatin1String(list.keyField), nowMs);
        if (!records)
            return records.error();
        // Only a suggestion without the key gets the default; contains() is also true for a null
        // status, which is left alone.
        for (QJsonObject& record : *records) {
            if (QLatin1String(list.kind) == QLatin1String("name_suggestion")
                && !record.contains(QStringLiteral("status")))
                record.insert(QStringLiteral("status"), QStringLiteral("pending"));
        }
        if (auto r = store.replacePeopleRecords(userId, QLatin1String(list.kind), QLatin1String(list.keyField),
                                                *records);
            !r)
            return r.error().message;
    }

    auto points = seedList(account, QStringLiteral("peer_monthly"), QStringLiteral("peer_id"), nowMs);
    if (!points)
        return points.error();
    // Taken in UTC so the months do not depend on the time zone of the machine.
    const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs, Qt::UTC).date();
    QHash<QString, QList<QJsonObject>> byPeer;
    for (QJsonObject point : *points) {
        // take() also removes months_ago, so the stored point carries year_month in its place.
        const QJsonValue ago = point.take(QStringLiteral("months_ago"));
        if (!ago.isDouble() || ago.toInteger() < 0)
            return QStringLiteral("every peer_monthly point needs months_ago, 0 or more");
        // The "01" in the pattern is literal text, so each point lands on the first of its month.
        // addMonths shortens the day where needed: 31 March 2025 with months_ago 1 becomes 28
        // February and is written as 2025-02-01.
        point.insert(QStringLiteral("year_month"),
                     today.addMonths(-int(ago.toInteger())).toString(QStringLiteral("yyyy-MM-01")));
        // peer_id leaves the point before it is appended and lives on in the map key, which
        // becomes part of the record kind below.
        byPeer[point.take(QStringLiteral("peer_id")).toString()].append(point);
    }
    // One replace call per peer found in the seed; a peer without points gets no call from this
    // loop.
    for (auto it = byPeer.cbegin(); it != byPeer.cend(); ++it) {
        if (auto r = store.replacePeopleRecords(userId, QStringLiteral("monthly:") + it.key(),
                                                QStringLiteral("year_month"), it.value());
            !r)
            return r.error().message;
    }

    // Unlike the lists, a missing entry here is skipped and whatever is stored stays. The name
    // serves as both the kind and the key, so there is one such record per user.
    for (const char* key : {"contact_card", "text_consent"}) {
        const QJsonValue v = account.value(QLatin1String(key));
        if (v.isUndefined())
            continue;
        QJsonValue resolved = v;
        if (!v.isObject())
            return QStringLiteral("%1 must be an object").arg(QLatin1String(key));
        if (auto problem = resolveSeedTimes(resolved, nowMs))
            return QStringLiteral("%1: %2").arg(QLatin1String(key), *problem);
        if (auto r = store.putPeopleRecord(userId, QLatin1String(key), QLatin1String(key), resolved.toObject()); !r)
            return r.error().message;
    }
    return std::nullopt;
}

} // namespace orvane::engine
