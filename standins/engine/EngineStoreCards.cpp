// The account's buying cards, what the user closed and which products they muted. Closed cards and mutes live
// in tables of their own so that seeding the cards again never brings a closed card back.
#include "EngineStore.h"

#include <QJsonDocument>

namespace orvane::engine {

// Replaces the cards of one kind only; other kinds, closed cards and mutes are left alone. The
// index in the array becomes the position by which openCards sorts.
std::expected<void, StoreError> EngineStore::replaceCards(const QString& userId, const QString& kind,
                                                          const QJsonArray& records)
{
    if (auto r = run(QStringLiteral("DELETE FROM cards WHERE user_id = ? AND kind = ?"), {userId, kind}); !r)
        return std::unexpected(r.error());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject card = records[i].toObject();
        const QByteArray text = QJsonDocument(card).toJson(QJsonDocument::Compact);
        // A card is identified by user and suggestion id, without the kind. If the id already
        // belongs to another kind, that row moves to this one, and if it is repeated in the array
        // the last entry wins: ids a, b, a leave b at position 1 and a at position 2. A missing
        // product_key is a null string, bound as NULL, which COALESCE turns into ''.
        auto r = run(QStringLiteral(
                         "INSERT INTO cards (user_id, suggestion_id, kind, position, product_key, record)"
                         " VALUES (?, ?, ?, ?, COALESCE(?, ''), ?) ON CONFLICT(user_id, suggestion_id) DO UPDATE SET"
                         " kind = excluded.kind, position = excluded.position,"
                         " product_key = excluded.product_key, record = excluded.record"),
                     // Only restock cards name a product; the others store an empty key.
                     {userId, card.value(QStringLiteral("suggestion_id")).toString(), kind, i,
                      card.value(QStringLiteral("product_key")).toString(), QString::fromUtf8(text)});
        if (!r)
            return std::unexpected(r.error());
    }
    return {};
}

// Closed and muted cards are filtered out while reading and their rows stay in cards, so unmuting
// a product brings its card back without seeding again. Mutes apply to restock cards alone; a
// closed card is hidden whatever its kind.
std::expected<QJsonArray, StoreError> EngineStore::openCards(const QString& userId, const QString& kind)
{
    auto q = run(QStringLiteral("SELECT c.record FROM cards c WHERE c.user_id = ? AND c.kind = ?"
                                " AND NOT EXISTS (SELECT 1 FROM closed_cards d"
                                "   WHERE d.user_id = c.user_id AND d.suggestion_id = c.suggestion_id)"
                                " AND (c.kind <> 'restock' OR NOT EXISTS (SELECT 1 FROM muted_products m"
                                "   WHERE m.user_id = c.user_id AND m.product_key = c.product_key))"
                                " ORDER BY c.position"),
                 {userId, kind});
    if (!q)
        return std::unexpected(q.error());
    QJsonArray out;
    while (q->next())
        out.append(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
    return out;
}

// Returns false when the account has no such card, so nothing is recorded for unknown ids. Closing
// a card twice returns true both times and keeps the first closed_at.
std::expected<bool, StoreError> EngineStore::closeCard(const QString& userId, const QString& suggestionId, qint64 now)
{
    auto known = run(QStringLiteral("SELECT 1 FROM cards WHERE user_id = ? AND suggestion_id = ?"),
                     {userId, suggestionId});
    if (!known)
        return std::unexpected(known.error());
    if (!known->next())
        return false;
    if (auto r = run(
            QStringLiteral("INSERT OR IGNORE INTO closed_cards (user_id, suggestion_id, closed_at) VALUES (?, ?, ?)"),
            {userId, suggestionId, now});
        !r)
        return std::unexpected(r.error());
    return true;
}

// Finds a card by id even if it is closed or its product is muted; only openCards applies those
// filters.
std::expected<std::optional<CardRow>, StoreError> EngineStore::cardRecord(const QString& userId,
                                                                          const QString& suggestionId)
{
    auto q = run(QStringLiteral("SELECT kind, record FROM cards WHERE user_id = ? AND suggestion_id = ?"),
                 {userId, suggestionId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<CardRow>();
    return CardRow{q->value(0).toString(), QJsonDocument::fromJson(q->value(1).toByteArray()).object()};
}

// Changes only the stored JSON. The kind, position and product_key columns keep their values, so a
// different product_key inside the record does not affect how openCards matches mutes until
// replaceCards stores the card again.
std::expected<bool, StoreError> EngineStore::updateCardRecord(const QString& userId, const QString& suggestionId,
                                                              const QJsonObject& record)
{
    auto known = cardRecord(userId, suggestionId);
    if (!known)
        return std::unexpected(known.error());
    // The outer check was for a failed query; this one looks at the optional inside and means the
    // card does not exist.
    if (!*known)
        return false;
    if (auto r = run(QStringLiteral("UPDATE cards SET record = ? WHERE user_id = ? AND suggestion_id = ?"),
                     {QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)), userId, suggestionId});
        !r)
        return std::unexpected(r.error());
    return true;
}

// Muting a muted product again updates its name but keeps the original muted_at. Unmuting deletes
// the row, ignores the name and time, and succeeds even if the product was not muted.
std::expected<void, StoreError> EngineStore::setProductMuted(const QString& userId, const QString& productKey,
                                                             const QString& productName, bool muted, qint64 now)
{
    auto r = muted ? run(QStringLiteral("INSERT INTO muted_products (user_id, product_key, product_name, muted_at)"
                                        " VALUES (?, ?, ?, ?) ON CONFLICT(user_id, product_key) DO UPDATE SET"
                                        " product_name = excluded.product_name"),
                         {userId, productKey, productName, now})
                   : run(QStringLiteral("DELETE FROM muted_products WHERE user_id = ? AND product_key = ?"),
                         {userId, productKey});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

} // namespace orvane::engine
