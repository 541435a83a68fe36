/*
 * Tracks, per user id, whether the discovery disclosure was accepted on this machine and whether
 * the server has confirmed it. The state is two string lists in the defaults: an id in the
 * accepted list but not in the synced list still has a request to send. syncDiscoveryConsent posts
 * that request and, on success, adds the id to the synced list, which ends the need for it. The
 * legacy migration feeds the accepted list, so it has to run before a sync for an old acceptance
 * to be sent.
 */
#include "account/DiscoveryConsent.h"

#include "agent/FeatureMigrationManager.h"
#include "foundation/defaults/Defaults.h"
#include "session/JwtClaims.h"

#include <QJsonArray>

#include <algorithm>

namespace orvane {

namespace {

void storeSorted(QStringList accounts, const QString& key, Defaults& defaults)
{
    // Sorting comes first because std::unique drops equal neighbours only: b, a, b becomes a, b, b
    // and then a, b.
    std::sort(accounts.begin(), accounts.end());
    accounts.erase(std::unique(accounts.begin(), accounts.end()), accounts.end());
    defaults.setStringList(key, accounts);
}

} // namespace

QStringList discoveryConsentAccounts(const QString& key, const Defaults& defaults)
{
    return defaults.stringListValue(key).value_or(QStringList());
}

void addDiscoveryConsentAccount(const QString& userID, const QString& key, Defaults& defaults)
{
    QStringList accounts = discoveryConsentAccounts(key, defaults);
    accounts.append(userID);
    storeSorted(std::move(accounts), key, defaults);
}

bool needsDiscoveryConsentSync(const std::optional<QString>& userID, const Defaults& defaults)
{
    // With nobody signed in the answer is false, and the id is not dereferenced.
    return userID
           && discoveryConsentAccounts(QString::fromLatin1(kDiscoveryConsentAcceptedAccountsKey), defaults)
                  .contains(*userID)
           && !discoveryConsentAccounts(QString::fromLatin1(kDiscoveryConsentSyncedAccountsKey), defaults)
                   .contains(*userID);
}

void migrateLegacyDiscoveryConsent(const std::optional<QString>& userID, bool onboarded, Defaults& defaults)
{
    const QString marker = QString::fromLatin1(kDiscoveryConsentLegacyMigratedKey);
    if (defaults.boolValue(marker).value_or(false))
        return;
    // Set before the flag is looked at, so the flag is judged a single time. It is removed even
    // when it is not carried over, for example when no user id is given.
    defaults.setBool(marker, true);
    const QString legacyKey = QString::fromLatin1(kHasAcceptedDiscoveryDisclosureKey);
    const bool accepted = defaults.boolValue(legacyKey).value_or(false);
    defaults.remove(legacyKey);
    if (accepted && onboarded && userID)
        addDiscoveryConsentAccount(*userID, QString::fromLatin1(kDiscoveryConsentAcceptedAccountsKey), defaults);
}

void forgetDiscoveryConsent(const std::optional<QString>& userID, Defaults& defaults)
{
    if (!userID)
        return;
    // Clearing the synced list as well means that a later acceptance by the same id is sent again.
    for (const char* key : {kDiscoveryConsentAcceptedAccountsKey, kDiscoveryConsentSyncedAccountsKey}) {
        QStringList accounts = discoveryConsentAccounts(QString::fromLatin1(key), defaults);
        accounts.removeAll(*userID);
        storeSorted(std::move(accounts), QString::fromLatin1(key), defaults);
    }
}

DiscoveryConsentSync DiscoveryConsentSync::live()
{
    DiscoveryConsentSync sync;
    sync.sessionUserID = [] { return currentSessionAccount(); };
    sync.requestJSON = [](const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                          RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                          EngineClient::JSONCompletion completion) {
        EngineClient::shared().requestJSON(method, path, body, timeout, retryOnTimeout, headers, std::move(completion));
    };
    sync.checkFeatureMigrations = [] { FeatureMigrationManager::shared().checkAndApply(); };
    sync.defaults = Defaults::standard();
    return sync;
}

// The completion holds its own copy of the struct, so the functions and the shared defaults stay
// alive until the reply arrives.
void syncDiscoveryConsent(const DiscoveryConsentSync& sync)
{
    const std::optional<QString> userID = sync.sessionUserID();
    if (!needsDiscoveryConsentSync(userID, *sync.defaults))
        return;
    // Only success or failure counts; the reply's content is not read.
    sync.requestJSON(QStringLiteral("POST"), QString::fromLatin1(kDiscoveryConsentPath), std::nullopt,
                     RequestTimeout::s10, true, {}, [sync, sentFor = *userID](RequestOutcome<QJsonObject> outcome) {
                         // Nothing is stored on failure, so the id stays unsynced and the next
                         // call sends the request again.
                         if (!outcome)
                             return;
                         // A sign-out or an account switch while the request ran: not this account's answer any more.
                         if (sync.sessionUserID() != sentFor)
                             return;
                         addDiscoveryConsentAccount(sentFor, QString::fromLatin1(kDiscoveryConsentSyncedAccountsKey),
                                                    *sync.defaults);
                         sync.checkFeatureMigrations();
                     });
}

} // namespace orvane
