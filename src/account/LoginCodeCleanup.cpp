/*
 * Wipes one account's login-code leftovers in a fixed sequence: gather relay ids, write them to
 * the pending record in Defaults, delete the Keychain items of each id, delete files, then shrink
 * the record to what failed. That record is the state shared between runs: a later run merges its
 * ids with the ones it finds itself. Two conditions steer how much goes, namely whether the live
 * files must be kept and whether the files on disk can be taken as this account's. The finishing
 * pass replays the run for each recorded account, and the retry does so for one account with the
 * application's own folders.
 */
#include "account/LoginCodeCleanup.h"

#include "HostKeychainAccess.h"
#include "HostState.h"
#include "LoginCode.h"
#include "NativeHost.h"
#include "authorization/HostKeychain.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/files/NoFollowTree.h"
#include "foundation/json/Json.h"
#include "foundation/log/Log.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <system_error>

#include <sys/stat.h>

namespace orvane {

namespace {

using PendingRecord = std::map<QString, QStringList>;

const QString kOffersFolder = QStringLiteral("otp_offers");
const QString kRelayIndexFile = QStringLiteral("otp_relay_index.json");
const QString kRelayFile = QStringLiteral("otp_relay.json");
const QString kOfferSuffix = QStringLiteral(".json");

// Only the lower-case canonical text counts: that is how the agent names its offers.
bool isRelayID(const QString& text)
{
    // A UUID in upper case fails too, because its lower-case form differs from the text given.
    return lowerCaseUuid(text) == text;
}

// The account a relay file names: its "user_id" as a lower-case UUID.
std::optional<QString> namedAccount(const std::optional<QJsonObject>& object)
{
    if (!object)
        return std::nullopt;
    // A missing key yields an undefined value, which is no string, so it ends like a wrong type:
    // no account named.
    const QJsonValue user = object->value(QStringLiteral("user_id"));
    if (!user.isString())
        return std::nullopt;
    return lowerCaseUuid(user.toString());
}

// Any other shape than an object of string arrays reads as no record at all.
PendingRecord readPendingCleanups(const Defaults& defaults)
{
    const auto stored = defaults.dictionaryValue(QString::fromLatin1(kLoginCodeCleanupPendingKey));
    if (!stored)
        return {};
    PendingRecord record;
    for (auto it = stored->begin(); it != stored->end(); ++it) {
        // One malformed entry discards the whole record, including entries already read, so
        // callers see either a complete record or an empty one.
        if (!it.value().isArray())
            return {};
        QStringList ids;
        for (const QJsonValue& id : it.value().toArray()) {
            if (!id.isString())
                return {};
            ids.append(id.toString());
        }
        record[it.key()] = ids;
    }
    return record;
}

// The store's result is not checked: a lost record only means an unfinished run is not retried.
void storePendingCleanups(Defaults& defaults, const PendingRecord& record)
{
    const QString key = QString::fromLatin1(kLoginCodeCleanupPendingKey);
    // An empty record removes the key instead of storing an empty object. An account with an empty
    // id list still counts as an entry and is stored.
    if (record.empty()) {
        defaults.remove(key);
    } else {
        QJsonObject object;
        for (const auto& [account, ids] : record)
            object.insert(account, QJsonArray::fromStringList(ids));
        defaults.set(key, object);
    }
    (void)defaults.synchronize();
}

// QSet has no fixed order; sorting makes the stored list and the order of deletion the same for
// the same ids.
QStringList sorted(const QSet<QString>& ids)
{
    QStringList list(ids.begin(), ids.end());
    std::sort(list.begin(), list.end());
    return list;
}

// Relay ids of the index whose expiry is a number, bare or as "expires_at"; with `expiredOnly`,
// those at or before `now`.
QSet<QString> indexedIDs(const QString& path, bool expiredOnly, double now)
{
    QSet<QString> ids;
    // A file that cannot be read as an object gives no ids, which is not reported as a failure.
    const auto index = json::readObjectFile(path);
    if (!index)
        return ids;
    for (auto it = index->begin(); it != index->end(); ++it) {
        if (!isRelayID(it.key()))
            continue;
        QJsonValue expiry = it.value();
        if (expiry.isObject())
            expiry = expiry.toObject().value(QStringLiteral("expires_at"));
        if (!expiry.isDouble())
            continue;
        // The bound is inclusive. With `now` 1000 and `expiredOnly` set, entries expiring at 990
        // and 1000 are taken and one at 1010 is left; without `expiredOnly` all three are taken.
        if (!expiredOnly || expiry.toDouble() <= now)
            ids.insert(it.key());
    }
    return ids;
}

bool deleteKeychainItem(const QString& service, const QString& account)
{
    if (auto deleted = HostKeychain::deleteItem(service, account); !deleted) {
        systemLog(QStringLiteral("[Orvane] login code Keychain cleanup failed: ") + deleted.error().name());
        return false;
    }
    return true;
}

} // namespace

LoginCodeCleanupHost LoginCodeCleanupHost::live()
{
    LoginCodeCleanupHost host;
    host.qaSidecar = isQASidecar();
    host.removeItem = [](const QString& path) -> std::expected<void, QString> {
        // Below the item's folder nothing is followed: a link is removed itself, and a folder swapped for a link
        // while the removal runs is never entered.
        const QFileInfo item(path);
        // The path is split into parent folder and last name, as the no-follow removal works from
        // the folder down.
        if (auto removed = removeTreeNoFollow(item.absolutePath(), item.fileName()); !removed)
            return std::unexpected(errnoDescription(removed.error()));
        return {};
    };
    return host;
}

// `failedIDs` and `removalFailed` are tracked apart because only ids can be listed in the record;
// a file failure is remembered by keeping the account's entry.
bool cleanUpLoginCodes(const QString& userID, const std::optional<QString>& signedInUserID,
                       const QSet<QString>& relayIDs, bool keepLiveFiles, const QString& configDirectory,
                       const QString& codeService, const QString& usedCodeDirectory, Defaults& defaults, double now,
                       const LoginCodeCleanupHost& host)
{
    const QString account = userID.toLower();
    PendingRecord pending = readPendingCleanups(defaults);
    const auto recorded = pending.find(account);
    // With nobody signed in, the files are taken as this account's. With another account signed
    // in, a file must name this account before it is removed.
    const bool filesBelongHere = !signedInUserID || signedInUserID->toLower() == account;

    QSet<QString> ids;
    QStringList removals;
    // With live files kept, `relayIDs` is ignored as well, so the ids come from the pending record
    // alone.
    if (!keepLiveFiles) {
        for (const QString& id : relayIDs) {
            if (isRelayID(id))
                ids.insert(id);
        }
        const QString offers = childPath(configDirectory, kOffersFolder);
        const QStringList names = QDir(offers).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& name : names) {
            if (!name.endsWith(kOfferSuffix))
                continue;
            // "<id>.json" gives "<id>"; names whose stem is not a canonical relay id are not
            // collected.
            const QString id = name.chopped(kOfferSuffix.size());
            if (!isRelayID(id))
                continue;
            const QString path = childPath(offers, name);
            // The offer is read only when the files are not already this account's. One that names
            // no account then matches nothing and stays.
            if (filesBelongHere || namedAccount(json::readObjectFile(path)) == account) {
                ids.insert(id);
                removals.append(path);
            }
        }
        // Index entries are not matched to an account here, so while someone else is signed in
        // only expired ones are taken; the other account's running codes keep their Keychain
        // items.
        ids.unite(indexedIDs(childPath(configDirectory, kRelayIndexFile), !filesBelongHere, now));
    }
    // This must come before the record is overwritten below: `recorded` points into `pending`, and
    // its list is replaced there.
    if (recorded != pending.end()) {
        for (const QString& id : recorded->second)
            ids.insert(id);
    }

    // Recorded before anything goes, so a crash leaves every id for the next pass.
    const QStringList order = sorted(ids);
    pending[account] = order;
    storePendingCleanups(defaults, pending);
    // The stored answers go in each run, even when live files are kept.
    defaults.remove(QString::fromLatin1(kLoginCodeAnswersKey));

    QSet<QString> failedIDs;
    const QString decisionService = QString::fromLatin1(HostState::service);
    // Both items are tried even if the first deletion fails. One failure is enough to keep the id
    // for the next run, which then tries both again.
    for (const QString& id : order) {
        if (!deleteKeychainItem(codeService, LoginCodeStore::codeAccount(id)))
            failedIDs.insert(id);
        if (!deleteKeychainItem(decisionService, LoginCodeStore::decisionAccount(id)))
            failedIDs.insert(id);
    }

    if (filesBelongHere && !keepLiveFiles) {
        // The whole folder replaces the single offer paths collected above, so files with other
        // names go too.
        removals = {childPath(configDirectory, kOffersFolder)};
        if (!host.qaSidecar)
            removals.append(usedCodeDirectory);
        // After a Keychain failure the index stays on disk, still naming its ids.
        if (failedIDs.isEmpty())
            removals.append(childPath(configDirectory, kRelayIndexFile));
        const QString relay = childPath(configDirectory, kRelayFile);
        const auto owner = namedAccount(json::readObjectFile(relay));
        // A relay file that names no readable owner is removed as well; one that names another
        // account stays.
        if (!owner || *owner == account)
            removals.append(relay);
    }
    bool removalFailed = false;
    for (const QString& path : removals) {
        const auto removed = host.removeItem(path);
        // An error for a path that no longer exists is not a failure, so an absent offers folder
        // does not hold the account in the record.
        if (removed || !entryExists(path))
            continue;
        systemLog(QStringLiteral("[Orvane] login code file cleanup failed: ") + removed.error());
        removalFailed = true;
    }

    // Read afresh, so that changes made to other accounts' entries since the first read are not
    // overwritten with the older copy.
    pending = readPendingCleanups(defaults);
    // If ids a, b and c were recorded and only b failed, the entry becomes [b]. If only a file
    // failed, it becomes an empty list, which still marks the account as pending.
    const bool succeeded = failedIDs.isEmpty() && !removalFailed;
    if (succeeded)
        pending.erase(account);
    else
        pending[account] = sorted(failedIDs);
    storePendingCleanups(defaults, pending);
    return succeeded;
}

void finishPendingLoginCodeCleanup(const std::optional<QString>& signedInUserID, Defaults& defaults,
                                   const QString& configDirectory, const QString& codeService,
                                   const QString& usedCodeDirectory, double now)
{
    // std::map keeps the accounts in ascending order.
    const PendingRecord pending = readPendingCleanups(defaults);
    // The loop runs over a copy, since each cleanup rewrites the stored record. No relay ids are
    // passed: the run picks up the recorded ones itself.
    for (const auto& entry : pending) {
        const QString& account = entry.first;
        const bool keepLiveFiles = signedInUserID && signedInUserID->toLower() == account;
        cleanUpLoginCodes(account, signedInUserID, {}, keepLiveFiles, configDirectory, codeService, usedCodeDirectory,
                          defaults, now);
    }
}

bool loginCodeCleanupPending(const QString& userID, const Defaults& defaults)
{
    // Keys are written in lower case, so the lookup lowers the id too.
    return readPendingCleanups(defaults).contains(userID.toLower());
}

bool retryLoginCodeCleanup(const QString& userID)
{
    const auto session = loadSessionSnapshot();
    const std::optional<QString> signedIn = session ? jwtSubject(session->accessToken) : std::nullopt;
    // Without a session this is false and no signed-in id is passed on, so the run treats the
    // files on disk as this account's and removes them.
    const bool keepLiveFiles = signedIn && signedIn->compare(userID, Qt::CaseInsensitive) == 0;
    // The clock gives milliseconds, while index expiries are compared in seconds: 1500 becomes
    // 1.5.
    return cleanUpLoginCodes(userID, signedIn, {}, keepLiveFiles, configDirectory(), agentKeychainService(),
                             NativeHost::Dependencies::usedLoginCodeDirectory(), *Defaults::standard(),
                             double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

} // namespace orvane
