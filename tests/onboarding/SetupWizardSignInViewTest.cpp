/*
 * Drives the wizard's view with keys, clicks and pastes, in places through its model, and checks
 * what is then on screen. Input goes from a widget to the model and back to the view, so the tests
 * call settle() before they look. The world behind the wizard supplies the clock, e-mail replies,
 * session, disk and relaunch, and the tests change it by hand between inputs. EmailWizard and
 * DiskWizard start on the two steps under test, while the session cases start signed in and take
 * the session away. Saved and current step are checked apart, because they differ once the
 * settings have been opened.
 */
#include "onboarding/SetupWizardView.h"

#include "engine/EngineClient.h"
#include "uikit/ControlStates.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"
#include "uikit/OVStatusDot.h"

#include "QtPrinters.h"
#include "ShownWizard.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace orvane::testing;
using Status = SetupWizardModel::AuthStatus;

// A first run moved on to the e-mail step.
struct EmailWizard : ShownWizard {
    // The base has built the view by the time this runs, so one press on the welcome leads to step
    // 1.
    EmailWizard()
    {
        view->continueButton()->click();
        settle();
    }
    const SetupWizardView::EmailStepParts& parts() const { return view->emailParts(); }
    // The screen on show: the page holding it is the stack's current one.
    bool onScreen(QWidget* screen) const { return parts().screens->currentWidget()->isAncestorOf(screen); }
    // Gives an empty string while the slot is hidden, so an old message in a hidden slot does not
    // count as shown.
    QString errorText(QWidget* slot) const
    {
        if (!shows(slot))
            return {};
        // The message is read from the last label found in the slot. A label added after it would
        // break the checks that use this.
        const auto labels = slot->findChildren<OVLabel*>();
        return labels.isEmpty() ? QString() : labels.last()->text();
    }
};

// A button counts as usable when it accepts input and is also drawn at full strength. A check for
// false therefore passes if either is missing.
bool enabledAndOpaque(QWidget* button)
{
    return button->isEnabled() && shownOpacity(button) == 1.0;
}

TEST(SetupWizardSignInView, TheScreensOfACodeSignIn)
{
    EmailWizard wizard;
    const auto& parts = wizard.parts();
    ASSERT_EQ(wizard.model().currentStep(), 1);
    EXPECT_TRUE(wizard.onScreen(parts.addressField));
    EXPECT_FALSE(parts.addressField->placeholderText().isEmpty());
    EXPECT_EQ(parts.sendButton->text(), "Continue with email");
    // Neither button may work before something like an address is typed; the text with an at sign
    // below frees both.
    EXPECT_FALSE(enabledAndOpaque(parts.sendButton));
    EXPECT_FALSE(enabledAndOpaque(parts.haveCodeButton));
    // The timer already runs before there is a countdown to show, once a second to match the whole
    // seconds on the labels.
    EXPECT_TRUE(parts.countdown->isActive());
    EXPECT_EQ(parts.countdown->interval(), 1000);

    QTest::keyClicks(parts.addressField, QStringLiteral(" Ada@Example.com"));
    wizard.settle();
    EXPECT_EQ(wizard.model().email(), " Ada@Example.com");
    EXPECT_TRUE(enabledAndOpaque(parts.sendButton));
    EXPECT_TRUE(enabledAndOpaque(parts.haveCodeButton));

    // Return sends; the progress row shows until the reply.
    QTest::keyClick(parts.addressField, Qt::Key_Return);
    // The request now waits in the world until reply() is called, which is what keeps the progress
    // row on show.
    wizard.settle();
    EXPECT_TRUE(wizard.onScreen(parts.sendingRow));
    EXPECT_NE(parts.sendingRow->findChild<OVLabel*>()->text(), "");
    EXPECT_EQ(parts.sendingRow->findChild<OVLabel*>()->text(), "Sending code\u2026");
    wizard.world.email.reply();
    wizard.settle();
    EXPECT_TRUE(wizard.onScreen(parts.codeField));
    // The prompt carries the address as typed, leading blank included, though the request uses the
    // normalised one. It is rich text, so the address has to be escaped; a later case checks that.
    EXPECT_EQ(parts.codePrompt->text(), "Enter the code sent to <b> Ada@Example.com</b> to sign in on this computer.");
    // No time passed between the send and its reply, so the whole minute is left.
    EXPECT_EQ(parts.resendButton->text(), "Resend in 60s");
    EXPECT_FALSE(enabledAndOpaque(parts.resendButton));
    EXPECT_FALSE(enabledAndOpaque(parts.verifyButton));
    EXPECT_EQ(parts.codeField->width(), 160);

    // The countdown's tick re-reads the clock.
    wizard.world.clock->advance(59'700ms);
    // 0.3 s of the 60 are left, and the last part of a second shows as 1.
    wizard.settle();
    EXPECT_EQ(parts.resendButton->text(), "Resend in 1s");

    // A wrong code: back to the entry with the message and an empty field.
    QTest::keyClicks(parts.codeField, QStringLiteral("12345"));
    wizard.settle();
    EXPECT_FALSE(enabledAndOpaque(parts.verifyButton));
    // Return reaches the model even while the Verify button is off, so the model's own check is
    // what stops a short code.
    QTest::keyClick(parts.codeField, Qt::Key_Return);
    EXPECT_TRUE(wizard.world.email.requests.isEmpty()) << "five digits are not sent";
    // Adds to the five digits still in the field, making 123456.
    QTest::keyClicks(parts.codeField, QStringLiteral("6"));
    wizard.settle();
    EXPECT_TRUE(enabledAndOpaque(parts.verifyButton));
    parts.verifyButton->click();
    wizard.settle();
    EXPECT_TRUE(wizard.onScreen(parts.verifyingRow));
    EXPECT_EQ(parts.verifyingRow->findChild<OVLabel*>()->text(), "Verifying\u2026");
    // The clock stands still during the verify, so 0.3 s of the countdown remain for the next
    // step.
    wizard.world.email.reply(QStringLiteral("That code is invalid or expired. Request a new code."));
    wizard.settle();
    EXPECT_TRUE(wizard.onScreen(parts.codeField));
    EXPECT_EQ(parts.codeField->text(), "");
    EXPECT_EQ(wizard.errorText(parts.codeErrorSlot), "That code is invalid or expired. Request a new code.");

    // At the deadline the resend is offered again.
    wizard.world.clock->advance(300ms);
    // 59.7 s and 0.3 s make the full minute, so the failed verify has not moved the deadline.
    wizard.settle();
    EXPECT_EQ(parts.resendButton->text(), "Resend code");
    EXPECT_TRUE(enabledAndOpaque(parts.resendButton));

    // Another address: the entry again, holding the last one.
    parts.differentEmailButton->click();
    wizard.settle();
    EXPECT_TRUE(wizard.onScreen(parts.addressField));
    EXPECT_EQ(parts.addressField->text(), " Ada@Example.com");
    // The wrong-code message belongs to the code entry and must not follow the user to the
    // address.
    EXPECT_FALSE(wizard.shows(parts.addressErrorSlot));
}

TEST(SetupWizardSignInView, ASendFailureShowsUnderTheAddress)
{
    EmailWizard wizard;
    const auto& parts = wizard.parts();
    QTest::keyClicks(parts.addressField, QStringLiteral("ada@example.com"));
    wizard.settle();
    parts.sendButton->click();
    ASSERT_EQ(wizard.world.email.requests.size(), 1);
    // An empty failure, so the sentence on screen is the model's own and not one from the reply.
    wizard.world.email.reply(QString());
    wizard.settle();
    EXPECT_TRUE(wizard.onScreen(parts.addressField));
    EXPECT_EQ(wizard.errorText(parts.addressErrorSlot), "Failed to send code. Check your network connection.");
    EXPECT_EQ(parts.sendButton->text(), "Continue with email");
    // A failed send starts no minute's wait, so the button is ready for another try at once.
    EXPECT_TRUE(enabledAndOpaque(parts.sendButton));
}

// Returning to an address inside its minute shows its countdown; Return there opens the code entry.
TEST(SetupWizardSignInView, TheSameAddressAgainKeepsItsCountdown)
{
    EmailWizard wizard;
    const auto& parts = wizard.parts();
    QTest::keyClicks(parts.addressField, QStringLiteral("me@x.io"));
    QTest::keyClick(parts.addressField, Qt::Key_Return);
    wizard.world.email.reply();
    wizard.settle();
    parts.differentEmailButton->click();
    wizard.settle();
    // Cleared first, so that the new spelling replaces the old address instead of adding to it.
    parts.addressField->clear();
    QTest::keyClicks(parts.addressField, QStringLiteral(" ME@X.io "));
    // 60 - 0.5 leaves 59.5 s, shown as 59. The capitals and blanks lead to the same normalised
    // address, and so to the same deadline.
    wizard.world.clock->advance(500ms);
    wizard.settle();
    EXPECT_EQ(parts.sendButton->text(), "Send again in 59s");
    // The button is off but the Return key is not: further down it still reaches the model, which
    // refuses the send and opens the code entry instead.
    EXPECT_FALSE(enabledAndOpaque(parts.sendButton));
    // The letter lands after the trailing blank, and the result normalises to a different address.
    // Backspace then restores the first one, and its countdown with it.
    QTest::keyClicks(parts.addressField, QStringLiteral("m"));
    wizard.settle();
    EXPECT_EQ(parts.sendButton->text(), "Continue with email") << "another address has no countdown";
    QTest::keyClick(parts.addressField, Qt::Key_Backspace);
    wizard.settle();
    EXPECT_EQ(parts.sendButton->text(), "Send again in 59s");
    QTest::keyClick(parts.addressField, Qt::Key_Return);
    wizard.settle();
    EXPECT_TRUE(wizard.onScreen(parts.codeField));
    EXPECT_EQ(wizard.errorText(parts.codeErrorSlot), "Use the code already sent, or wait before resending.");
    // The first request left the list with its reply, so an empty list means that the refused one
    // was not made.
    EXPECT_EQ(wizard.world.email.requests.size(), 0);
}

// What is wrong with the code being typed shows under it; a code pasted with blanks around it is sent without them.
TEST(SetupWizardSignInView, TheCodeEntrySaysWhatIsWrong)
{
    EmailWizard wizard;
    const auto& parts = wizard.parts();
    QTest::keyClicks(parts.addressField, QStringLiteral("ada@example.com"));
    QTest::keyClick(parts.addressField, Qt::Key_Return);
    wizard.world.email.reply();
    wizard.settle();
    ASSERT_TRUE(wizard.onScreen(parts.codeField));
    wizard.world.email.requests.clear();

    // Three characters are also too few, but the letter is what gets reported, since more typing
    // cannot put it right.
    QTest::keyClicks(parts.codeField, QStringLiteral("12a"));
    wizard.settle();
    EXPECT_EQ(wizard.errorText(parts.codeErrorSlot),
              "The code is 6 to 10 digits, 0 to 9, with no letters, spaces or signs between them.");
    // Selected so that the digits replace the text; otherwise the field would hold 12a1234 and
    // keep the complaint about the letter.
    parts.codeField->selectAll();
    QTest::keyClicks(parts.codeField, QStringLiteral("1234"));
    wizard.settle();
    EXPECT_FALSE(wizard.shows(parts.codeErrorSlot)) << "a short code may still be being typed";
    // Four digits pass in silence until Return asks for them to be sent.
    QTest::keyClick(parts.codeField, Qt::Key_Return);
    wizard.settle();
    EXPECT_EQ(wizard.errorText(parts.codeErrorSlot), "The code is 6 to 10 digits; this one has 4.");
    EXPECT_TRUE(wizard.world.email.requests.isEmpty());

    // Pasted: a long text stays whole and is counted; a code with blanks around it is taken without them.
    const auto paste = [&](const QString& text) {
        // The clipboard is shared by the whole application, so the text is set right before the
        // key press. Selecting the field's content makes the paste replace it.
        QGuiApplication::clipboard()->setText(text);
        parts.codeField->selectAll();
        QTest::keyClick(parts.codeField, Qt::Key_V, Qt::ControlModifier);
        wizard.settle();
    };
    // A QLineEdit stops at 32,767 characters by default, so a count of 40,000 needs a higher limit
    // on this field. With the default, the message would count just what was left after the cut.
    paste(QString(40'000, u'1'));
    EXPECT_EQ(wizard.errorText(parts.codeErrorSlot), "The code is 6 to 10 digits; this one has 40,000.");
    // Six digits with blanks and a tab around them. The complaint about the long text has to go
    // and Verify has to come on, although the blanks were pasted too.
    paste(QStringLiteral(" 246810\t "));
    EXPECT_FALSE(wizard.shows(parts.codeErrorSlot));
    EXPECT_TRUE(enabledAndOpaque(parts.verifyButton));
    QTest::keyClick(parts.codeField, Qt::Key_Return);
    ASSERT_EQ(wizard.world.email.requests.size(), 1);
    EXPECT_EQ(wizard.world.email.requests[0].code, "246810");
}

TEST(SetupWizardSignInView, TheAddressIsShownAsTypedNotAsMarkup)
{
    EmailWizard wizard;
    // Looks like markup twice over, with a pair of tags and an entity. Put into the prompt
    // unescaped, it would read ada&@x.io.
    const QString typed = QStringLiteral("<b>ada</b>&amp;@x.io");
    wizard.model().setEmail(typed);
    wizard.model().enterExistingCode();
    wizard.settle();
    const auto& parts = wizard.parts();
    EXPECT_TRUE(enabledAndOpaque(parts.resendButton)) << "nothing was sent, so nothing holds a resend back";
    // Reads the prompt as a rich-text label would, so the test compares what the user sees and not
    // how the text was escaped.
    QTextDocument shown;
    shown.setHtml(parts.codePrompt->text());
    EXPECT_EQ(shown.toPlainText(), "Enter the code sent to " + typed + " to sign in on this computer.");

    // Set straight on the model, with no verify behind it, to reach the signed-in screen.
    wizard.model().setAuthStatus(Status::authenticated());
    wizard.settle();
    EXPECT_TRUE(wizard.onScreen(parts.signedInLabel));
    EXPECT_EQ(parts.signedInLabel->text(), "Signed in as " + typed);
    // A plain-text label shows the address as it is, so it needs no escaping. Left to Qt's
    // automatic choice, the tags could be taken for rich text.
    EXPECT_EQ(parts.signedInLabel->textFormat(), Qt::PlainText);
    EXPECT_TRUE(parts.signedInDot->isLive());
    EXPECT_TRUE(enabledAndOpaque(wizard.view->continueButton()));
}

// The Full Disk Access step, arrived at without access.
struct DiskWizard : ShownWizard {
    // The extra set-up runs after the sign-in and the saved step, so a test can override them. It
    // may be left out, hence the check before the call: calling an empty std::function throws.
    explicit DiskWizard(const std::function<void(WizardWorld&)>& arrange = {})
        : ShownWizard([arrange](WizardWorld& world) {
            world.signIn();
            world.save(3, 1);
            if (arrange)
                arrange(world);
        })
    {
        // The counterpart of the empty answer in the session cases, where the read of the mobile
        // number fails. Here it succeeds, and the wizard stands on step 3.
        world.answerCard(true);
        settle();
    }
    const SetupWizardView::DiskAccessParts& parts() const { return view->diskAccessParts(); }
    // Boils the step down to seven strings in a fixed order: button, two titles, symbol name,
    // status, skip, footnote. The lists below keep the same order, so a new entry has to go into
    // both. Titles and status are read whether or not their labels are visible; the last two
    // entries record visibility itself.
    QStringList face() const
    {
        const auto& p = parts();
        return {view->continueButton()->text(),
                p.firstTitle->text(),
                p.secondTitle->text(),
                p.statusSymbol->property("symbol").toString(),
                p.statusText->text(),
                shows(view->skipButton()) ? "skip" : "no skip",
                shows(p.footnote) ? "footnote" : "no footnote"};
    }
};

// Settings not opened and access not granted: the face on arrival.
const QStringList kWaiting = {"Open Settings", "Turn on Nembry",     "Relaunch, then choose your apps",
                              "circle.dashed", "Waiting for access", "skip",
                              "no footnote"};
// Settings opened, access still missing. The button now relaunches, and of the four lists this is
// the one with the footnote.
const QStringList kOpened = {"Relaunch & continue",
                             "Turn on Nembry",
                             "Relaunch, then choose your apps",
                             "circle.dashed",
                             "Waiting for access",
                             "skip",
                             "footnote"};
// Access came after the settings were opened. The relaunch is still asked for, but skipping is no
// longer offered.
const QStringList kAllowedAfterOpening = {"Relaunch & continue",
                                          "Nembry is allowed",
                                          "Relaunch, then choose your apps",
                                          "checkmark.circle.fill",
                                          "Access is allowed on this computer",
                                          "no skip",
                                          "no footnote"};
// Access is there without the settings having been opened from the wizard, so nothing speaks of a
// relaunch.
const QStringList kAllowed = {"Choose apps",
                              "Nembry is allowed",
                              "Choose your apps",
                              "checkmark.circle.fill",
                              "Access is allowed on this computer",
                              "no skip",
                              "no footnote"};

// However the session ends while the set-up shows its mobile step, nobody is signed in: the e-mail field is back with
// the true reason, never "Signed in as", and the mobile step's "check your connection" is not what the user is left
// with when the number could not be read because the session had ended.
TEST(SetupWizardSignInView, ASessionThatEndsBringsBackTheEmailField)
{
    const QString unreadable = QStringLiteral(
        "The sign-in saved on this computer couldn\u2019t be read: sign in again.");
    // An ordinary sign-out brings no notice. The other endings have to tell the user why the
    // address is asked for again.
    const struct {
        const char* name;
        SessionEnd ended;
        // The failed read of the number comes before the engine looks at the session file again.
        bool mobileReadFailsFirst;
        std::optional<QString> notice;
    } rows[] = {
        {"signed out", SessionEnd::signedOut, false, std::nullopt},
        {"session file unreadable", SessionEnd::unreadable, false, unreadable},
        {"unreadable, seen by the mobile step", SessionEnd::unreadable, true, unreadable},
        {"ended by the servers, seen by the mobile step", SessionEnd::refused, true,
         QStringLiteral("Nembry\u2019s servers ended your session: sign in again to see your people and purchases.")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Signed in from the start, the wizard opens on step 2, past the e-mail step it will have
        // to return to.
        ShownWizard wizard([](WizardWorld& world) { world.signIn(); });
        SetupWizardView& view = *wizard.view;
        const SetupWizardView::EmailStepParts& parts = view.emailParts();
        ASSERT_EQ(wizard.model().currentStep(), 2);

        // The session and the reason for its end both change before anything looks, so either path
        // below finds the two in agreement.
        wizard.world.session.reset();
        wizard.world.ended = row.ended;
        // Either the mobile step meets the loss first, through its failed read, or the engine
        // does, by loading its state. Both have to lead to the same screen.
        if (row.mobileReadFailsFirst)
            wizard.world.answerCard(std::nullopt);
        else
            wizard.world.engine->loadAuthState();
        wizard.settle();

        EXPECT_EQ(view.steps()->currentIndex(), 1);
        EXPECT_TRUE(wizard.shows(parts.addressEntry));
        EXPECT_FALSE(wizard.shows(parts.signedIn));
        EXPECT_EQ(wizard.shows(view.sessionNoticeLabel()), row.notice.has_value());
        // After a plain sign-out the label has to be empty as well as hidden, so no reason is left
        // in it.
        EXPECT_EQ(view.sessionNoticeLabel()->text(), row.notice.value_or(QString()));
        EXPECT_FALSE(view.continueButton()->isEnabled());
        // The saved step goes back too. Otherwise a later start would resume past a sign-in that
        // no longer holds.
        EXPECT_EQ(wizard.model().savedStep(), 1);

        // Back shows the welcome; on again, the same e-mail field.
        QTest::mouseClick(view.backButton(), Qt::LeftButton);
        // Leaving the step and returning to it must not bring back the signed-in screen.
        wizard.settle();
        EXPECT_EQ(view.steps()->currentIndex(), 0);
        QTest::mouseClick(view.continueButton(), Qt::LeftButton);
        wizard.settle();
        EXPECT_EQ(view.steps()->currentIndex(), 1);
        EXPECT_TRUE(wizard.shows(parts.addressEntry));
        EXPECT_FALSE(wizard.shows(parts.signedIn));
    }
}

// The view shown again (the window hidden, then asked for) after the session ended while it was away.
TEST(SetupWizardSignInView, ShownAgainAfterTheSessionEndedItAsksForTheAddress)
{
    ShownWizard wizard([](WizardWorld& world) { world.signIn(); });
    SetupWizardView& view = *wizard.view;
    view.hide();
    wizard.world.session.reset();
    wizard.world.ended = SessionEnd::unreadable;
    // The test calls neither the engine nor the mobile step after the session ends, so showing the
    // view again has to be enough for the loss to be noticed.
    view.show();
    wizard.settle();
    EXPECT_EQ(view.steps()->currentIndex(), 1);
    EXPECT_TRUE(wizard.shows(view.emailParts().addressEntry));
    EXPECT_TRUE(wizard.shows(view.sessionNoticeLabel()));
}

TEST(SetupWizardDiskAccessView, TheIllustrationIsOneLabelledElement)
{
    DiskWizard wizard;
    ASSERT_EQ(wizard.model().currentStep(), 3);
    QWidget* illustration = wizard.parts().illustration;
    EXPECT_EQ(illustration->accessibleName(), "Illustration of Nembry\u2019s Full Disk Access switch in the settings.");
    // Without child widgets, a screen reader meets one element with one name instead of the pieces
    // of a picture.
    EXPECT_TRUE(illustration->findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(wizard.face(), kWaiting);
}

// Access that appears while the step shows flips its face, by the poll or by "Check again".
TEST(SetupWizardDiskAccessView, AccessSeenLaterFlipsTheFace)
{
    // Two ways of noticing access times two states of the opened flag give four runs, each with a
    // fresh wizard.
    for (const bool byButton : {false, true}) {
        for (const bool opened : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (byButton ? "Check again" : "poll") << ", opened " << opened);
            DiskWizard wizard;
            if (opened) {
                wizard.view->continueButton()->click();
                wizard.settle();
                EXPECT_EQ(wizard.world.settingsOpened, 1);
                // Opening the settings saves step 4 while step 3 stays on screen, so that a
                // relaunch carries on after this step.
                EXPECT_EQ(wizard.model().savedStep(), 4);
                EXPECT_EQ(wizard.model().currentStep(), 3);
            }
            EXPECT_EQ(wizard.face(), opened ? kOpened : kWaiting);
            // Changes the disk alone; the view still shows the old face until something probes
            // again.
            wizard.world.disk->granted = true;
            // The button asks for a probe directly. The poll hangs on the scheduler, not on the
            // world's clock, and has to come round within 2 s.
            if (byButton)
                wizard.parts().checkAgain->click();
            else
                wizard.world.scheduler->advance(2s);
            wizard.settle();
            // The opened flag outlasts the change of access, which is why the runs end on two
            // different faces.
            EXPECT_EQ(wizard.face(), opened ? kAllowedAfterOpening : kAllowed);
        }
    }
}

// The texts a user can see in the wizard now, as one list.
QStringList shownTexts(const ShownWizard& wizard)
{
    // Gathers the texts of labels and buttons, not what stands in input fields or is painted in
    // the illustration.
    QStringList texts;
    for (const QLabel* label : wizard.view->findChildren<QLabel*>()) {
        // isVisibleTo() asks whether the label or a parent below the view is hidden, so hidden
        // pages are left out whether or not the window itself is on screen.
        if (label->isVisibleTo(wizard.view.get()) && !label->text().isEmpty())
            texts << label->text();
    }
    for (const QAbstractButton* button : wizard.view->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(wizard.view.get()))
            texts << button->text();
    }
    return texts;
}

// A system without the gate has nothing to allow: the step is named for what it tells (what Nembry reads), the
// welcome card lists it under that name, no settings window is pictured, and Continue moves on. No text on the way
// names the other system's permission.
TEST(SetupWizardDiskAccessView, WithoutTheGateThereIsNothingToAllow)
{
    DiskWizard wizard([](WizardWorld& world) {
        // The fake disk keeps the two apart: there is no gate to pass, and access counts as given.
        world.disk->gated = false;
        world.disk->granted = true;
    });
    ASSERT_EQ(wizard.model().currentStep(), 3);
    // Symbol and status have their texts although their labels are hidden, as the next check
    // shows, because face() reads them regardless.
    EXPECT_EQ(wizard.face(),
              (QStringList{"Choose apps", "Only the apps you choose", "Choose your apps", "checkmark.circle.fill",
                           "Nothing to allow on this computer", "no skip", "no footnote"}));
    // No settings window to picture, nothing to check again, and nothing to wait for.
    const auto& parts = wizard.parts();
    // The casts give the braced list a single element type, without which the loop would not
    // compile.
    for (QWidget* part : {parts.illustration, static_cast<QWidget*>(parts.checkAgain),
                          static_cast<QWidget*>(parts.statusSymbol), static_cast<QWidget*>(parts.statusText)})
        EXPECT_FALSE(wizard.shows(part));
    EXPECT_EQ(wizard.view->titleLabel()->text(), "Your messages and history");
    EXPECT_EQ(wizard.view->subtitleLabel()->text(),
              "Nothing to allow on this computer: Nembry reads only the apps you choose next.");
    // Matches part of a text in either case, so the name is found inside a longer sentence too.
    const auto namesThePermission = [](const QStringList& texts) {
        return texts.filter(QStringLiteral("Disk Access"), Qt::CaseInsensitive);
    };
    EXPECT_EQ(namesThePermission(shownTexts(wizard)), QStringList{});

    // The welcome card numbers the same step by the same name.
    wizard.model().goTo(0);
    // The welcome names the steps ahead, so the permission's name could still appear there even if
    // step 3 avoids it.
    wizard.settle();
    const QStringList welcome = shownTexts(wizard);
    EXPECT_EQ(namesThePermission(welcome), QStringList{});
    // Also guards the check before it, which an empty list of texts would pass. On failure, the
    // texts found are printed.
    EXPECT_TRUE(welcome.contains("Your messages and history")) << qPrintable(welcome.join(u'|'));
    wizard.model().goTo(3);
    wizard.settle();
    ASSERT_EQ(wizard.model().currentStep(), 3);

    // One press moves on to step 4. On a system with the gate and no access, the same button would
    // have opened the settings.
    wizard.view->continueButton()->click();
    wizard.settle();
    EXPECT_EQ(wizard.model().currentStep(), 4);
    EXPECT_EQ(wizard.world.settingsOpened, 0);
}

// A relaunch whose waiter cannot start stays on the step with the flag cleared and the resume step kept.
TEST(SetupWizardDiskAccessView, ARelaunchThatCannotStart)
{
    for (const bool granted : {false, true}) {
        DiskWizard wizard([](WizardWorld& world) { world.waiterStarts = false; });
        wizard.view->continueButton()->click(); // opens the settings
        // Access changes after the settings were opened, so both runs have the flag set and are
        // offered the relaunch.
        wizard.world.disk->granted = granted;
        wizard.parts().checkAgain->click();
        wizard.settle();
        // An ASSERT, because with another label the next click would take a different path and the
        // checks after it would mean nothing.
        ASSERT_EQ(wizard.view->continueButton()->text(), "Relaunch & continue");
        wizard.view->continueButton()->click();
        wizard.settle();
        // The relaunch was tried once, and its failure does not set off another try.
        EXPECT_EQ(wizard.world.relaunches, 1);
        EXPECT_FALSE(wizard.model().openedDiskSettings());
        // Still 4 from the opening of the settings, so a restart by the user's own hand can also
        // resume after this step.
        EXPECT_EQ(wizard.model().savedStep(), 4);
        EXPECT_EQ(wizard.model().currentStep(), 3);
        // With the flag cleared, the face is that of settings not yet opened: Choose apps with
        // access, Open Settings without. The user is not left with a relaunch button that has just
        // failed.
        EXPECT_EQ(wizard.face(), granted ? kAllowed : kWaiting);
    }
}

} // namespace
} // namespace orvane
