/*
 * Loads the optional "expertise" object of a seed account into the store. The outer shape and each
 * item are checked first, then the times in the whole object are resolved against nowMs, and the
 * store is written last, so a rejected seed never reaches it. Both checking and seeding answer
 * nullopt for success and a message for the first problem found.
 */
#include "Seed.h"

#include "EngineStore.h"

#include <QJsonArray>

namespace orvane::engine {

namespace {

// A missing key and an explicit null both pass; a number, list or object under the key does not.
bool isTextOrAbsent(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull() || value.isString();
}

// The keys the app requires of an item, so a bad seed fails here rather than in the app.
std::optional<QString> checkExpertiseItem(const QJsonValue& value)
{
    // toObject() gives an empty object for anything else, so this is harmless before the
    // isObject() test below.
    const QJsonObject item = value.toObject();
    if (!value.isObject() || !item.value(QStringLiteral("id")).isString()
        || !item.value(QStringLiteral("domain")).isString())
        return QStringLiteral("every expertise item needs an id and a domain");
    for (const char* key : {"category", "level", "basis"}) {
        if (!isTextOrAbsent(item, QString::fromLatin1(key)))
            return QStringLiteral("expertise item %1: %2 must be a text")
                .arg(item.value(QStringLiteral("id")).toString(), QLatin1String(key));
    }
    const QJsonValue evidence = item.value(QStringLiteral("evidence"));
    if (evidence.isUndefined() || evidence.isNull())
        return std::nullopt;
    // A value that is not a list becomes an empty array, the loop is skipped, and good keeps the
    // false set here. An empty list passes.
    bool good = evidence.isArray();
    for (const QJsonValue& entry : evidence.toArray()) {
        good = good && entry.isObject() && entry[QStringLiteral("text")].isString()
               && isTextOrAbsent(entry.toObject(), QStringLiteral("source"));
    }
    if (!good)
        return QStringLiteral("expertise item %1: evidence must be a list of entries with a text")
            .arg(item.value(QStringLiteral("id")).toString());
    return std::nullopt;
}

} // namespace

std::optional<QString> seedUserExpertise(EngineStore& store, const QString& userId, const QJsonObject& account,
                                         qint64 nowMs)
{
    const QJsonValue entry = account.value(QStringLiteral("expertise"));
    // Only a missing key lands here and passes nullopt to the store. An explicit null is not
    // undefined, so it goes on and is refused as a non-object.
    if (entry.isUndefined()) {
        if (auto r = store.replaceUserExpertise(userId, std::nullopt); !r)
            return r.error().message;
        return std::nullopt;
    }
    const QJsonObject seeded = entry.toObject();
    const QJsonValue status = seeded.value(QStringLiteral("status"));
    if (!entry.isObject() || !seeded.value(QStringLiteral("items")).isArray()
        || !(status.isUndefined() || status.isString()))
        return QStringLiteral("expertise must be an object with a list of items and an optional status");
    for (const QJsonValue& item : seeded.value(QStringLiteral("items")).toArray()) {
        if (auto problem = checkExpertiseItem(item))
            return problem;
    }
    // resolveSeedTimes rewrites its argument in place, hence the separate QJsonValue copy.
    QJsonValue resolved = seeded;
    if (auto problem = resolveSeedTimes(resolved, nowMs))
        return QStringLiteral("expertise: %1").arg(*problem);
    QJsonObject reply = resolved.toObject();
    // A given status is kept as it is. Null was refused above, so undefined is the one case that
    // needs the default.
    if (status.isUndefined())
        reply.insert(QStringLiteral("status"), QStringLiteral("ready"));
    if (auto r = store.replaceUserExpertise(userId, reply); !r)
        return r.error().message;
    return std::nullopt;
}

} // namespace orvane::engine
