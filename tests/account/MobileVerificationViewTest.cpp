/*
 * Drives the phone verification view against a real model whose server calls are replaced by lists
 * of stored completions, so a test decides when and how each request is answered. A typical path
 * is load, answer the fetch with a card, type a number, send, answer with the number, then enter
 * the code and confirm. The view redraws through the event loop, so tests let it settle before
 * they read widgets. Time comes from a fake clock shared with the model, and the signed-in user
 * from a variable the model reads through a callback. Two plain tests at the top check the static
 * title and link helpers without any fixture.
 */
#include "account/MobileVerificationView.h"
#include "account/MobileVerification.h"
#include "foundation/notify/NotificationBus.h"
#include "uikit/OVButtonStyles.h"
#include "uikit/OVLabel.h"

#include "FakeClock.h"
#include "FakeWorkspace.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

const QString kViewNumber = QStringLiteral("+14155550123");

TEST(MobileVerificationViewRules, SendButtonTitle)
{
    // One fixed instant serves all rows; each row gives the distance from it to the end of the
    // wait. Minutes round up, so 61,000 ms reads 2m, while seconds round down, so 59,900 ms reads
    // 59s, but not below 1s: 400 ms still reads 1s. The sent flag matters only once the wait is
    // over, at zero or less.
    const QDateTime now = FakeClock().now();
    const struct {
        qint64 msecsLeft;
        bool hasSentTo;
        QString title;
    } rows[] = {
        {3600'000, false, "Send again in 60m"}, {61'000, true, "Send again in 2m"}, {60'000, true, "Send again in 1m"},
        {59'900, true, "Send again in 59s"},    {2'000, false, "Send again in 2s"}, {1'500, true, "Send again in 1s"},
        {400, false, "Send again in 1s"},       {0, false, "Send SMS code"},        {0, true, "Resend code"},
        {-5'000, true, "Resend code"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MobileVerificationView::sendButtonTitle(now, now.addMSecs(row.msecsLeft), row.hasSentTo), row.title)
            << row.msecsLeft << " ms, sent " << row.hasSentTo;
}

TEST(MobileVerificationViewRules, ConsentLinksGoToTheWebSite)
{
    const QString html = MobileVerificationView::consentHtml("https://nembry.example", Qt::blue);
    // The label shows rich text, so the sentence has to appear escaped, followed by one space
    // before the links.
    EXPECT_TRUE(html.startsWith(MobileVerificationView::kConsentText.toHtmlEscaped() + u' '));
    EXPECT_TRUE(html.contains("href=\"https://nembry.example/sms-terms\"")) << qPrintable(html);
    EXPECT_TRUE(html.contains(">SMS terms</a> · <a href=\"https://nembry.example/privacy\"")) << qPrintable(html);
    EXPECT_TRUE(html.contains(">Privacy policy</a>")) << qPrintable(html);
}

class MobileVerificationViewTest : public ::testing::Test {
protected:
    // Members are built in this order and destroyed in reverse. The clock and the lists must come
    // before the model that uses them, and the model and bus before the view that holds their
    // addresses.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Read through the model's first callback, so assigning another value here switches the
    // account under a living model.
    std::optional<QString> signedIn = QStringLiteral("user-1");
    // Requests wait here until a test takes one out and calls it. Calling takeLast on an empty
    // list is an error, so the step before it must have started a request.
    QList<MobileVerification::CardCompletion> fetches;
    QList<MobileVerification::PhoneCompletion> sends;
    QList<MobileVerification::PhoneCompletion> confirms;
    // The callbacks drop the number and code they are given; tests see that a request was made and
    // choose its answer.
    MobileVerification model{[this] { return signedIn; },
                             [this](MobileVerification::CardCompletion done) { fetches.append(std::move(done)); },
                             [this](const QString&, MobileVerification::PhoneCompletion done) {
                                 sends.append(std::move(done));
                             },
                             [this](const QString&, const QString&, MobileVerification::PhoneCompletion done) {
                                 confirms.append(std::move(done));
                             },
                             clock};
    NotificationBus bus;
    MobileVerificationView view{&model, &bus};

    MobileVerificationViewTest() { view.show(); }

    // Views redraw on the next turn of the loop.
    static void settle() { QCoreApplication::processEvents(); }
    // Passing nullopt plays a failed fetch, while an empty card plays an account without a
    // verified number, which leads to phone entry.
    void loadWith(const std::optional<ContactCard>& card)
    {
        model.load();
        fetches.takeLast()(card);
        settle();
    }
    // The field is cleared first, so the text replaces what was there; an empty text just leaves
    // it blank.
    void type(QLineEdit* field, const QString& text)
    {
        field->clear();
        QTest::keyClicks(field, text);
        settle();
    }
    // Ends with the resend wait freshly started and no completion left in the lists. A failed
    // ASSERT leaves only this helper, and the calling test carries on.
    void inCodeEntry()
    {
        loadWith(ContactCard{});
        type(view.phoneField(), "+1 415 555 0123");
        view.sendButton()->click();
        ASSERT_EQ(sends.size(), 1);
        sends.takeLast()(kViewNumber);
        settle();
    }
    // Which of the status block's parts show.
    QStringList shown() const
    {
        // Expected lists must name their parts in this order, because the comparison is on ordered
        // lists.
        const QList<std::pair<const char*, QWidget*>> parts{
            {"verified", view.verifiedRow()},
            {"prompt", view.codePrompt()},
            {"code", view.codeField()},
            {"verify", view.verifyButton()},
            {"phone", view.phoneField()},
            {"consent", view.consentLabel()},
            {"send", view.sendButton()},
            {"different", view.differentNumberButton()},
            {"checking", view.checkingIndicator()},
            {"try again", view.tryAgainButton()},
            {"busy", view.busyIndicator()},
            {"error", view.errorLabel()},
        };
        QStringList names;
        // isHidden tells whether the part itself was hidden, whatever the state of its parents,
        // which isVisible would mix in.
        for (const auto& [name, widget] : parts)
            if (!widget->isHidden())
                names << QString::fromLatin1(name);
        return names;
    }
};

TEST_F(MobileVerificationViewTest, EachStateShowsItsParts)
{
    EXPECT_EQ(shown(), QStringList{"try again"}) << "never loaded, not busy";

    model.load();
    settle();
    EXPECT_EQ(shown(), QStringList{"checking"});

    // A fetch answered with nothing counts as a failed check and brings back the retry button
    // together with the message.
    fetches.takeLast()(std::nullopt);
    settle();
    EXPECT_EQ(shown(), (QStringList{"try again", "error"}));
    EXPECT_EQ(view.errorLabel()->text(), MobileVerification::kCheckFailedMessage);

    // The click asks for the card at once, so the new completion can be taken without settling
    // first.
    view.tryAgainButton()->click();
    fetches.takeLast()(ContactCard{});
    settle();
    EXPECT_EQ(shown(), (QStringList{"phone", "consent", "send"}));

    type(view.phoneField(), "+1 415 555 0123");
    view.sendButton()->click();
    settle();
    // An unanswered send keeps the entry parts in place and adds the busy indicator.
    EXPECT_EQ(shown(), (QStringList{"phone", "consent", "send", "busy"}));
    sends.takeLast()(kViewNumber);
    settle();
    EXPECT_EQ(shown(), (QStringList{"prompt", "code", "verify", "send", "different"}));
    // The prompt shows the number handed to the completion, without the spaces that were typed.
    EXPECT_EQ(view.codePrompt()->text(), "Enter the six-digit code sent to +14155550123. It expires in 10 minutes.");

    type(view.codeField(), "123456");
    QTest::keyClick(view.codeField(), Qt::Key_Return);
    ASSERT_EQ(confirms.size(), 1) << "Return confirms";
    confirms.takeLast()(kViewNumber);
    settle();
    EXPECT_EQ(shown(), QStringList{"verified"});
    EXPECT_EQ(view.verifiedLabel()->text(), "+14155550123 · verified");
}

TEST_F(MobileVerificationViewTest, FieldsCarryTheirNamesAndReturnSends)
{
    EXPECT_EQ(view.phoneField()->accessibleName(), "Mobile number including country code");
    EXPECT_EQ(view.phoneField()->placeholderText(), "Mobile number, including +country code");
    EXPECT_TRUE(view.phoneField()->inputMethodHints() & Qt::ImhDialableCharactersOnly);
    EXPECT_EQ(view.codeField()->accessibleName(), "Six-digit SMS verification code");
    EXPECT_EQ(view.codeField()->placeholderText(), "SMS code");
    EXPECT_TRUE(view.codeField()->inputMethodHints() & Qt::ImhDigitsOnly);

    loadWith(ContactCard{});
    type(view.phoneField(), "+44 20 7946 0958");
    // The model holds the text as typed, spaces included.
    EXPECT_EQ(model.phone(), "+44 20 7946 0958");
    QTest::keyClick(view.phoneField(), Qt::Key_Return);
    EXPECT_EQ(sends.size(), 1);
}

TEST_F(MobileVerificationViewTest, SendAndVerifyAreEnabledOnlyWhenTheyCanAct)
{
    loadWith(ContactCard{});
    // Eight digits after the plus are the least that enables sending: +1234 has four, and 12345678
    // has enough digits but no plus.
    const struct {
        QString typed;
        bool enabled;
    } numbers[] = {{"", false}, {"+1234", false}, {"+12345678", true}, {"12345678", false}};
    for (const auto& row : numbers) {
        type(view.phoneField(), row.typed);
        EXPECT_EQ(view.sendButton()->isEnabled(), row.enabled) << qPrintable(row.typed);
        EXPECT_EQ(view.sendButton()->text(), "Send SMS code");
    }

    type(view.phoneField(), "+12345678");
    view.sendButton()->click();
    ASSERT_EQ(sends.size(), 1);
    settle();
    // The button is disabled for two reasons in turn: first the unanswered send, then, once that
    // is answered, the wait before another code may be sent.
    EXPECT_FALSE(view.sendButton()->isEnabled()) << "busy";
    sends.takeLast()(QStringLiteral("+12345678"));
    settle();
    EXPECT_FALSE(view.sendButton()->isEnabled()) << "waiting";

    // Exactly six digits enable the button. The seven-digit row also shows that the field keeps
    // the extra digit, since cutting it off would leave a valid code.
    const struct {
        QString code;
        bool enabled;
    } codes[] = {{"12345", false}, {"123456", true}, {"1234567", false}};
    for (const auto& row : codes) {
        type(view.codeField(), row.code);
        EXPECT_EQ(view.verifyButton()->isEnabled(), row.enabled) << qPrintable(row.code);
    }
    type(view.codeField(), "123456");
    view.verifyButton()->click();
    settle();
    // The confirm stays unanswered, so neither a second confirm nor a change of number can start
    // meanwhile.
    EXPECT_FALSE(view.verifyButton()->isEnabled()) << "while the confirm is in flight";
    EXPECT_FALSE(view.differentNumberButton()->isEnabled());
}

TEST_F(MobileVerificationViewTest, ANumberOrCodeThatCannotGoIsSaidUnderItsField)
{
    loadWith(ContactCard{});
    // A number that is merely short may still be growing, so it is reported only after Return. A
    // missing plus, letters or too many digits cannot be cured by typing on and are reported at
    // once.
    const struct {
        const char* why;
        QString typed;
        bool returnPressed;
        QString sentence; // empty: nothing said
    } numbers[] = {
        {"still being typed", "+1 415", false, ""},
        {"too short once Return says it is done", "+1 415", true,
         "The mobile number has 4 digits; with its country code it has 8 to 15."},
        {"empty on Return", "", true, "Enter your mobile number, starting with + and the country code."},
        {"no plus", "415 555 0123", false, "Start the mobile number with + and the country code, like +1 for the US."},
        {"letters", "+1 415 CALL NOW", false,
         "A mobile number holds only digits, spaces, brackets and hyphens after the +."},
        {"a control character", "+1 415\u0007555 0123", false,
         "A mobile number holds only digits, spaces, brackets and hyphens after the +."},
        {"a paste of 100,000 digits", "+" + QString(100000, u'5'), false,
         "The mobile number has 100000 digits; with its country code it has 8 to 15."},
        {"a number", "+1 415 555 0123", false, ""},
    };
    for (const auto& row : numbers) {
        // The rows share one view, so selecting everything lets each paste, or the Backspace of
        // the empty row, replace the previous row's text.
        view.phoneField()->selectAll();
        QApplication::clipboard()->setText(row.typed);
        if (row.typed.isEmpty())
            QTest::keyClick(view.phoneField(), Qt::Key_Backspace);
        else
            QTest::keyClick(view.phoneField(), Qt::Key_V, Qt::ControlModifier);
        // QLineEdit stops at 32,767 characters by default, so the row of 100,001 characters passes
        // only if the view raises that limit.
        EXPECT_EQ(model.phone(), row.typed) << row.why << ": kept whole";
        if (row.returnPressed)
            QTest::keyClick(view.phoneField(), Qt::Key_Return);
        settle();
        // A hidden notice counts as no sentence, whatever text it still holds.
        EXPECT_EQ(view.phoneNotice()->isHidden() ? QString() : view.phoneNotice()->text(), row.sentence) << row.why;
        EXPECT_TRUE(sends.isEmpty()) << row.why;
    }
}

TEST_F(MobileVerificationViewTest, TheCountdownRunsOutWithoutUserAction)
{
    inCodeEntry();
    EXPECT_EQ(view.sendButton()->text(), "Send again in 1m");
    clock->advance(1s);
    // Advancing the fake clock redraws nothing by itself, so the test asks for the new title: 60
    // seconds less 1 gives 59s.
    view.updateSendButton();
    EXPECT_EQ(view.sendButton()->text(), "Send again in 59s");

    // A different number keeps the old number in the field and the countdown going.
    view.differentNumberButton()->click();
    settle();
    EXPECT_EQ(view.phoneField()->text(), "+1 415 555 0123");
    EXPECT_EQ(view.sendButton()->text(), "Send again in 59s");
    EXPECT_FALSE(view.sendButton()->isEnabled());

    clock->advance(59s);
    view.updateSendButton();
    // The full 60 seconds have passed. The title is the first-time one and not Resend code,
    // because choosing a different number dropped the one the code was sent to.
    EXPECT_EQ(view.sendButton()->text(), "Send SMS code");
    EXPECT_TRUE(view.sendButton()->isEnabled());
}

TEST_F(MobileVerificationViewTest, AnotherUserSigningInFallsBackToCheckingWithEmptyFields)
{
    inCodeEntry();
    type(view.codeField(), "12");

    // The posted notice carries no user, so the view's side has to compare the current user with
    // the one it loaded for. The earlier fetch was already taken out, which makes an empty list
    // mean no reload.
    bus.post("Orvane.authStateChanged", {{"authenticated", true}});
    EXPECT_TRUE(fetches.isEmpty()) << "same account: no reload";

    signedIn = QStringLiteral("user-2");
    bus.post("Orvane.authStateChanged", {{"authenticated", true}});
    settle();
    // The new fetch stays unanswered, which holds the view in the checking state while the old
    // user's number and half-typed code are gone.
    EXPECT_EQ(fetches.size(), 1);
    EXPECT_EQ(shown(), QStringList{"checking"});
    EXPECT_EQ(view.phoneField()->text(), QString());
    EXPECT_EQ(view.codeField()->text(), QString());
}

TEST_F(MobileVerificationViewTest, ConsentLinksOpenThroughTheSafeOpener)
{
    FakeWorkspace::Installed workspace;
    // Emitting the signal stands in for a click on the link. The https address reaches the
    // workspace, the file address does not.
    emit view.consentLabel()->linkActivated("https://nembry.example/sms-terms");
    emit view.consentLabel()->linkActivated("file:///etc/passwd");
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl("https://nembry.example/sms-terms")});
    EXPECT_TRUE(view.consentLabel()->text().contains("href=\"https://nembry.example/privacy\""))
        << "the web site comes from the bundle's settings";
}

} // namespace
} // namespace orvane
