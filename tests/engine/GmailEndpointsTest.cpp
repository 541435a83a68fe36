/*
 * Drives the client's Gmail, health, status and sign-in calls against a fake HTTP server and
 * checks both the request sent and the result handed back. A test first queues a reply for a
 * method and path, then makes the call through completionOf, which yields what the callback
 * received, and last inspects the recorded request. Most tests use the fixture's client after
 * signIn, while the e-mail code test builds its own client so that it can count session loads.
 */
#include "EndpointTest.h"

#include "engine/EngineClient.h"
#include "foundation/notify/NotificationBus.h"

#include "QtPrinters.h"
#include "engine/GmailCallbackOutcome.h"
#include "graph/OAuthHealth.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;

const QByteArray kCallback = "/auth/gmail/callback";

class GmailEndpoints : public PipelineFixture {
protected:
    // Sends the same code, state and verifier each time, so a differing outcome can only come from
    // the queued reply or the connection.
    GmailCallbackOutcome exchange()
    {
        return completionOf<GmailCallbackOutcome>(
            [&](auto done) { client->completeGmailOAuth("code-1", "state-1", "verifier-1", done); });
    }
};

TEST_F(GmailEndpoints, HandoffPathKeepsItsOrderAndEncodesTheAddress)
{
    const QString challenge = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    const QString twoItems = QStringLiteral("/auth/gmail/url?handoff=app&code_challenge=") + challenge;
    EXPECT_EQ(EngineClient::gmailHandoffPath(std::nullopt, challenge), twoItems);
    // A null string counts as no address, just like nullopt: the email parameter is left out
    // rather than sent empty.
    EXPECT_EQ(EngineClient::gmailHandoffPath(QString(), challenge), twoItems);
    EXPECT_EQ(EngineClient::gmailHandoffPath(QStringLiteral("a+b@x.y"), challenge),
              twoItems + QStringLiteral("&email=a%2Bb%40x.y"));

    signIn();
    server.enqueue("GET", "/auth/gmail/url",
                   Reply::json(200, QJsonObject{{"url", "https://accounts.example/o?state=s"}}));
    const auto url = completionOf<std::optional<QString>>(
        [&](auto done) { client->fetchGmailHandoffURL(QStringLiteral("a+b@x.y"), challenge, done); });
    EXPECT_EQ(url, QStringLiteral("https://accounts.example/o?state=s"));
    // The raw target is compared, which shows that the escaped address is not encoded a second
    // time on its way out, as in %252B.
    EXPECT_EQ(server.requests().last().target, (twoItems + QStringLiteral("&email=a%2Bb%40x.y")).toLatin1());
    // A url that is not a string, a missing url and a server error all end in nullopt, so the
    // caller has one failure case to handle.
    for (const Reply& reply : {Reply::json(200, QJsonObject{{"url", 3}}), Reply::json(200, QJsonObject{}),
                               Reply::json(500, QJsonObject{})}) {
        server.enqueue("GET", "/auth/gmail/url", reply);
        EXPECT_EQ(completionOf<std::optional<QString>>(
                      [&](auto done) { client->fetchGmailHandoffURL(std::nullopt, challenge, done); }),
                  std::nullopt);
    }
}

TEST_F(GmailEndpoints, CodeExchangeOutcomes)
{
    signIn();
    // Only a 200 whose connected field is the boolean true counts as connected; the string "true"
    // does not. The 4xx rows are refusals, while the 502 is unconfirmed, because a gateway error
    // does not tell whether the exchange went through.
    const struct {
        const char* name;
        Reply reply;
        GmailCallbackOutcome outcome;
    } rows[] = {
        {"connected", Reply::json(200, QJsonObject{{"connected", true}}), GmailCallbackOutcome::connected},
        {"connected missing", Reply::json(200, QJsonObject{{"account_email", "a@x.y"}}), GmailCallbackOutcome::refused},
        {"connected false", Reply::json(200, QJsonObject{{"connected", false}}), GmailCallbackOutcome::refused},
        {"connected not a Bool", Reply::json(200, QJsonObject{{"connected", "true"}}), GmailCallbackOutcome::refused},
        {"502", Reply::json(502, QJsonObject{}), GmailCallbackOutcome::unconfirmed},
        {"400", Reply::json(400, QJsonObject{{"error", "invalid_grant"}}), GmailCallbackOutcome::refused},
        {"422", Reply::json(422, QJsonObject{}), GmailCallbackOutcome::refused},
        {"404", Reply::json(404, QJsonObject{}), GmailCallbackOutcome::refused},
        {"429", Reply::json(429, QJsonObject{}), GmailCallbackOutcome::refused},
        {"not JSON", Reply::text(200, "<html>"), GmailCallbackOutcome::refused},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        server.enqueue("POST", kCallback, row.reply);
        EXPECT_EQ(exchange(), row.outcome);
    }
    // The body is the same for each row, so looking at the last request is enough. The verifier
    // travels under the name code_verifier.
    EXPECT_EQ(server.requests("POST", kCallback).last().jsonObject(),
              (QJsonObject{{"code", "code-1"}, {"state", "state-1"}, {"code_verifier", "verifier-1"}}));

    // No answer at all: the server slower than the 45-second class, or nobody listening.
    setShortTimeout(RequestTimeout::s45, 300ms);
    // The stalled reply outlasts the 300 ms limit set above, so the call ends by timeout although
    // the request did reach the server.
    server.enqueue("POST", kCallback, Reply::stalled());
    const int before = server.hits("POST", kCallback);
    EXPECT_EQ(exchange(), GmailCallbackOutcome::unconfirmed);
    // Exactly one more hit means the timed-out POST was not repeated. An authorization code is
    // good for one use, so a second send could fail even when the first had succeeded.
    EXPECT_EQ(server.hits("POST", kCallback), before + 1);
    std::optional<QString> offline;
    {
        // The inner scope ends this server before its address is used, which leaves a base URL
        // where nobody listens.
        FakeHttpServer gone;
        offline = gone.baseURL();
    }
    client->setBaseURL(*offline);
    EXPECT_EQ(exchange(), GmailCallbackOutcome::unconfirmed);

    // A session that changed while the code was out is no confirmation either way.
    EXPECT_EQ(gmailCallbackOutcome(std::unexpected(RequestError(AuthSessionError::changed))),
              GmailCallbackOutcome::refused);
}

TEST_F(GmailEndpoints, AccountSwitchesAndDisconnectionReportSuccess)
{
    signIn();
    const QByteArray settings = "/auth/gmail/account/settings";
    server.enqueue("POST", settings, Reply::json(200, QJsonObject{}));
    EXPECT_TRUE(completionOf<bool>([&](auto done) {
        client->updateGmailAccountSettings("me@gmail.test", true, std::nullopt, std::nullopt, done);
    }));
    // The raw body is compared to show that the two nullopt switches are left out altogether, not
    // sent as null or false.
    EXPECT_EQ(server.requests("POST", settings).last().body,
              R"({"account_email":"me@gmail.test","sync_enabled":true})");
    server.enqueue("POST", settings, Reply::json(200, QJsonObject{}));
    EXPECT_TRUE(completionOf<bool>(
        [&](auto done) { client->updateGmailAccountSettings("me@gmail.test", false, true, false, done); }));
    // Here false is a real value and must be sent: use_for_commerce appears as false, where
    // nullopt would have dropped the key.
    EXPECT_EQ(server.requests("POST", settings).last().jsonObject(), (QJsonObject{{"account_email", "me@gmail.test"},
                                                                                  {"sync_enabled", false},
                                                                                  {"use_for_context", true},
                                                                                  {"use_for_commerce", false}}));
    server.enqueue("POST", settings, Reply::json(404, QJsonObject{}));
    // An empty {} is nullopt for an optional switch, so this call changes only the last one.
    EXPECT_FALSE(completionOf<bool>(
        [&](auto done) { client->updateGmailAccountSettings("me@gmail.test", {}, {}, true, done); }));

    const QByteArray disconnect = "/auth/gmail/account/disconnect";
    server.enqueue("POST", disconnect, Reply::json(200, QJsonObject{}));
    EXPECT_TRUE(completionOf<bool>([&](auto done) { client->disconnectGmailAccount("me@gmail.test", done); }));
    EXPECT_EQ(server.requests("POST", disconnect).last().jsonObject(),
              (QJsonObject{{"account_email", "me@gmail.test"}}));
    server.enqueue("POST", disconnect, Reply::json(500, QJsonObject{}));
    EXPECT_FALSE(completionOf<bool>([&](auto done) { client->disconnectGmailAccount("me@gmail.test", done); }));
}

TEST_F(GmailEndpoints, HealthAndStatusHandNoneOnFailure)
{
    signIn();
    const QByteArray health = "/api/v1/oauth/health";
    const auto fetchHealth = [&] {
        return completionOf<std::optional<OAuthHealth>>([&](auto done) { client->fetchOAuthHealth(done); });
    };
    // An empty list is a valid answer: the optional holds a value whose sources are empty, which a
    // caller can tell apart from a failed fetch.
    server.enqueue("GET", health, Reply::json(200, QJsonObject{{"sources", QJsonArray{}}}));
    const auto empty = fetchHealth();
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->sources.isEmpty());
    // This has to be checked before the malformed reply below, which puts that very text into the
    // log.
    EXPECT_FALSE(log.contains("oauth/health error"));
    // A string in place of the array fails decoding, so a 200 alone does not make a health report.
    server.enqueue("GET", health, Reply::json(200, QJsonObject{{"sources", "none"}}));
    EXPECT_FALSE(fetchHealth().has_value());
    EXPECT_TRUE(log.contains("oauth/health error: "));
    EXPECT_TRUE(log.contains("DECODE ERROR"));

    server.enqueue("GET", "/auth/status", Reply::json(200, QJsonObject{{"gmail", QJsonObject{{"connected", true}}}}));
    EXPECT_EQ(completionOf<std::optional<QJsonObject>>([&](auto done) { client->fetchAuthStatus(done); }),
              (QJsonObject{{"gmail", QJsonObject{{"connected", true}}}}));
    server.enqueue("GET", "/auth/status", Reply::json(401, QJsonObject{}));
    // The 401 above is paired with a refusal on the token path, so a renewed session cannot rescue
    // the call and nullopt is the final result.
    server.enqueue("POST", kTokenPath, Reply::json(400, QJsonObject{}));
    EXPECT_EQ(completionOf<std::optional<QJsonObject>>([&](auto done) { client->fetchAuthStatus(done); }),
              std::nullopt);

    server.enqueue("POST", "/auth/supabase/logout", Reply::json(200, QJsonObject{{"status", "signed_out"}}));
    EXPECT_TRUE(completionOf<bool>([&](auto done) { client->signOutOnServer(done); }));
}

// The e-mail code sign-in against the sign-in route: a success reloads the sign-in state before the caller
// hears of it; a failure reloads nothing.
TEST_F(GmailEndpoints, EmailCodeVerificationReloadsTheSignInStateFirst)
{
    int loads = 0;
    EngineClientEnvironment env = EngineClientEnvironment::live();
    // The original loader is copied out before the field is replaced. Calling env.loadSession from
    // inside the new lambda would make it call itself.
    const auto load = env.loadSession;
    env.loadSession = [&loads, load] {
        ++loads;
        return load();
    };
    // Declared before the client that gets its address, so it is destroyed after that client.
    NotificationBus bus;
    env.notifications = &bus;
    EngineClient engine(server.baseURL(), false, true, env);

    server.enqueue("POST", "/auth/supabase/verify-otp",
                   Reply::json(400, QJsonObject{{"detail", "That code has expired."}}));
    const auto refused = completionOf<std::expected<void, QString>>(
        [&](auto done) { engine.verifyEmailCode("ada@example.com", "000000", done); });
    EXPECT_EQ(refused, std::unexpected(QStringLiteral("That code has expired.")));
    // Zero also shows that constructing the client loaded nothing, so the single load seen later
    // belongs to the successful verification.
    EXPECT_EQ(loads, 0);
    EXPECT_FALSE(engine.isAuthenticated());

    const QString token =
        JwtBuilder().iss("https://auth.nembry.example/auth/v1").sub(kSubject).email("ada@example.com").token();
    server.enqueue(
        "POST", "/auth/supabase/verify-otp",
        Reply::json(200, QJsonObject{{"authenticated", true}, {"access_token", token}, {"refresh_token", "r-1"}}));
    // Holds the state as it was inside the callback. Reading it after completionOf returns would
    // not prove the order, because a reload that came late could have finished by then.
    struct AtCompletion {
        int loads = 0;
        bool authenticated = false;
        std::optional<QString> email;
    } seen;
    const auto verified = completionOf<std::expected<void, QString>>([&](auto done) {
        engine.verifyEmailCode("ada@example.com", "123456", [&, done](std::expected<void, QString> result) {
            // Recorded before done is called, since done is what lets the waiting test go on.
            seen = {loads, engine.isAuthenticated(), engine.signedInEmail()};
            done(std::move(result));
        });
    });
    EXPECT_TRUE(verified.has_value());
    EXPECT_EQ(seen.loads, 1);
    EXPECT_TRUE(seen.authenticated);
    EXPECT_EQ(seen.email, QStringLiteral("ada@example.com"));
    // The code the user typed is sent under the key token, not code.
    EXPECT_EQ(server.requests("POST", "/auth/supabase/verify-otp").last().jsonObject(),
              (QJsonObject{{"email", "ada@example.com"}, {"token", "123456"}}));
}

} // namespace
} // namespace orvane
