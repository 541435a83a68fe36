#pragma once

#include "engine/EngineClient.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

class Defaults;

inline constexpr const char* kDiscoveryConsentAcceptedAccountsKey = "discoveryConsentAcceptedAccounts";
inline constexpr const char* kDiscoveryConsentSyncedAccountsKey = "discoveryConsentSyncedAccounts";
inline constexpr const char* kDiscoveryConsentLegacyMigratedKey = "discoveryConsentLegacyMigrated";
inline constexpr const char* kHasAcceptedDiscoveryDisclosureKey = "hasAcceptedDiscoveryDisclosure";
inline constexpr const char* kDiscoveryConsentPath = "/user/discovery_consent";

// The user ids stored under `key`; a missing key or anything but an array of strings reads as empty.
QStringList discoveryConsentAccounts(const QString& key, const Defaults& defaults);
// Adds `userID` to the list under `key`, kept unique and sorted; always stores the list.
void addDiscoveryConsentAccount(const QString& userID, const QString& key, Defaults& defaults);
// Accepted on this Mac and not yet confirmed by the cloud API.
bool needsDiscoveryConsentSync(const std::optional<QString>& userID, const Defaults& defaults);
// Turns the single-account flag of older releases into an entry of the accepted list, once.
void migrateLegacyDiscoveryConsent(const std::optional<QString>& userID, bool onboarded, Defaults& defaults);
// Removes `userID` from both lists (accepted first) and stores both, even when it was in neither.
void forgetDiscoveryConsent(const std::optional<QString>& userID, Defaults& defaults);

// What the consent sync reaches outside itself.
struct DiscoveryConsentSync {
    // The signed-in user id of the session file, read afresh at each call.
    std::function<std::optional<QString>()> sessionUserID;
    std::function<void(const QString& method, const QString& path, const std::optional<QJsonObject>& body,
                       RequestTimeout timeout, bool retryOnTimeout, const QMap<QString, QString>& headers,
                       EngineClient::JSONCompletion completion)>
        requestJSON;
    std::function<void()> checkFeatureMigrations;
    std::shared_ptr<Defaults> defaults;

    // The shared engine client, the session file, the shared feature-migration manager and the standard defaults.
    static DiscoveryConsentSync live();
};

// Delivers the signed-in account's acceptance when the cloud API has not confirmed it yet. A success counts
// only for the account still signed in when it arrives.
void syncDiscoveryConsent(const DiscoveryConsentSync& sync);

} // namespace orvane
