// The account's settings that the app keeps on the server, its purchase history and the rack jots.
#include "EngineStore.h"

#include <QJsonDocument>
#include <QUuid>

namespace orvane::engine {

// Three outcomes reach the caller: an error when the query fails, an empty optional when the user
// has no row, and an object otherwise. A stored text that doesn't parse as a JSON object still
// counts as a profile and reads as an empty object, because fromJson then gives a null document.
// Whether a profile exists therefore depends on the row, not on its content.
std::expected<std::optional<QJsonObject>, StoreError> EngineStore::shippingProfile(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT profile FROM shipping_profiles WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    return std::optional<QJsonObject>(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
}

std::expected<void, StoreError> EngineStore::setShippingProfile(const QString& userId, const QJsonObject& profile)
{
    // One statement covers both the first save and later ones: "excluded" is the row the INSERT
    // tried to add, so on a conflict its profile takes the place of the stored one. The object is
    // replaced whole, so a caller changing one field must pass all the others too.
    auto r = run(QStringLiteral("INSERT INTO shipping_profiles (user_id, profile) VALUES (?, ?)"
                                " ON CONFLICT(user_id) DO UPDATE SET profile = excluded.profile"),
                 {userId, compactJson(profile)});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<bool, StoreError> EngineStore::clearShippingProfile(const QString& userId)
{
    auto q = run(QStringLiteral("DELETE FROM shipping_profiles WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    // The count of deleted rows tells whether there was a profile to clear, so a second call in a
    // row gives false, not an error.
    return q->numRowsAffected() > 0;
}

std::expected<SharingSettingsRow, StoreError> EngineStore::sharingSettings(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT opted_in, excluded_sectors FROM sharing_settings WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    // A user without a row gets the struct's default values, so the caller can't tell "never
    // saved" from saved defaults.
    SharingSettingsRow row;
    if (q->next()) {
        row.optedIn = q->value(0).toBool();
        // The sectors are kept as the text of a JSON array. Text that isn't an array yields no
        // sectors, and an element that isn't a string comes out as an empty one.
        for (const QJsonValue& v : QJsonDocument::fromJson(q->value(1).toByteArray()).array())
            row.excludedSectors.append(v.toString());
    }
    return row;
}

std::expected<void, StoreError> EngineStore::setSharingSettings(const QString& userId,
                                                                const SharingSettingsRow& settings)
{
    // Both columns are overwritten on a conflict, so changing only the opt-in means passing the
    // current exclusions back in as well.
    auto r = run(QStringLiteral("INSERT INTO sharing_settings (user_id, opted_in, excluded_sectors) VALUES (?, ?, ?)"
                                " ON CONFLICT(user_id) DO UPDATE SET opted_in = excluded.opted_in,"
                                " excluded_sectors = excluded.excluded_sectors"),
                 {userId, settings.optedIn, compactJson(QJsonArray::fromStringList(settings.excludedSectors))});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

// Works like shippingProfile: the empty optional means nothing was ever saved, which a caller can
// tell from a saved but empty object.
std::expected<std::optional<QJsonObject>, StoreError> EngineStore::sourceSettings(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT sources FROM source_settings WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    if (!q->next())
        return std::optional<QJsonObject>{};
    return std::optional<QJsonObject>(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
}

std::expected<void, StoreError> EngineStore::setSourceSettings(const QString& userId, const QJsonObject& sources)
{
    // The stored sources are replaced, not merged, so a source left out of the new object is gone
    // after this call.
    auto r = run(QStringLiteral("INSERT INTO source_settings (user_id, sources) VALUES (?, ?)"
                                " ON CONFLICT(user_id) DO UPDATE SET sources = excluded.sources"),
                 {userId, compactJson(sources)});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<TimezoneRow, StoreError> EngineStore::timezoneSettings(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT timezone, auto, device_zone FROM timezone_settings WHERE user_id = ?"),
                 {userId});
    if (!q)
        return std::unexpected(q.error());
    TimezoneRow row;
    if (q->next()) {
        // A NULL column leaves the optional zone unset, which keeps "no zone chosen" apart from an
        // empty text.
        if (!q->value(0).isNull())
            row.timezone = q->value(0).toString();
        row.automatic = q->value(1).toBool();
        row.deviceZone = q->value(2).toString();
    }
    return row;
}

std::expected<void, StoreError> EngineStore::setTimezoneSettings(const QString& userId, const TimezoneRow& settings)
{
    // The two zones treat absence differently. An unset timezone is bound as a typed NULL, which
    // timezoneSettings reads back as unset, while COALESCE turns a NULL device zone into an empty
    // text. The update takes its values from "excluded", so it gets the device zone after that
    // conversion.
    auto r = run(
        QStringLiteral(
            "INSERT INTO timezone_settings (user_id, timezone, auto, device_zone) VALUES (?, ?, ?, COALESCE(?, ''))"
            " ON CONFLICT(user_id) DO UPDATE SET timezone = excluded.timezone,"
            " auto = excluded.auto, device_zone = excluded.device_zone"),
        {userId, settings.timezone ? QVariant(*settings.timezone) : QVariant(QMetaType(QMetaType::QString)),
         settings.automatic, settings.deviceZone});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<bool, StoreError> EngineStore::discoverable(const QString& userId)
{
    auto q = run(QStringLiteral("SELECT enabled FROM discoverability WHERE user_id = ?"), {userId});
    if (!q)
        return std::unexpected(q.error());
    // The row has to be stepped to before its value is read, hence the order of the two operands.
    // Without a row the answer is false: a user is not discoverable until that is switched on.
    return q->next() && q->value(0).toBool();
}

std::expected<void, StoreError> EngineStore::setDiscoverable(const QString& userId, bool enabled)
{
    auto r = run(QStringLiteral("INSERT INTO discoverability (user_id, enabled) VALUES (?, ?)"
                                " ON CONFLICT(user_id) DO UPDATE SET enabled = excluded.enabled"),
                 {userId, enabled});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<PurchasePage, StoreError> EngineStore::purchases(const QString& userId, int limit)
{
    PurchasePage page;
    // The total counts all the user's purchases, whatever the limit. With 120 purchases and a
    // limit of 50, the page holds 50 records and a total of 120.
    auto count = run(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE user_id = ?"), {userId});
    if (!count)
        return std::unexpected(count.error());
    page.total = count->next() ? count->value(0).toLongLong() : 0;
    // "IS NULL" is 0 for a dated row and 1 for an undated one, so undated purchases go last. Dated
    // ones run from newest to oldest, and the id settles ties so that the order stays the same
    // between calls. Times of 300, NULL and 500 come out as 500, 300, NULL.
    auto q = run(QStringLiteral("SELECT record FROM purchases WHERE user_id = ?"
                                " ORDER BY purchased_at_ms IS NULL, purchased_at_ms DESC, purchase_id LIMIT ?"),
                 {userId, limit});
    if (!q)
        return std::unexpected(q.error());
    while (q->next())
        page.purchases.append(QJsonDocument::fromJson(q->value(0).toByteArray()).object());
    return page;
}

std::expected<void, StoreError> EngineStore::replacePurchases(const QString& userId, const QList<QJsonObject>& records)
{
    // The old rows go first, so an empty list leaves the user without purchases. No transaction is
    // opened here: a caller that needs all or nothing must hold one around the call.
    if (auto r = run(QStringLiteral("DELETE FROM purchases WHERE user_id = ?"), {userId}); !r)
        return std::unexpected(r.error());
    for (const QJsonObject& record : records) {
        // The id and the time are copied out of the record into columns of their own, which
        // purchases() sorts by, while the record itself is what it returns. A time that isn't a
        // JSON number is stored as NULL and so sorts last.
        const QJsonValue at = record.value(QStringLiteral("purchased_at_ms"));
        auto r = run(
            QStringLiteral("INSERT INTO purchases (user_id, purchase_id, purchased_at_ms, record) VALUES (?, ?, ?, ?)"),
            {userId, record.value(QStringLiteral("id")).toString(),
             at.isDouble() ? QVariant(at.toInteger()) : QVariant(QMetaType(QMetaType::LongLong)), compactJson(record)});
        if (!r)
            return std::unexpected(r.error());
    }
    return {};
}

std::expected<void, StoreError> EngineStore::addPurchase(const QString& userId, const QJsonObject& record)
{
    const QJsonValue at = record.value(QStringLiteral("purchased_at_ms"));
    // OR REPLACE makes a repeated add of the same purchase swap its row instead of failing, as far
    // as the table's unique key covers the id. The time column follows the same rule as in
    // replacePurchases.
    auto r = run(QStringLiteral("INSERT OR REPLACE INTO purchases (user_id, purchase_id, purchased_at_ms, record)"
                                " VALUES (?, ?, ?, ?)"),
                 {userId, record.value(QStringLiteral("id")).toString(),
                  at.isDouble() ? QVariant(at.toInteger()) : QVariant(QMetaType(QMetaType::LongLong)),
                  compactJson(record)});
    if (!r)
        return std::unexpected(r.error());
    return {};
}

std::expected<RackJotRow, StoreError> EngineStore::jotRackCard(const QString& userId, const QString& text,
                                                               const QString& source, qint64 nowMs)
{
    // A jot with the text of a card already open gives that card back with the flag set to true,
    // and nothing is written. The comparison is exact, so another case or an extra space makes a
    // new card.
    auto open = openCards(userId, QStringLiteral("rack"));
    if (!open)
        return std::unexpected(open.error());
    for (const QJsonValue& card : *open) {
        if (card.toObject().value(QStringLiteral("text")).toString() == text)
            return RackJotRow{card.toObject(), true};
    }
    // One UUID serves both the suggestion and its group, and the prefixes keep the two ids apart.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QJsonObject card{
        {QStringLiteral("suggestion_id"), QStringLiteral("rack-jot-") + id},
        {QStringLiteral("group_id"), QStringLiteral("grp-jot-") + id},
        {QStringLiteral("text"), text},
        {QStringLiteral("product_query"), text},
        {QStringLiteral("quantity"), 1},
        {QStringLiteral("currency"), QStringLiteral("USD")},
        {QStringLiteral("purchase_count"), 0},
        {QStringLiteral("brand"), QString()},
        {QStringLiteral("merchant_domain"), QString()},
        {QStringLiteral("url"), QString()},
        {QStringLiteral("source"), source},
        {QStringLiteral("created_at_ms"), nowMs},
        // Typed as a search, not found on the user's list.
        {QStringLiteral("searched"), true},
    };
    // The subquery puts the new card after the user's last rack card: positions 0, 1 and 4 give 5,
    // and an empty rack gives -1 + 1 = 0. The user id is bound twice, once for the new row and
    // once for the subquery, so the order of the values matters.
    auto r = run(QStringLiteral("INSERT INTO cards (user_id, suggestion_id, kind, position, product_key, record)"
                                " VALUES (?, ?, 'rack', (SELECT COALESCE(MAX(position), -1) + 1 FROM cards"
                                "   WHERE user_id = ? AND kind = 'rack'), '', ?)"),
                 {userId, card.value(QStringLiteral("suggestion_id")).toString(), userId, compactJson(card)});
    if (!r)
        return std::unexpected(r.error());
    return RackJotRow{card, false};
}

} // namespace orvane::engine
