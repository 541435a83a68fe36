// The Gmail sign-in from the app's side against the real engine: the browser is a fake that records the page,
// the user's consent is the engine's consent step, and the callback comes in through the URL handler.
#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"

#include "FakeAlertPresenter.h"
#include "FakeWorkspace.h"
#include "LaunchTestSupport.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(GmailHandoffLive, ASignInThroughTheBrowserAndTheUrlHandlerConnectsTheAccount)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    ASSERT_TRUE(engine.start(
        {"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", engine::test::demoSeedPath()}));
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")));
    EngineClient client(engine.baseURL());
    RequestPipelineSettings settings = client.pipelineSettings();
    settings.refresh.signInServiceURL = engine.baseURL();
    settings.refresh.anonKey = QStringLiteral("anon");
    client.setPipelineSettings(settings);

    AuthManager& manager = AuthManager::shared();
    manager.setEngine(&client);
    manager.resetForAccountChange();
    std::optional<bool> applied;
    manager.refreshStatus([&](bool ok) { applied = ok; });
    ASSERT_TRUE(waitUntil([&] { return applied.has_value(); }, 15s));
    ASSERT_EQ(applied, true);
    ASSERT_TRUE(manager.gmailConnectAvailable());
    const auto emails = [&] {
        QStringList out;
        for (const GmailAccountState& account : manager.gmailAccounts())
            out << account.email;
        return out;
    };
    ASSERT_EQ(emails(), QStringList{QStringLiteral("demo@nembry.test")});

    FakeAlertPresenter::Installed alerts;
    alerts.fake->answers = {0};
    FakeWorkspace::Installed browser;
    TracedShell shell;
    auto delegate = shell.makeDelegate();

    manager.startGmailHandoff(QStringLiteral("second+mail@gmail.test"));
    ASSERT_TRUE(waitUntil([&] { return !browser.fake->opened().isEmpty(); }, 15s));
    const QUrl page = browser.fake->opened().first();
    // The page the browser is given is the engine's own consent page, as it stands.
    EXPECT_EQ(page.scheme(), QStringLiteral("http"));
    EXPECT_EQ(page.port(), engine.port());
    EXPECT_EQ(http.send("GET", page).status, 200);
    const QUrl callback = engine::test::gmailConsent(http, engine, page);
    ASSERT_EQ(callback.host(), QStringLiteral("gmail-oauth")) << callback.toString().toStdString();

    delegate->openURLs({callback});
    EXPECT_FALSE(manager.gmailHandoffInFlight());
    EXPECT_TRUE(waitUntil([&] { return emails().contains(QStringLiteral("second+mail@gmail.test")); }, 15s));
    EXPECT_EQ(alerts.fake->shown.size(), 1) << "the disclosure only";
    manager.setEngine(nullptr);
}

} // namespace
} // namespace orvane
