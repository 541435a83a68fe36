/*
 * Runs the client that signs in with an e-mailed code against a scripted local HTTP server, and in
 * the last test against a real engine process. A call posts JSON and hands its completion either
 * success or a sentence for the user. The client tracks one current attempt: a newer call, a clear
 * or the end of the client makes an older reply count for nothing. A verified code replaces the
 * stored session, provided the session file has not changed since the request went out. Tests
 * therefore check three things together: the outcome, the attempt and the session file.
 */
#include "engine/EmailCodeSignInClient.h"
#include "engine/EngineClient.h"
#include "foundation/strict/Strict.h"
#include "session/AuthSessionStore.h"
#include "session/HttpExchange.h"

#include "EngineTestKit.h"
#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QDir>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using SignInOutcome = std::expected<void, QString>;
using Reply = FakeHttpServer::Reply;

// Expected when a reply has the right members but they do not make a usable session, as opposed to
// the general text for a refused code.
const QString kInvalidToken = QStringLiteral("Invalid sign-in response. Please sign in again.");
// Expected when the stored session was changed by someone else while the verification was out.
const QString kAccountChanged = QStringLiteral("Import paused because the account changed. Sign in and retry.");

// The token is built anew on each call, and tests compare the results of separate calls, so equal
// claims have to give an equal token.
QString accessToken()
{
    return JwtBuilder()
        .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
        .sub(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))
        .email(QStringLiteral("ada@example.com"))
        .token();
}

// The flag is a QJsonValue and not a bool, so that a row can send the text "true" where the client
// wants the JSON value true.
QJsonObject session(const QJsonValue& authenticated = true)
{
    return {{"authenticated", authenticated}, {"access_token", accessToken()}, {"refresh_token", "refresh-1"}};
}

// A session as a sign-in or the agent's refresh leaves it.
AuthSessionSnapshot storedForm(const QString& refreshToken)
{
    // Both UUIDs are new on each call, so two snapshots differ even with the same refresh token. A
    // test that needs two states of one sign-in copies a snapshot instead of calling this twice.
    return {accessToken(), refreshToken, strict::newUuidString(), strict::newUuidString()};
}

void writeSession(const AuthSessionSnapshot& snapshot)
{
    const auto store = AuthSessionStore::standard();
    // The lock lives until the function returns and so covers the write. A failed ASSERT leaves
    // this helper but not the test that called it.
    auto lock = store.lockSessionFile();
    ASSERT_TRUE(lock.has_value());
    ASSERT_TRUE(store.writeSnapshot(snapshot).has_value());
}

std::optional<AuthSessionSnapshot> storedSession()
{
    const auto store = AuthSessionStore::standard();
    auto lock = store.lockSessionFile();
    auto current = store.readSnapshot();
    // A failed read and a read that finds no session both come back as nullopt, so an empty result
    // alone does not tell them apart.
    return current ? *current : std::nullopt;
}

class EmailCodeSignInClientTest : public ::testing::Test {
protected:
    // Members are built in the order written and destroyed in reverse. The client's initialiser
    // asks the server for its URL, so the server has to stand before it, and the client is gone
    // before the server and the home folder are.
    TempHome home;
    FakeHttpServer server;
    std::unique_ptr<EmailCodeSignInClient> client = std::make_unique<EmailCodeSignInClient>(
        server.baseURL(), AuthSessionStore::standard());
    // Counts replies at the shared network manager and not at the client. That is how a test can
    // wait for a reply that the client is expected to ignore.
    int repliesFinished = 0;

    EmailCodeSignInClientTest()
    {
        // The server is the context object, so Qt removes the connection when the fixture goes and
        // the captured this is not used after that.
        QObject::connect(&sharedNetworkManager(), &QNetworkAccessManager::finished, &server,
                         [this] { ++repliesFinished; });
    }

    // Starts a call; the outcome lands in the returned slot.
    std::shared_ptr<std::optional<SignInOutcome>> startSend(const QString& email)
    {
        // Shared between the test and the completion, so a late completion still has a valid place
        // to write. The outer optional tells "not answered" from an answer that is an error.
        auto slot = std::make_shared<std::optional<SignInOutcome>>();
        client->sendCode(email, [slot](SignInOutcome o) {
            ASSERT_FALSE(slot->has_value()) << "completion ran twice";
            *slot = std::move(o);
        });
        return slot;
    }
    // Works like startSend: the call returns at once and the slot fills when the completion runs.
    std::shared_ptr<std::optional<SignInOutcome>> startVerify(const QString& email, const QString& code)
    {
        auto slot = std::make_shared<std::optional<SignInOutcome>>();
        client->verify(email, code, [slot](SignInOutcome o) {
            ASSERT_FALSE(slot->has_value()) << "completion ran twice";
            *slot = std::move(o);
        });
        return slot;
    }
    SignInOutcome finish(const std::shared_ptr<std::optional<SignInOutcome>>& slot)
    {
        EXPECT_TRUE(waitUntil([&] { return slot->has_value(); }));
        // After a timeout the slot is empty; this error then fails the caller's comparison instead
        // of reading an empty optional.
        return slot->value_or(std::unexpected(QStringLiteral("no completion")));
    }
    // Waits until `count` replies have come back and been handed on.
    void waitForReplies(int count)
    {
        // The count runs on through the whole test, so callers pass a total and not the number of
        // new replies.
        ASSERT_TRUE(waitUntil([&] { return repliesFinished >= count; }));
        // Gives work queued behind the finished signal a turn, so a slot that is still empty means
        // the reply was dropped and not just pending.
        QCoreApplication::processEvents();
    }
};

TEST_F(EmailCodeSignInClientTest, RequestsGoToTheRelayAsWrittenWithoutAToken)
{
    // The base URL is used as given (here with a path of its own); address and code go out untrimmed.
    client = std::make_unique<EmailCodeSignInClient>(server.baseURL() + "/edge", AuthSessionStore::standard());
    server.setDefaultReply(Reply::json(200, QJsonObject{{"status", "magic_link_sent"}}));
    // The outcomes of both calls are ignored, since the shared default reply holds no session and
    // cannot satisfy the verification. What counts is what the server received.
    finish(startSend(" Ada@Example.com "));
    finish(startVerify(" Ada@Example.com ", " 123456"));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/edge/auth/supabase/login");
    EXPECT_EQ(requests[0].body, R"({"email":" Ada@Example.com "})");
    EXPECT_EQ(requests[1].target, "/edge/auth/supabase/verify-otp");
    EXPECT_EQ(requests[1].body, R"({"email":" Ada@Example.com ","token":" 123456"})");
    for (const auto& request : requests) {
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_FALSE(request.hasHeader("Authorization"));
        for (const char* name : {"X-Client-Version", "X-Client-Platform", "X-Client-Id", "User-Agent"})
            EXPECT_FALSE(request.header(name).isEmpty()) << name;
    }
}

TEST_F(EmailCodeSignInClientTest, SendCodeReplies)
{
    // Shown when the reply offers no usable sentence of its own.
    const QString fallback = QStringLiteral("Could not send the code. Please retry.");
    struct Row {
        const char* name;
        Reply reply;
        std::optional<QString> failure; // none: success
    };
    // Success needs both status 200 and "magic_link_sent"; a 201 with the same body fails. Among
    // failures "invite_only" comes first, so its fixed sentence beats the detail "d". Next comes a
    // detail that is text, even if the error member is the number 7. Whatever is left, such as a
    // detail of 5, an array or a dropped connection, gets the general text.
    const QList<Row> rows = {
        {"sent, other members too", Reply::json(200, QJsonObject{{"status", "magic_link_sent"}, {"x", 1}}),
         std::nullopt},
        {"sent but 201", Reply::json(201, QJsonObject{{"status", "magic_link_sent"}}), fallback},
        {"other status", Reply::json(200, QJsonObject{{"status", "sent"}}), fallback},
        {"invite only, any status", Reply::json(403, QJsonObject{{"error", "invite_only"}, {"detail", "d"}}),
         "This alpha is invite-only."},
        {"other error with detail",
         Reply::json(422, QJsonObject{{"error", "invalid_email"}, {"detail", "Enter a valid e-mail address."}}),
         "Enter a valid e-mail address."},
        {"error not text, detail", Reply::json(400, QJsonObject{{"error", 7}, {"detail", "Slow down."}}), "Slow down."},
        {"detail a number", Reply::json(400, QJsonObject{{"detail", 5}}), fallback},
        {"array", Reply::json(200, QJsonArray{QJsonObject{{"status", "magic_link_sent"}}}), fallback},
        {"not JSON", Reply::text(200, "magic_link_sent"), fallback},
        {"no body", Reply::empty(500), fallback},
        {"connection dropped", Reply::closedAfter(0), fallback},
    };
    for (const Row& row : rows) {
        server.enqueue("POST", "/auth/supabase/login", row.reply);
        const SignInOutcome outcome = finish(startSend("ada@example.com"));
        if (row.failure)
            EXPECT_EQ(outcome, std::unexpected(*row.failure)) << row.name;
        else
            EXPECT_TRUE(outcome.has_value()) << row.name;
        // The attempt stays open after a sent code as well as after a failure; sending is not what
        // ends it.
        EXPECT_TRUE(client->currentAttempt().has_value()) << row.name;
    }
}

TEST_F(EmailCodeSignInClientTest, VerifyFailuresKeepTheSessionFileAndTheAttempt)
{
    const QString fallback = QStringLiteral("That code is invalid or expired. Request a new code.");
    QJsonObject noRefresh = session();
    noRefresh.remove("refresh_token");
    QJsonObject emptyRefresh = session();
    emptyRefresh["refresh_token"] = "";
    QJsonObject opaqueAccess = session();
    opaqueAccess["access_token"] = "opaque";
    QJsonObject numericRefresh = session();
    numericRefresh["refresh_token"] = 12;
    // Text in place of the JSON true is a refusal even with status 200, and the detail is then
    // still used as the message.
    QJsonObject textFlagWithDetail = session("true");
    textFlagWithDetail["detail"] = "Code used.";
    struct Row {
        const char* name;
        Reply reply;
        QString failure;
    };
    // Most rows fail because of the status or the shape of the reply and get the server's sentence
    // or the general one. The last two have status 200, the flag and both tokens as text, and fail
    // one step later, when the tokens are checked as a session.
    const QList<Row> rows = {
        {"authenticated as text", Reply::json(200, session("true")), fallback},
        {"authenticated as text, with detail", Reply::json(200, textFlagWithDetail), "Code used."},
        {"authenticated false", Reply::json(200, session(false)), fallback},
        {"no refresh token", Reply::json(200, noRefresh), fallback},
        {"refresh token not text", Reply::json(200, numericRefresh), fallback},
        {"empty object", Reply::json(200, QJsonObject()), fallback},
        {"session but 201", Reply::json(201, session()), fallback},
        {"invite only", Reply::json(403, QJsonObject{{"error", "invite_only"}}), "This alpha is invite-only."},
        {"server's sentence", Reply::json(400, QJsonObject{{"error", "invalid_code"}, {"detail", "Nope."}}), "Nope."},
        {"no reply", Reply::closedAfter(0), fallback},
        {"empty refresh token", Reply::json(200, emptyRefresh), kInvalidToken},
        {"access token without an account", Reply::json(200, opaqueAccess), kInvalidToken},
    };
    for (const Row& row : rows) {
        server.enqueue("POST", "/auth/supabase/verify-otp", row.reply);
        EXPECT_EQ(finish(startVerify("ada@example.com", "123456")), std::unexpected(row.failure)) << row.name;
        EXPECT_TRUE(client->currentAttempt().has_value()) << row.name;
        // No row may leave a session behind; one that did would also make the rows after it fail
        // here.
        EXPECT_FALSE(storedSession().has_value()) << row.name;
    }
}

TEST_F(EmailCodeSignInClientTest, VerifiedCodeReplacesTheSessionAndEndsTheAttempt)
{
    // A session already on disk does not block a sign-in as long as it stays the same until the
    // reply arrives.
    const AuthSessionSnapshot old = storedForm("old-refresh");
    writeSession(old);
    server.enqueue("POST", "/auth/supabase/verify-otp", Reply::json(200, session()));
    EXPECT_TRUE(finish(startVerify("ada@example.com", "123456")).has_value());

    const auto stored = storedSession();
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->accessToken, accessToken());
    EXPECT_EQ(stored->refreshToken, "refresh-1");
    EXPECT_NE(stored->localSessionID, old.localSessionID); // a new sign-in session
    // A stored session ends the attempt, unlike a successful sendCode.
    EXPECT_FALSE(client->currentAttempt().has_value());

    // The client keeps working: the next call is a new attempt.
    server.enqueue("POST", "/auth/supabase/login", Reply::json(200, QJsonObject{{"status", "magic_link_sent"}}));
    const auto next = startSend("ada@example.com");
    // Checked before waiting for the reply: the attempt exists as soon as the call has returned.
    EXPECT_TRUE(client->currentAttempt().has_value());
    EXPECT_TRUE(finish(next).has_value());
}

TEST_F(EmailCodeSignInClientTest, SessionChangedWhileTheCodeWasOutIsLeftAlone)
{
    const AuthSessionSnapshot signedIn = storedForm("old-refresh");
    // Just the refresh token and the revision differ. It is still the same sign-in, and even so
    // the client must not write over it.
    AuthSessionSnapshot refreshed = signedIn;
    refreshed.refreshToken = "agent-refresh";
    refreshed.revision = strict::newUuidString();
    writeSession(signedIn);
    // The handler runs while the verification is out, so the file changes after the client sent
    // its request and before it sees the reply. The reply is a good session, which leaves the
    // changed file as the reason for the refusal.
    server.setHandler("POST", "/auth/supabase/verify-otp", [&](const FakeHttpServer::Request&) {
        writeSession(refreshed); // the agent refreshed its token meanwhile
        return Reply::json(200, session());
    });
    EXPECT_EQ(finish(startVerify("ada@example.com", "123456")), std::unexpected(kAccountChanged));
    EXPECT_EQ(storedSession(), refreshed);
    EXPECT_TRUE(client->currentAttempt().has_value());
}

TEST_F(EmailCodeSignInClientTest, NothingIsSentWithoutAURLOrASessionFile)
{
    // Both answer inside the call.
    client = std::make_unique<EmailCodeSignInClient>("http://bad host", AuthSessionStore::standard());
    // The space in the host makes the URL invalid. The results are compared without any waiting,
    // so the completions must already have run when the calls return.
    std::optional<SignInOutcome> sent, verified;
    client->sendCode("ada@example.com", [&](SignInOutcome o) { sent = o; });
    client->verify("ada@example.com", "1", [&](SignInOutcome o) { verified = o; });
    EXPECT_EQ(sent, std::optional<SignInOutcome>(std::unexpected(QStringLiteral("Invalid URL"))));
    EXPECT_EQ(verified, std::optional<SignInOutcome>(std::unexpected(QStringLiteral("Invalid URL"))));

    // A lock file that cannot be opened stops the verification before it goes out.
    const QString folder = home.filePath("locked");
    // A folder placed at the path of the lock file cannot be opened as a file, which makes taking
    // the lock fail.
    ASSERT_TRUE(QDir().mkpath(folder + "/token.json.lock"));
    client = std::make_unique<EmailCodeSignInClient>(server.baseURL(), AuthSessionStore::inFolder(folder));
    verified.reset();
    client->verify("ada@example.com", "1", [&](SignInOutcome o) { verified = o; });
    ASSERT_TRUE(verified.has_value());
    ASSERT_FALSE(verified->has_value());
    EXPECT_FALSE(verified->error().isEmpty());

    // Lets a request that was wrongly started reach the server before the check that none did.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(EmailCodeSignInClientTest, OnlyTheLatestCallIsAnswered)
{
    // A send overtaken by a verify: its late reply is dropped.
    server.enqueue("POST", "/auth/supabase/login",
                   Reply::json(200, QJsonObject{{"status", "magic_link_sent"}}).after(50ms));
    // This reply has no delay, so it overtakes the 50 ms reply to the earlier send.
    server.enqueue("POST", "/auth/supabase/verify-otp", Reply::json(400, QJsonObject{{"detail", "first"}}));
    const auto send = startSend("ada@example.com");
    const auto firstVerify = startVerify("ada@example.com", "111111");
    EXPECT_EQ(finish(firstVerify), std::unexpected(QStringLiteral("first")));
    waitForReplies(2);
    EXPECT_FALSE(send->has_value());

    // Two verifications in a row: only the second is answered, though the first's reply comes last.
    server.enqueue("POST", "/auth/supabase/verify-otp", Reply::json(400, QJsonObject{{"detail", "stale"}}).after(50ms));
    // Replies queued for one path are used in order: 222222 gets "stale" after 50 ms and 333333
    // gets "latest" at once.
    server.enqueue("POST", "/auth/supabase/verify-otp", Reply::json(400, QJsonObject{{"detail", "latest"}}));
    const auto older = startVerify("ada@example.com", "222222");
    const auto newer = startVerify("ada@example.com", "333333");
    EXPECT_EQ(finish(newer), std::unexpected(QStringLiteral("latest")));
    // Four is the two replies from the first part plus the two from this one. Without the wait the
    // older slot would be empty simply because its reply was still on the way.
    waitForReplies(4);
    EXPECT_FALSE(older->has_value());

    // A reply for a client that is gone reaches nobody.
    server.enqueue("POST", "/auth/supabase/login",
                   Reply::json(200, QJsonObject{{"status", "magic_link_sent"}}).after(20ms));
    const auto orphan = startSend("ada@example.com");
    // The client is destroyed with its request still out. The test keeps its own hold on the slot
    // and can inspect it afterwards.
    client.reset();
    waitForReplies(5);
    EXPECT_FALSE(orphan->has_value());
}

TEST_F(EmailCodeSignInClientTest, AClearedAttemptDropsTheReplyInFlight)
{
    server.enqueue("POST", "/auth/supabase/login",
                   Reply::json(200, QJsonObject{{"status", "magic_link_sent"}}).after(20ms));
    const auto send = startSend("ada@example.com");
    ASSERT_TRUE(client->currentAttempt().has_value());
    // Clearing has the same effect on a pending reply as a newer call, but leaves no attempt in
    // its place.
    client->clearCurrentAttempt();
    EXPECT_FALSE(client->currentAttempt().has_value());
    waitForReplies(1);
    EXPECT_FALSE(send->has_value());
}

// The client against the real stand-in engine: a wrong code is refused in the server's words, the e-mailed code
// signs in, and the engine client then reads the new session.
TEST(EmailCodeSignInEndToEnd, SignsInWithTheCodeTheEngineSends)
{
    // This test does not use the fixture, so it sets up its own home folder, and does so before
    // the client that works with the session is created.
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"}));
    EngineClient client(engine.baseURL());
    // Refers to an object reached through the engine client, so it is used only while that client
    // is alive.
    EmailCodeSignInClient& signIn = client.emailCodeSignIn();
    const QString email = QStringLiteral("kai@example.com");

    // Takes a callable that receives a completion and starts one call with it, then waits for the
    // outcome. This way sendCode and verify share the same waiting code, with 15 s allowed for a
    // real process.
    const auto run = [](auto start) {
        std::optional<SignInOutcome> outcome;
        start([&](SignInOutcome o) { outcome = std::move(o); });
        EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 15s));
        return outcome.value_or(std::unexpected(QStringLiteral("no completion")));
    };
    ASSERT_TRUE(run([&](auto done) { signIn.sendCode(email, done); }).has_value());
    // The code is read from the engine's data folder, so the test needs no mailbox.
    const QString code = engine::test::signInCodeIn(data.path());
    ASSERT_FALSE(code.isEmpty());

    // The wrong code goes first, which also shows that a refused try does not use up the real
    // code.
    EXPECT_EQ(run([&](auto done) { signIn.verify(email, "not-the-code", done); }),
              std::unexpected(QStringLiteral("That code is invalid or expired. Request a new code.")));
    EXPECT_FALSE(loadSessionSnapshot().has_value());

    ASSERT_TRUE(run([&](auto done) { signIn.verify(email, code, done); }).has_value());
    // The sign-in stored the session; the engine client takes it over when it loads its state.
    client.loadAuthState();
    EXPECT_TRUE(client.isAuthenticated());
    EXPECT_EQ(client.signedInEmail(), email);
}

} // namespace
} // namespace orvane
