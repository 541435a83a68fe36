// The session's end as the open windows tell it, over the real engine with the demo account signed in: the user's
// own sign-out from Settings, and the servers ending the session behind the app's back. Every window says so in one
// sentence, and its "Sign in" (clicked as a pointer does) opens the set-up.
#include "BuildPaths.h"
#include "LaunchTestSupport.h"
#include "canvas/CanvasWindowView.h"
#include "canvas/world/CanvasFirstRunView.h"
#include "engine/EngineClient.h"
#include "platform/gui/WindowPlacement.h"
#include "session/AuthSessionStore.h"
#include "session/SignInPrompt.h"
#include "settings/SettingsAccountFooter.h"
#include "shell/MenuBarView.h"
#include "shell/SettingsWindow.h"
#include "uikit/OVButtonStyles.h"

#include "CapturingLog.h"
#include "DemoSeed.h"
#include "FakeAlertPresenter.h"
#include "InMemoryLoginKeychain.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "WindowClick.h"
#include "standins/engine/EngineTestKit.h"

#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class SessionEndLive : public ::testing::Test {
protected:
    TempHome home;
    InMemoryLoginKeychain login{home.path()};
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    FakeAlertPresenter::Installed alerts;
    TracedShell shell;
    std::unique_ptr<AppDelegate> delegate;
    QWidget* canvas = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(
            engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed", kDemoSeedPath}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        EngineClient& client = EngineClient::shared();
        client.setBaseURL(engine.baseURL());
        ASSERT_TRUE(engine::test::connectToEngine(client, engine));

        ShellServices services = shell.services();
        services.makeCanvasView = ShellServices::live().makeCanvasView;
        ActivationPolicy::shared().set(ActivationPolicy::Policy::accessory);
        delegate = std::make_unique<AppDelegate>(services, shell.defaults, shell.scheduler, ActivationPolicy::shared());
        delegate->showGraphWindow();
        canvas = delegate->graphWindow();
        ASSERT_NE(canvas, nullptr);
    }

    void TearDown() override
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            window->close();
    }

    // The main window's card while nobody is signed in, once it shows `headline`.
    CanvasFirstRunView* signedOutCard(const QString& headline)
    {
        CanvasFirstRunView* found = nullptr;
        waitUntil(
            [&] {
                for (auto* card : canvas->findChildren<CanvasFirstRunView*>()) {
                    if (card->isVisible() && card->content().signsIn && card->content().headline == headline)
                        found = card;
                }
                return found != nullptr;
            },
            30s);
        return found;
    }

    bool setUpShown() const { return delegate->onboardingWindow() && delegate->onboardingWindow()->isVisible(); }
};

TEST_F(SessionEndLive, SigningOutWithTheMainWindowOpenSaysSoThereAndItsSignInOpensTheSetUp)
{
    const std::unique_ptr<QWidget> settings(makeSettingsWindow(EngineClient::shared(), delegate.get()));
    presentWindow(settings.get());
    auto* footer = settings->findChild<SettingsAccountFooter*>();
    ASSERT_NE(footer, nullptr);
    alerts.fake->answers = {1};
    ASSERT_TRUE(clickInWindow(footer));
    ASSERT_TRUE(waitUntil([] { return !EngineClient::shared().isAuthenticated(); }, 60s)) << "still signed in";
    EXPECT_EQ(alerts.fake->shown.first().messageText, "Sign out?");
    EXPECT_FALSE(QFileInfo::exists(home.configDirectory() + "/token.json"));

    const SignInPrompt prompt = SignInPrompt::of(SessionEnd::signedOut);
    CanvasFirstRunView* card = signedOutCard(prompt.headline);
    ASSERT_NE(card, nullptr) << "the main window does not say it is signed out";
    EXPECT_EQ(card->body()->findChild<QLabel*>("detail")->text(), prompt.sentence);
    EXPECT_EQ(card->body()->findChild<QWidget*>("openSettings"), nullptr);
    EXPECT_FALSE(setUpShown());

    auto* signIn = card->body()->findChild<OVButton*>("signIn");
    ASSERT_NE(signIn, nullptr);
    ASSERT_TRUE(clickInWindow(signIn));
    EXPECT_TRUE(waitUntil([&] { return setUpShown(); }, 10s)) << "Sign in opened no set-up";
}

// The servers end the session (its logout route, as another device signing it out would): the app's next call is
// refused, the refresh too, and every open window then asks to sign in again; the app calls nothing more as that
// user.
TEST_F(SessionEndLive, TheServersEndingTheSessionIsToldInEveryOpenWindow)
{
    const std::unique_ptr<QWidget> settings(makeSettingsWindow(EngineClient::shared(), delegate.get()));
    presentWindow(settings.get());
    auto* footer = settings->findChild<SettingsAccountFooter*>();
    ASSERT_NE(footer, nullptr);
    MenuBarView panel(MenuBarView::Deps::live(EngineClient::shared(), *delegate, [] {}));
    panel.show();

    const auto session = loadSessionSnapshot();
    ASSERT_TRUE(session);
    const engine::test::HttpResult ended = http.send("POST", engine.url("/auth/supabase/logout"), {},
                                                     {{"Authorization", "Bearer " + session->accessToken.toUtf8()}});
    ASSERT_EQ(ended.status, 200);

    // The client's own health ticks make the call that meets the refusal, and then notice the session is gone.
    ASSERT_TRUE(waitUntil([] { return !EngineClient::shared().isAuthenticated(); }, 60s)) << "still signed in";
    EXPECT_EQ(EngineClient::shared().signedOutReason(), SessionEnd::refused);
    EXPECT_FALSE(QFileInfo::exists(home.configDirectory() + "/token.json"));

    const SignInPrompt prompt = SignInPrompt::of(SessionEnd::refused);
    CanvasFirstRunView* card = signedOutCard(prompt.headline);
    ASSERT_NE(card, nullptr) << "the main window does not ask to sign in again";
    EXPECT_EQ(card->body()->findChild<QLabel*>("detail")->text(), prompt.sentence);
    EXPECT_TRUE(waitUntil([&] { return footer->shownLine1() == QStringLiteral("Session ended"); }, 10s))
        << footer->shownLine1().toStdString();
    EXPECT_EQ(footer->shownLine2(), "Sign in again");
    panel.refreshOnAppear();
    EXPECT_EQ(panel.statusRow()->text(), prompt.statusLine);
    ASSERT_TRUE(panel.statusRow()->isClickable());

    // The app stops calling as the signed-in user: no call meets a refusal any more, where the ended session had
    // kept asking every few seconds.
    waitUntil([] { return false; }, 2s);
    {
        CapturingLog log({QStringLiteral("com.orvane.API")});
        waitUntil([] { return false; }, 12s);
        EXPECT_TRUE(log.systemLines().filter("401 on").isEmpty()) << log.systemLines().join('\n').toStdString();
        EXPECT_TRUE(log.messages().filter("→ 401").isEmpty()) << log.messages().join('\n').toStdString();
    }

    // The panel's line is the way back in.
    ASSERT_TRUE(clickInWindow(panel.statusRow()));
    EXPECT_TRUE(waitUntil([&] { return setUpShown(); }, 10s)) << "the panel's line opened no set-up";
}

} // namespace
} // namespace orvane
