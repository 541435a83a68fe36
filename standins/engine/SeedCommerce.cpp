/*
 * Loads an account's shopping data: purchasable suggestions, pick detail pages, price histories
 * and the Link wallet. Each part is checked and its ages resolved before it is handed to the
 * store, and the first problem found ends the load of that part. Suggestions and pages go through
 * the same store call, told apart by a list name and the field that keys their records. A missing
 * list empties the stored one, while a missing wallet leaves the stored wallet alone.
 */
#include "Seed.h"

#include "EngineStore.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace orvane::engine {

namespace {

bool isCount(const QJsonValue& v)
{
    // An absent count passes. toInteger gives 0 for a number that is not whole, so 2.5 is compared
    // with 0 and fails, while 3 equals 3 and passes; -1 fails the range test.
    return v.isUndefined() || (v.isDouble() && v.toDouble() >= 0 && v.toDouble() == double(v.toInteger()));
}

} // namespace

std::optional<QString> seedPurchasable(EngineStore& store, const QString& userId, const QJsonObject& account,
                                       qint64 nowMs)
{
    // Runs before the list is looked at, so the read counts are forgotten even when the list is
    // missing or turns out to be bad.
    if (auto r = store.clearReadCounts(userId); !r)
        return r.error().message;
    const QJsonValue list = account.value(QStringLiteral("purchasable"));
    if (!list.isUndefined() && !list.isArray())
        return QStringLiteral("purchasable must be a list of suggestions");
    QList<QJsonObject> records;
    QSet<QString> seen;
    for (const QJsonValue& value : list.toArray()) {
        const QJsonObject suggestion = value.toObject();
        const QString id = suggestion.value(QStringLiteral("suggestion_id")).toString();
        // A value that is not an object reads as an empty one, so the empty id refuses it as well.
        if (id.isEmpty() || seen.contains(id))
            return QStringLiteral("every purchasable suggestion needs a suggestion_id of its own");
        seen.insert(id);
        const QJsonArray candidates = suggestion.value(QStringLiteral("candidates")).toArray();
        // A missing "candidates", or one that is not a list, reads as an empty array and is caught
        // here.
        if (candidates.isEmpty() || !suggestion.value(QStringLiteral("merchant_domain")).isString())
            return QStringLiteral("purchasable %1 needs a merchant_domain and candidates").arg(id);
        for (const QJsonValue& c : candidates) {
            // The price has to be a JSON number; a text such as "19.99" is refused.
            if (c.toObject().value(QStringLiteral("id")).toString().isEmpty()
                || !c.toObject().value(QStringLiteral("price")).isDouble())
                return QStringLiteral("every candidate of %1 needs an id and a price").arg(id);
        }
        // Served as they stand by the picks and prepare routes; only their shape is checked here.
        for (const char* key : {"picks", "ranked_candidates", "refine_turns"}) {
            const QJsonValue seeded = suggestion.value(QLatin1String(key));
            if (seeded.isUndefined())
                continue;
            const QJsonArray items = seeded.toArray();
            // The isArray test is needed beside any_of: a value that is not a list reads as an
            // empty array, in which any_of finds nothing wrong.
            if (!seeded.isArray() || std::ranges::any_of(items, [](const QJsonValue& v) { return !v.isObject(); }))
                return QStringLiteral("%1 of %2 must be a list of objects").arg(QLatin1String(key), id);
        }
        for (const char* key : {"pending_polls", "picks_while_pending"}) {
            if (!isCount(suggestion.value(QLatin1String(key))))
                return QStringLiteral("%1 of %2 must be a whole number").arg(QLatin1String(key), id);
        }
        // The note may be left out, but a null one is refused because it is not an object.
        if (const QJsonValue note = suggestion.value(QStringLiteral("pending_note"));
            !note.isUndefined()
            && (!note.isObject() || !note[QStringLiteral("id")].isString() || !note[QStringLiteral("text")].isString()))
            return QStringLiteral("pending_note of %1 needs an id and a text").arg(id);
        QJsonObject resolved = suggestion;
        // "ranked_candidates" is not in this list, so it goes to the store exactly as seeded.
        for (const char* key : {"picks", "refine_turns"}) {
            QJsonValue items = resolved.value(QLatin1String(key));
            // Uses the pick variant because times in picks are kept as milliseconds and those
            // already given as numbers must stand.
            if (auto problem = resolvePickAges(items, nowMs))
                return QStringLiteral("purchasable %1: %2").arg(id, *problem);
            // Keeps a list that the seed leaves out absent from the record too.
            if (!items.isUndefined())
                resolved.insert(QLatin1String(key), items);
        }
        records.append(resolved);
    }
    // Stores all suggestions in one call after the last one has passed, so a bad suggestion leaves
    // the stored ones in place.
    if (auto r = store.replaceCommerceRecords(userId, QStringLiteral("purchasable"), QStringLiteral("suggestion_id"),
                                              records);
        !r)
        return r.error().message;
    return std::nullopt;
}

namespace {

// One list of keyed replies: each entry names its key and holds its reply object, and no key comes twice.
std::optional<QString> seedKeyedReplies(EngineStore& store, const QString& userId, const QJsonObject& account,
                                        qint64 nowMs, const QString& list, const QString& keyField,
                                        const QString& replyField)
{
    const QJsonValue entries = account.value(list);
    if (!entries.isUndefined() && !entries.isArray())
        return QStringLiteral("%1 must be a list").arg(list);
    QList<QJsonObject> records;
    QSet<QString> seen;
    for (const QJsonValue& value : entries.toArray()) {
        const QString key = value[keyField].toString();
        // An entry that is not an object has no key to read, so it fails the empty key test.
        if (key.isEmpty() || seen.contains(key) || !value[replyField].isObject())
            return QStringLiteral("every entry of %1 needs a %2 of its own and a %3 object")
                .arg(list, keyField, replyField);
        seen.insert(key);
        // The whole entry is resolved, not just its reply, so ages beside the reply object are
        // converted too.
        QJsonValue resolved = value;
        if (auto problem = resolveSeedTimes(resolved, nowMs))
            return problem;
        records.append(resolved.toObject());
    }
    if (auto r = store.replaceCommerceRecords(userId, list, keyField, records); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace

std::optional<QString> seedPickPages(EngineStore& store, const QString& userId, const QJsonObject& account,
                                     qint64 nowMs)
{
    // The detail pages are stored before the price histories are read; a problem here means the
    // histories are not touched, while a bad history leaves the new detail pages stored.
    if (auto problem = seedKeyedReplies(store, userId, account, nowMs, QStringLiteral("pick_details"),
                                        QStringLiteral("pick_id"), QStringLiteral("detail")))
        return problem;
    return seedKeyedReplies(store, userId, account, nowMs, QStringLiteral("price_histories"),
                            QStringLiteral("product_key"), QStringLiteral("history"));
}

std::optional<QString> seedLinkWallet(EngineStore& store, const QString& userId, const QJsonObject& account)
{
    const QJsonValue seeded = account.value(QStringLiteral("link_wallet"));
    // No wallet in the seed means no store call, so one stored earlier stays as it is.
    if (seeded.isUndefined())
        return std::nullopt;
    const QJsonObject wallet = seeded.toObject();
    if (!seeded.isObject() || !wallet.value(QStringLiteral("device_id")).isString())
        return QStringLiteral("link_wallet must be an object with a device_id");
    LinkWalletRow row;
    // Only a JSON true switches this on; a missing value or one of another type reads as false,
    // and the same holds for "connected".
    row.enabled = wallet.value(QStringLiteral("enabled")).toBool();
    row.connected = wallet.value(QStringLiteral("connected")).toBool();
    row.deviceId = wallet.value(QStringLiteral("device_id")).toString();
    if (auto r = store.putLinkWallet(userId, row); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace orvane::engine
