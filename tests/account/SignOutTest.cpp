// The sign-out over a recording neighbour record: the session file in a temporary home, every
// neighbour call logged in order.
#include "account/SettingsAccountActions.h"

#include "account/DiscoveryConsent.h"
#include "agent/AgentProcessManager.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/strict/Strict.h"
#include "foundation/time/AppTimeZone.h"
#include "graph/GraphCache.h"
#include "graph/Relationship.h"
#include "shell/AppDelegate.h"

#include "platform/core/KeychainQueue.h"

#include "CapturingLog.h"
#include "FakeScheduler.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "graph/CoChannelEdge.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Actions = SettingsAccountActions;
using Error = Actions::DeleteError;
using Cleared = Actions::LocalStateCleared;

const QString kSignOutService = QStringLiteral("com.orvane.agent.test");
const QString kSessionFile = QStringLiteral("token.json");

// Everything the sign-out calls outside itself on the GUI thread, for an account whose every cleanup succeeds.
const QStringList kSteps = {
    "clearCodeSignInAttempt",
    "clearGraphCache",
    // clearAccountLocalState
    "removePurchaseLinkNotifications",
    "dropOwnHandles",
    "forgetPurchaseLink " + kTestUserId,
    "forgetOtpRelay " + kTestUserId,
    "takeOtpOffers",
    // the rest of the local sign-out
    "resetAnalyticsIdentity",
    "endAgentIntent",
    "stopAgent intent=false",
    "stopAgentChildren 8",
    "resetGraph",
    "resetCanvasState",
    "resetCanvasWorld",
    "loadAuthState",
    "setAccountTeardownInProgress false",
    "clearAppTimeZone",
};
// And on the keychain thread, where everything that touches the keyring runs.
const QStringList kKeyringSteps = {
    "removeLinkCards " + kTestUserId,
    "cleanUpLoginCodes " + kTestUserId,
    "deleteKeychainItem " + kSignOutService + " link_wallet:" + kTestUserId,
};

class SignOutTest : public ::testing::Test {
protected:
    SignOutTest()
    {
        deps.defaults = defaults;
        deps.configDirectory = [this] { return configFolder; };
        deps.signedInAccount = [this] { return signedIn; };
        deps.clearCodeSignInAttempt = [this](EngineClient&) { record("clearCodeSignInAttempt"); };
        deps.loadAuthState = [this](EngineClient&) { record("loadAuthState"); };
        deps.setAccountTeardownInProgress = [this](bool on) {
            teardownInProgress = on;
            record(QStringLiteral("setAccountTeardownInProgress ") + (on ? "true" : "false"));
        };
        deps.runLinkWalletDisconnect = [this](const std::optional<QString>& userID, EngineClient& engine,
                                              const std::optional<QString>& restoreUserID, Actions::Completion done) {
            record(
                QStringLiteral("runLinkWalletDisconnect %1 %2").arg(userID.value_or("-"), restoreUserID.value_or("-")));
            disconnectEngine = &engine;
            disconnectCompletion = std::move(done);
        };
        deps.analyticsConfigured = [this] { return analyticsConfigured; };
        deps.resetAnalyticsIdentity = [this] { record("resetAnalyticsIdentity"); };
        deps.agentManager = [this](AppActions*) { return hasDelegate ? manager : nullptr; };
        deps.endAgentIntent = [this](AgentProcessManager& m) {
            record("endAgentIntent");
            Actions::SignOutDeps::live().endAgentIntent(m);
        };
        deps.stopAgent = [this](AgentProcessManager& m) {
            record(QStringLiteral("stopAgent intent=") + (m.lifecycleGate().intent() ? "true" : "false"));
        };
        deps.stopAgentChildren = [this](AgentProcessManager&, double limit, std::function<void()> done) {
            record(QStringLiteral("stopAgentChildren %1").arg(limit));
            scheduler.after(std::chrono::milliseconds(qint64(limit * 1000)), nullptr, std::move(done)).detach();
        };
        deps.retryLoginCodeCleanup = [this](const QString& userID) { record("retryLoginCodeCleanup " + userID); };
        deps.clearGraphCache = [this] { record("clearGraphCache"); };
        deps.resetGraph = [this] { record("resetGraph"); };
        deps.resetCanvasState = [this] { record("resetCanvasState"); };
        deps.resetCanvasWorld = [this] { record("resetCanvasWorld"); };
        deps.clearAppTimeZone = [this] { record("clearAppTimeZone"); };
        deps.removePurchaseLinkNotifications = [this] { record("removePurchaseLinkNotifications"); };
        deps.dropOwnHandles = [this] {
            ++ownHandlesGeneration;
            record("dropOwnHandles");
        };
        deps.forgetPurchaseLink = [this](const QString& userID) { record("forgetPurchaseLink " + userID); };
        deps.forgetOtpRelay = [this](const QString& userID) { record("forgetOtpRelay " + userID); };
        deps.takeOtpOffers = [this] {
            record("takeOtpOffers");
            return std::exchange(offers, {});
        };
        deps.cleanUpLoginCodes = [this](const QString& userID, const std::optional<QString>& signedInUserID,
                                        const QSet<QString>& taken) {
            record("cleanUpLoginCodes " + userID);
            cleanupSignedIn = signedInUserID;
            cleanupOffers = taken;
            return loginCodesRemoved;
        };
        deps.shoppingAgentOwner = [this] { return hostOwner; };
        deps.shoppingAgentTeardown = [this] {
            record("shoppingAgentTeardown");
            return teardownSucceeds;
        };
        deps.removeLinkCards = [this](const QString& userID) {
            record("removeLinkCards " + userID);
            return linkCardsRemoved;
        };
        deps.keychainService = kSignOutService;
        deps.deleteKeychainItem = [this](const QString& service, const QString& account) {
            record("deleteKeychainItem " + service + " " + account);
            return keychainStatus;
        };
        deps.noteSessionEnd = [this](SessionEnd end) {
            record(QStringLiteral("noteSessionEnd %1").arg(int(end)));
            ASSERT_TRUE(AuthSessionStore::inFolder(configFolder).noteEnd(end));
        };
    }

    // Steps on the keychain thread are kept apart: none may run on the GUI thread, and they run beside it.
    void record(const QString& step)
    {
        const std::lock_guard lock(stepsMutex);
        (KeychainQueue::isCurrent() ? keyringSteps : steps).append(step);
    }
    void clearSteps()
    {
        const std::lock_guard lock(stepsMutex);
        steps.clear();
        keyringSteps.clear();
    }

    QString sessionPath() const { return configFolder + u'/' + kSessionFile; }

    void writeSession()
    {
        const QString token =
            JwtBuilder().iss(QStringLiteral("https://auth.nembry.example/auth/v1")).sub(kTestUserId).token();
        const AuthSessionStore store = AuthSessionStore::inFolder(configFolder);
        auto lock = store.lockSessionFile();
        ASSERT_TRUE(lock.has_value());
        ASSERT_TRUE(
            store.writeSnapshot({token, QStringLiteral("refresh"), strict::newUuidString(), strict::newUuidString()}));
    }

    // The answer, once the keyring's half is done too.
    Actions::SignOutResult signOutLocally()
    {
        clearSteps();
        std::optional<Actions::SignOutResult> answer;
        Actions::signOutLocally(
            engine, nullptr, [&answer](Actions::SignOutResult r) { answer = r; }, deps);
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(Actions::SignOutResult());
    }

    Cleared clear(const std::optional<QString>& userID)
    {
        clearSteps();
        std::optional<Cleared> answer;
        Actions::clearAccountLocalState(
            userID, [&answer](Cleared c) { answer = c; }, deps);
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
        return answer.value_or(Cleared{false, false});
    }

    TempHome home;
    std::shared_ptr<Defaults> defaults = home.defaults();
    QString configFolder = home.configDirectory();
    EngineClient engine{QStringLiteral("http://127.0.0.1:1")};
    std::shared_ptr<AgentProcessManager> manager = std::make_shared<AgentProcessManager>(
        AgentProcessManager::Dependencies{});
    FakeScheduler scheduler;
    Actions::SignOutDeps deps;

    std::mutex stepsMutex;
    QStringList steps;
    QStringList keyringSteps;
    std::optional<QString> signedIn = kTestUserId;
    bool hasDelegate = true;
    bool analyticsConfigured = true;
    bool teardownInProgress = true;
    bool linkCardsRemoved = true;
    bool loginCodesRemoved = true;
    bool teardownSucceeds = true;
    std::optional<QString> hostOwner;
    KeychainStatus keychainStatus = KeychainStatus::success;
    QSet<QString> offers;
    std::optional<QString> cleanupSignedIn;
    QSet<QString> cleanupOffers;
    qint64 ownHandlesGeneration = 0;
    EngineClient* disconnectEngine = nullptr;
    Actions::Completion disconnectCompletion;
};

std::optional<AuthSessionError> sessionErrorOf(const Actions::SignOutError& error)
{
    if (const auto* e = std::get_if<AuthSessionError>(&error.value))
        return *e;
    return std::nullopt;
}

std::optional<Error> deleteErrorOf(const Actions::SignOutError& error)
{
    if (const auto* e = std::get_if<Error>(&error.value))
        return *e;
    return std::nullopt;
}

// A sign-out cut short (the process killed after the confirmation) is finished at the next start, for the account
// it began with: its session goes, its state on this computer goes, and the reason is noted, also when the servers
// had already ended the session and the file is gone. Another account's session is not the one to end.
TEST_F(SignOutTest, ASignOutCutShortIsFinishedForTheAccountItBeganWith)
{
    const QString other = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    const struct {
        const char* name;
        bool sessionStored;
        std::optional<QString> signedInNow;
        bool linkDisconnected;
        bool sessionEnds;
        SessionEnd noted;
    } rows[] = {
        {"cut short in the Link step", true, kTestUserId, false, true, SessionEnd::signOutFinishedLinkInDoubt},
        {"cut short after Link was disconnected", true, kTestUserId, true, true, SessionEnd::signOutFinished},
        {"the servers had ended the session", false, std::nullopt, false, true, SessionEnd::signOutFinishedLinkInDoubt},
        {"another account is signed in now", true, other, false, false, SessionEnd::signedOut},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(sessionPath());
        ASSERT_TRUE(AuthSessionStore::inFolder(configFolder).noteEnd(SessionEnd::signedOut));
        if (row.sessionStored)
            writeSession();
        signedIn = row.signedInNow;
        Actions::recordPendingSignOut(kTestUserId, row.linkDisconnected, *defaults);
        clearSteps();

        EXPECT_TRUE(Actions::finishInterruptedSignOut(engine, nullptr, deps));
        // Its record goes once the keyring's half is done: a start cut short finishes it again.
        EXPECT_TRUE(defaults->contains(QString::fromLatin1(Actions::kSignOutPendingKey)));
        EXPECT_TRUE(waitUntil([&] { return !defaults->contains(QString::fromLatin1(Actions::kSignOutPendingKey)); }));
        // The account's own state goes in every case.
        EXPECT_EQ(keyringSteps, kKeyringSteps);
        EXPECT_EQ(QFileInfo::exists(sessionPath()), row.sessionStored && !row.sessionEnds);
        EXPECT_EQ(steps.contains("loadAuthState"), row.sessionEnds);
        EXPECT_EQ(AuthSessionStore::inFolder(configFolder).endReason(), row.noted);
        if (row.sessionEnds) {
            // Noted after the session is gone, then published.
            EXPECT_GT(steps.indexOf("noteSessionEnd " + QString::number(int(row.noted))), steps.indexOf("resetGraph"));
            EXPECT_EQ(steps.last(), "loadAuthState");
        }

        // Nothing pending: nothing to finish.
        clearSteps();
        EXPECT_FALSE(Actions::finishInterruptedSignOut(engine, nullptr, deps));
        QTest::qWait(50);
        EXPECT_TRUE(steps.isEmpty());
        EXPECT_TRUE(keyringSteps.isEmpty());
    }
}

TEST_F(SignOutTest, EveryStepRunsWhateverFails)
{
    writeSession();
    ASSERT_TRUE(signOutLocally());
    EXPECT_EQ(steps, kSteps);
    EXPECT_EQ(keyringSteps, kKeyringSteps);

    // Every failure at once: the session's lock, the Link cards, the login codes, the Keychain.
    writeSession();
    ASSERT_TRUE(QFile::remove(sessionPath() + ".lock"));
    ASSERT_TRUE(QDir(configFolder).mkdir(kSessionFile + ".lock"));
    linkCardsRemoved = false;
    loginCodesRemoved = false;
    keychainStatus = KeychainStatus::interactionNotAllowed;
    const auto failed = signOutLocally();
    ASSERT_FALSE(failed);
    EXPECT_EQ(sessionErrorOf(failed.error()), AuthSessionError::storage);
    EXPECT_EQ(steps, kSteps);
    EXPECT_EQ(keyringSteps, kKeyringSteps);
    EXPECT_FALSE(QFileInfo::exists(sessionPath())) << "removed directly after the lock failed";
}

TEST_F(SignOutTest, TheErrorIsChosenByPriority)
{
    enum class Session { valid, none, lockIsAFolder, unreadable, undecodable };
    struct Case {
        const char* name;
        Session session;
        bool linkCards;
        bool loginCodes;
        std::optional<AuthSessionError> sessionError; // or a file error, when `fileError`
        bool fileError;
        std::optional<Error> error;
    };
    const Case cases[] = {
        {"lock file path taken by a folder",
         Session::lockIsAFolder,
         false,
         false,
         AuthSessionError::storage,
         false,
         {}},
        {"session file that cannot be read", Session::unreadable, false, false, {}, true, {}},
        {"link state not cleared", Session::valid, false, true, {}, false, Error::linkRevocationFailed},
        {"both flags false", Session::valid, false, false, {}, false, Error::linkRevocationFailed},
        {"login codes only", Session::valid, true, false, {}, false, Error::loginCodeCleanupFailed},
        {"no session file", Session::none, true, true, {}, false, {}},
        // The store reads a file that does not decode as no session, and clears it.
        {"session file that does not decode", Session::undecodable, true, true, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(configFolder).removeRecursively();
        QDir().mkpath(configFolder);
        switch (c.session) {
        case Session::valid:
            writeSession();
            break;
        case Session::none:
            break;
        case Session::lockIsAFolder:
            ASSERT_TRUE(QDir(configFolder).mkdir(kSessionFile + ".lock"));
            ASSERT_TRUE(QFile(sessionPath()).open(QIODevice::WriteOnly));
            break;
        case Session::unreadable:
            ASSERT_TRUE(QDir(configFolder).mkpath(kSessionFile + "/inside"));
            break;
        case Session::undecodable: {
            QFile file(sessionPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("{not json");
            break;
        }
        }
        linkCardsRemoved = c.linkCards;
        loginCodesRemoved = c.loginCodes;

        const auto outcome = signOutLocally();
        EXPECT_EQ(steps, kSteps);
        EXPECT_EQ(keyringSteps, kKeyringSteps);
        EXPECT_FALSE(QFileInfo::exists(sessionPath()));
        if (!c.sessionError && !c.fileError && !c.error) {
            EXPECT_TRUE(outcome) << outcome.error().description().toStdString();
            continue;
        }
        ASSERT_FALSE(outcome);
        EXPECT_FALSE(outcome.error().description().isEmpty());
        EXPECT_EQ(sessionErrorOf(outcome.error()), c.sessionError);
        EXPECT_EQ(std::holds_alternative<FileError>(outcome.error().value), c.fileError);
        EXPECT_EQ(deleteErrorOf(outcome.error()), c.error);
    }
}

TEST_F(SignOutTest, WithoutAnAccountOnlyTheGlobalStateIsCleared)
{
    const QStringList kept = {"restockSnoozedUntil." + kTestUserId,
                              "goingQuietDismissed." + kTestUserId,
                              "outreachDraftOutcomes." + kTestUserId,
                              "notifiedRestock." + kTestUserId,
                              "linkWalletDeviceID:" + kTestUserId,
                              "timeZonePin:" + kTestUserId,
                              "executorOrders:" + kTestUserId,
                              "restockSnoozedUntil.",
                              "goingQuietDismissed.",
                              "notifiedRestock."};
    for (const QString& key : kept)
        defaults->setString(key, "x");
    defaults->setString("notifiedRestockIds", "x");

    EXPECT_EQ(clear(std::nullopt), (Cleared{true, true}));
    EXPECT_EQ(steps, (QStringList{"removePurchaseLinkNotifications", "dropOwnHandles"}));
    EXPECT_TRUE(keyringSteps.isEmpty());
    EXPECT_EQ(ownHandlesGeneration, 1);
    EXPECT_FALSE(defaults->contains("notifiedRestockIds"));
    for (const QString& key : kept)
        EXPECT_TRUE(defaults->contains(key)) << key.toStdString();

    // The empty id: its three keys of the global kind stay, every later step runs with it.
    defaults->setString("notifiedRestockIds", "x");
    defaults->setString("timeZonePin:", "Europe/Paris");
    defaults->setString("linkWalletRequestID:", "r");
    EXPECT_EQ(clear(QString()), (Cleared{true, true}));
    EXPECT_EQ(steps, (QStringList{"removePurchaseLinkNotifications", "dropOwnHandles", "forgetPurchaseLink ",
                                  "forgetOtpRelay ", "takeOtpOffers"}));
    EXPECT_EQ(keyringSteps, (QStringList{"removeLinkCards ", "cleanUpLoginCodes ",
                                         "deleteKeychainItem " + kSignOutService + " link_wallet:"}));
    for (const char* key : {"restockSnoozedUntil.", "goingQuietDismissed.", "notifiedRestock."})
        EXPECT_TRUE(defaults->contains(key)) << key;
    for (const char* key : {"notifiedRestockIds", "timeZonePin:", "linkWalletRequestID:"})
        EXPECT_FALSE(defaults->contains(key)) << key;

    // The account's own keys go, another account's stay.
    const QString other = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
    const QStringList perAccount = {"restockSnoozedUntil.",
                                    "goingQuietDismissed.",
                                    "outreachDraftOutcomes.",
                                    "notifiedRestock.",
                                    "linkWalletDeviceID:",
                                    "linkWalletRequestID:",
                                    "linkWalletPendingDeviceID:",
                                    "linkWalletRevocationPendingConfirm:",
                                    "timeZonePin:"};
    for (const QString& prefix : perAccount) {
        defaults->setString(prefix + kTestUserId, "x");
        defaults->setString(prefix + other, "x");
    }
    defaults->setString("executorOrders:" + kTestUserId, "x");
    signedIn = other;
    offers = {QStringLiteral("relay-1")};
    EXPECT_EQ(clear(kTestUserId), (Cleared{true, true}));
    for (const QString& prefix : perAccount) {
        EXPECT_FALSE(defaults->contains(prefix + kTestUserId)) << prefix.toStdString();
        EXPECT_TRUE(defaults->contains(prefix + other)) << prefix.toStdString();
    }
    EXPECT_TRUE(defaults->contains("executorOrders:" + kTestUserId))
        << "the approved purchases stay, to be told when the account is back";
    EXPECT_EQ(cleanupSignedIn, other) << "the cleanup is told who is signed in now";
    EXPECT_EQ(cleanupOffers, QSet<QString>{"relay-1"});
    EXPECT_TRUE(offers.isEmpty());
}

TEST_F(SignOutTest, TheShoppingAgentSwitchIsKeyedByTheLowerCasedAccount)
{
    const QString upper = kTestUserId.toUpper();
    const QString switchKey = "shoppingAgentEnabled:" + kTestUserId;
    const QString pendingKey = QStringLiteral("shoppingAgentTeardownPending");
    struct Case {
        const char* name;
        std::optional<bool> switchOn;
        std::optional<QString> owner;
        bool teardownSucceeds;
        bool tornDown;
        std::optional<bool> pendingAfter; // starts false
        bool switchKept;
        bool linkState;
    };
    const Case cases[] = {
        {"no host state installed", true, std::nullopt, true, true, std::nullopt, false, true},
        {"host state of this account", true, kTestUserId, true, true, std::nullopt, false, true},
        {"host state of another account stays", true, QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7"), true,
         false, false, false, true},
        {"failed teardown", true, std::nullopt, false, true, true, false, false},
        {"switch off", false, std::nullopt, true, false, false, true, true},
        {"no switch", std::nullopt, std::nullopt, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->remove(switchKey);
        if (c.switchOn)
            defaults->setBool(switchKey, *c.switchOn);
        defaults->setBool(pendingKey, false);
        hostOwner = c.owner;
        teardownSucceeds = c.teardownSucceeds;

        const Cleared cleared = clear(upper);
        EXPECT_EQ(keyringSteps.contains("shoppingAgentTeardown"), c.tornDown);
        EXPECT_EQ(defaults->contains(switchKey), c.switchKept);
        EXPECT_EQ(defaults->boolValue(pendingKey), c.pendingAfter);
        EXPECT_EQ(cleared.linkState, c.linkState);
    }
}

TEST_F(SignOutTest, OnlyAnUnexpectedKeychainStatusIsLoggedAndFails)
{
    struct Case {
        KeychainStatus status;
        bool linkState;
        QStringList lines;
    };
    const Case cases[] = {
        {KeychainStatus::success, true, {}},
        {KeychainStatus::itemNotFound, true, {}},
        {KeychainStatus::interactionNotAllowed, false, {"[Orvane] Link wallet Keychain cleanup failed: -25308"}},
        {KeychainStatus::notAvailable, false, {"[Orvane] Link wallet Keychain cleanup failed: -25291"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(statusCode(c.status));
        CapturingLog log;
        keychainStatus = c.status;
        EXPECT_EQ(clear(kTestUserId), (Cleared{c.linkState, true}));
        EXPECT_TRUE(keyringSteps.contains("deleteKeychainItem " + kSignOutService + " link_wallet:" + kTestUserId));
        EXPECT_EQ(log.systemLines(), c.lines);
    }
}

TEST_F(SignOutTest, TheFlagsJoinTheirSteps)
{
    const QString markerFolder = configFolder;
    const QString notAFolder = home.filePath("plain-file");
    ASSERT_TRUE(QFile(notAFolder).open(QIODevice::WriteOnly));
    struct Case {
        const char* name;
        bool teardown, cards, keychain, markers, loginCodes;
        Cleared expected;
    };
    const Case cases[] = {
        {"all clear", true, true, true, true, true, {true, true}},
        {"teardown", false, true, true, true, true, {false, true}},
        {"Link cards", true, false, true, true, true, {false, true}},
        {"Keychain", true, true, false, true, true, {false, true}},
        {"markers", true, true, true, false, true, {false, true}},
        {"login codes", true, true, true, true, false, {true, false}},
        {"everything", false, false, false, false, false, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults->setBool("shoppingAgentEnabled:" + kTestUserId, true);
        teardownSucceeds = c.teardown;
        linkCardsRemoved = c.cards;
        keychainStatus = c.keychain ? KeychainStatus::itemNotFound : KeychainStatus::io;
        // A marker listing that cannot be read counts as a marker left.
        configFolder = c.markers ? markerFolder : notAFolder;
        loginCodesRemoved = c.loginCodes;
        EXPECT_EQ(clear(kTestUserId), c.expected);
    }

    // The markers of the account go, another account's stay.
    configFolder = markerFolder;
    teardownSucceeds = linkCardsRemoved = loginCodesRemoved = true;
    keychainStatus = KeychainStatus::success;
    const QString mine = markerFolder + "/link-wallet-authorization-uncertain-" + kTestUserId + "-1";
    const QString theirs = markerFolder + "/link-wallet-authorization-uncertain-someone-1";
    ASSERT_TRUE(QFile(mine).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile(theirs).open(QIODevice::WriteOnly));
    EXPECT_EQ(clear(kTestUserId), (Cleared{true, true}));
    EXPECT_FALSE(QFileInfo::exists(mine));
    EXPECT_TRUE(QFileInfo::exists(theirs));
}

TEST_F(SignOutTest, TheAgentIsUnwantedBeforeItStopsAndItsChildrenRetryTheLoginCodes)
{
    ASSERT_TRUE(manager->lifecycleGate().requestStart() == 0);
    ASSERT_TRUE(signOutLocally());
    EXPECT_FALSE(manager->lifecycleGate().intent());
    EXPECT_EQ(manager->lifecycleGate().currentEpoch(), 1);
    EXPECT_TRUE(steps.contains("stopAgent intent=false")) << "the gate changed first";
    EXPECT_FALSE(steps.contains("retryLoginCodeCleanup " + kTestUserId)) << "only once the children have stopped";
    clearSteps();
    scheduler.advance(8s);
    EXPECT_EQ(steps, QStringList{"retryLoginCodeCleanup " + kTestUserId});

    // No account: the agent stops without the children's stop.
    signedIn.reset();
    ASSERT_TRUE(signOutLocally());
    EXPECT_TRUE(steps.contains("stopAgent intent=false"));
    EXPECT_FALSE(steps.contains("stopAgentChildren 8"));
    EXPECT_EQ(scheduler.pendingCount(), 0);

    // No delegate: nothing of the agent is touched, and the rest still runs.
    hasDelegate = false;
    signedIn = kTestUserId;
    const qint64 epoch = manager->lifecycleGate().currentEpoch();
    ASSERT_TRUE(signOutLocally());
    EXPECT_EQ(manager->lifecycleGate().currentEpoch(), epoch);
    QStringList expected = kSteps;
    for (const char* step : {"endAgentIntent", "stopAgent intent=false", "stopAgentChildren 8"})
        expected.removeOne(step);
    EXPECT_EQ(steps, expected);
}

TEST_F(SignOutTest, TheGraphCacheGoesBeforeTheSessionAndTheStateEndsSignedOut)
{
    writeSession();
    defaults->setBool(QString::fromLatin1(kHasCompletedOnboardingKey), true);
    defaults->setString(QString::fromLatin1(kDiscoveryConsentSyncedAccountsKey), kTestUserId);
    defaults->setString("timeZonePin:" + kTestUserId, "Asia/Tokyo");
    setAppTimeZone(QTimeZone("Asia/Tokyo"));
    deps.clearAppTimeZone = Actions::SignOutDeps::live().clearAppTimeZone;

    // A write queued before the sign-out, held until the sign-out has begun.
    std::promise<void> begun;
    GraphCache::queue().post([wait = begun.get_future().share()] { wait.wait(); });
    GraphCache::save(QList<CoChannelEdge>{}, GraphCache::coChannelsFile());
    GraphCache::save(QList<Relationship>{}, GraphCache::relationshipsFile());
    deps.clearCodeSignInAttempt = [&](EngineClient&) { begun.set_value(); };
    bool cacheGoneFirst = false;
    deps.clearGraphCache = [&] {
        Actions::SignOutDeps::live().clearGraphCache();
        cacheGoneFirst = !QFileInfo::exists(GraphCache::coChannelsFile())
                         && !QFileInfo::exists(GraphCache::relationshipsFile()) && QFileInfo::exists(sessionPath());
    };

    ASSERT_TRUE(signOutLocally());
    EXPECT_TRUE(cacheGoneFirst);
    EXPECT_FALSE(QFileInfo::exists(sessionPath()));
    const QStringList tail = steps.mid(steps.indexOf("resetGraph"), 4);
    EXPECT_EQ(tail, (QStringList{"resetGraph", "resetCanvasState", "resetCanvasWorld", "loadAuthState"}));

    EXPECT_FALSE(teardownInProgress);
    EXPECT_EQ(defaults->boolValue(QString::fromLatin1(kHasCompletedOnboardingKey)), false);
    EXPECT_FALSE(defaults->contains(QString::fromLatin1(kDiscoveryConsentSyncedAccountsKey)));
    EXPECT_EQ(effectiveTimeZone(), QTimeZone::systemTimeZone());
    EXPECT_FALSE(defaults->contains("timeZonePin:" + kTestUserId));
}

TEST_F(SignOutTest, SignOutMarksTheTeardownAndHandsTheDisconnectOnce)
{
    teardownInProgress = false;
    int calls = 0;
    std::optional<Actions::FlowError> error;
    bool failed = false;
    Actions::signOut(
        engine,
        [&](std::optional<Actions::FlowError> e, bool f) {
            ++calls;
            error = e;
            failed = f;
        },
        deps);
    EXPECT_TRUE(teardownInProgress);
    EXPECT_EQ(steps, (QStringList{"setAccountTeardownInProgress true",
                                  "runLinkWalletDisconnect " + kTestUserId + " " + kTestUserId}));
    EXPECT_EQ(disconnectEngine, &engine);
    ASSERT_TRUE(disconnectCompletion);
    disconnectCompletion(Error::linkRevocationFailed, true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(error, std::optional<Actions::FlowError>(Error::linkRevocationFailed));
    EXPECT_TRUE(failed);

    steps.clear();
    signedIn.reset();
    Actions::signOut(
        engine, [](std::optional<Actions::FlowError>, bool) {}, deps);
    EXPECT_EQ(steps.last(), QStringLiteral("runLinkWalletDisconnect - -"));
}

} // namespace
} // namespace orvane
