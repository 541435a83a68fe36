/*
 * Checks an account's three card lists and replaces the stored cards of each kind. The lists are
 * handled in turn, each stored once all its cards have passed, so a bad card in a later list is
 * reported after the earlier lists were replaced.
 */
#include "Seed.h"

#include "EngineStore.h"

#include <QJsonArray>
#include <QSet>

namespace orvane::engine {

std::optional<QString> seedCards(EngineStore& store, const QString& userId, const QJsonObject& account, qint64 nowMs)
{
    const std::pair<const char*, const char*> lists[] = {
        {"rack_cards", "rack"}, {"ask_cards", "ask"}, {"restock_cards", "restock"}};
    // Shared by all three lists: a suggestion_id used in "rack_cards" is refused in "ask_cards"
    // too.
    QSet<QString> seen;
    for (const auto& [key, kind] : lists) {
        const QJsonValue list = account.value(QLatin1String(key));
        if (!list.isUndefined() && !list.isArray())
            return QStringLiteral("%1 must be a list of cards").arg(QLatin1String(key));
        QJsonArray cards;
        for (const QJsonValue& value : list.toArray()) {
            const QJsonObject card = value.toObject();
            // The loop value is const and ages are resolved in place, hence the copy.
            QJsonValue resolved = value;
            const QString id = card.value(QStringLiteral("suggestion_id")).toString();
            if (!value.isObject() || id.isEmpty())
                return QStringLiteral("every card needs a suggestion_id");
            if (seen.contains(id))
                return QStringLiteral("card %1 appears twice").arg(id);
            seen.insert(id);
            if (QLatin1String(kind) == QLatin1String("restock")
                && !card.value(QStringLiteral("product_key")).isString())
                return QStringLiteral("restock card %1 needs a product_key").arg(id);
            if (auto problem = resolveSeedTimes(resolved, nowMs))
                return QStringLiteral("card %1: %2").arg(id, *problem);
            cards.append(resolved);
        }
        // Also called for a missing list, with no cards, so cards dropped from the seed do not
        // linger.
        if (auto r = store.replaceCards(userId, QLatin1String(kind), cards); !r)
            return r.error().message;
    }
    return std::nullopt;
}

} // namespace orvane::engine
