// A new user goes through the whole wizard against the stand-in engine, over the application's shared engine
// client, account manager, source store and settings, with an application delegate to hand the wizard back to.
#include "onboarding/SetupWizardModel.h"

#include "account/AuthManager.h"
#include "account/DiscoveryConsent.h"
#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "platform/gui/ActivationPolicy.h"
#include "session/JwtClaims.h"
#include "shell/AppDelegate.h"
#include "shell/ShellServices.h"
#include "sources/SourceDescriptor.h"
#include "sources/SourceSettingsStore.h"

#include "FakeScheduler.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "engine/SourceSettings.h"
#include "standins/engine/EngineTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Status = SetupWizardModel::AuthStatus;

TEST(SetupWizardFinishEndToEnd, ANewUserGoesFromWelcomeToTheCanvas)
{
    // The objects below are declared in the order they depend on each other. The engine, the
    // delegate and the list of opened hooks come before the model, so they outlive it and the
    // callbacks that refer to them stay valid.
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}));
    EngineClient& client = EngineClient::shared();
    client.setBaseURL(engine.baseURL());

    ShellServices services = ShellServices::live();
    // No agent to restart after the save.
    services.agentManager.reset();
    AppDelegate delegate(services, home.defaults(), std::make_shared<FakeScheduler>(), ActivationPolicy::shared());
    SetupWizardModel::Deps deps = SetupWizardModel::Deps::live(client);
    // The live lookup is checked before it is replaced below, because the replacement would hide a
    // delegate that could not be found.
    ASSERT_TRUE(deps.appDelegate && deps.appDelegate().has_value()) << "the live wiring finds the delegate";
    // The canvas and the browser hand-off stay closed here; the rest is the application's own.
    QStringList opened;
    // Each hook writes its name to the list instead of acting, which lets the end of the test
    // check both that they ran and in what order.
    deps.appDelegate = [&]() -> std::optional<SetupWizardModel::AppDelegateHooks> {
        return SetupWizardModel::AppDelegateHooks{[&] { opened << QStringLiteral("syncLaunchAtLogin"); },
                                                  [&] { opened << QStringLiteral("showGraph"); }};
    };
    deps.startGmailHandoff = [&] { opened << QStringLiteral("gmailHandoff"); };
    // The second argument is the hand-back: finishing the wizard has to reach the delegate through
    // it for the completion flag to be set.
    SetupWizardModel model(std::move(deps), [&] { delegate.onboardingDidComplete(); });

    model.restoreProgress();
    ASSERT_EQ(model.currentStep(), 0);
    model.handleContinue();
    ASSERT_EQ(model.currentStep(), 1);

    // Sign in with the mailed code.
    model.setEmail(QStringLiteral("new.person@example.com"));
    model.sendCode();
    ASSERT_TRUE(waitUntil([&] { return model.authStatus().is(Status::Case::magicLinkSent); }))
        << model.authStatus().message.toStdString();
    // The code is read from the engine's data directory, so the wait above has to come first:
    // before the send is answered there may be no code to read.
    model.setVerificationCode(engine::test::signInCodeIn(data.path()));
    model.verifyCode();
    ASSERT_TRUE(waitUntil([&] { return model.authStatus().is(Status::Case::authenticated); }))
        << model.codeError().value_or("").toStdString();
    const std::optional<QString> userID = currentSessionAccount();
    ASSERT_TRUE(userID.has_value());
    model.handleContinue();
    ASSERT_EQ(model.currentStep(), 2);

    // Verify the mobile number with the texted code.
    MobileVerification& mobile = model.mobile();
    // Continuing from step 1 starts a read of the number. The test lets that read end before it
    // types, so that a late answer cannot mix with the entry.
    ASSERT_TRUE(waitUntil([&] { return mobile.loaded() && !mobile.busy(); }));
    mobile.setPhone(QStringLiteral("+1 415 555 0123"));
    mobile.sendCode();
    ASSERT_TRUE(waitUntil([&] { return mobile.sentTo().has_value() && !mobile.busy(); }))
        << mobile.error().value_or("").toStdString();
    mobile.setCode(engine::test::signInCodeIn(data.path()));
    mobile.confirmCode();
    ASSERT_TRUE(waitUntil([&] { return mobile.isVerified(); })) << mobile.error().value_or("").toStdString();

    // Full Disk Access has no gate here, so Continue goes straight to the choices.
    model.handleContinue();
    ASSERT_EQ(model.currentStep(), 3);
    model.handleContinue();
    ASSERT_EQ(model.currentStep(), 4);
    ASSERT_TRUE(waitUntil([&] { return model.canContinue(); })) << "both reads succeed";
    ASSERT_TRUE(model.accountIsNew());
    // The map is copied before the save, as it is compared at the end with what the engine
    // returns.
    const QMap<QString, bool> chosen = model.sourceDraft().sourcesToSave();
    EXPECT_TRUE(chosen.value("browser")) << "a new account gets the preselection";
    // QMap::value gives false for a missing key too, so this holds whether the app is listed as
    // off or left out.
    EXPECT_FALSE(chosen.value("imessage")) << "but not of an app this computer cannot have";

    // Keep the preselection.
    model.handleContinue();
    // The step changes when the save has succeeded, not on the click, hence the wait. A failed
    // save would stay on 4 and print its error.
    ASSERT_TRUE(waitUntil([&] { return model.currentStep() == 5; })) << model.sourcesError().value_or("").toStdString();
    model.handleContinue();

    // Finishing resets the saved progress: the step was 5 a moment ago and now reads 0.
    EXPECT_EQ(model.savedStep(), 0);
    EXPECT_TRUE(delegate.hasCompletedOnboarding());
    EXPECT_EQ(home.defaults()->boolValue(QString::fromLatin1(kHasCompletedOnboardingKey)), true);
    // The Gmail hand-off is taken out so that the comparison covers just the two delegate hooks,
    // in their exact order.
    opened.removeAll(QStringLiteral("gmailHandoff"));
    EXPECT_EQ(opened, (QStringList{"syncLaunchAtLogin", "showGraph"}));
    const QString accepted = QString::fromLatin1(kDiscoveryConsentAcceptedAccountsKey);
    const QString synced = QString::fromLatin1(kDiscoveryConsentSyncedAccountsKey);
    // Acceptance is recorded locally by the time the wizard finishes, so it is checked without a
    // wait; the synced list needs the engine's reply.
    EXPECT_EQ(discoveryConsentAccounts(accepted, *Defaults::standard()), QStringList{*userID});
    EXPECT_TRUE(waitUntil([&] { return discoveryConsentAccounts(synced, *Defaults::standard()).contains(*userID); }))
        << "the engine acknowledged the consent";

    // What the engine now holds for the account.
    std::optional<std::optional<SourceSettings>> fetched;
    // A new store has nothing cached from the wizard, so its answer comes from the engine. In the
    // nested optional the outer level says that the completion ran and the inner one whether it
    // brought settings.
    SourceSettingsStore fresh(
        [&client](SourceSettingsStore::Completion done) { client.fetchSourceSettings(std::move(done)); });
    fresh.refresh([&](const std::optional<SourceSettings>& settings) { fetched = settings; });
    ASSERT_TRUE(waitUntil([&] { return fetched.has_value(); }));
    ASSERT_TRUE(fetched->has_value());
    EXPECT_TRUE((*fetched)->recorded);
    EXPECT_EQ((*fetched)->sources, chosen);
}

} // namespace
} // namespace orvane
