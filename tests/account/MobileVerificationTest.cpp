#include "account/MobileVerification.h"
#include "engine/EngineClient.h"
#include "engine/EngineClientEnvironment.h"

#include "EngineTestKit.h"
#include "FakeClock.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using MobileOutcome = RequestOutcome<QString>;

// What "+1 (415) 555-0123", typed in the tests below, becomes once spaces, brackets and the hyphen
// are taken out.
const QString kNumber = QStringLiteral("+14155550123");
const QString kNotFoundMessage = QStringLiteral(
    "SMS verification isn't available yet. Contact support@nembry.example to finish setup.");

// ContactCard{} is used for a card without a number, and nullopt in place of a card for a read
// that failed.
ContactCard cardWithPhone(const QString& identifier, bool verified)
{
    ContactCard card;
    card.phone = ContactCardPhone{identifier, verified, std::nullopt};
    return card;
}

TEST(MobileVerificationRules, NormalizedPhone)
{
    // A plus sign must be typed, and 8 to 15 ASCII digits must follow: 7 and 16 are refused, 8 and
    // 15 pass. Spaces, line breaks, tabs, brackets and hyphens are dropped first; a dot, a slash,
    // a letter or an Arabic-Indic digit makes the whole entry invalid.
    const struct {
        QString typed;
        std::optional<QString> expected;
    } rows[] = {
        {"+1 (555) 123-4567", "+15551234567"},
        {"1 (555) 123-4567", std::nullopt},
        {"+1.555.123.4567", std::nullopt},
        {"++15551234567", std::nullopt},
        {"+", std::nullopt},
        {"+1234567", std::nullopt},
        {"+12345678", "+12345678"},
        {"+123456789012345", "+123456789012345"},
        {"+1234567890123456", std::nullopt},
        {"  +44 20 7946 0958 \n", "+442079460958"},
        {"\r\n+91-98765-43210\t", "+919876543210"},
        {"+1 555/123 4567", std::nullopt},
        {"+1 555 123 456x", std::nullopt},
        {QStringLiteral("+١٢٣٤٥٦٧٨٩"), std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MobileVerification::normalizedPhone(row.typed), row.expected) << qPrintable(row.typed);
}

TEST(MobileVerificationRules, CanConfirm)
{
    // This check does no trimming, so a blank at either end fails it. The model takes the blanks
    // off before it confirms, as the confirm test shows with " 000000\n".
    const struct {
        QString code;
        bool confirmable;
    } rows[] = {
        {"123456", true},   {"000000", true},   {"12345", false},  {"1234567", false},
        {" 123456", false}, {"123456 ", false}, {"12 456", false}, {QStringLiteral("١٢٣٤٥٦"), false},
        {"", false},        {"12345a", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(MobileVerification::isConfirmableCode(row.code), row.confirmable) << qPrintable(row.code);
}

// What the code entry says of a code as typed: the blanks a paste brings around it do not count; a letter or a space
// inside, or a seventh digit, is said at once; a short code only once the user asked to confirm it.
TEST(MobileVerificationRules, TheCodeEntrySaysWhatIsWrong)
{
    // This sentence wins over the count: "123 456" has seven characters, but is reported for its
    // space and not for its length.
    const QString notDigits = QStringLiteral(
        "The code is 6 digits, 0 to 9, with no letters, spaces or signs between them.");
    // The columns differ just for codes that are too short or empty, which may still be unfinished
    // while the user types. Blanks alone count as empty.
    const struct {
        QString code;
        std::optional<QString> whileTyping;
        std::optional<QString> asked;
    } rows[] = {
        {"123456", std::nullopt, std::nullopt},
        {" 123456\n", std::nullopt, std::nullopt},
        {"\t123456 ", std::nullopt, std::nullopt},
        {"123", std::nullopt, QStringLiteral("The code is 6 digits; this one has 3.")},
        {"", std::nullopt, QStringLiteral("Enter the code: 6 digits.")},
        {"  ", std::nullopt, QStringLiteral("Enter the code: 6 digits.")},
        {"12345a", notDigits, notDigits},
        {"123 456", notDigits, notDigits},
        {QStringLiteral("١٢٣٤٥٦"), notDigits, notDigits},
        {"1234567", QStringLiteral("The code is 6 digits; this one has 7."),
         QStringLiteral("The code is 6 digits; this one has 7.")},
        {QString(100'000, u'1'), QStringLiteral("The code is 6 digits; this one has 100,000."),
         QStringLiteral("The code is 6 digits; this one has 100,000.")},
    };
    for (const auto& row : rows) {
        // Cut to 20 characters because one row's code is 100,000 digits long and would flood a
        // failure message.
        SCOPED_TRACE(row.code.left(20).toStdString());
        EXPECT_EQ(MobileVerification::codeProblem(row.code, false), row.whileTyping);
        EXPECT_EQ(MobileVerification::codeProblem(row.code, true), row.asked);
    }
}

// The application's engine client reports a failed unlink in the same words as the verification.
TEST(MobileVerificationRules, TheLiveClientHookSpeaksTheSameSentences)
{
    const auto hook = EngineClientEnvironment::live().hooks.mobileVerificationMessage;
    // Stops here if no hook is set, because calling an empty std::function throws.
    ASSERT_TRUE(hook);
    EXPECT_EQ(hook(EngineAPIError::rateLimited(30, std::nullopt)), MobileVerification::kRateLimitedMessage);
    EXPECT_EQ(hook(EngineAPIError::notFound("gone", std::nullopt)), kNotFoundMessage);
    // The server's own sentence is passed on, whereas the rate limit and the not-found reply above
    // are replaced by fixed ones, dropping "gone".
    EXPECT_EQ(hook(EngineAPIError::serverError(503, "Carrier down", "r-1")), "Carrier down");
    EXPECT_EQ(hook(AuthSessionError::refreshBusy), "Sign-in is refreshing. Please retry.");
}

// The model over callbacks that hold every completion until the test answers it.
class MobileVerificationTest : public ::testing::Test {
protected:
    // One held request. For a send the code stays empty; done is the model's completion, which the
    // test calls when it wants the reply to arrive.
    struct Request {
        QString phone;
        QString code;
        MobileVerification::PhoneCompletion done;
    };

    // Must stand before the model, which receives the pointer when it is constructed.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    // Read through the first callback whenever the model asks, so assigning to it switches the
    // account or signs out without telling the model.
    std::optional<QString> signedIn = QStringLiteral("user-1");
    QList<MobileVerification::CardCompletion> fetches;
    QList<Request> sends;
    QList<Request> confirms;
    // Declared last: its callbacks use the members above through this, so those are built before
    // the model and destroyed after it.
    MobileVerification model{[this] { return signedIn; },
                             [this](MobileVerification::CardCompletion done) { fetches.append(std::move(done)); },
                             [this](const QString& phone, MobileVerification::PhoneCompletion done) {
                                 sends.append({phone, {}, std::move(done)});
                             },
                             [this](const QString& phone, const QString& code,
                                    MobileVerification::PhoneCompletion done) {
                                 confirms.append({phone, code, std::move(done)});
                             },
                             clock};

    void loadWith(const std::optional<ContactCard>& card)
    {
        model.load();
        ASSERT_FALSE(fetches.isEmpty());
        // Answers the newest fetch and takes it off the list, so a later check on fetches sees
        // just what came afterwards.
        fetches.takeLast()(card);
    }
    // Loaded with no number on file and a number typed.
    void readyToSend()
    {
        loadWith(ContactCard{});
        model.setPhone(QStringLiteral("+1 (415) 555-0123"));
    }
    // A code sent to kNumber, the resend wait over.
    void inCodeEntry()
    {
        readyToSend();
        model.sendCode();
        ASSERT_EQ(sends.size(), 1);
        sends.takeLast().done(kNumber);
        // Without this step a test that sends again would be ignored because of the resend wait.
        clock->advance(60s);
    }
};

TEST_F(MobileVerificationTest, LoadReadsOnlyAVerifiedNumberFromTheCard)
{
    // One model runs through the rows in turn, so the second row also shows that the number
    // verified in the first is cleared by a new load.
    const struct {
        const char* name;
        std::optional<ContactCard> card;
        bool loaded;
        std::optional<QString> verifiedPhone;
        std::optional<QString> error;
    } rows[] = {
        {"verified", cardWithPhone(kNumber, true), true, kNumber, std::nullopt},
        {"unverified", cardWithPhone(kNumber, false), true, std::nullopt, std::nullopt},
        {"no phone", ContactCard{}, true, std::nullopt, std::nullopt},
        {"read failed", std::nullopt, false, std::nullopt, MobileVerification::kCheckFailedMessage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int completions = 0;
        model.load([&] { ++completions; });
        EXPECT_TRUE(model.busy());
        // Loaded falls back to false as soon as a load begins, even after an earlier one
        // succeeded.
        EXPECT_FALSE(model.loaded());
        fetches.takeLast()(row.card);
        EXPECT_FALSE(model.busy());
        EXPECT_EQ(model.loaded(), row.loaded);
        EXPECT_EQ(model.verifiedPhone(), row.verifiedPhone);
        EXPECT_EQ(model.isVerified(), row.verifiedPhone.has_value());
        EXPECT_EQ(model.error(), row.error);
        EXPECT_EQ(model.phone(), QString()) << "an unverified number is not offered for entry";
        EXPECT_EQ(completions, 1);
    }

    // A newer load orphans the earlier reply and its completion.
    int completions = 0;
    model.load([&] { ++completions; });
    model.load();
    // The first entry is the older load. Its card shows a verified number, but the model ignores
    // it and stays busy for the newer load, whose answer is still due.
    fetches.takeFirst()(cardWithPhone(kNumber, true));
    EXPECT_EQ(completions, 0);
    EXPECT_TRUE(model.busy());
    EXPECT_FALSE(model.verifiedPhone());
}

TEST_F(MobileVerificationTest, SendSucceedsWithTheNumberTheServerKeeps)
{
    readyToSend();
    // A code typed earlier cannot belong to the new message, so sending empties it.
    model.setCode(QStringLiteral("999999"));
    const QDateTime sentAt = clock->now();
    model.sendCode();
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends[0].phone, kNumber);
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.code(), QString());
    EXPECT_EQ(model.resendAt(), sentAt.addSecs(60)) << "the wait starts before the request leaves";

    // The reply is written differently from what was sent, to show that the model keeps the
    // server's text and does not normalise it again.
    sends.takeLast().done(QStringLiteral("+1 415 555 0123"));
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.sentTo(), QStringLiteral("+1 415 555 0123"));
    EXPECT_FALSE(model.error());

    // A resend goes to the number the server reported, not to what is typed now.
    model.setPhone(QStringLiteral("+44 20 7946 0958"));
    // Moves exactly to the end of the wait; otherwise the resend would be ignored.
    clock->advance(60s);
    model.sendCode();
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends[0].phone, QStringLiteral("+1 415 555 0123"));
}

TEST_F(MobileVerificationTest, EachSendFailureSetsTheWaitAndTheSentence)
{
    // The reply arrives 5 seconds after the send, which shows where a wait is counted from. A rate
    // limit counts from the reply, so 30 seconds end at t0 + 35, and without a given time 3600
    // seconds are used. The other waits keep the 60 seconds from the send. After a not-found or
    // validation reply there is no wait, so a corrected number can go out at once. Offline and
    // timeout set sentTo, because the message may have gone out even though no reply came.
    const QDateTime t0 = FakeClock().now();
    const struct {
        const char* name;
        RequestError error;
        std::optional<QString> sentTo;
        QDateTime resendAt;
        QString sentence;
    } rows[] = {
        {"offline", EngineAPIError::engineOffline(), kNumber, t0.addSecs(60), MobileVerification::kOfflineMessage},
        {"timeout", EngineAPIError::timeout(), kNumber, t0.addSecs(60), MobileVerification::kTimeoutMessage},
        {"not found", EngineAPIError::notFound("Not Found", "r-1"), std::nullopt, MobileVerification::distantPast(),
         kNotFoundMessage},
        {"validation", EngineAPIError::validationError("Enter a mobile number with its country code.", "r-2"),
         std::nullopt, MobileVerification::distantPast(), "Enter a mobile number with its country code."},
        {"rate limited, 30 s", EngineAPIError::rateLimited(30, std::nullopt), std::nullopt, t0.addSecs(5 + 30),
         MobileVerification::kRateLimitedMessage},
        {"rate limited, no header", EngineAPIError::rateLimited(std::nullopt, std::nullopt), std::nullopt,
         t0.addSecs(5 + 3600), MobileVerification::kRateLimitedMessage},
        {"server", EngineAPIError::serverError(502, "SMS provider unavailable", "r-3"), std::nullopt, t0.addSecs(60),
         "SMS provider unavailable"},
        {"malformed", EngineAPIError::invalidResponse("<redacted>"), std::nullopt, t0.addSecs(60),
         "Invalid response from engine"},
        {"session", AuthSessionError::storage, std::nullopt, t0.addSecs(60),
         "Could not save sign-in changes on this computer. Please retry."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rewinds the 5 seconds of the previous row, so that the expected times can all be written
        // relative to t0.
        clock->setNow(t0);
        // Another account each time, so the load clears what the previous row left.
        signedIn = QStringLiteral("user-") + QString::fromLatin1(row.name);
        readyToSend();
        model.sendCode();
        ASSERT_EQ(sends.size(), 1);
        clock->advance(5s);
        sends.takeLast().done(std::unexpected(row.error));
        EXPECT_FALSE(model.busy());
        EXPECT_EQ(model.sentTo(), row.sentTo);
        EXPECT_EQ(model.resendAt(), row.resendAt);
        EXPECT_EQ(model.error(), row.sentence);
    }
}

// The wait belongs to the model and not to the number: choosing a different number clears sentTo
// but leaves resendAt as it was.
TEST_F(MobileVerificationTest, ASendWithinTheWaitIsIgnoredEvenForADifferentNumber)
{
    readyToSend();
    model.sendCode();
    sends.takeLast().done(kNumber);

    model.useDifferentNumber();
    EXPECT_FALSE(model.sentTo());
    EXPECT_EQ(model.phone(), QStringLiteral("+1 (415) 555-0123")) << "the typed number stays";
    model.setPhone(QStringLiteral("+44 20 7946 0958"));
    // 59.9 seconds in, the send is still ignored; the 100 ms added below bring it to exactly 60,
    // which is enough.
    clock->advance(59900ms);
    model.sendCode();
    EXPECT_TRUE(sends.isEmpty());
    EXPECT_FALSE(model.busy());

    clock->advance(100ms);
    model.sendCode();
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends[0].phone, QStringLiteral("+442079460958"));
}

TEST_F(MobileVerificationTest, NothingIsSentOrConfirmedWhenAPreconditionFails)
{
    // Each block breaks one condition and leaves the others met as far as it can, so an empty list
    // can be put down to that condition.
    model.setPhone(kNumber);
    model.sendCode();
    EXPECT_TRUE(sends.isEmpty()) << "not loaded";

    loadWith(ContactCard{});
    // Four digits, too few for a number.
    model.setPhone(QStringLiteral("+1 555"));
    model.sendCode();
    EXPECT_TRUE(sends.isEmpty()) << "no number";

    model.setPhone(kNumber);
    // The model was loaded for user-1. A send now would go out under an account whose card was not
    // read.
    signedIn = QStringLiteral("user-2");
    model.sendCode();
    EXPECT_TRUE(sends.isEmpty()) << "another account";

    signedIn = QStringLiteral("user-1");
    model.setCode(QStringLiteral("123456"));
    model.confirmCode();
    EXPECT_TRUE(confirms.isEmpty()) << "no code was sent";

    // The typed number is valid and the account matches again, so the verified card is what holds
    // the send back.
    loadWith(cardWithPhone(kNumber, true));
    model.sendCode();
    EXPECT_TRUE(sends.isEmpty()) << "already verified";
}

TEST_F(MobileVerificationTest, ConfirmEndsVerifiedOnlyForTheNumberTheCodeWentTo)
{
    inCodeEntry();
    model.setCode(QStringLiteral("12345"));
    model.confirmCode();
    EXPECT_TRUE(confirms.isEmpty()) << "five digits";

    model.setCode(QStringLiteral(" 000000\n"));
    model.confirmCode();
    ASSERT_EQ(confirms.size(), 1);
    EXPECT_EQ(confirms[0].phone, kNumber);
    EXPECT_EQ(confirms[0].code, QStringLiteral("000000")) << "without the blanks pasted around it";
    EXPECT_TRUE(model.busy());
    // The first confirm is unanswered, so this one is dropped while the model is busy.
    model.confirmCode();
    EXPECT_EQ(confirms.size(), 1) << "one confirm at a time";

    // The request succeeded but reports a number other than the one the code went to. Taking it
    // would show the wrong number as verified, so it ends in an error.
    confirms.takeLast().done(QStringLiteral("+15550000000"));
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.error(), MobileVerification::kMismatchMessage);
    EXPECT_FALSE(model.verifiedPhone());
    EXPECT_FALSE(model.isVerified());

    // The code is still there after the mismatch, so the user can confirm again without typing it
    // anew.
    model.confirmCode();
    confirms.takeLast().done(kNumber);
    EXPECT_FALSE(model.busy());
    EXPECT_FALSE(model.error());
    EXPECT_EQ(model.verifiedPhone(), kNumber);
    EXPECT_TRUE(model.isVerified());
}

// A confirm can fail on the way back although the server accepted the code. The model therefore
// reads the card before it reports the error, and the card decides: the same number verified there
// means success.
TEST_F(MobileVerificationTest, AFailedConfirmIsSettledByTheCard)
{
    const RequestError refused = EngineAPIError::validationError("That code is invalid or expired.", "r-9");
    // In the second row the card has a verified number, but not the one the code was sent to, so
    // the error stands. If the card cannot be read, the sentence of the failed confirm is shown
    // and not one about the card.
    const struct {
        const char* name;
        RequestError error;
        std::optional<ContactCard> card;
        std::optional<QString> verifiedPhone;
        std::optional<QString> sentence;
    } rows[] = {
        {"reply lost, number verified", EngineAPIError::timeout(), cardWithPhone(kNumber, true), kNumber, std::nullopt},
        {"another number verified", EngineAPIError::timeout(), cardWithPhone("+15550000000", true), std::nullopt,
         MobileVerification::kTimeoutMessage},
        {"number not verified", refused, cardWithPhone(kNumber, false), std::nullopt,
         "That code is invalid or expired."},
        {"card unreadable too", refused, std::nullopt, std::nullopt, "That code is invalid or expired."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new account per row, so that the number verified in the first row does not carry over
        // and block the next send.
        signedIn = QStringLiteral("user-") + QString::fromLatin1(row.name);
        inCodeEntry();
        model.setCode(QStringLiteral("123456"));
        model.confirmCode();
        // Makes sure the fetch counted below is the one started by the failed confirm.
        fetches.clear();
        confirms.takeLast().done(std::unexpected(row.error));
        EXPECT_TRUE(model.busy()) << "still busy while the card is read";
        EXPECT_FALSE(model.error());
        ASSERT_EQ(fetches.size(), 1);
        fetches.takeLast()(row.card);
        EXPECT_FALSE(model.busy());
        EXPECT_EQ(model.verifiedPhone(), row.verifiedPhone);
        EXPECT_EQ(model.error(), row.sentence);
        EXPECT_EQ(model.sentTo(), kNumber) << "a failure never clears the number";
    }
}

TEST_F(MobileVerificationTest, AnAccountSwitchDropsTheReplyAndTheReloadEmptiesTheInput)
{
    readyToSend();
    model.sendCode();
    ASSERT_EQ(sends.size(), 1);

    signedIn = QStringLiteral("user-2");
    sends.takeLast().done(kNumber);
    // The model compares accounts when the reply arrives. Accepting it would show user-2 a code
    // entry for a number that user-1 typed.
    EXPECT_FALSE(model.sentTo()) << "the reply belongs to the account that left";
    // The dropped reply does not end the busy state; the reload for the new account takes over
    // from there.
    EXPECT_TRUE(model.busy());

    model.reloadIfAccountChanged();
    EXPECT_EQ(model.account(), QStringLiteral("user-2"));
    EXPECT_EQ(model.phone(), QString());
    EXPECT_EQ(model.code(), QString());
    EXPECT_FALSE(model.sentTo());
    // The resend wait goes with the old account, so the new one can send as soon as its card is
    // loaded.
    EXPECT_EQ(model.resendAt(), MobileVerification::distantPast());
    EXPECT_FALSE(model.loaded());
    EXPECT_TRUE(model.busy());
    // Busy now stands for this new fetch and no longer for the lost send.
    ASSERT_EQ(fetches.size(), 1);
}

TEST_F(MobileVerificationTest, AReloadForTheSameAccountKeepsTheInput)
{
    // Here the model is in the middle of code entry, the state in which losing the input would
    // cost the user a new message and another wait.
    inCodeEntry();
    model.setCode(QStringLiteral("12"));
    const QDateTime resendAt = model.resendAt();

    model.reloadIfAccountChanged();
    EXPECT_TRUE(fetches.isEmpty()) << "same account: nothing to do";

    // A full load for the same account refreshes the card alone; number, code, sentTo and the wait
    // stay. In the switch test above the same fields are emptied.
    loadWith(ContactCard{});
    EXPECT_EQ(model.phone(), QStringLiteral("+1 (415) 555-0123"));
    EXPECT_EQ(model.code(), QStringLiteral("12"));
    EXPECT_EQ(model.sentTo(), kNumber);
    EXPECT_EQ(model.resendAt(), resendAt);
}

TEST_F(MobileVerificationTest, NotVerifiedWhenSignedOut)
{
    loadWith(cardWithPhone(kNumber, true));
    ASSERT_TRUE(model.isVerified());
    signedIn = std::nullopt;
    // isVerified also asks who is signed in at this moment, so it turns false without a reload,
    // while the stored number remains.
    EXPECT_FALSE(model.isVerified());
    EXPECT_EQ(model.verifiedPhone(), kNumber);

    // Signed out from the start: a card cannot verify anybody.
    loadWith(cardWithPhone(kNumber, true));
    EXPECT_FALSE(model.isVerified());
}

// The live wiring against the real stand-in engine: after an e-mail code sign-in, a code is texted,
// read where the engine leaves it, confirmed, and the card then reports the number as verified.
TEST(MobileVerificationEndToEnd, VerifiesANumberWithTheCodeTheEngineSends)
{
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    // The engine keeps its data in the temporary folder, which is also where the test looks for
    // the code later.
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}));
    engine::test::HttpClient http;
    ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("mo@example.com")));
    EngineClient client(engine.baseURL());
    // Comes after the session was saved, so that there is a sign-in to load before the client
    // connects.
    client.loadAuthState();
    ASSERT_TRUE(engine::test::connectToEngine(client, engine));

    // The callbacks are built from the client, so the model is declared after it and destroyed
    // before it.
    MobileVerification model(&MobileVerification::liveCurrentAccount, MobileVerification::liveFetch(client),
                             MobileVerification::liveSend(client), MobileVerification::liveConfirm(client));
    // The model takes up the account when it loads, not when it is constructed, although a session
    // already exists.
    EXPECT_TRUE(model.account() == std::nullopt);
    model.load();
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }, 15s));
    ASSERT_TRUE(model.loaded());
    EXPECT_FALSE(model.isVerified());
    EXPECT_TRUE(model.account().has_value());

    model.setPhone(QStringLiteral("+1 (415) 555-0123"));
    model.sendCode();
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }, 15s));
    // Stops on a failed send with its sentence, as the steps below would have no code to read.
    ASSERT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.sentTo(), kNumber);

    // Read after the send has finished, when the engine has left the code in its folder. The
    // setter takes it as if the user had typed it, and canConfirm must agree before the request is
    // made.
    model.setCode(engine::test::signInCodeIn(data.path()));
    ASSERT_TRUE(model.canConfirm());
    model.confirmCode();
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }, 15s));
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_TRUE(model.isVerified());

    // The card read afresh reports the same number.
    model.load();
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }, 15s));
    // Comes from the engine this time and not from the confirm reply, which shows that the
    // verification was stored there.
    EXPECT_EQ(model.verifiedPhone(), kNumber);
    EXPECT_TRUE(model.isVerified());
}

} // namespace
} // namespace orvane
