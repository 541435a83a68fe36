/*
 * Starts the engine as a separate program and tests it from outside: over HTTP, through its
 * command-line options and through the database file it leaves behind. The fixture keeps one
 * temporary folder and one EngineProcess, so a test can stop the program and start it again on the
 * same data. signIn() gets a session through the code in the data folder, and status() serves as
 * the probe for whether an access token is accepted. Because the engine runs in real time, expiry
 * is tested with tokens signed by the test and not by moving a clock.
 */
#include "EngineTestKit.h"

#include "BuildPaths.h"
#include "Jwt.h"

#include "QtPrinters.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

using namespace orvane;
using namespace orvane::engine;
using namespace orvane::engine::test;
using namespace std::chrono_literals;

namespace {

// Reads the claims without checking the signature. It serves for access tokens and for the printed
// anon key alike, as both have the same three-part form.
QJsonObject claimsOf(const QByteArray& token)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(token.split('.').value(1), QByteArray::Base64UrlEncoding))
        .object();
}

// The real program over a temporary data folder.
class EngineProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // The database lies in a "data" subfolder that the test does not create, and dataDir() names
    // that same folder, where signIn() looks for the code.
    QString dbPath() const { return m_dir.filePath(QStringLiteral("data/engine.sqlite")); }
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    // Usable again after m_engine.stop(): the path and the key stay the same, so each start finds
    // the earlier database. The extra options follow the fixed ones.
    void start(const QStringList& extra = {})
    {
        ASSERT_TRUE(m_engine.start(
            QStringList{QStringLiteral("--db"), dbPath(), QStringLiteral("--anon-key"), QStringLiteral("anon")}
            + extra));
    }

    HttpResult send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                    const Headers& headers = {})
    {
        return m_http.send(method, m_engine.url(path), body, headers);
    }

    // Signs in with the code the engine wrote to its data folder; returns the session reply.
    QJsonObject signIn(const QString& email)
    {
        const HttpResult r = signInWithCode(m_http, m_engine, dataDir(), email);
        EXPECT_EQ(r.status, 200);
        return r.json();
    }

    HttpResult status(const QByteArray& accessToken)
    {
        return send("GET", QStringLiteral("/status"), {}, {{"Authorization", "Bearer " + accessToken}});
    }

    QTemporaryDir m_dir;
    EngineProcess m_engine;
    HttpClient m_http;
};

} // namespace

TEST_F(EngineProgram, SignsInAndServesStatusOnlyToValidTokens)
{
    start();
    const QJsonObject session = signIn(QStringLiteral("hal@example.com"));
    const QByteArray access = session.value(QStringLiteral("access_token")).toString().toLatin1();
    const HttpResult ok = status(access);
    ASSERT_EQ(ok.status, 200);
    EXPECT_TRUE(ok.json().contains(QStringLiteral("sources_connected")));
    // Successful replies must carry a request id too, not just the errors checked further down.
    EXPECT_FALSE(ok.header("X-Request-ID").isEmpty());

    // An expired token, signed with the database's own secret so only the expiry is wrong.
    QJsonObject claims = claimsOf(access);
    claims.insert(QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() - 10);
    const QByteArray expired = jwt::sign(claims, tokenSecretOf(dbPath()));
    // The expiry is moved back into the future before the second signing, so the forged token
    // fails for its key alone. Leaving the old expiry in place would mix up the two cases.
    claims.insert(QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + 3600);
    const QByteArray forged = jwt::sign(claims, QByteArray(32, 'z'));

    for (const auto& [name, headers] :
         {std::pair{"missing", Headers{}}, std::pair{"forged", Headers{{"Authorization", "Bearer " + forged}}},
          std::pair{"expired", Headers{{"Authorization", "Bearer " + expired}}}}) {
        SCOPED_TRACE(name);
        const HttpResult r = send("GET", QStringLiteral("/status"), {}, headers);
        EXPECT_EQ(r.status, 401);
        EXPECT_FALSE(r.json().value(QStringLiteral("detail")).toString().isEmpty());
        // The id in the body and the one in the header must be the same, so that either can be
        // used to trace the request.
        EXPECT_EQ(r.json().value(QStringLiteral("request_id")).toString().toLatin1(), r.header("X-Request-ID"));
    }

    // The token endpoint: the configured key, rotation, and a refresh token that works once.
    const QByteArray refreshBody = jsonBody(
        {{QStringLiteral("refresh_token"), session.value(QStringLiteral("refresh_token"))}});
    const QString tokenPath = QStringLiteral("/auth/v1/token?grant_type=refresh_token");
    // The wrong key comes first on purpose. The same refresh token succeeds right after it, so a
    // request refused for its key does not use the token up.
    EXPECT_EQ(send("POST", tokenPath, refreshBody, {{"apikey", "not-the-key"}}).status, 401);
    const HttpResult refreshed = send("POST", tokenPath, refreshBody, {{"apikey", "anon"}});
    ASSERT_EQ(refreshed.status, 200);
    // The new access token is tried for real, as a 200 from the token endpoint alone would not
    // show that it is usable.
    EXPECT_EQ(status(refreshed.json().value(QStringLiteral("access_token")).toString().toLatin1()).status, 200);
    const HttpResult reused = send("POST", tokenPath, refreshBody, {{"apikey", "anon"}});
    // The second use of a token is 400 with invalid_grant, which sets it apart from the 401 given
    // for a wrong key.
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.json().value(QStringLiteral("error")).toString(), QStringLiteral("invalid_grant"));
}

TEST_F(EngineProgram, BadInputGetsAJsonErrorAndTheServerKeepsServing)
{
    start();
    const QByteArray access =
        signIn(QStringLiteral("ivy@example.com")).value(QStringLiteral("access_token")).toString().toLatin1();
    // Taken after signing in, because that writes to the database itself. From here on, nothing
    // the bad requests do may change the content.
    const QString before = dumpDatabase(dbPath());
    const Headers auth{{"Authorization", "Bearer " + access}};

    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
    };
    // Each entry has one thing wrong. The 2 MiB body is not valid JSON either, so its 413 shows
    // that size is judged before content.
    const Case cases[] = {
        {"not JSON", "POST", QStringLiteral("/auth/supabase/login"), "email=a@b.co", 400},
        {"too large", "POST", QStringLiteral("/auth/supabase/login"), QByteArray(2 * 1024 * 1024, '{'), 413},
        {"unknown route", "GET", QStringLiteral("/no/such/route"), {}, 404},
        {"wrong method", "PUT", QStringLiteral("/health"), "{}", 405},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A valid token goes with every case, so none of the statuses can be put down to a lack of
        // sign-in.
        const HttpResult r = send(c.method, c.path, c.body, auth);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.header("Content-Type").startsWith("application/json"));
        EXPECT_FALSE(r.json().value(QStringLiteral("detail")).toString().isEmpty());
        EXPECT_FALSE(r.json().value(QStringLiteral("error")).toString().isEmpty());
        // Asked after each case and not once at the end, so a failure points to the request that
        // upset the server.
        EXPECT_EQ(send("GET", QStringLiteral("/health")).status, 200);
    }
    EXPECT_EQ(dumpDatabase(dbPath()), before);
    EXPECT_EQ(status(access).status, 200);
}

TEST_F(EngineProgram, RestartingOnTheSameDatabaseKeepsAccountsAndSessions)
{
    start({QStringLiteral("--seed"), buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")});
    const QJsonObject session = signIn(QStringLiteral("demo@nembry.test"));
    const QByteArray access = session.value(QStringLiteral("access_token")).toString().toLatin1();
    const QJsonObject before = status(access).json();
    // Guards the comparison below: two empty status replies would be equal as well and prove
    // nothing.
    EXPECT_GT(before.value(QStringLiteral("message_count")).toInteger(), 0);

    m_engine.stop();
    // Started with the same seed file, so the seed is applied again to a database that already has
    // the account. The old access token must survive that, and the status must come out unchanged.
    start({QStringLiteral("--seed"), buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")});
    const HttpResult after = status(access);
    ASSERT_EQ(after.status, 200);
    EXPECT_EQ(after.json(), before);
    const HttpResult refreshed = send(
        "POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
        jsonBody({{QStringLiteral("refresh_token"), session.value(QStringLiteral("refresh_token"))}}),
        {{"apikey", "anon"}});
    EXPECT_EQ(refreshed.status, 200);
    // Comparing the subject shows that the refreshed session belongs to the same account and not
    // to one that the second seeding created.
    EXPECT_EQ(claimsOf(refreshed.json().value(QStringLiteral("access_token")).toString().toLatin1())
                  .value(QStringLiteral("sub")),
              claimsOf(access).value(QStringLiteral("sub")));
}

// The seed of a returning run goes only into a database without accounts: what the user did on the first run stays,
// where "--seed" would put the seeded lists back.
TEST_F(EngineProgram, SeedingAnEmptyDatabaseOnlyKeepsTheStateOfAnEarlierRun)
{
    const QString seed = buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json");
    start({QStringLiteral("--seed-empty"), seed});
    const QJsonObject session = signIn(QStringLiteral("demo@nembry.test"));
    const QByteArray access = session.value(QStringLiteral("access_token")).toString().toLatin1();
    const Headers bearer{{"Authorization", "Bearer " + access}};
    // Asks the engine for the current number of cards each time. The access token from the first
    // run is used throughout, so the counts after a restart also rely on the session having been
    // kept.
    const auto rackCards = [&] {
        return send("POST", QStringLiteral("/api/v1/commerce/rack/poll"), "{}", bearer)
            .json()
            .value(QStringLiteral("cards"))
            .toArray()
            .size();
    };
    const qsizetype seeded = rackCards();
    ASSERT_GT(seeded, 0);
    // This is the user's change whose fate the restarts decide: the count goes from seeded to
    // seeded + 1.
    ASSERT_EQ(send("POST", QStringLiteral("/api/v1/commerce/rack/jot"),
                   jsonBody({{QStringLiteral("text"), QStringLiteral("Birthday candles")},
                             {QStringLiteral("source"), QStringLiteral("buy_bar")}}),
                   bearer)
                  .status,
              200);
    ASSERT_EQ(rackCards(), seeded + 1);

    m_engine.stop();
    start({QStringLiteral("--seed-empty"), seed});
    // Had the seed been applied again, the count would be back at the seeded number, as the last
    // start with --seed shows.
    EXPECT_EQ(rackCards(), seeded + 1) << "the jot outlives the restart";
    EXPECT_EQ(status(access).status, 200) << "and so does the session";

    m_engine.stop();
    start({QStringLiteral("--seed"), seed});
    EXPECT_EQ(rackCards(), seeded) << "a full seed puts the seeded list back";
}

TEST_F(EngineProgram, WithoutAnAnonKeyOptionTheDatabaseKeyIsTheOneChecked)
{
    // Calls the process directly, because start() would always add the --anon-key option.
    ASSERT_TRUE(m_engine.start({QStringLiteral("--db"), dbPath()}));
    const QJsonObject session = signIn(QStringLiteral("jo@example.com"));
    m_engine.stop();

    // A separate short run on the stopped engine's database prints the key and exits. The trimming
    // removes the line end, which would otherwise become part of the apikey header.
    QProcess print;
    print.start(EngineProcess::programPath(), {QStringLiteral("--db"), dbPath(), QStringLiteral("--print-anon-key")});
    ASSERT_TRUE(print.waitForFinished(10000));
    const QByteArray key = print.readAllStandardOutput().trimmed();
    // The printed key is itself a token, and its role claim tells that it is the anonymous one.
    EXPECT_EQ(claimsOf(key).value(QStringLiteral("role")).toString(), QStringLiteral("anon"));

    ASSERT_TRUE(m_engine.start({QStringLiteral("--db"), dbPath()}));
    const QByteArray body = jsonBody(
        {{QStringLiteral("refresh_token"), session.value(QStringLiteral("refresh_token"))}});
    // The word "anon", which other tests pass as their key, has no standing here. The refusal
    // leaves the refresh token unspent, so the next request can use it with the printed key.
    EXPECT_EQ(
        send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), body, {{"apikey", "anon"}}).status,
        401);
    EXPECT_EQ(send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"), body, {{"apikey", key}}).status,
              200);
}

TEST_F(EngineProgram, FaultSwitchesDelayDropOrAnswerAStatusOnTheirRoute)
{
    // One switch per route, each with a different effect. The one for /status is limited by
    // count=1, so it answers the first request and no later one.
    start({QStringLiteral("--fault"), QStringLiteral("/status,status=503,retry_after=7,count=1"),
           QStringLiteral("--fault"), QStringLiteral("/health,drop"), QStringLiteral("--fault"),
           QStringLiteral("/version,delay=3000")});

    const HttpResult failed = send("GET", QStringLiteral("/status"));
    EXPECT_EQ(failed.status, 503);
    EXPECT_EQ(failed.header("Retry-After"), QByteArray("7"));
    EXPECT_EQ(failed.json().value(QStringLiteral("request_id")).toString().toLatin1(), failed.header("X-Request-ID"));
    // No token is sent, so 401 is the normal answer of this route and serves as the sign that the
    // request got past the fault.
    EXPECT_EQ(send("GET", QStringLiteral("/status")).status, 401) << "the fault was used up";

    const HttpResult dropped = send("GET", QStringLiteral("/health"));
    // A dropped connection has no HTTP status at all, which the client reports as 0 together with
    // a network error.
    EXPECT_EQ(dropped.status, 0);
    EXPECT_NE(dropped.error, QNetworkReply::NoError);
    EXPECT_EQ(send("GET", QStringLiteral("/status")).status, 401) << "other routes are served as before";

    // A delayed route holds only its own reply.
    QNetworkReply* slow = m_http.start("GET", m_engine.url(QStringLiteral("/version")));
    EXPECT_EQ(send("GET", QStringLiteral("/status")).status, 401);
    // The /status reply arrived before the delayed one, within its 3000 milliseconds. An engine
    // that slept while holding the route would have kept both waiting.
    EXPECT_FALSE(slow->isFinished());
    // The delay postpones the reply but does not replace it: the usual version body still arrives
    // with status 200.
    const HttpResult late = HttpClient::finish(slow);
    EXPECT_EQ(late.status, 200);
    EXPECT_TRUE(late.json().contains(QStringLiteral("api_version")));
}
