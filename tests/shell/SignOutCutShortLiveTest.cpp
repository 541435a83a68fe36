// A sign-out cut short: a child process of this program signs out over the real engine and is killed (SIGKILL) half
// way, after its confirmation, while the server's answer is still out; the next start, on the same home, finishes
// it before anything reads the session.
#include "DrainKeychainQueue.h"
#include "LaunchTestSupport.h"
#include "account/LinkCardCleanup.h"
#include "account/SettingsAccountActions.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "settings/SettingsSignOut.h"

#include "InMemoryLoginKeychain.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>
#include <unistd.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPhaseVariable = "ORVANE_CUT_SHORT_PHASE";
constexpr const char* kEngineVariable = "ORVANE_CUT_SHORT_ENGINE";

// The defaults as a file in the shared home: what the killed process wrote is what the next start reads.
QString defaultsPath()
{
    return QDir::homePath() + QStringLiteral("/.config/Orvane/defaults.json");
}

bool pendingWithLinkDone()
{
    const auto pending = Defaults::standard()->dictionaryValue(
        QString::fromLatin1(SettingsAccountActions::kSignOutPendingKey));
    return pending && pending->value(QStringLiteral("link_disconnected")).toBool();
}

// The child: the user confirmed "Sign out"; the Link step ends, the revocation goes out and the engine holds its
// answer; the process dies there, as a crash or `kill -9` would end it.
void signOutUntilKilled()
{
    InMemoryLoginKeychain login(QDir::homePath());
    Defaults::setStandard(Defaults::file(defaultsPath()));
    EngineClient& client = EngineClient::shared();
    client.setBaseURL(qEnvironmentVariable(kEngineVariable));
    RequestPipelineSettings settings = client.pipelineSettings();
    settings.refresh.signInServiceURL = client.baseURL();
    settings.refresh.anonKey = QStringLiteral("anon");
    client.setPipelineSettings(settings);
    client.loadAuthState();
    ASSERT_TRUE(client.isAuthenticated());

    SettingsSignOut::Deps deps = SettingsSignOut::Deps::live();
    deps.showOnboarding = [] {};
    SettingsSignOut flow(client, nullptr, deps);
    flow.beginSignOut();
    ASSERT_TRUE(waitUntil(pendingWithLinkDone, 60s)) << "the Link step did not end";
    // The revocation goes out; its answer is held.
    waitUntil([] { return false; }, 300ms);
    std::fputs("killed half-way\n", stdout);
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
}

TEST(SignOutCutShortLive, ASignOutKilledHalfWayIsFinishedAtTheNextStart)
{
    if (qEnvironmentVariable(kPhaseVariable) == QLatin1String("sign-out")) {
        signOutUntilKilled();
        return;
    }
    const struct {
        const char* name;
        bool refusedFirst; // the servers ended the session before the user signed out
        const char* heldRoute;
    } rows[] = {
        {"a live session, its revocation held", false, "/auth/supabase/logout,delay=60000"},
        {"a session the servers had ended, the refresh held", true, "/auth/v1/token,delay=60000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome home;
        QTemporaryDir data;
        engine::test::EngineProcess engine;
        ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--fault",
                                  QString::fromLatin1(row.heldRoute)}));
        engine::test::HttpClient http;
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        const auto session = loadSessionSnapshot();
        ASSERT_TRUE(session);
        const std::optional<QString> account = currentSessionAccount();
        if (row.refusedFirst) {
            ASSERT_EQ(http.send("POST", engine.url("/auth/supabase/logout"), {},
                                {{"Authorization", "Bearer " + session->accessToken.toUtf8()}})
                          .status,
                      200);
        }

        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the same home
        environment.insert(QString::fromLatin1(kPhaseVariable), QStringLiteral("sign-out"));
        environment.insert(QString::fromLatin1(kEngineVariable), engine.baseURL());
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SignOutCutShortLive.*")});
        ASSERT_TRUE(child.waitForStarted(30000));
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromUtf8(child.readAll());
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << output.toStdString();
        ASSERT_TRUE(output.contains("killed half-way")) << output.toStdString();

        // What the kill left: still signed in on this computer, the sign-out pending.
        const QString token = home.configDirectory() + QStringLiteral("/token.json");
        ASSERT_TRUE(QFileInfo::exists(token));
        const std::shared_ptr<Defaults> defaults = Defaults::file(defaultsPath());
        ASSERT_TRUE(defaults->contains(QString::fromLatin1(SettingsAccountActions::kSignOutPendingKey)));

        // The next start, on the same home and defaults.
        InMemoryLoginKeychain login(home.path());
        Defaults::setStandard(defaults);
        EngineClient& client = EngineClient::shared();
        client.setBaseURL(engine.baseURL());
        client.loadAuthState();
        ASSERT_TRUE(client.isAuthenticated());
        TracedShell shell;
        shell.defaults = defaults;
        ShellServices services = shell.services();
        const auto finish = ShellServices::live().finishInterruptedSignOut;
        services.finishInterruptedSignOut = [&shell, finish] {
            shell.trace << QStringLiteral("finishInterruptedSignOut");
            finish();
        };
        services.isAuthenticated = [] { return EngineClient::shared().isAuthenticated(); };
        services.sessionUserID = [] { return currentSessionAccount(); };
        auto delegate = std::make_unique<AppDelegate>(services, defaults, shell.scheduler, ActivationPolicy::shared());
        delegate->applicationDidFinishLaunching();
        // Signed out at once; the record goes once the keyring's half is done.
        EXPECT_FALSE(QFileInfo::exists(token));
        ASSERT_TRUE(drainKeychainQueue());
        EXPECT_FALSE(defaults->contains(QString::fromLatin1(SettingsAccountActions::kSignOutPendingKey)));
        EXPECT_FALSE(client.isAuthenticated());
        EXPECT_EQ(client.signedOutReason(), SessionEnd::signOutFinished) << "Link was disconnected before the kill";
        EXPECT_FALSE(defaults->boolValue(QString::fromLatin1(kHasCompletedOnboardingKey)).value_or(false));
        ASSERT_TRUE(account);
        EXPECT_TRUE(linkCardCleanupSettled(*account, *defaults, agentHomeDirectory()));
        // Finished before the session is read; the launch then goes on signed out: no agent, the set-up.
        const qsizetype finished = shell.trace.indexOf(QStringLiteral("finishInterruptedSignOut"));
        ASSERT_GE(finished, 0);
        EXPECT_LT(finished, shell.trace.indexOf(QStringLiteral("notAuthenticated")));
        EXPECT_FALSE(shell.trace.contains(QStringLiteral("startAgent")));
        delegate.reset();
    }
}

} // namespace
} // namespace orvane
