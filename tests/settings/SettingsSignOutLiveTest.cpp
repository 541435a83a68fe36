// Signing out from the settings window the application shows, as a user does it: the shared client
// signed in to the real stand-in engine, the delegate's supervisor running the bundled stand-in agent,
// and the login keychain held in memory.
#include "agent/AgentDaemonScanner.h"
#include "agent/AgentProcessManager.h"
#include "config/Configuration.h"
#include "engine/EngineClient.h"
#include "platform/ChildProcess.h"
#include "session/AuthSessionStore.h"
#include "settings/SettingsAccountFooter.h"
#include "settings/SettingsSignOut.h"
#include "settings/SettingsView.h"
#include "shell/OrvaneApp.h"
#include "shell/ShellServices.h"

#include "EngineTestKit.h"
#include "FakeAlertPresenter.h"
#include "InMemoryLoginKeychain.h"
#include "LiveStandInAgent.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;
using namespace std::chrono_literals;

TEST(SettingsSignOutLive, TheFooterSignsOutOfTheEngineAndThisComputer)
{
    // The temporary home and the in-memory keychain are in place before a session is saved, so the
    // user's own are left alone.
    TempHome home;
    InMemoryLoginKeychain login;
    FakeAlertPresenter::Installed alerts;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("pia@example.com")));
    // The shared client is the one the application uses. Its base URL has to point at this engine
    // before the connection is made.
    EngineClient& client = EngineClient::shared();
    client.setBaseURL(engine.baseURL());
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));
    // Taken now because signing out deletes the saved session, and the refresh token is needed at
    // the end to ask the server whether it still accepts it.
    const std::optional<AuthSessionSnapshot> session = loadSessionSnapshot();
    ASSERT_TRUE(session.has_value());

    ShellServices services = ShellServices::live();
    services.useAgentManager(liveStandInAgentManager());
    OrvaneApp app(services, home.defaults(), Scheduler::live(), false, &client);
    const std::shared_ptr<AgentProcessManager> agent = app.appDelegate().agentManager();
    agent->start();
    ASSERT_TRUE(waitUntil([&] { return agent->process() && agent->process()->isRunning(); }, 30s));
    // Holding the process here keeps its pid readable after the manager has let go of it.
    const std::shared_ptr<ChildProcess> child = agent->process();
    // A pid can be given to another process later, so the check at the end compares the identity
    // recorded here and not the bare number.
    const std::optional<ProcessIdentity> identity = AgentDaemonScanner::identity(child->pid());

    app.showSettings();
    auto* view = app.settingsWindow()->findChild<SettingsView*>();
    ASSERT_NE(view, nullptr);
    SettingsAccountFooter* footer = view->accountFooter();
    ASSERT_NE(footer, nullptr);
    // The footer fills in after the window is shown, so the address is waited for, with the text
    // it did show printed on failure.
    ASSERT_TRUE(waitUntil([&] { return footer->shownLine1() == "pia@example.com"; }, 5s))
        << footer->shownLine1().toStdString();
    EXPECT_EQ(footer->toolTip(), "Sign out of pia@example.com");

    // Queued before the click, since the alert takes its answer when it appears.
    alerts.fake->answers = {1}; // "Sign out"
    QTest::mouseClick(footer, Qt::LeftButton, {}, footer->rect().center());
    ASSERT_TRUE(waitUntil([&] { return !alerts.fake->shown.isEmpty(); }, 5s));
    EXPECT_EQ(alerts.fake->shown.first().parentWindow, app.settingsWindow());
    // Waits for both ends: the attempt is over and the client has dropped the session. The limit
    // is long because a real agent and engine have to answer.
    ASSERT_TRUE(waitUntil([&] { return !view->signOut()->isSigningOut() && !client.isAuthenticated(); }, 60s));

    EXPECT_EQ(alerts.fake->shown.size(), 1) << "no review: the Link step went through";
    EXPECT_FALSE(view->signOut()->signOutError().has_value()) << view->signOut()->signOutError()->toStdString();
    EXPECT_FALSE(QFileInfo::exists(configDirectory() + QStringLiteral("/token.json")));
    // The server ended the session: its refresh token is refused.
    const engine::test::HttpResult refresh = http.send(
        "POST", engine.url("/auth/v1/token?grant_type=refresh_token"),
        engine::test::jsonBody({{"refresh_token", session->refreshToken}}), {{"apikey", "anon"}});
    EXPECT_EQ(refresh.status, 400) << refresh.body.toStdString();
    EXPECT_TRUE(waitUntil([&] { return footer->shownLine1() == "Not signed in"; }, 5s));
    EXPECT_EQ(footer->shownLine2(), "Sign in");
    // The identity differs as soon as the lookup finds no such process, or finds a different one
    // under the same pid.
    EXPECT_TRUE(waitUntil([&] { return AgentDaemonScanner::identity(child->pid()) != identity; }, 20s))
        << "the agent process is gone";
}
