#include "onboarding/SetupWizardView.h"

#include "BuildPaths.h"
#include "engine/EngineClient.h"
#include "uikit/ControlStates.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "session/AuthSessionStore.h"
#include "standins/engine/EngineTestKit.h"

#include <QApplication>
#include <QFile>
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

    // The spaces and capitals are deliberate: the checks below tell the address as typed from the
    // normalised one used as a key.
    const QString typed = QStringLiteral("  New.Person@Example.COM ");
    QTest::keyClicks(parts.addressField, typed);
    QTest::keyClick(parts.addressField, Qt::Key_Return);
    // The wait is for the end of sending, not for success, so a refused send fails at once on the
    // next line and prints its message.
    ASSERT_TRUE(waitUntil([&] { return !view.model().authStatus().is(Status::Case::sending); }));
    ASSERT_EQ(view.model().authStatus(), Status::magicLinkSent()) << view.model().authStatus().message.toStdString();
    // The resend deadline is filed under the trimmed, lower-case address, so another spelling of
    // it meets the same deadline.
    EXPECT_TRUE(view.model().resendDeadlines().contains(QStringLiteral("new.person@example.com")));

    const QString code = engine::test::signInCodeIn(data.path());
    ASSERT_FALSE(code.isEmpty());
    std::optional<bool> engineSignedIn;
    // This captures the client's state at the first change that shows the wizard as authenticated.
    // The client has to be signed in by then; checking after the wait could miss a wrong order.
    QObject::connect(&view.model(), &SetupWizardModel::changed, [&] {
        if (view.model().authStatus().is(Status::Case::authenticated) && !engineSignedIn)
            engineSignedIn = client.isAuthenticated();
    });
    view.refresh();
    QTest::keyClicks(parts.codeField, code);
    // The refresh lets the verify button take in the typed code before it is clicked; a click on a
    // disabled button does nothing.
    view.refresh();
    parts.verifyButton->click();
    ASSERT_TRUE(waitUntil([&] { return !view.model().authStatus().is(Status::Case::verifying); }));
    ASSERT_EQ(view.model().authStatus(), Status::authenticated())
        << view.model().codeError().value_or("").toStdString();

    // An empty optional would fail here as well, so the change signal must have been seen with the
    // authenticated status.
    EXPECT_EQ(engineSignedIn, true);
    EXPECT_EQ(client.signedInEmail(), "new.person@example.com");
    view.refresh();
    // The label repeats the text as typed, spaces and capitals included, while the client reports
    // the normalised address.
    EXPECT_EQ(parts.signedInLabel->text(), "Signed in as " + typed);
    EXPECT_TRUE(parts.signedInLabel->isVisibleTo(&view));
    EXPECT_TRUE(view.continueButton()->isEnabled());
    EXPECT_EQ(shownOpacity(view.continueButton()), 1.0);
    EXPECT_FALSE(client.emailCodeSignIn().currentAttempt().has_value());
}

// The set-up stays open at the mobile step while the session ends under it, by a sign-out or by another process
// spoiling the session file: the e-mail field comes back with the true reason, on the real session file and engine.
TEST(SetupWizardSignInEndToEnd, ASignOutOrASpoiledSessionFileBringsBackTheEmailField)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}));
    engine::test::HttpClient http;
    const AuthSessionStore store = AuthSessionStore::standard();

    // Each row ends the session in its own way and names the notice expected afterwards; an empty
    // notice means that the label stays hidden.
    const struct {
        const char* name;
        std::function<void(EngineClient&)> end;
        QString notice;
    } rows[] = {
        {"signed out",
         [&](EngineClient& client) {
             {
                 // The lock covers both the read and the clear, so the snapshot handed to clear is
                 // still the current one. The inner block releases it before the client loads the
                 // file again.
                 auto lock = store.lockSessionFile();
                 ASSERT_TRUE(lock.has_value());
                 const auto current = store.readSnapshot();
                 ASSERT_TRUE(current.has_value());
                 ASSERT_TRUE(store.clear(*current).has_value());
             }
             client.loadAuthState();
         },
         QString()},
        {"session file spoiled",
         [&](EngineClient& client) {
             QFile file(store.path());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             // The JSON stops after the key, so the file exists but cannot be parsed, which is a
             // different case from having no session.
             file.write("{\"access_token\": ");
             file.close();
             // What the engine's health tick does.
             client.noticeSessionChange();
         },
         QStringLiteral("The sign-in saved on this computer couldn\u2019t be read: sign in again.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row signs in again because the row before it destroyed the session. The session
        // must be on disk before the client and view are made, as the wizard opens on step 2 only
        // if it finds one.
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        EngineClient client(engine.baseURL());
        SetupWizardView view(client, {});
        view.show();
        QApplication::processEvents();
        ASSERT_EQ(view.model().currentStep(), 2);

        // A failed ASSERT inside the lambda returns from the lambda alone, so the checks below
        // still run and may report further failures.
        row.end(client);
        view.refresh();
        const SetupWizardView::EmailStepParts& parts = view.emailParts();
        // The first pass checks the state right after the session ended, the second after a trip
        // to the welcome and back, which must neither drop the notice nor restore the sign-in.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(view.model().currentStep(), 1);
            EXPECT_TRUE(parts.addressField->isVisibleTo(&view));
            EXPECT_FALSE(parts.signedIn->isVisibleTo(&view));
            EXPECT_EQ(view.sessionNoticeLabel()->isVisibleTo(&view), !row.notice.isEmpty());
            EXPECT_EQ(view.sessionNoticeLabel()->text(), row.notice);
            // Step 1 holds Continue back until there is a new sign-in, whereas on the welcome the
            // same button works, as the click below relies on.
            EXPECT_FALSE(view.continueButton()->isEnabled());
            // Back to the welcome and on again: the same step, still not signed in.
            QTest::mouseClick(view.backButton(), Qt::LeftButton);
            view.refresh();
            EXPECT_EQ(view.model().currentStep(), 0);
            QTest::mouseClick(view.continueButton(), Qt::LeftButton);
            view.refresh();
        }
    }
}

} // namespace
} // namespace orvane
