/*
 * Checks the wizard's model without a window: first the e-mail sign-in, then the disk-access step.
 * A case that needs a model takes it from a WizardWorld, declared first so that it outlives the
 * model, and the test decides when the clock moves and when a reply arrives. A send goes from not
 * started through sending to the code entry; a verify goes from there to signed in, or back to the
 * entry on failure. A successful send's reply sets the resend deadline under the normalised
 * address, and the send, verify and change-of-address cases all lean on that entry.
 */
#include "onboarding/SetupWizardModel.h"

#include "engine/EngineClient.h"

#include "QtPrinters.h"
#include "WizardWorld.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using namespace orvane::testing;
using Status = SetupWizardModel::AuthStatus;

// The model puts this in codeError when it refuses a send inside the address's minute. Two cases
// below compare with it, so new wording in the model has to be copied here.
const QString kWait = QStringLiteral("Use the code already sent, or wait before resending.");

// A model on the e-mail step with `typed` in the address field.
std::unique_ptr<SetupWizardModel> onEmailStep(WizardWorld& world, const QString& typed)
{
    auto model = world.makeModel();
    model->goTo(1);
    // The text goes in exactly as given, blanks and capitals included, because normalising is the
    // model's work and several cases check it.
    model->setEmail(typed);
    return model;
}

// A code sent to `typed` and accepted; the reply arrives `replyAfter` after the request.
std::unique_ptr<SetupWizardModel> afterSending(WizardWorld& world, const QString& typed,
                                               std::chrono::milliseconds replyAfter = 0ms)
{
    auto model = onEmailStep(world, typed);
    model->sendCode();
    // The clock moves before the reply, since the 60 seconds count from the reply. With the
    // default of 0 both share one instant, so later advances can be read straight off the minute:
    // 10 s on leaves 50.
    world.clock->advance(replyAfter);
    // A reply without an argument is a success. One with a string is a failure, and an empty
    // string is a failure that brings no text. Answering also takes the request off the list, so
    // callers start with an empty one.
    world.email.reply();
    return model;
}

TEST(SetupWizardSignIn, SendReplies)
{
    // The reply carries nothing for a success, a text to be shown as it is, or an empty text, for
    // which the model supplies its own sentence. The last column tells whether the address is then
    // held back for a minute.
    const struct {
        std::optional<QString> failure;
        Status after;
        bool deadline;
    } rows[] = {
        {std::nullopt, Status::magicLinkSent(), true},
        {QStringLiteral("This alpha is invite-only."), Status::error(QStringLiteral("This alpha is invite-only.")),
         false},
        {QString(), Status::error(QStringLiteral("Failed to send code. Check your network connection.")), false},
    };
    for (const auto& row : rows) {
        WizardWorld world;
        auto model = onEmailStep(world, QStringLiteral("  Ada@Example.COM\n"));
        // Planted after the address is set, so that the send is what has to clear it.
        model->setCodeError(QStringLiteral("an older message"));
        model->sendCode();
        EXPECT_EQ(model->authStatus(), Status::sending());
        EXPECT_EQ(model->codeError(), std::nullopt);
        // An ASSERT, because the next line indexes the list and must not do so when it is empty.
        ASSERT_EQ(world.email.requests.size(), 1);
        EXPECT_EQ(world.email.requests[0].email, "ada@example.com") << "requests carry the normalised address";

        // Read before the clock moves: the reply is expected 3 s after the request and the
        // deadline 63 s after it. A deadline counted from the request would fall 3 s short.
        const QDateTime replyTime = world.clock->now().addSecs(3);
        world.clock->advance(3s);
        world.email.reply(row.failure);
        EXPECT_EQ(model->authStatus(), row.after);
        EXPECT_EQ(model->email(), "  Ada@Example.COM\n") << "the typed text is kept";
        if (row.deadline) {
            // Comparing the whole hash also shows that there is a single entry, under the
            // normalised address and not under the typed one.
            EXPECT_EQ(model->resendDeadlines(),
                      (QHash<QString, QDateTime>{{QStringLiteral("ada@example.com"), replyTime.addSecs(60)}}));
        } else {
            EXPECT_TRUE(model->resendDeadlines().isEmpty());
            // Nothing holds a retry back.
            model->sendCode();
            EXPECT_EQ(model->authStatus(), Status::sending());
        }
    }
}

TEST(SetupWizardSignIn, NothingIsSentWithoutAnAddressOrACode)
{
    // An empty text and one without an at sign both fail the address check. The status has to stay
    // as it was, with no error raised.
    for (const QString& typed : {QString(), QStringLiteral("ada.example.com")}) {
        WizardWorld world;
        auto model = onEmailStep(world, typed);
        model->sendCode();
        EXPECT_EQ(model->authStatus(), Status::notStarted());
        EXPECT_TRUE(world.email.requests.isEmpty());
    }
    WizardWorld world;
    auto model = afterSending(world, QStringLiteral("ada@example.com"));
    world.email.requests.clear();
    // Five digits, one below the minimum of six. The refusal leaves the code entry open instead of
    // turning to verifying.
    model->setVerificationCode(QStringLiteral("12345"));
    model->verifyCode();
    EXPECT_EQ(model->authStatus(), Status::magicLinkSent());
    EXPECT_TRUE(world.email.requests.isEmpty());
}

// Return while the address's code is still fresh opens the code entry and sends nothing.
TEST(SetupWizardSignIn, ASecondSendInsideTheMinuteIsRefused)
{
    WizardWorld world;
    auto model = afterSending(world, QStringLiteral("ada@example.com"));
    // Goes back to the address entry and keeps the address. The deadline has to survive this, or
    // the send at 59 s would go out.
    model->useDifferentEmail();
    EXPECT_EQ(model->authStatus(), Status::notStarted());
    EXPECT_EQ(model->email(), "ada@example.com");
    world.clock->advance(59s);
    // One second of the minute is left. The refusal opens the code entry, just as a successful
    // send would, and gives its reason in codeError.
    model->sendCode();
    EXPECT_EQ(model->authStatus(), Status::magicLinkSent());
    EXPECT_EQ(model->codeError(), kWait);
    EXPECT_TRUE(world.email.requests.isEmpty());

    // At the deadline the resend goes out.
    world.clock->advance(1s);
    // 59 s and 1 s make 60, exactly the deadline: the wait is over at that instant, not after it.
    // The send also clears the message the refusal left.
    model->sendCode();
    EXPECT_EQ(model->authStatus(), Status::sending());
    EXPECT_EQ(model->codeError(), std::nullopt);
    EXPECT_EQ(world.email.requests.size(), 1);
}

TEST(SetupWizardSignIn, VerifyFailures)
{
    // The reply's own text is shown when there is one. An empty failure gets the model's wording,
    // which differs from the one for a failed send.
    for (const auto& [failure, shown] :
         {std::pair{QStringLiteral("That code is invalid or expired. Request a new code."),
                    QStringLiteral("That code is invalid or expired. Request a new code.")},
          std::pair{QString(), QStringLiteral("Invalid verification code")}}) {
        WizardWorld world;
        auto model = afterSending(world, QStringLiteral(" Ada@Example.com "));
        // A copy from before the attempt, to compare with afterwards: a failed verify must neither
        // extend nor drop the deadline.
        const QHash<QString, QDateTime> deadlines = model->resendDeadlines();
        // Seven digits beginning with zeros. They reach the request whole only if the code is
        // handled as text; as a number it would become 12345.
        model->setVerificationCode(QStringLiteral("0012345"));
        model->verifyCode();
        EXPECT_EQ(model->authStatus(), Status::verifying());
        ASSERT_EQ(world.email.requests.size(), 1);
        EXPECT_EQ(world.email.requests[0].email, "ada@example.com");
        EXPECT_EQ(world.email.requests[0].code, "0012345") << "the code goes as typed";

        world.clock->advance(10s);
        world.email.reply(failure);
        // Failure leads back to the code entry, not to the address, and empties the field for the
        // next code.
        EXPECT_EQ(model->authStatus(), Status::magicLinkSent());
        EXPECT_EQ(model->codeError(), shown);
        EXPECT_EQ(model->verificationCode(), "");
        EXPECT_EQ(model->resendDeadlines(), deadlines);
        // The first reply came at time 0 and 10 s have passed, so 60 - 10 = 50.
        EXPECT_EQ(model->resendSecondsLeft(), 50) << "the countdown carries on";
    }
}

// The code entry says what is wrong with a code as typed, and sends a good one without the blanks a paste brings
// around it; a short code is said only once Return or Verify was pressed, and typing on takes that back.
TEST(SetupWizardSignIn, TheCodeEntrySaysWhatIsWrongAndTrimsBlanks)
{
    // Expected for the rows with a letter, an inner blank and a full-width six. Their lengths lie
    // within 6 to 10, so the content alone is what is wrong.
    const QString notDigits = QStringLiteral(
        "The code is 6 to 10 digits, 0 to 9, with no letters, spaces or signs between them.");
    // The second column is the complaint right after the text is set, the third the one after a
    // try to verify. They differ for the short and the empty code, which more typing could still
    // mend; a wrong character or an eleventh digit is reported at once.
    const struct {
        QString typed;
        std::optional<QString> whileTyping;
        std::optional<QString> afterReturn; // none: the code is sent
        QString sent;
    } rows[] = {
        {QStringLiteral("123456"), std::nullopt, std::nullopt, QStringLiteral("123456")},
        {QStringLiteral(" 0123456789\n"), std::nullopt, std::nullopt, QStringLiteral("0123456789")},
        {QStringLiteral("\t123456  "), std::nullopt, std::nullopt, QStringLiteral("123456")},
        {QStringLiteral("12345"), std::nullopt, QStringLiteral("The code is 6 to 10 digits; this one has 5."), {}},
        {QString(), std::nullopt, QStringLiteral("Enter the code: 6 to 10 digits."), {}},
        {QStringLiteral("12a456"), notDigits, notDigits, {}},
        {QStringLiteral("123 456"), notDigits, notDigits, {}},
        {QStringLiteral("12345\uFF16"), notDigits, notDigits, {}},
        {QStringLiteral("01234567890"),
         QStringLiteral("The code is 6 to 10 digits; this one has 11."),
         QStringLiteral("The code is 6 to 10 digits; this one has 11."),
         {}},
        {QString(1'048'576, u'7'),
         QStringLiteral("The code is 6 to 10 digits; this one has 1,048,576."),
         QStringLiteral("The code is 6 to 10 digits; this one has 1,048,576."),
         {}},
    };
    for (const auto& row : rows) {
        // Cut to 20 characters because one row is 1,048,576 digits long. That row shows that the
        // model counts a huge paste whole and groups the number in its message.
        SCOPED_TRACE(row.typed.left(20).toStdString());
        WizardWorld world;
        auto model = afterSending(world, QStringLiteral("ada@example.com"));
        world.email.requests.clear();
        model->setVerificationCode(row.typed);
        EXPECT_EQ(model->codeProblem(), row.whileTyping);
        // A row without a complaint after Return is a valid code. Blanks around it do not count
        // against it, even though this is asked before verifyCode() runs.
        EXPECT_EQ(model->isCodeValid(), !row.afterReturn);
        model->verifyCode();
        EXPECT_EQ(model->codeProblem(), row.afterReturn);
        if (row.afterReturn) {
            EXPECT_EQ(model->authStatus(), Status::magicLinkSent());
            EXPECT_TRUE(world.email.requests.isEmpty());
            // One more digit turns 12345 into a valid 123456, and the empty code into 1, which is
            // short but passes in silence until the next Return. Rows already wrong while typing
            // stay wrong with the extra digit, so the check passes them over.
            model->setVerificationCode(row.typed + QStringLiteral("1"));
            if (!row.whileTyping) {
                EXPECT_NE(model->codeProblem(), row.afterReturn) << "typing on takes the short code's sentence back";
            }
            continue;
        }
        EXPECT_EQ(model->authStatus(), Status::verifying());
        ASSERT_EQ(world.email.requests.size(), 1);
        EXPECT_EQ(world.email.requests[0].code, row.sent);
    }
}

// On success the engine has the new session before the step turns signed in, and the attempt ends.
TEST(SetupWizardSignIn, AVerifiedCodeSignsTheEngineInFirst)
{
    WizardWorld world;
    auto model = afterSending(world, QStringLiteral("Ada@Example.com"));
    model->setVerificationCode(QStringLiteral("123456"));
    model->verifyCode();
    // Stays empty unless the model reports being signed in. True at the end proves the order;
    // false would mean that the step turned before the engine knew of the session.
    std::optional<bool> engineSignedIn;
    // Keeps the first such notice, since a later one could find the engine caught up and hide a
    // wrong order.
    QObject::connect(model.get(), &SetupWizardModel::changed, [&] {
        if (model->authStatus() == Status::authenticated() && !engineSignedIn)
            engineSignedIn = world.engine->isAuthenticated();
    });
    world.signIn(); // the client stored the session
    // Taken just before the reply, because earlier steps may have counted cancels of their own.
    // The one extra is the end of the attempt.
    const int cancels = world.emailCancels;
    world.email.reply();
    EXPECT_EQ(engineSignedIn, true);
    EXPECT_EQ(model->authStatus(), Status::authenticated());
    EXPECT_EQ(world.emailCancels, cancels + 1);
    EXPECT_TRUE(model->canContinue());
}

TEST(SetupWizardSignIn, CancelledRequestsIgnoreTheirLateReplies)
{
    // Back while sending.
    {
        WizardWorld world;
        auto model = onEmailStep(world, QStringLiteral("ada@example.com"));
        model->sendCode();
        model->goBack();
        EXPECT_EQ(model->authStatus(), Status::notStarted());
        // Had the request not been cancelled, this late success would open the code entry and
        // start a minute's wait.
        world.email.reply();
        EXPECT_EQ(model->authStatus(), Status::notStarted());
        EXPECT_TRUE(model->resendDeadlines().isEmpty());
    }
    // Cancelled while verifying, then a success arrives.
    {
        WizardWorld world;
        auto model = afterSending(world, QStringLiteral("ada@example.com"));
        model->setVerificationCode(QStringLiteral("123456"));
        model->verifyCode();
        // The view going away drops the verify and falls back to the code entry, not to the
        // address.
        model->viewDisappeared();
        EXPECT_EQ(model->authStatus(), Status::magicLinkSent());
        // The same order as in the success case: the session is stored, then the reply comes. Here
        // the engine has to stay signed out, which shows that storing a session does not by itself
        // reach it.
        world.signIn();
        world.email.reply();
        EXPECT_EQ(model->authStatus(), Status::magicLinkSent());
        EXPECT_FALSE(world.engine->isAuthenticated()) << "no reload for a dropped reply";
    }
}

// The countdown follows the address: the same one in another case or with spaces keeps it, another ends it.
TEST(SetupWizardSignIn, TheDeadlineBelongsToTheAddress)
{
    WizardWorld world;
    auto model = afterSending(world, QStringLiteral("me@x.io"));
    model->useDifferentEmail();
    // 59.5 s of the minute are left, shown as 59.
    world.clock->advance(500ms);
    model->setEmail(QStringLiteral(" ME@X.io "));
    EXPECT_EQ(model->resendSecondsLeft(), 59);
    // The first address's deadline is set aside, not deleted: going back to that address below
    // finds the same 59 s.
    model->setEmail(QStringLiteral("you@x.io"));
    EXPECT_EQ(model->resendSecondsLeft(), std::nullopt);
    model->setEmail(QStringLiteral("me@x.io"));
    EXPECT_EQ(model->resendSecondsLeft(), 59);
    model->sendCode();
    EXPECT_EQ(model->codeError(), kWait);
}

// For someone who already has a code, the code entry opens without a request. As no reply came
// there is no deadline either, so nothing holds a resend back.
TEST(SetupWizardSignIn, AlreadyHavingACodeSendsNothing)
{
    WizardWorld world;
    auto model = onEmailStep(world, QStringLiteral("ada@example.com"));
    // A failed send's status and an old message are planted, since moving on has to clear both.
    model->setAuthStatus(Status::error(QStringLiteral("Could not send the code. Please retry.")));
    model->setCodeError(QStringLiteral("old"));
    model->enterExistingCode();
    EXPECT_EQ(model->authStatus(), Status::magicLinkSent());
    EXPECT_EQ(model->codeError(), std::nullopt);
    EXPECT_TRUE(world.email.requests.isEmpty());
    EXPECT_EQ(model->resendSecondsLeft(), std::nullopt);
}

TEST(SetupWizardSignIn, CodesAddressesAndCountdowns)
{
    // Valid lengths are 6 to 10, tried on both sides of each end. The rows with an inner blank, a
    // letter, a foreign digit or combining marks are 6 to 8 UTF-16 units long, so a length check
    // alone would accept them; each unit has to be one of 0 to 9.
    const struct {
        QString code;
        bool valid;
    } codes[] = {
        {QStringLiteral("12345"), false},
        {QStringLiteral("123456"), true},
        {QStringLiteral("0123456789"), true},
        {QStringLiteral("01234567890"), false},
        {QStringLiteral("123 45"), false},
        {QStringLiteral("12345\uFF16"), false},  // full-width six
        {QStringLiteral("12345\u0661"), false},  // Arabic-Indic one
        {QStringLiteral("123456\u0301"), false}, // six digits, the last with a combining accent
        {QStringLiteral("12345") + QStringLiteral("6\uFE0F\u20E3"), false}, // keycap sequence
        {QStringLiteral("12a456"), false},
        {QString(), false},
    };
    for (const auto& row : codes)
        EXPECT_EQ(SetupWizardModel::isValidCode(row.code), row.valid) << row.code.toStdString();

    // An at sign is enough, even with nothing around it: the two rows that have one pass and the
    // two without fail.
    const struct {
        QString raw;
        bool looksValid;
    } addresses[] = {
        {QStringLiteral(" @ "), true},
        {QStringLiteral("@"), true},
        {QStringLiteral("ab"), false},
        {QString(), false},
    };
    for (const auto& row : addresses)
        EXPECT_EQ(SetupWizardModel::looksLikeEmail(row.raw), row.looksValid) << row.raw.toStdString();
    // Blanks, tabs and line breaks go from both ends and capitals become small. Requests and
    // deadline keys use this form.
    EXPECT_EQ(SetupWizardModel::normalisedEmail(QStringLiteral("\t Ada@Example.COM \r\n")), "ada@example.com");

    const QDateTime deadline = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    // Parts of a second are dropped, 59,500 ms giving 59, but 300 ms gives 1 and not 0, so a
    // button still held back does not read 0s. From 0 ms on there is no number and the labels
    // return to their plain wording.
    const struct {
        qint64 msLeft;
        std::optional<int> shown;
        QString send;
        QString resend;
    } countdowns[] = {
        {60'000, 60, QStringLiteral("Send again in 60s"), QStringLiteral("Resend in 60s")},
        {59'500, 59, QStringLiteral("Send again in 59s"), QStringLiteral("Resend in 59s")},
        {1'000, 1, QStringLiteral("Send again in 1s"), QStringLiteral("Resend in 1s")},
        {300, 1, QStringLiteral("Send again in 1s"), QStringLiteral("Resend in 1s")},
        {0, std::nullopt, QStringLiteral("Continue with email"), QStringLiteral("Resend code")},
        {-5'000, std::nullopt, QStringLiteral("Continue with email"), QStringLiteral("Resend code")},
    };
    for (const auto& row : countdowns) {
        // The first argument is the current time, so the row of -5,000 puts it five seconds after
        // the deadline.
        const std::optional<int> left = SetupWizardModel::secondsLeft(deadline.addMSecs(-row.msLeft), deadline);
        EXPECT_EQ(left, row.shown) << row.msLeft;
        EXPECT_EQ(SetupWizardModel::sendButtonLabel(left), row.send);
        EXPECT_EQ(SetupWizardModel::resendButtonLabel(left), row.resend);
    }
}

// The face follows from two facts: whether the settings were opened from the wizard and whether
// access is granted. Once opened, the button asks for a relaunch whatever the access. Access alone
// decides the skip button, the first title and the status. The footnote needs opened without
// allowed, and the second title leaves out the relaunch just when access is there and the settings
// were not opened.
TEST(SetupWizardDiskAccess, FourFaces)
{
    const QString relaunchDetail = QStringLiteral(
        "Come back here after allowing access. We\u2019ll pick up where you left off.");
    const struct {
        bool opened;
        bool allowed;
        QString label;
        bool skip;
        bool footnote;
        QString firstTitle;
        QString firstDetail;
        QString secondTitle;
        QString secondDetail;
        QString symbol;
        QString status;
        QString appStatus;
    } rows[] = {
        {false, false, "Open Settings", true, false, "Turn on Nembry",
         "Settings \u2192 Privacy \u2192 Full Disk Access", "Relaunch, then choose your apps", relaunchDetail,
         "circle.dashed", "Waiting for access", "Turn this on"},
        {false, true, "Choose apps", false, false, "Nembry is allowed",
         "This computer is ready for the apps you choose.", "Choose your apps",
         "On the next screen, untick any apps you don\u2019t want to use.", "checkmark.circle.fill",
         "Access is allowed on this computer", "Allowed"},
        {true, false, "Relaunch & continue", true, true, "Turn on Nembry",
         "Settings \u2192 Privacy \u2192 Full Disk Access", "Relaunch, then choose your apps", relaunchDetail,
         "circle.dashed", "Waiting for access", "Turn this on"},
        {true, true, "Relaunch & continue", false, false, "Nembry is allowed",
         "This computer is ready for the apps you choose.", "Relaunch, then choose your apps", relaunchDetail,
         "checkmark.circle.fill", "Access is allowed on this computer", "Allowed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(::testing::Message() << "opened " << row.opened << ", allowed " << row.allowed);
        const auto face = SetupWizardModel::DiskAccessFace::of(row.opened, row.allowed);
        EXPECT_EQ(face.continueLabel, row.label);
        EXPECT_EQ(face.skipShown, row.skip);
        EXPECT_EQ(face.footnoteShown, row.footnote);
        EXPECT_EQ(face.firstTitle, row.firstTitle);
        EXPECT_EQ(face.firstDetail, row.firstDetail);
        EXPECT_EQ(face.secondTitle, row.secondTitle);
        EXPECT_EQ(face.secondDetail, row.secondDetail);
        EXPECT_EQ(face.statusSymbol, row.symbol);
        EXPECT_EQ(face.statusText, row.status);
        EXPECT_EQ(face.statusAllowed, row.allowed);
        EXPECT_EQ(face.appStatus, row.appStatus);
        // This symbol has no column in the table because it follows access alone.
        EXPECT_EQ(face.appStatusSymbol, row.allowed ? "checkmark" : "arrow.right");

        // The wizard's button on step 3 reads the same face.
        WizardWorld world;
        // Access is set on the fake disk, not on the model, so the label has to combine the
        // model's own reading of the disk with the opened flag set below.
        world.disk->granted = row.allowed;
        auto model = world.makeModel();
        world.verify(*model);
        model->goTo(3);
        model->setOpenedDiskSettings(row.opened);
        EXPECT_EQ(model->continueLabel(), row.label);
    }
}

// "Check again" probes afresh, then asks for the notification status.
TEST(SetupWizardDiskAccess, CheckAgainProbesThenRefreshesNotifications)
{
    WizardWorld world;
    world.bundleIdentifier = QStringLiteral("com.orvane.app");
    auto model = world.makeModel();
    world.verify(*model);
    model->goTo(3);
    // Access has to start as refused, or the last checks would pass without a fresh probe.
    ASSERT_FALSE(model->permissions().fullDiskAccessGranted());
    // Reaching step 3 may already have probed, so counting starts here. One recheck must make
    // exactly one probe and one read of the notification status.
    const int probes = world.disk->probes();
    const int statusReads = world.notifications->statusReads();
    world.disk->granted = true;
    model->recheckDiskAccess();
    EXPECT_EQ(world.disk->probes(), probes + 1);
    EXPECT_EQ(world.notifications->statusReads(), statusReads + 1);
    // The probe has to look in the home folder that the world supplies.
    EXPECT_EQ(world.disk->homes.last(), WizardWorld::kHome);
    EXPECT_TRUE(model->permissions().fullDiskAccessGranted());
    EXPECT_EQ(model->diskAccessFace().statusText, "Access is allowed on this computer");
}

} // namespace
} // namespace orvane
