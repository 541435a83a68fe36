#include "onboarding/SetupWizardView.h"

#include "account/AuthManager.h"
#include "account/MobileVerificationView.h"
#include "engine/EngineClient.h"
#include "settings/SuggestionTextsCard.h"
#include "shell/ShellServices.h"
#include "sources/SourceSettingsStore.h"
#include "uikit/ControlStates.h"
#include "uikit/MonoSectionLabel.h"
#include "uikit/OVButtonStyles.h"

#include "QtPrinters.h"
#include "ShownWizard.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;

TEST(SetupWizardView, FirstRunOpensOnTheWelcome)
{
    ShownWizard wizard;
    SetupWizardView& view = *wizard.view;
    EXPECT_EQ(view.size(), QSize(560, 640));
    EXPECT_EQ(view.progressLabel()->accessibleName(), "Welcome");
    EXPECT_EQ(view.titleLabel()->text(), "Nembry");
    EXPECT_EQ(view.steps()->currentIndex(), 0);
    EXPECT_FALSE(wizard.shows(view.backButton()));
    EXPECT_TRUE(view.continueButton()->isEnabled());
    EXPECT_EQ(view.continueButton()->text(), "Continue");
    EXPECT_FALSE(wizard.shows(view.diskAccessFooter()));
    EXPECT_FALSE(wizard.shows(view.appChoicesFooter()));

    view.continueButton()->click();
    wizard.settle();
    EXPECT_EQ(view.progressLabel()->accessibleName(), "Step 1 of 5");
    EXPECT_EQ(view.titleLabel()->text(), "Sign in");
    EXPECT_TRUE(wizard.shows(view.backButton()));
    EXPECT_FALSE(view.continueButton()->isEnabled()) << "not signed in";
    EXPECT_DOUBLE_EQ(shownOpacity(view.continueButton()), 0.4);
    view.backButton()->click();
    wizard.settle();
    EXPECT_EQ(view.steps()->currentIndex(), 0);
}

// Opened because the last session ended by itself, the set-up says why on its first two steps, until the user is
// signed in; a first start or a plain sign-out needs no word.
TEST(SetupWizardView, SaysWhyTheLastSessionEnded)
{
    const struct {
        SessionEnd ended;
        std::optional<QString> notice;
    } rows[] = {
        {SessionEnd::signedOut, std::nullopt},
        {SessionEnd::refused, QStringLiteral("Nembry\u2019s servers ended your session: sign in again to see your "
                                             "people and purchases.")},
        {SessionEnd::unreadable,
         QStringLiteral("The sign-in saved on this computer couldn\u2019t be read: sign in again.")},
        {SessionEnd::signOutFinished, QStringLiteral("Nembry finished the sign-out that was cut short.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.ended));
        ShownWizard wizard([&](WizardWorld& world) { world.ended = row.ended; });
        SetupWizardView& view = *wizard.view;
        for (int step = 0; step < 2; ++step) {
            EXPECT_EQ(wizard.shows(view.sessionNoticeLabel()), row.notice.has_value());
            EXPECT_EQ(view.sessionNoticeLabel()->text(), row.notice.value_or(QString()));
            view.continueButton()->click();
            wizard.settle();
        }
        wizard.world.signIn();
        wizard.world.engine->loadAuthState();
        wizard.settle();
        EXPECT_FALSE(wizard.shows(view.sessionNoticeLabel()));
    }
}

// The suggestion-texts card and Continue follow the verified number, also when it goes away.
TEST(SetupWizardView, MobileStepFollowsTheVerifiedNumber)
{
    ShownWizard wizard([](WizardWorld& world) { world.signIn(); });
    SetupWizardView& view = *wizard.view;
    ASSERT_EQ(wizard.model().currentStep(), 2);
    EXPECT_EQ(view.subtitleLabel()->text(), SetupWizardModel::stepSubtitle(2));
    EXPECT_FALSE(wizard.shows(view.suggestionTextsSlot()));
    EXPECT_FALSE(view.continueButton()->isEnabled());
    EXPECT_TRUE(wizard.shows(view.mobileView()));

    wizard.world.answerCard(true);
    wizard.settle();
    EXPECT_EQ(wizard.model().currentStep(), 2) << "nothing was saved further on";
    EXPECT_TRUE(wizard.shows(view.suggestionTextsSlot()));
    ASSERT_NE(view.suggestionTextsCard(), nullptr);
    EXPECT_EQ(view.suggestionTextsCard()->texts(), wizard.model().suggestionTexts());
    EXPECT_EQ(wizard.model().suggestionTexts()->source(), "setup");
    EXPECT_TRUE(view.continueButton()->isEnabled());
    EXPECT_DOUBLE_EQ(shownOpacity(view.continueButton()), 1.0);

    // Another account signs in and the number is read again.
    wizard.world.account = QStringLiteral("user-2");
    wizard.model().mobile().load();
    wizard.settle();
    EXPECT_FALSE(wizard.shows(view.suggestionTextsSlot()));
    EXPECT_FALSE(view.continueButton()->isEnabled());
    view.continueButton()->click();
    EXPECT_EQ(wizard.model().currentStep(), 2);
}

// Keys typed into the shown wizard: Return sends the number, Return verifies the code, and the
// focus then waits on Continue, so the next Return goes on instead of back.
TEST(SetupWizardView, ReturnOnTheMobileCodeLeavesTheFocusOnContinue)
{
    ShownWizard wizard([](WizardWorld& world) {
        world.signIn();
        world.phoneAnswers = true;
    });
    SetupWizardView& view = *wizard.view;
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    wizard.world.answerCard(false);
    wizard.settle();
    ASSERT_EQ(wizard.model().currentStep(), 2);
    MobileVerificationView& mobile = *view.mobileView();

    mobile.phoneField()->setFocus();
    QTest::keyClicks(mobile.phoneField(), QStringLiteral("+14155550123"));
    QTest::keyClick(mobile.phoneField(), Qt::Key_Return);
    wizard.settle();
    ASSERT_TRUE(wizard.shows(mobile.codeField()));
    EXPECT_EQ(wizard.model().currentStep(), 2) << "Continue is not ready before the number is verified";

    mobile.codeField()->setFocus();
    QTest::keyClicks(mobile.codeField(), QStringLiteral("123456"));
    QTest::keyClick(mobile.codeField(), Qt::Key_Return);
    wizard.settle();
    ASSERT_TRUE(wizard.model().mobile().isVerified());
    EXPECT_EQ(wizard.model().currentStep(), 2);
    EXPECT_EQ(QApplication::focusWidget(), view.continueButton());

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    wizard.settle();
    EXPECT_EQ(wizard.model().currentStep(), 3);
}

// The text step takes the keyboard as the e-mail step does: Continue onto it leaves typing for the number field (once
// the number is read), sending the number moves it to the code field, and a different number moves it back.
TEST(SetupWizardView, TheMobileStepTakesTheKeyboard)
{
    ShownWizard wizard([](WizardWorld& world) { world.phoneAnswers = true; });
    SetupWizardView& view = *wizard.view;
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    MobileVerificationView& mobile = *view.mobileView();
    const auto type = [&](const QString& text) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        QTest::keyClicks(focused, text);
        wizard.settle();
    };

    // Signed in by e-mail code, the step shows Continue.
    QTest::mouseClick(view.continueButton(), Qt::LeftButton);
    wizard.settle();
    const auto& email = view.emailParts();
    QTest::keyClicks(email.addressField, QStringLiteral("ada@example.com"));
    QTest::keyClick(email.addressField, Qt::Key_Return);
    wizard.world.email.reply();
    wizard.settle();
    QTest::keyClicks(email.codeField, QStringLiteral("123456"));
    QTest::keyClick(email.codeField, Qt::Key_Return);
    wizard.world.signIn();
    wizard.world.email.reply();
    wizard.settle();
    ASSERT_EQ(wizard.model().currentStep(), 1);
    ASSERT_TRUE(view.continueButton()->isEnabled());

    QTest::mouseClick(view.continueButton(), Qt::LeftButton);
    wizard.settle();
    ASSERT_EQ(wizard.model().currentStep(), 2);
    // The number is read first; the keyboard waits in the step meanwhile, also while another window (a notification)
    // holds the activation and takes it back.
    {
        QWidget popup;
        popup.show();
        QApplication::setActiveWindow(&popup);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&popup));
        wizard.world.answerCard(false);
        wizard.settle();
    }
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    ASSERT_TRUE(wizard.shows(mobile.phoneField()));
    EXPECT_EQ(QApplication::focusWidget(), mobile.phoneField());
    type(QStringLiteral("+14155550123"));
    EXPECT_EQ(mobile.phoneField()->text(), "+14155550123");

    QTest::mouseClick(mobile.sendButton(), Qt::LeftButton);
    wizard.settle();
    ASSERT_TRUE(wizard.shows(mobile.codeField()));
    EXPECT_EQ(QApplication::focusWidget(), mobile.codeField());
    type(QStringLiteral("123"));
    EXPECT_EQ(mobile.codeField()->text(), "123");

    QTest::mouseClick(mobile.differentNumberButton(), Qt::LeftButton);
    wizard.settle();
    ASSERT_TRUE(wizard.shows(mobile.phoneField()));
    EXPECT_EQ(QApplication::focusWidget(), mobile.phoneField());
}

// Against the local engine nothing is sent: the e-mail and text code steps say where its codes are, the terminal of
// `./x run` and the engine's code file, the home folder written as "~". Against any other API they say nothing of it.
TEST(SetupWizardView, WithTheLocalEngineTheCodeStepsSayWhereTheCodesAre)
{
    for (const bool local : {true, false}) {
        SCOPED_TRACE(local ? "the local engine" : "another API");
        ShownWizard wizard([local](WizardWorld& world) {
            world.phoneAnswers = true;
            if (local)
                world.localCodeFile = WizardWorld::kHome
                                      + QStringLiteral("/.local/share/Orvane/engine/sign-in-code.json");
        });
        SetupWizardView& view = *wizard.view;
        view.continueButton()->click();
        wizard.settle();
        // Nothing says the code is e-mailed when it is not.
        EXPECT_EQ(view.subtitleLabel()->text(),
                  local ? "Sign in with a one-time code. There's no password to remember."
                        : "We'll email you a one-time code. There's no password to remember.");
        const auto& email = view.emailParts();
        QTest::keyClicks(email.addressField, QStringLiteral("ada@example.com"));
        QTest::keyClick(email.addressField, Qt::Key_Return);
        wizard.world.email.reply();
        wizard.settle();
        ASSERT_TRUE(wizard.shows(email.codeField));
        EXPECT_EQ(email.codePrompt->text(),
                  local ? "Enter the code for <b>ada@example.com</b> to sign in on this computer."
                        : "Enter the code sent to <b>ada@example.com</b> to sign in on this "
                          "computer.");
        EXPECT_EQ(wizard.shows(email.localCodeNote), local);
        if (local) {
            EXPECT_EQ(email.localCodeNote->text(),
                      "The local engine doesn\u2019t send e-mail: the code is in the terminal running ./x run, and in "
                      "~/.local/share/Orvane/engine/sign-in-code.json.");
        }

        // The text's code, on the step a signed-in start resumes at: said once one was asked for, gone once the
        // number is verified.
        ShownWizard signedIn([local](WizardWorld& world) {
            world.signIn();
            world.phoneAnswers = true;
            if (local)
                world.localCodeFile = WizardWorld::kHome
                                      + QStringLiteral("/.local/share/Orvane/engine/sign-in-code.json");
        });
        SetupWizardView& mobileStep = *signedIn.view;
        signedIn.world.answerCard(false);
        signedIn.settle();
        ASSERT_EQ(signedIn.model().currentStep(), 2);
        MobileVerificationView& mobile = *mobileStep.mobileView();
        EXPECT_FALSE(signedIn.shows(mobileStep.mobileLocalCodeNote())) << "no text asked for yet";
        mobile.phoneField()->setFocus();
        QTest::keyClicks(mobile.phoneField(), QStringLiteral("+14155550123"));
        QTest::keyClick(mobile.phoneField(), Qt::Key_Return);
        signedIn.settle();
        ASSERT_TRUE(signedIn.shows(mobile.codeField()));
        EXPECT_EQ(mobileStep.subtitleLabel()->text().contains("an SMS code"), !local);
        EXPECT_EQ(mobile.codePrompt()->text(),
                  local ? "Enter the six-digit code for +14155550123. It expires in 10 minutes."
                        : "Enter the six-digit code sent to +14155550123. It expires in 10 "
                          "minutes.");
        EXPECT_EQ(signedIn.shows(mobileStep.mobileLocalCodeNote()), local);
        if (local) {
            EXPECT_EQ(mobileStep.mobileLocalCodeNote()->text(),
                      "The local engine doesn\u2019t send texts: the code is in the terminal running ./x run, and in "
                      "~/.local/share/Orvane/engine/sign-in-code.json.");
        }
        mobile.codeField()->setFocus();
        QTest::keyClicks(mobile.codeField(), QStringLiteral("123456"));
        QTest::keyClick(mobile.codeField(), Qt::Key_Return);
        signedIn.settle();
        ASSERT_TRUE(signedIn.model().mobile().isVerified());
        EXPECT_FALSE(signedIn.shows(mobileStep.mobileLocalCodeNote()));
    }
}

// The long steps scroll; a bar shows only where there is something to scroll.
TEST(SetupWizardView, PrivacyStepShowsNoScrollBarWithNothingToScroll)
{
    ShownWizard wizard([](WizardWorld& world) { world.signIn(); });
    SetupWizardView& view = *wizard.view;
    wizard.world.answerCard(true);
    wizard.world.disk->granted = true;
    wizard.model().goTo(5);
    wizard.settle();
    ASSERT_EQ(view.steps()->currentIndex(), 5);
    auto* area = qobject_cast<QScrollArea*>(view.steps()->currentWidget());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());
}

TEST(SetupWizardView, FullDiskAccessFooterAndHiding)
{
    ShownWizard wizard([](WizardWorld& world) {
        world.signIn();
        world.save(3, 1);
    });
    SetupWizardView& view = *wizard.view;
    wizard.world.answerCard(true);
    wizard.settle();
    ASSERT_EQ(wizard.model().currentStep(), 3) << "resumed at the saved step";
    EXPECT_TRUE(wizard.shows(view.diskAccessFooter()));
    EXPECT_TRUE(wizard.shows(view.skipButton()));
    EXPECT_EQ(view.continueButton()->text(), "Open Settings");
    EXPECT_TRUE(wizard.model().permissions().isPolling());

    // "Skip for now" goes on without access; Back returns and forgets it.
    view.skipButton()->click();
    wizard.settle();
    EXPECT_EQ(wizard.model().currentStep(), 4);
    view.backButton()->click();
    wizard.settle();
    EXPECT_EQ(wizard.model().currentStep(), 3);
    EXPECT_FALSE(wizard.model().skippedDiskAccess());

    // Access noticed by the poll: "Choose apps", and no skip any more.
    wizard.world.disk->granted = true;
    wizard.world.scheduler->advance(std::chrono::milliseconds(2000));
    wizard.settle();
    EXPECT_EQ(view.continueButton()->text(), "Choose apps");
    EXPECT_FALSE(wizard.shows(view.skipButton()));

    // A failed app-choice save shows its row on step 4; the next step change clears it.
    view.continueButton()->click();
    wizard.settle();
    ASSERT_EQ(wizard.model().currentStep(), 4);
    EXPECT_FALSE(wizard.shows(view.diskAccessFooter()));
    EXPECT_TRUE(wizard.shows(view.appChoicesFooter()));
    EXPECT_FALSE(wizard.shows(view.sourcesErrorSlot()));
    wizard.model().finishSourceSave(QStringLiteral("Couldn't save your choice. Check your connection and try again."));
    wizard.settle();
    EXPECT_TRUE(wizard.shows(view.sourcesErrorSlot()));
    EXPECT_NE(view.sourcesErrorSlot()->findChild<QWidget*>(QStringLiteral("orvane.setupWizard.errorRow")), nullptr);

    view.hide();
    EXPECT_FALSE(wizard.model().permissions().isPolling());
}

// The shell's live wizard is this view on the shared engine, finishing through the shell's completion.
TEST(SetupWizardWiring, TheShellMakesTheWizardOnTheSharedEngine)
{
    TempHome home;
    int completions = 0;
    std::unique_ptr<QWidget> made(ShellServices::live().makeWizardView([&completions] { ++completions; }));
    auto* view = qobject_cast<SetupWizardView*>(made.get());
    ASSERT_NE(view, nullptr);
    SetupWizardModel& model = view->model();
    EXPECT_EQ(&model.engine(), &EngineClient::shared());
    EXPECT_EQ(&model.auth(), &AuthManager::shared());
    EXPECT_EQ(&model.sourceStore(), &SourceSettingsStore::shared());
    EXPECT_EQ(model.suggestionTexts()->source(), "setup");
    // Its own permissions, whose access layer has no gate here.
    EXPECT_TRUE(model.permissions().probe(home.path()));
    ASSERT_TRUE(model.onComplete());
    model.onComplete()();
    EXPECT_EQ(completions, 1);
}

} // namespace
} // namespace orvane
