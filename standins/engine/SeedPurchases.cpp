/*
 * Checks an account's purchase history, resolves the times in each purchase and replaces the
 * stored purchases in one call. Ids must be unique within the list, and a missing list is treated
 * as empty.
 */
#include "Seed.h"

#include "EngineStore.h"

#include <QJsonArray>
#include <QSet>

namespace orvane::engine {

std::optional<QString> seedPurchaseHistory(EngineStore& store, const QString& userId, const QJsonObject& account,
                                           qint64 nowMs)
{
    const QJsonValue list = account.value(QStringLiteral("purchase_history"));
    if (!list.isUndefined() && !list.isArray())
        return QStringLiteral("purchase_history must be a list of purchases");
    QList<QJsonObject> records;
    QSet<QString> seen;
    for (const QJsonValue& value : list.toArray()) {
        // A missing id and one that is not a text both turn into an empty string, so one test
        // below refuses them all.
        const QString id = value.toObject().value(QStringLiteral("id")).toString();
        if (!value.isObject() || id.isEmpty())
            return QStringLiteral("every purchase needs an id");
        if (seen.contains(id))
            return QStringLiteral("purchase %1 appears twice").arg(id);
        seen.insert(id);
        // The copy exists because resolveSeedTimes edits its argument.
        QJsonValue resolved = value;
        if (auto problem = resolveSeedTimes(resolved, nowMs))
            return QStringLiteral("purchase %1: %2").arg(id, *problem);
        records.append(resolved.toObject());
    }
    if (auto r = store.replacePurchases(userId, records); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace orvane::engine
