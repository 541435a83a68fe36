/*
 * Checks the pending features of a seed account and passes them to the store in a single replace
 * call. Any bad entry returns before that call, so the store gets the full list or nothing. A
 * missing list counts as an empty one and still replaces what the store holds.
 */
#include "Seed.h"

#include "EngineStore.h"

#include <QJsonArray>
#include <QSet>

namespace orvane::engine {

std::optional<QString> seedFeatures(EngineStore& store, const QString& userId, const QJsonObject& account)
{
    const QJsonValue list = account.value(QStringLiteral("pending_features"));
    if (!list.isUndefined() && !list.isArray())
        return QStringLiteral("pending_features must be a list of features");
    QList<QJsonObject> records;
    QSet<QString> seen;
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject feature = value.toObject();
        // A key that is missing or not a text comes out empty here, so the isEmpty() test covers
        // those cases too.
        const QString key = feature.value(QStringLiteral("feature_key")).toString();
        if (!value.isObject() || key.isEmpty())
            return QStringLiteral("every pending feature needs a feature_key");
        // The comparison is exact, so keys that differ in case count as two features.
        if (seen.contains(key))
            return QStringLiteral("feature %1 appears twice").arg(key);
        seen.insert(key);
        // The keys the app requires, with their types, so a bad seed fails here rather than in the app.
        if (!feature.value(QStringLiteral("description")).isString()
            || !feature.value(QStringLiteral("status")).isString()
            || !feature.value(QStringLiteral("requires_local_access")).isBool()
            || !feature.value(QStringLiteral("estimated_duration_sec")).isDouble())
            return QStringLiteral("feature %1 needs a description, status, requires_local_access and "
                                  "estimated_duration_sec")
                .arg(key);
        records.append(feature);
    }
    if (auto r = store.replaceFeatures(userId, records); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace orvane::engine
