/*
 * Checks how a launch finishes the wipe of deleted accounts that an earlier run left marked in the
 * defaults. The launch reads the stored array, forgets entries that no longer apply, stops
 * leftover agent daemons, and wipes once a listing shows none of them. Entries that could not be
 * wiped go back under the key, and the key is removed when none are left. Most tests script the
 * daemon listings and compare the calls a TracedShell recorded; the last one puts the live account
 * hooks to work on real files and an in-memory keychain.
 */
#include "account/AccountLocalWipe.h"
#include "account/OwnerKey.h"
#include "authorization/PurchaseSigningKey.h"
#include "config/Configuration.h"
#include "platform/core/KeychainInMemory.h"
#include "session/AuthSessionStore.h"

#include "CapturingLog.h"
#include "DrainKeychainQueue.h"
#include "InMemoryLoginKeychain.h"
#include "JwtBuilder.h"
#include "LaunchTestSupport.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// The tests write and read the defaults under this key directly, so it must match the one the
// launch uses.
const QString kKey = QStringLiteral("account_local_wipe_pending_v1");
const char* const kDeferral = "[Orvane] a previous agent process is still running; deleted-account wipe deferred";

// The second part of the identity is derived from the pid, so pid 41 gives 41000 in every listing.
// The same process therefore compares equal from one listing to the next, while different pids
// differ.
AgentDaemonScanner::DaemonProcess daemon(qint32 pid, const QString& path)
{
    return {pid, ProcessIdentity{path, quint64(pid) * 1000}};
}

// Mirrors the stored form of a pending wipe: entry("a") has user_id "a" and namespace "a-ns".
QJsonObject entry(const QString& user)
{
    return QJsonObject{{"user_id", user}, {"namespace", user + "-ns"}};
}

// The wipe part of a launch: what happens between the cleanups and the link-card cleanup.
QStringList wipeTrace(const QStringList& trace)
{
    // The markers themselves are left out. With cleanUpOverlayState at index 4 and linkCardCleanup
    // at 7, the slice starts at 5 and holds two calls.
    const qsizetype from = trace.indexOf("cleanUpOverlayState") + 1;
    const qsizetype to = trace.indexOf("linkCardCleanup");
    return trace.mid(from, to - from);
}

} // namespace

// A missing key, a string and an object are all treated as nothing to do: not even forgetPending
// is called, and no time goes into listing processes.
TEST(LaunchPendingWipe, NoArrayMeansNoListing)
{
    for (const QJsonValue& stored :
         {QJsonValue(QJsonValue::Undefined), QJsonValue(QStringLiteral("x")), QJsonValue(QJsonObject{})}) {
        TracedShell shell;
        // Undefined stands for a key that was never stored, so nothing is set for it.
        if (!stored.isUndefined())
            shell.defaults->set(kKey, stored);
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(wipeTrace(shell.trace).isEmpty()) << wipeTrace(shell.trace).join(",").toStdString();
    }
}

// One element of the wrong type makes the whole array count as having no entries, so "gone" is not
// wiped either. The stored value must stay exactly as it was, or the mark for that account would
// be lost.
TEST(LaunchPendingWipe, ANonDictionaryElementCountsAsEmptyAndKeepsTheKey)
{
    TracedShell shell;
    const QJsonArray stored{entry("gone"), QStringLiteral("not a dictionary")};
    shell.defaults->set(kKey, stored);
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(wipeTrace(shell.trace), QStringList{"forgetPending"});
    EXPECT_EQ(shell.defaults->value(kKey), QJsonValue(stored));
}

TEST(LaunchPendingWipe, StopsOnlyOrvaneAgentDaemonsThenWipesAndRemovesTheKey)
{
    TracedShell shell;
    shell.defaults->set(kKey, QJsonArray{entry("a"), entry("b")});
    // One listing for each call the launch makes. In the first, only pid 41 has the exact file
    // name orvane-agent: 42 is another program, and 43 merely starts with that name. The second
    // still shows 41, which costs one 0.2 sleep, and the empty third lets the wipes begin.
    shell.daemonListings = {
        DaemonList{daemon(41, "/opt/Nembry.app/Contents/Resources/agent/orvane-agent"), daemon(42, "/usr/bin/python3"),
                   daemon(43, "/opt/x/orvane-agent-old")},
        DaemonList{daemon(41, "/opt/Nembry.app/Contents/Resources/agent/orvane-agent")},
        DaemonList{},
    };
    auto delegate = shell.makeDelegate();
    CapturingLog log;
    delegate->applicationDidFinishLaunching();
    // Both wipes come after the listing that shows no agent, since a running one could still be
    // using the account's files.
    EXPECT_EQ(wipeTrace(shell.trace), (QStringList{"forgetPending", "listDaemons", "terminate(41,2)", "listDaemons",
                                                   "sleep(0.2)", "listDaemons", "wipe(a)", "wipe(b)"}));
    EXPECT_FALSE(shell.defaults->contains(kKey));
    EXPECT_FALSE(log.contains(kDeferral));
}

TEST(LaunchPendingWipe, RetainedEntriesAreWrittenBack)
{
    TracedShell shell;
    shell.defaults->set(kKey, QJsonArray{entry("a"), entry("b"), entry("c")});
    // Makes the faked wipe report "b" as not finished. The key then holds that entry alone, so a
    // later launch tries it again without repeating "a" and "c".
    shell.retryEntries = {StringDictionary{{"user_id", "b"}, {"namespace", "b-ns"}}};
    auto delegate = shell.makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(shell.defaults->value(kKey), QJsonValue(QJsonArray{entry("b")}));
}

TEST(LaunchPendingWipe, DeferredWhenTheListingFailsOrADaemonStays)
{
    {
        SCOPED_TRACE("listing fails");
        TracedShell shell;
        shell.defaults->set(kKey, QJsonArray{entry("a")});
        // A listing of nullopt means the processes could not be read, which differs from an empty
        // DaemonList. Not knowing counts as a daemon that may be running, so the wipe is put off
        // and the entry kept.
        shell.daemonListings = {std::nullopt};
        auto delegate = shell.makeDelegate();
        CapturingLog log;
        delegate->applicationDidFinishLaunching();
        EXPECT_EQ(wipeTrace(shell.trace), (QStringList{"forgetPending", "listDaemons"}));
        EXPECT_TRUE(log.systemLines().contains(kDeferral));
        EXPECT_EQ(shell.defaults->value(kKey), QJsonValue(QJsonArray{entry("a")}));
    }
    {
        SCOPED_TRACE("daemon stays");
        TracedShell shell;
        shell.defaults->set(kKey, QJsonArray{entry("a")});
        shell.daemonListings = {DaemonList{daemon(7, "/srv/orvane-agent")}};
        auto delegate = shell.makeDelegate();
        CapturingLog log;
        delegate->applicationDidFinishLaunching();
        // Five listings in all: one to find the daemon, one right after terminate, and one after
        // each of three sleeps, so the launch waits 0.6 in total before it gives up.
        EXPECT_EQ(wipeTrace(shell.trace),
                  (QStringList{"forgetPending", "listDaemons", "terminate(7,2)", "listDaemons", "sleep(0.2)",
                               "listDaemons", "sleep(0.2)", "listDaemons", "sleep(0.2)", "listDaemons"}));
        EXPECT_TRUE(log.systemLines().contains(kDeferral));
        EXPECT_EQ(shell.defaults->value(kKey), QJsonValue(QJsonArray{entry("a")}));
    }
    {
        SCOPED_TRACE("gone at the last listing");
        TracedShell shell;
        shell.defaults->set(kKey, QJsonArray{entry("a")});
        // After terminate, a failed listing counts as "still there" and the polling goes on,
        // unlike a failure of the very first listing. The fifth and last listing is empty, which
        // is just in time for the wipe.
        shell.daemonListings = {DaemonList{daemon(7, "/srv/orvane-agent")}, std::nullopt, std::nullopt, std::nullopt,
                                DaemonList{}};
        auto delegate = shell.makeDelegate();
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(shell.trace.contains("wipe(a)"));
        EXPECT_FALSE(shell.defaults->contains(kKey));
    }
}

// The live hooks: the launch drops the entry of the account signed in now and wipes the deleted
// account's folder, backfill files and approval key, then drops its entry too.
TEST(LaunchPendingWipe, LiveWiringWipesTheMarkedAccountAndForgetsTheSignedInOne)
{
    TempHome home;
    InMemoryLoginKeychain login(home.path());
    const std::shared_ptr<InMemoryKeychain>& keychain = login.keychain;

    const QString deleted = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
    const QString live = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    const auto tokenFor = [](const QString& user) {
        return JwtBuilder()
            .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
            .sub(user)
            .exp(2000000000)
            .token();
    };
    // The owner key depends on both the token and the server address, so it has to be computed
    // here the same way to name the folders the wipe will look for.
    const QString deletedKey = *ownerKey(tokenFor(deleted), apiBaseURL());
    const QString liveKey = *ownerKey(tokenFor(live), apiBaseURL());
    const QString config = home.configDirectory();
    // Creates an empty file, since only its presence is checked later. A failed ASSERT leaves this
    // lambda but not the test.
    const auto write = [&](const QString& relative) {
        const QString path = config + QLatin1Char('/') + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    const auto present = [&](const QString& relative) {
        return QFileInfo::exists(config + QLatin1Char('/') + relative);
    };
    // The names mix two ids: the graph folder and the feature file use the owner key, the contacts
    // backfill uses the plain user id. A wipe that handled just one of them would leave files
    // behind.
    const QStringList deletedFiles{"owners/" + deletedKey + "/graph.db",
                                   "contacts_sealed_backfill." + deleted + ".state.json",
                                   "feature." + deletedKey + ".state.json"};
    const QStringList liveFiles{"owners/" + liveKey + "/graph.db", "contacts_sealed_backfill." + live + ".state.json"};
    for (const QString& relative : deletedFiles + liveFiles)
        write(relative);
    // Strips slashes at both ends and leaves inner ones, so "/a/b//" becomes "a/b".
    const QString audience = apiBaseURL().remove(QRegularExpression(QStringLiteral("^/+|/+$")));
    // The account's key record, and one still where records were kept per server address.
    const QStringList keyAccounts{PurchaseSigningKey::account(QUuid::fromString(deleted)),
                                  PurchaseSigningKey::accountForAudience(QUuid::fromString(deleted), audience)};
    for (const QString& keyAccount : keyAccounts)
        ASSERT_EQ(keychain->add(KeychainNewItem{PurchaseSigningKey::service, keyAccount, {}, {}, {}}, "record"),
                  KeychainStatus::success);

    // The signed-in token carries the user id in upper case while the pending mark below has it in
    // lower case. The launch must match them regardless of case, or it would wipe the account in
    // use.
    ASSERT_TRUE(
        AuthSessionStore::inFolder(config).saveSignIn(tokenFor(live.toUpper()), QStringLiteral("r"), std::nullopt));
    // Both accounts are marked, so what separates them at launch is the stored sign-in.
    ASSERT_TRUE(AccountLocalWipe::markPending(deleted, deletedKey, *home.defaults()));
    ASSERT_TRUE(AccountLocalWipe::markPending(live, liveKey, *home.defaults()));

    TracedShell shell;
    // The launch must read the defaults that markPending wrote to, so this replaces the shell's
    // own before the delegate is built.
    shell.defaults = home.defaults();
    ShellServices services = shell.services();
    const ShellServices liveServices = ShellServices::live();
    // These three hooks are live, and the rest stay faked, so no real process is listed or
    // stopped.
    services.currentAccountIdentity = liveServices.currentAccountIdentity;
    services.forgetPendingWipe = liveServices.forgetPendingWipe;
    services.runAccountLocalWipe = liveServices.runAccountLocalWipe;
    ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
    AppDelegate delegate(services, shell.defaults, shell.scheduler, ActivationPolicy::shared());
    delegate.applicationDidFinishLaunching();
    // The purchase key goes from the keyring in its own turn.
    ASSERT_TRUE(drainKeychainQueue());

    for (const QString& relative : deletedFiles)
        EXPECT_FALSE(present(relative)) << relative.toStdString();
    for (const QString& relative : liveFiles)
        EXPECT_TRUE(present(relative)) << relative.toStdString();
    // The key is gone because both entries are: the signed-in account's was forgotten without a
    // wipe, the deleted one's after its wipe.
    EXPECT_FALSE(home.defaults()->contains(kKey));
    for (const QString& keyAccount : keyAccounts)
        EXPECT_EQ(keychain->copy(QString::fromLatin1(PurchaseSigningKey::service), keyAccount, false).status,
                  KeychainStatus::itemNotFound);
}
