/*
 * Loads an account's person contexts into the store. Times are resolved in two steps: first over
 * the whole record, then for the ages in "loops" (inside data) and in "recommends" (on the record
 * itself), whose keys are handled by name. The records are collected and written with one replace
 * call after the last has passed.
 */
#include "Seed.h"

#include "EngineStore.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

// The age under `key` of each entry of `list` as a time, the way the other seed times are written.
std::optional<QString> resolveAges(QJsonObject& owner, const QString& list, const QString& key, qint64 nowMs)
{
    // With no list there is nothing to resolve, and returning here keeps an empty list from being
    // added to the owner.
    const QJsonValue entries = owner.value(list);
    if (entries.isUndefined())
        return std::nullopt;
    if (!entries.isArray())
        return QStringLiteral("%1 must be a list").arg(list);
    QJsonArray out;
    for (const QJsonValue& v : entries.toArray()) {
        if (!v.isObject())
            return QStringLiteral("every entry of %1 must be an object").arg(list);
        QJsonObject entry = v.toObject();
        // An entry without the age is valid and is copied over unchanged.
        if (entry.contains(key)) {
            // The age is wrapped in a one-key object for resolveSeedTimes and read back under the
            // same name, which lets plain keys such as "since" take the same form as other seed
            // times.
            QJsonValue time = QJsonObject{{QStringLiteral("value_at"), entry.value(key)}};
            if (auto problem = resolveSeedTimes(time, nowMs))
                return QStringLiteral("%1 %2: %3").arg(list, key, *problem);
            entry.insert(key, time[QStringLiteral("value_at")]);
        }
        out.append(entry);
    }
    // JSON values are copies, so the rebuilt list has to be put back into the owner.
    owner.insert(list, out);
    return std::nullopt;
}

} // namespace

std::optional<QString> seedPersonContexts(EngineStore& store, const QString& userId, const QJsonObject& account,
                                          qint64 nowMs)
{
    const QJsonValue list = account.value(QStringLiteral("person_contexts"));
    if (!list.isUndefined() && !list.isArray())
        return QStringLiteral("person_contexts must be a list");
    QList<QJsonObject> records;
    for (const QJsonValue& v : list.toArray()) {
        if (!v.isObject() || !v[QStringLiteral("person_id")].isString()
            || v[QStringLiteral("person_id")].toString().isEmpty())
            return QStringLiteral("every person context needs a person_id");
        QJsonValue resolved = v;
        const QString person = v[QStringLiteral("person_id")].toString();
        if (auto problem = resolveSeedTimes(resolved, nowMs))
            return QStringLiteral("person context %1: %2").arg(person, *problem);
        QJsonObject record = resolved.toObject();
        // Read from the resolved record, not from v, so the first step's times are kept. Data may
        // be missing, but null is refused.
        const QJsonValue data = record.value(QStringLiteral("data"));
        if (!data.isUndefined() && !data.isObject())
            return QStringLiteral("person context %1: data must be an object").arg(person);
        // Empty when data is missing; resolveAges then finds no loops and reports success.
        QJsonObject inner = data.toObject();
        std::optional<QString> problem = resolveAges(inner, QStringLiteral("loops"), QStringLiteral("since"), nowMs);
        // Runs only if the loops were fine, so the first problem is the one reported.
        if (!problem)
            problem = resolveAges(record, QStringLiteral("recommends"), QStringLiteral("said_on"), nowMs);
        if (problem)
            return QStringLiteral("person context %1: %2").arg(person, *problem);
        // inner is a changed copy and must be written back. The test keeps a record without data
        // from gaining an empty one.
        if (!data.isUndefined())
            record.insert(QStringLiteral("data"), inner);
        records.append(record);
    }
    if (auto r = store.replacePersonContexts(userId, records); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace orvane::engine
