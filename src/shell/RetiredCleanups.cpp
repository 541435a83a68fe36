/*
 * Deletes leftover keychain items, defaults keys and files, with a marker in the defaults to say
 * that a cleanup is done. Each cleanUp function tests its marker on the calling thread and hands
 * the matching sweep function to another thread, where the marker is tested again before anything
 * is removed. Both sweeps write the marker last, so one that is cut short runs again at a later
 * call. The device-key sweep withholds its marker after a failure; the overlay sweep does not look
 * at what its deletes gave.
 */
#include "shell/RetiredCleanups.h"

#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/log/Log.h"
#include "foundation/queue/HandOff.h"
#include "platform/core/KeychainQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

namespace orvane {

namespace {

const char* const kRetiredKeyAccount = "device_x25519_private_key";

const char* const kOverlayExactKeys[] = {"focusModeEnabled", "focusModeAccountID"};
// Compared as plain text starts: "proactive" has no closing dot, so a key such as "proactiveX" is
// removed as well. A key in current use must not begin with one of these.
const char* const kOverlayKeyPrefixes[] = {"proactive", "orvane.moments.digest.",
                                           "orvane.suggestions.pendingCompletions."};
const char* const kOverlayLogNames[] = {"Orvane-proactive.log", "Orvane-action.log"};

// A marker that was never written counts as not done.
bool markerSet(const Defaults& defaults, const char* key)
{
    return defaults.boolValue(QString::fromLatin1(key)).value_or(false);
}

// An item that is already gone is as good as deleted. A missing entitlement is accepted only for
// the data-protection query: a build without the entitlement would get that answer on each run and
// never set the marker. The same status on the other query counts as a failure.
bool deleteCountsAsDone(KeychainStatus status, const KeychainDeleteQuery& query)
{
    return status == KeychainStatus::success || status == KeychainStatus::itemNotFound
           || (status == KeychainStatus::missingEntitlement && query.useDataProtectionKeychain);
}

bool isOverlayKey(const QString& key)
{
    for (const char* name : kOverlayExactKeys) {
        if (key == QLatin1String(name))
            return true;
    }
    for (const char* prefix : kOverlayKeyPrefixes) {
        if (key.startsWith(QLatin1String(prefix), Qt::CaseSensitive))
            return true;
    }
    return false;
}

} // namespace

RetiredDeviceKeyPlan RetiredDeviceKeyPlan::standard()
{
    RetiredDeviceKeyPlan plan;
    const QString service = agentKeychainService();
    const QString account = QString::fromLatin1(kRetiredKeyAccount);
    plan.queries = {KeychainDeleteQuery{service, account, false, true},
                    KeychainDeleteQuery{service, account, false, false}};
    // The configuration folder is not created for this.
    plan.file = configDirectory() + QStringLiteral("/device_pubkey.json");
    return plan;
}

void sweepRetiredDeviceKey(Defaults& defaults, const std::optional<RetiredDeviceKeyPlan>& replacement,
                           const KeychainDelete& deleteItem)
{
    if (markerSet(defaults, kDeviceKeyCleanupDoneKey))
        return;
    const RetiredDeviceKeyPlan plan = replacement ? *replacement : RetiredDeviceKeyPlan::standard();
    bool failed = false;
    // Goes on after a failed delete, so one stuck item keeps neither the next query nor the file
    // from being tried.
    for (const KeychainDeleteQuery& query : plan.queries) {
        const KeychainStatus status = deleteItem(query);
        if (!deleteCountsAsDone(status, query)) {
            systemLog(QStringLiteral("[Orvane] device-key cleanup deferred: SecItemDelete=%1").arg(statusCode(status)));
            failed = true;
        }
    }
    QFile::remove(plan.file);
    // The outcome is checked instead of the result of remove(), which is false for a file that was
    // never there. exists() follows links and is false for a dangling one, hence the second test.
    if (QFileInfo::exists(plan.file) || QFileInfo(plan.file).isSymLink()) {
        systemLog(QStringLiteral("[Orvane] device-key cleanup deferred: device_pubkey.json still present"));
        return;
    }
    if (failed)
        return;
    defaults.setBool(QString::fromLatin1(kDeviceKeyCleanupDoneKey), true);
    systemLog(QStringLiteral("[Orvane] retired device-key material cleaned up"));
}

void sweepOverlayState(Defaults& defaults, const QString& logsFolder)
{
    if (markerSet(defaults, kOverlayStateCleanupDoneKey))
        return;
    for (const QString& key : defaults.keys()) {
        if (isOverlayKey(key))
            defaults.remove(key);
    }
    const QDir logs(logsFolder);
    // Two names with three suffixes give up to six files, from "Orvane-proactive.log" to
    // "Orvane-action.log.2"; a missing one is passed over.
    for (const char* name : kOverlayLogNames) {
        for (const char* suffix : {"", ".1", ".2"})
            QFile::remove(logs.filePath(QLatin1String(name) + QLatin1String(suffix)));
    }
    defaults.setBool(QString::fromLatin1(kOverlayStateCleanupDoneKey), true);
}

void cleanUpRetiredDeviceKey(std::shared_ptr<Defaults> defaults, std::optional<RetiredDeviceKeyPlan> replacement,
                             KeychainDelete deleteItem)
{
    // Spares the configuration read and the queue entry once the work is done.
    if (markerSet(*defaults, kDeviceKeyCleanupDoneKey))
        return;
    // The configuration is read here, on the calling thread.
    RetiredDeviceKeyPlan plan = replacement ? std::move(*replacement) : RetiredDeviceKeyPlan::standard();
    // Its items are in the keyring: swept on its thread, in its order.
    KeychainQueue::shared().post(QString::fromLatin1(KeychainPurpose::tidyUp),
                                 [defaults = std::move(defaults), plan = std::move(plan),
                                  deleteItem = std::move(deleteItem)] {
                                     // The plan is passed filled in, so the sweep does not fall
                                     // back to standard() on the keychain thread.
                                     sweepRetiredDeviceKey(*defaults, plan, deleteItem);
                                 });
}

void cleanUpOverlayState(std::shared_ptr<Defaults> defaults, QString logsFolder)
{
    if (markerSet(*defaults, kOverlayStateCleanupDoneKey))
        return;
    // The task holds its own share of the defaults and its own folder string, so it does not
    // depend on the caller's still being there.
    QThreadPool::globalInstance()->start(
        handedOff([defaults = std::move(defaults), logsFolder = std::move(logsFolder)] {
            sweepOverlayState(*defaults, logsFolder);
        }));
}

} // namespace orvane
