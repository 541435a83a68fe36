// The pending wipe list: deleted accounts whose local data a later launch still has to remove.
#include "account/AccountLocalWipe.h"

#include "foundation/defaults/Defaults.h"

#include "HostKeychainAccess.h"

#include <QJsonObject>

namespace orvane {

namespace {

// The member names inside each stored object. Entries already saved carry them, so a changed name
// would stop clearPending and forgetPending from matching those entries.
const QString kUserIDMember = QStringLiteral("user_id");
const QString kNamespaceMember = QStringLiteral("namespace");

QString pendingKey()
{
    return QString::fromLatin1(kAccountLocalWipePendingKey);
}

// Only an array whose every element is a dictionary of texts counts as a list.
std::optional<QList<StringDictionary>> readPending(const Defaults& defaults)
{
    const QJsonValue stored = defaults.value(pendingKey());
    if (!stored.isArray())
        return std::nullopt;
    return stringDictionaries(stored.toArray());
}

void storePending(const QList<StringDictionary>& entries, Defaults& defaults)
{
    // An empty list removes the key instead of storing an empty array.
    if (entries.isEmpty())
        defaults.remove(pendingKey());
    else
        defaults.set(pendingKey(), jsonArray(entries));
}

// An absent value leaves its member out rather than storing an empty text. A user id alone gives
// {user_id}, which is not equal to {user_id, namespace} for the same user, so clearPending needs
// the same pair that markPending was given.
StringDictionary pendingEntry(const std::optional<QString>& userID, const std::optional<QString>& ownerNamespace)
{
    StringDictionary entry;
    if (userID)
        entry.insert(kUserIDMember, *userID);
    if (ownerNamespace)
        entry.insert(kNamespaceMember, *ownerNamespace);
    return entry;
}

} // namespace

std::optional<QList<StringDictionary>> stringDictionaries(const QJsonArray& values)
{
    QList<StringDictionary> result;
    for (const QJsonValue& value : values) {
        // One bad element rejects the whole list instead of being skipped: an object followed by
        // the number 5 gives none, not a list of one.
        if (!value.isObject())
            return std::nullopt;
        StringDictionary entry;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString())
                return std::nullopt;
            entry.insert(it.key(), it.value().toString());
        }
        result.append(entry);
    }
    return result;
}

// The inverse of stringDictionaries: what this writes, that function reads back as equal
// dictionaries.
QJsonArray jsonArray(const QList<StringDictionary>& dictionaries)
{
    QJsonArray array;
    for (const StringDictionary& dictionary : dictionaries) {
        QJsonObject object;
        for (auto it = dictionary.begin(); it != dictionary.end(); ++it)
            object.insert(it.key(), it.value());
        array.append(object);
    }
    return array;
}

bool AccountLocalWipe::markPending(const std::optional<QString>& userID, const std::optional<QString>& ownerNamespace,
                                   Defaults& defaults)
{
    QList<StringDictionary> entries = readPending(defaults).value_or(QList<StringDictionary>());
    const StringDictionary entry = pendingEntry(userID, ownerNamespace);
    // With neither value there is nothing to identify an account by, so the store is neither
    // changed nor saved.
    if (entry.isEmpty())
        return false;
    // Equality covers both members, so marking the same pair twice keeps one entry. The save below
    // still runs then, and its result is still the answer.
    if (!entries.contains(entry)) {
        // An unreadable list is replaced by one holding only this entry.
        entries.append(entry);
        storePending(entries, defaults);
    }
    return defaults.synchronize();
}

void AccountLocalWipe::clearPending(const std::optional<QString>& userID, const std::optional<QString>& ownerNamespace,
                                    Defaults& defaults)
{
    const StringDictionary entry = pendingEntry(userID, ownerNamespace);
    QList<StringDictionary> entries = readPending(defaults).value_or(QList<StringDictionary>());
    entries.removeAll(entry);
    // Written even when nothing matched, so an unreadable value goes too.
    storePending(entries, defaults);
    defaults.synchronize();
}

void AccountLocalWipe::forgetPending(const std::optional<QString>& liveUserID,
                                     const std::optional<QString>& ownerNamespace, Defaults& defaults)
{
    // Both sides of the user id comparison go through lowerCaseUuid, so letter case does not
    // matter. An id it gives nothing for counts as no id.
    const std::optional<QString> live = liveUserID ? lowerCaseUuid(*liveUserID) : std::nullopt;
    if (!live && !ownerNamespace)
        return;
    const std::optional<QList<StringDictionary>> entries = readPending(defaults);
    // Unlike clearPending, an unreadable value is left as it is here.
    if (!entries)
        return;

    QList<StringDictionary> kept;
    for (const StringDictionary& entry : *entries) {
        const auto entryUser = entry.contains(kUserIDMember) ? lowerCaseUuid(entry.value(kUserIDMember)) : std::nullopt;
        // Two empty optionals compare equal. Without the check on live, an entry with no usable
        // user id would match whenever the caller has none either.
        const bool sameUser = live && entryUser == live;
        const bool sameNamespace = ownerNamespace && entry.contains(kNamespaceMember)
                                   && entry.value(kNamespaceMember) == *ownerNamespace;
        // One match is enough: an entry of user A and namespace N is dropped when user B is signed
        // in with namespace N.
        if (!sameUser && !sameNamespace)
            kept.append(entry);
    }
    // Nothing was dropped, so the store is not written.
    if (kept.size() == entries->size())
        return;
    storePending(kept, defaults);
    defaults.synchronize();
}

} // namespace orvane
