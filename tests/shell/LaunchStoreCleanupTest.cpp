/*
 * Runs the real link card and login code cleanups through AppDelegate, with an in-memory keychain
 * and a temporary home, while the other services stay traced. Each test plants the remains of an
 * unfinished cleanup, calls one delegate handler, drains the keychain queue and then checks that
 * keychain items, files and pending records are gone.
 */
#include "HostState.h"
#include "account/LinkCardCleanup.h"
#include "account/LoginCodeCleanup.h"
#include "config/Configuration.h"

#include "DrainKeychainQueue.h"
#include "InMemoryLoginKeychain.h"
#include "LaunchTestSupport.h"
#include "TempHome.h"
#include "account/LinkCardCleanupChild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

const QString kUser = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString kRelayID = QStringLiteral("6fa459ea-ee8a-3ca4-894e-db77e160355e");

// The traced shell with the live store cleanups in place of its trace hooks.
std::unique_ptr<AppDelegate> delegateWithLiveCleanups(TracedShell& shell)
{
    ShellServices services = shell.services();
    const ShellServices live = ShellServices::live();
    // Just these two hooks are swapped; the rest keep pointing into the shell, which must
    // therefore outlive the delegate.
    services.finishPendingLinkCardCleanup = live.finishPendingLinkCardCleanup;
    services.finishPendingLoginCodeCleanup = live.finishPendingLoginCodeCleanup;
    ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
    return std::make_unique<AppDelegate>(services, shell.defaults, shell.scheduler, ActivationPolicy::shared());
}

} // namespace

TEST(LaunchStoreCleanup, TheLaunchFinishesALinkCardCleanupLeftByAKilledRun)
{
    TempHome home;
    InMemoryLoginKeychain login(home.path());
    const QString agentHome = agentHomeDirectory();
    ASSERT_EQ(agentHome, home.path() + "/.orvane");
    login.put(agentKeychainService(), "link_card_index:" + kUser, R"({"card-1":1})");
    login.put(agentKeychainService(), QStringLiteral("link_card:card-1"), "card");
    // Leaves the state of a run that died after writing its pending marker, with both keychain
    // items still in place for the launch to remove.
    ASSERT_TRUE(killLinkCardCleanupAfterPendingMarker(agentHome, kUser));
    const QString marker = agentHome + "/link_card_cleanup_pending_" + kUser + ".marker";
    ASSERT_TRUE(QFileInfo::exists(marker));

    TracedShell shell;
    // Has to come before the delegate is built, because the delegate is handed the shell's
    // defaults at that point.
    shell.defaults = home.defaults();
    auto delegate = delegateWithLiveCleanups(shell);
    delegate->applicationDidFinishLaunching();
    // The cleanup puts its keychain work on a queue, so the results can be checked only after it
    // has drained.
    ASSERT_TRUE(drainKeychainQueue());

    EXPECT_TRUE(login.keychain->items().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_TRUE(QFileInfo::exists(agentHome + "/link_card_disabled_" + kUser + ".marker"));
    EXPECT_TRUE(linkCardCleanupSettled(kUser, *home.defaults(), agentHome));
}

TEST(LaunchStoreCleanup, TheActivationPassFinishesAPendingLoginCodeCleanup)
{
    TempHome home;
    InMemoryLoginKeychain login(home.path());
    login.put(agentKeychainService(), "otp:" + kRelayID, "code");
    login.put(QString::fromLatin1(HostState::service), "otp_decision:" + kRelayID, "decision");
    const QString offers = configDirectory() + "/otp_offers";
    ASSERT_TRUE(QDir().mkpath(offers));
    QFile offer(offers + '/' + kRelayID + ".json");
    ASSERT_TRUE(offer.open(QIODevice::WriteOnly));
    offer.close();
    const QString pendingKey = QString::fromLatin1(kLoginCodeCleanupPendingKey);
    // The pending record maps an account id to the relay ids still to be cleaned, here one account
    // with one id.
    home.defaults()->set(pendingKey, QJsonObject{{kUser, QJsonArray{kRelayID}}});

    TracedShell shell;
    shell.defaults = home.defaults();
    // Nobody is signed in, so the account has to come from the pending record.
    shell.userID = std::nullopt;
    auto delegate = delegateWithLiveCleanups(shell);
    delegate->applicationDidBecomeActive();
    ASSERT_TRUE(drainKeychainQueue());

    EXPECT_TRUE(login.keychain->items().isEmpty());
    // Checks the directory itself, not just the offer file: once its single offer is gone, the
    // folder must go too.
    EXPECT_FALSE(QFileInfo::exists(offers));
    EXPECT_FALSE(home.defaults()->contains(pendingKey));
}
