#include "onboarding/SetupWizardView.h"

#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "uikit/ControlStates.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Status = SetupWizardModel::AuthStatus;

// A new user signs in from the wizard through the live e-mail client against the stand-in engine.
TEST(SetupWizardSignInEndToEnd, ANewUserSignsInWithTheMailedCode)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}));
    EngineClient client(engine.baseURL());

    SetupWizardView view(client, {});
    view.show();
    QApplication::processEvents();
    ASSERT_EQ(view.model().currentStep(), 0);
    view.continueButton()->click();
    view.refresh();
    const SetupWizardView::EmailStepParts& parts = view.emailParts();

    const QString typed = QStringLiteral("  New.Person@Example.COM ");
    QTest::keyClicks(parts.addressField, typed);
    QTest::keyClick(parts.addressField, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !view.model().authStatus().is(Status::Case::sending); }));
    ASSERT_EQ(view.model().authStatus(), Status::magicLinkSent()) << view.model().authStatus().message.toStdString();
    EXPECT_TRUE(view.model().resendDeadlines().contains(QStringLiteral("new.person@example.com")));

    const QString code = engine::test::signInCodeIn(data.path());
    ASSERT_FALSE(code.isEmpty());
    std::optional<bool> engineSignedIn;
    QObject::connect(&view.model(), &SetupWizardModel::changed, [&] {
        if (view.model().authStatus().is(Status::Case::authenticated) && !engineSignedIn)
            engineSignedIn = client.isAuthenticated();
    });
    view.refresh();
    QTest::keyClicks(parts.codeField, code);
    view.refresh();
    parts.verifyButton->click();
    ASSERT_TRUE(waitUntil([&] { return !view.model().authStatus().is(Status::Case::verifying); }));
    ASSERT_EQ(view.model().authStatus(), Status::authenticated())
        << view.model().codeError().value_or("").toStdString();

    EXPECT_EQ(engineSignedIn, true);
    EXPECT_EQ(client.signedInEmail(), "new.person@example.com");
    view.refresh();
    EXPECT_EQ(parts.signedInLabel->text(), "Signed in as " + typed);
    EXPECT_TRUE(parts.signedInLabel->isVisibleTo(&view));
    EXPECT_TRUE(view.continueButton()->isEnabled());
    EXPECT_EQ(shownOpacity(view.continueButton()), 1.0);
    EXPECT_FALSE(client.emailCodeSignIn().currentAttempt().has_value());
}

} // namespace
} // namespace orvane
