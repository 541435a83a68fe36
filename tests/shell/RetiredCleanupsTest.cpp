/*
 * Runs two one-time cleanups, one for a retired device key and one for retired overlay state,
 * against in-memory defaults and temporary folders. Each does its deletions and then sets a marker
 * in the defaults, and a later run that finds the marker does nothing. The sweep functions do
 * their work before they return, so results are checked at once, whereas the cleanUp functions may
 * finish later and are waited for through the marker. Keychain deletion is passed in as a
 * function, which lets tests script its results or count its calls; one test goes through the
 * Keychain layer itself.
 */
#include "shell/RetiredCleanups.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"
#include "platform/core/KeychainInMemory.h"

#include "CapturingLog.h"
#include "InMemoryLoginKeychain.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

using namespace orvane;

namespace {

// Defaults keys under which each cleanup notes that it is done. The tests read them both as a
// result and as the signal that a cleanup has finished.
const QString kDeviceMarker = QString::fromLatin1(kDeviceKeyCleanupDoneKey);
const QString kOverlayMarker = QString::fromLatin1(kOverlayStateCleanupDoneKey);

// Leaves an empty file at the path and reports whether it could be opened; the file closes when
// the function returns.
bool touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Answers the scripted statuses in turn and records each query.
struct ScriptedDeletes {
    QList<KeychainStatus> statuses;
    QList<KeychainDeleteQuery> queries;

    // The returned function refers to this object, so the object must outlive it. Each call takes
    // one status off the list, so a script needs at least as many statuses as there will be
    // queries.
    KeychainDelete function()
    {
        return [this](const KeychainDeleteQuery& query) {
            queries << query;
            return statuses.takeFirst();
        };
    }
};

TEST(RetiredDeviceKey, TheStandardPlanNamesBothQueriesAndTheConfigFile)
{
    TempHome home;
    const RetiredDeviceKeyPlan plan = RetiredDeviceKeyPlan::standard();
    ASSERT_EQ(plan.queries.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(plan.queries[i].service, agentKeychainService());
        EXPECT_EQ(plan.queries[i].account, "device_x25519_private_key");
        EXPECT_FALSE(plan.queries[i].synchronizable);
        // The data-protection query comes first. The order matters to the sweep test, whose rows
        // script one result for each position.
        EXPECT_EQ(plan.queries[i].useDataProtectionKeychain, i == 0);
    }
    EXPECT_EQ(plan.file, home.configDirectory() + "/device_pubkey.json");
}

TEST(RetiredDeviceKey, TheSweepSetsItsMarkerOnlyWhenEverythingIsGone)
{
    // Not found counts as gone, just like success. A missing entitlement is accepted on the
    // data-protection query but defers the cleanup on the other one. Each query that fails adds
    // its own line, so an unreachable keychain logs two.
    const struct {
        const char* name;
        KeychainStatus first; // the data-protection query
        KeychainStatus second;
        // When set, the path holds a folder that the sweep cannot delete, which must keep the
        // marker unset even though both queries succeeded.
        bool fileStays;
        bool marked;
        QStringList lines;
    } rows[] = {
        {"both not found, no file",
         KeychainStatus::itemNotFound,
         KeychainStatus::itemNotFound,
         false,
         true,
         {"[Orvane] retired device-key material cleaned up"}},
        {"deleted",
         KeychainStatus::success,
         KeychainStatus::itemNotFound,
         false,
         true,
         {"[Orvane] retired device-key material cleaned up"}},
        {"missing entitlement on the data-protection query",
         KeychainStatus::missingEntitlement,
         KeychainStatus::itemNotFound,
         false,
         true,
         {"[Orvane] retired device-key material cleaned up"}},
        {"missing entitlement on the other query",
         KeychainStatus::itemNotFound,
         KeychainStatus::missingEntitlement,
         false,
         false,
         {"[Orvane] device-key cleanup deferred: SecItemDelete=-34018"}},
        {"keychain unreachable",
         KeychainStatus::notAvailable,
         KeychainStatus::notAvailable,
         false,
         false,
         {"[Orvane] device-key cleanup deferred: SecItemDelete=-25291",
          "[Orvane] device-key cleanup deferred: SecItemDelete=-25291"}},
        {"file still present",
         KeychainStatus::itemNotFound,
         KeychainStatus::itemNotFound,
         true,
         false,
         {"[Orvane] device-key cleanup deferred: device_pubkey.json still present"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        // The last two values of a query are synchronizable and useDataProtectionKeychain, so the
        // two differ only in the latter, in the same order as the standard plan.
        RetiredDeviceKeyPlan plan{{{"svc", "acct", false, true}, {"svc", "acct", false, false}},
                                  dir.filePath("device_pubkey.json")};
        // A folder of that name cannot be removed as a file.
        ASSERT_TRUE(row.fileStays ? QDir(dir.path()).mkdir("device_pubkey.json") : touch(plan.file));
        auto defaults = Defaults::inMemory();
        ScriptedDeletes deletes{{row.first, row.second}, {}};
        CapturingLog log;

        sweepRetiredDeviceKey(*defaults, plan, deletes.function());
        // Both queries run in each row: a failure of the first does not stop the second.
        EXPECT_EQ(deletes.queries.size(), 2);
        // A marker that was never written reads as no value, which counts as false here, the same
        // as not done.
        EXPECT_EQ(defaults->boolValue(kDeviceMarker).value_or(false), row.marked);
        EXPECT_EQ(log.systemLines(), row.lines);
        EXPECT_EQ(QFile::exists(plan.file), row.fileStays);
    }
}

TEST(RetiredDeviceKey, ALaunchAfterTheMarkerMakesNoKeychainCall)
{
    auto defaults = Defaults::inMemory();
    QTemporaryDir dir;
    RetiredDeviceKeyPlan plan{{{"svc", "acct", false, true}, {"svc", "acct", false, false}},
                              dir.filePath("device_pubkey.json")};
    // Atomic because the cleanup may call the function from another thread; the test only waits
    // for the marker and then reads the count.
    std::atomic<int> calls = 0;
    const KeychainDelete counting = [&calls](const KeychainDeleteQuery&) {
        ++calls;
        return KeychainStatus::itemNotFound;
    };

    cleanUpRetiredDeviceKey(defaults, plan, counting);
    ASSERT_TRUE(waitUntil([&] { return defaults->boolValue(kDeviceMarker).value_or(false); }));
    // One call per query of the plan, and both are finished by the time the marker is set.
    EXPECT_EQ(calls, 2);

    cleanUpRetiredDeviceKey(defaults, plan, counting);
    // The direct sweep finds the marker as well, so it also skips the keychain. Being synchronous,
    // it would have raised the count before the check below if it had made a call.
    sweepRetiredDeviceKey(*defaults, plan, counting);
    EXPECT_EQ(calls, 2);
}

// Both queries reach the one login keychain of the Keychain layer.
TEST(RetiredDeviceKey, TheKeychainLayerDeletesTheItemForEitherQuery)
{
    TempHome home;
    InMemoryLoginKeychain login(home.path());
    const std::shared_ptr<InMemoryKeychain>& keychain = login.keychain;
    ASSERT_EQ(keychain->add(KeychainNewItem{"svc", "acct", {}, {}, {}}, "key"), KeychainStatus::success);

    // One stored item serves both forms of the query: the first deletes it, so the second, which
    // differs only in the data-protection flag, finds nothing.
    EXPECT_EQ(Keychain::deleteItem({"svc", "acct", false, true}), KeychainStatus::success);
    EXPECT_EQ(Keychain::deleteItem({"svc", "acct", false, false}), KeychainStatus::itemNotFound);

    // Without a home folder the login keychain cannot be located, so the same query now reports a
    // missing keychain instead of a missing item.
    setUserDatabaseHomeLookup([] { return std::optional<QString>(); });
    EXPECT_EQ(Keychain::deleteItem({"svc", "acct", false, false}), KeychainStatus::noSuchKeychain);
}

TEST(RetiredOverlay, TheSweepRemovesTheOverlaysKeysAndLogsAndSetsItsMarker)
{
    QTemporaryDir logs;
    auto defaults = Defaults::inMemory();
    // The first four are matched as whole names; the last two stand for families of keys that
    // share a beginning and differ in their ending.
    const QStringList removed = {
        "focusModeEnabled", "focusModeAccountID",         "proactive",
        "proactiveNudges",  "orvane.moments.digest.2026", "orvane.suggestions.pendingCompletions.x"};
    // Near misses that a loose match would delete: a letter added at either end, another case, a
    // name inside a longer one, and "orvane.moments.digest" without the dot and ending that follow
    // it in the removed key.
    const QStringList kept = {
        "focusModeEnabledX",     "xfocusModeEnabled",     "Proactive",
        "my.proactive",          "orvane.moments.digest", "x.orvane.suggestions.pendingCompletions.y",
        "hasCompletedOnboarding"};
    for (const QString& key : removed + kept)
        defaults->setBool(key, true);
    QStringList logFiles;
    // Two names with three suffixes each give six files to remove: the current log and its copies
    // .1 and .2.
    for (const QString name : {"Orvane-proactive.log", "Orvane-action.log"}) {
        for (const QString suffix : {"", ".1", ".2"})
            logFiles << name + suffix;
    }
    // One numbered copy beyond .2 and the main log must survive, so the sweep may not delete by
    // wildcard.
    const QStringList otherFiles = {"Orvane-action.log.3", "Orvane.log"};
    for (const QString& file : logFiles + otherFiles)
        ASSERT_TRUE(touch(QDir(logs.path()).filePath(file)));

    sweepOverlayState(*defaults, logs.path());
    for (const QString& key : removed)
        EXPECT_FALSE(defaults->contains(key)) << key.toStdString();
    for (const QString& key : kept)
        EXPECT_TRUE(defaults->contains(key)) << key.toStdString();
    // Lists whatever is left in the folder, so both a log that was missed and a file wrongly
    // deleted would change the result.
    QStringList left = QDir(logs.path()).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{"Orvane-action.log.3", "Orvane.log"}));
    EXPECT_EQ(defaults->boolValue(kOverlayMarker), true);

    // Once marked, a key of the overlay stays.
    defaults->setBool("proactive", true);
    sweepOverlayState(*defaults, logs.path());
    EXPECT_TRUE(defaults->contains("proactive"));
}

TEST(RetiredOverlay, TheMarkerIsSetWithoutALogsFolder)
{
    TempHome home;
    auto defaults = Defaults::inMemory();
    // A folder that does not exist counts as having no logs to remove; otherwise the marker would
    // stay unset and the cleanup would run again at each launch.
    cleanUpOverlayState(defaults, home.filePath("no/such/logs"));
    EXPECT_TRUE(waitUntil([&] { return defaults->boolValue(kOverlayMarker).value_or(false); }));
}

} // namespace
