/*
 * Runs the app's client and session store against a real engine process, over HTTP. The first test
 * walks one session through sign-in, an expired token, a refused token and sign-out, replacing the
 * stored access token to set up each case and counting spent refresh tokens in the database to see
 * how many refreshes took place. The second checks that the seeded source health decodes into the
 * app's types and agrees with /status. The order matters throughout: each stage starts from the
 * session snapshot that the previous one left.
 */
#include "EngineTestKit.h"

#include "BuildPaths.h"
#include "Jwt.h"

#include "engine/EngineClient.h"
#include "graph/OAuthHealth.h"
#include "session/AuthSessionStore.h"

#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace orvane;
using namespace orvane::engine::test;
using namespace std::chrono_literals;

namespace {

// Decodes the payload without checking the signature, so it also reads tokens that have expired.
QJsonObject pipelineClaimsOf(const QString& token)
{
    return QJsonDocument::fromJson(
               QByteArray::fromBase64(token.toLatin1().split('.').value(1), QByteArray::Base64UrlEncoding))
        .object();
}

// The app's client against the engine for both the API and the sign-in service.
void pointAtEngine(EngineClient& client, const QString& base)
{
    // Changes a copy of the client's current settings and writes it back, so everything but the
    // service address and the key keeps its value. The key must equal the one given to the engine
    // with --anon-key, or refreshes would be refused.
    RequestPipelineSettings settings = client.pipelineSettings();
    settings.refresh.signInServiceURL = base;
    settings.refresh.anonKey = QStringLiteral("anon");
    client.setPipelineSettings(settings);
}

// Turns the callback request into a blocking one by waiting until the callback has filled the
// outcome. The wait of 20 seconds is longer than the request's own 10, so a slow request can
// report its own error first; if nothing arrives at all, the result is a timeout error.
RequestOutcome<QJsonObject> call(EngineClient& client, const QString& method, const QString& path)
{
    std::optional<RequestOutcome<QJsonObject>> outcome;
    client.requestJSON(method, path, std::nullopt, RequestTimeout::s10, true, {},
                       [&](RequestOutcome<QJsonObject> o) { outcome = std::move(o); });
    EXPECT_TRUE(waitUntil([&] { return outcome.has_value(); }, 20s));
    return outcome.value_or(std::unexpected(RequestError(EngineAPIError::timeout())));
}

} // namespace

// The app's own request pipeline against the real engine: sign in with a code, call /status,
// let the token expire, see exactly one refresh and the call succeed, sign out; and a token the
// engine refuses early is cured by one refresh after the 401.
TEST(EngineWithPipeline, SignInStatusOneRefreshAfterExpiryAndSignOut)
{
    // Set up before anything touches the session, so that the session file lands in a temporary
    // home and not in that of the person running the tests.
    TempHome home;
    ASSERT_TRUE(home.isValid());
    QTemporaryDir data;
    const QString db = data.filePath(QStringLiteral("engine.sqlite"));
    EngineProcess engine;
    ASSERT_TRUE(engine.start({QStringLiteral("--db"), db, QStringLiteral("--anon-key"), QStringLiteral("anon")}));
    const QString base = engine.baseURL();

    HttpClient http;
    ASSERT_TRUE(signInAndSaveSession(http, engine, data.path(), QStringLiteral("kai@example.com")));
    const AuthSessionStore store = AuthSessionStore::standard();

    EngineClient client(base);
    pointAtEngine(client, base);

    const auto first = call(client, QStringLiteral("GET"), QStringLiteral("/status"));
    ASSERT_TRUE(first.has_value()) << description(first.error()).toStdString();
    EXPECT_TRUE(first->contains(QStringLiteral("sources_connected")));
    // The baseline for the counts below: a fresh token needs no refresh. From here each stage adds
    // exactly one, giving 1 and then 2.
    EXPECT_EQ(spentRefreshTokens(db), 0);

    // The access token expires: the same session's token, its expiry passed, signed by the engine's key.
    const auto before = loadSessionSnapshot();
    ASSERT_TRUE(before.has_value());
    QJsonObject claims = pipelineClaimsOf(before->accessToken);
    // All claims but the expiry are kept, and the database's own key signs the result, so the
    // token is wrong in nothing but its time. Five seconds in the past is enough, since the engine
    // must answer it with 401 below.
    claims.insert(QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() - 5);
    const QString expired = QString::fromLatin1(engine::jwt::sign(claims, tokenSecretOf(db)));
    // Puts the expired token into the stored session with the refresh token unchanged, so the
    // client still has what it needs to recover.
    ASSERT_TRUE(store.replaceTokens(*before, expired, before->refreshToken));
    // Sent with the plain HTTP client, which does not refresh. This proves that the engine refuses
    // the token, so the success that follows must come from the client's refresh.
    ASSERT_EQ(http.send("GET", engine.url(QStringLiteral("/status")), {},
                        {{"Authorization", "Bearer " + expired.toLatin1()}})
                  .status,
              401);

    const auto second = call(client, QStringLiteral("GET"), QStringLiteral("/status"));
    ASSERT_TRUE(second.has_value()) << description(second.error()).toStdString();
    EXPECT_EQ(spentRefreshTokens(db), 1);
    const auto after = loadSessionSnapshot();
    ASSERT_TRUE(after.has_value());
    // The refresh must renew the tokens inside the same local session: the session id stays, both
    // tokens change, and the subject is still the same account.
    EXPECT_EQ(after->localSessionID, before->localSessionID);
    EXPECT_NE(after->accessToken, expired);
    EXPECT_NE(after->refreshToken, before->refreshToken);
    EXPECT_EQ(pipelineClaimsOf(after->accessToken).value(QStringLiteral("sub")), claims.value(QStringLiteral("sub")));

    // A token the engine refuses before it expires: one refresh after the 401, one resend.
    QJsonObject unexpired = pipelineClaimsOf(after->accessToken);
    // The claims and the expiry are valid and only the signing key differs, so the client cannot
    // tell from the time that the token is bad. It learns that from the 401.
    const QString refused = QString::fromLatin1(engine::jwt::sign(unexpired, QByteArray(32, 'q')));
    ASSERT_TRUE(store.replaceTokens(*after, refused, after->refreshToken));
    const auto third = call(client, QStringLiteral("GET"), QStringLiteral("/status"));
    ASSERT_TRUE(third.has_value()) << description(third.error()).toStdString();
    EXPECT_EQ(spentRefreshTokens(db), 2);
    const auto current = loadSessionSnapshot();
    ASSERT_TRUE(current.has_value());

    // Sign out: the engine ends the session, the file goes, and the old token is refused.
    const auto out = call(client, QStringLiteral("POST"), QStringLiteral("/auth/supabase/logout"));
    ASSERT_TRUE(out.has_value()) << description(out.error()).toStdString();
    {
        // The lock is taken before the clear and held until the block ends, so it is released
        // again before the next snapshot is read.
        auto lock = store.lockSessionFile();
        ASSERT_TRUE(lock.has_value());
        ASSERT_TRUE(store.clear(current));
    }
    EXPECT_FALSE(loadSessionSnapshot().has_value());
    EXPECT_EQ(http.send("GET", engine.url(QStringLiteral("/status")), {},
                        {{"Authorization", "Bearer " + current->accessToken.toLatin1()}})
                  .status,
              401);
    // The refresh token had not been spent, so the 400 shows that signing out ended the session on
    // the engine's side too, beyond removing the local file.
    const HttpResult refreshAfterSignOut = http.send(
        "POST", engine.url(QStringLiteral("/auth/v1/token?grant_type=refresh_token")),
        jsonBody({{QStringLiteral("refresh_token"), current->refreshToken}}), {{"apikey", "anon"}});
    EXPECT_EQ(refreshAfterSignOut.status, 400);
}

// The typed request the app makes for source health decodes the engine's seeded reply; the engine
// answers it only with a bearer token.
TEST(EngineWithPipeline, OAuthHealthDecodesIntoTheAppsRecords)
{
    TempHome home;
    ASSERT_TRUE(home.isValid());
    QTemporaryDir data;
    EngineProcess engine;
    ASSERT_TRUE(engine.start({QStringLiteral("--db"), data.filePath(QStringLiteral("engine.sqlite")),
                              QStringLiteral("--anon-key"), QStringLiteral("anon"), QStringLiteral("--seed"),
                              buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}));
    const QString base = engine.baseURL();

    HttpClient http;
    const HttpResult anonymous = http.send("GET", engine.url(QStringLiteral("/api/v1/oauth/health")));
    EXPECT_EQ(anonymous.status, 401);
    // The refusal must not carry any of the data along with its status.
    EXPECT_FALSE(anonymous.body.contains("sources"));

    ASSERT_TRUE(signInAndSaveSession(http, engine, data.path(), QStringLiteral("demo@nembry.test")));
    EngineClient client(base);
    pointAtEngine(client, base);
    std::optional<RequestOutcome<OAuthHealth>> outcome;
    client.request<OAuthHealth>(QStringLiteral("GET"), QStringLiteral("/oauth/health"), std::nullopt,
                                RequestTimeout::s10, true, {},
                                [&](RequestOutcome<OAuthHealth> o) { outcome = std::move(o); });
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 20s));
    ASSERT_TRUE(outcome->has_value()) << description(outcome->error()).toStdString();

    const auto status = call(client, QStringLiteral("GET"), QStringLiteral("/status"));
    ASSERT_TRUE(status.has_value());
    QJsonArray connected;
    // Points into the list held by outcome, which lives to the end of the test and is not changed
    // after this loop.
    const SourceHealth* backfilling = nullptr;
    for (const SourceHealth& source : (*outcome)->sources) {
        if (source.connected)
            connected.append(source.source);
        if (source.active_backfill_job)
            backfilling = &source;
    }
    // Compares the order as well as the names: both replies must list the connected sources in the
    // same sequence.
    EXPECT_EQ(connected, status->value(QStringLiteral("sources_connected")).toArray());
    ASSERT_NE(backfilling, nullptr);
    // A job without progress falls back to an empty map, whose lookup gives a default value. The
    // check of the kind below then fails in place of a crash.
    const auto loaded = backfilling->active_backfill_job->progress.value_or(QMap<QString, JSONValue>())
                            .value(QStringLiteral("messages_loaded"));
    EXPECT_EQ(loaded.kind(), JSONValue::Case::int64);
    EXPECT_FALSE(loaded.displayText().isEmpty());
}
