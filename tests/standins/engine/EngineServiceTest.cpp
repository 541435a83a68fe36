#include "EngineTestKit.h"

#include "BuildPaths.h"
#include "EngineService.h"
#include "EngineStore.h"
#include "Jwt.h"
#include "Seed.h"

#include "foundation/strict/Strict.h"
#include "graph/OAuthHealth.h"

#include "CapturingLog.h"
#include "FakeClock.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <set>

using namespace orvane;
using namespace orvane::engine;
using namespace std::chrono_literals;

namespace {

constexpr const char* kAnonKey = "test-anon-key";

QJsonObject claimsOf(const QString& token)
{
    const QByteArray payload = token.toLatin1().split('.').value(1);
    return QJsonDocument::fromJson(QByteArray::fromBase64(payload, QByteArray::Base64UrlEncoding)).object();
}

QString seedPath()
{
    return QStringLiteral(ORVANE_SOURCE_DIR "/standins/engine/seed/demo.json");
}

struct Tokens {
    QString access;
    QString refresh;
};

// The engine in-process over a temporary database, with time under the test's control.
class EngineInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        open();
    }

    QString dbPath() const { return m_dir.filePath(QStringLiteral("engine.sqlite")); }

    void open()
    {
        m_service.reset();
        auto store = EngineStore::open(dbPath());
        ASSERT_TRUE(store.has_value()) << store.error().message.toStdString();
        EngineConfig config;
        config.dataDir = m_dir.path();
        config.anonKey = QString::fromLatin1(kAnonKey);
        config.accessTokenLifetime = 3600;
        m_service = std::make_unique<EngineService>(config, std::move(*store), m_clock);
    }

    EngineReply call(const QByteArray& method, const QString& pathAndQuery, const QByteArray& body = {},
                     const QHash<QByteArray, QByteArray>& headers = {})
    {
        EngineRequest r;
        r.method = method;
        const qsizetype q = pathAndQuery.indexOf(u'?');
        r.path = pathAndQuery.left(q);
        if (q >= 0)
            r.query = QUrlQuery(pathAndQuery.mid(q + 1));
        r.headers = headers;
        r.body = body;
        return m_service->handle(r);
    }

    EngineReply post(const QString& path, const QJsonObject& body, const QHash<QByteArray, QByteArray>& headers = {})
    {
        return call("POST", path, QJsonDocument(body).toJson(QJsonDocument::Compact), headers);
    }

    EngineReply get(const QString& path, const QString& accessToken)
    {
        return call("GET", path, {}, {{"authorization", "Bearer " + accessToken.toLatin1()}});
    }

    EngineReply refresh(const QString& refreshToken, const QByteArray& apikey = kAnonKey)
    {
        return post(QStringLiteral("/auth/v1/token?grant_type=refresh_token"), {{QStringLiteral("refresh_token"), refreshToken}},
                    {{"apikey", apikey}});
    }

    QString requestCode(const QString& email)
    {
        const EngineReply r = post(QStringLiteral("/auth/supabase/login"), {{QStringLiteral("email"), email}});
        EXPECT_EQ(r.status, 200);
        return test::signInCodeIn(m_dir.path());
    }

    EngineReply verify(const QString& email, const QString& code)
    {
        return post(QStringLiteral("/auth/supabase/verify-otp"), {{QStringLiteral("email"), email}, {QStringLiteral("token"), code}});
    }

    Tokens signIn(const QString& email)
    {
        const EngineReply r = verify(email, requestCode(email));
        EXPECT_EQ(r.status, 200);
        return {r.json().value(QStringLiteral("access_token")).toString(), r.json().value(QStringLiteral("refresh_token")).toString()};
    }

    QTemporaryDir m_dir;
    std::shared_ptr<FakeClock> m_clock = std::make_shared<FakeClock>();
    std::unique_ptr<EngineService> m_service;
    CapturingLog m_log;
};

void expectError(const EngineReply& r, int status, const QString& code)
{
    EXPECT_EQ(r.status, status);
    const QJsonObject body = r.json();
    EXPECT_EQ(body.value(QStringLiteral("error")).toString(), code);
    EXPECT_FALSE(body.value(QStringLiteral("detail")).toString().isEmpty());
    // The request id reaches the app through either the header or the body.
    EXPECT_FALSE(r.header("X-Request-ID").isEmpty());
    EXPECT_EQ(body.value(QStringLiteral("request_id")).toString().toLatin1(), r.header("X-Request-ID"));
}

} // namespace

TEST_F(EngineInProcess, SignInWithAnEmailedCodeIssuesTokensTheAppAccepts)
{
    const EngineReply sent = post(QStringLiteral("/auth/supabase/login"), {{QStringLiteral("email"), QStringLiteral("  Ana@Example.COM ")}});
    EXPECT_EQ(sent.status, 200);
    EXPECT_EQ(sent.json().value(QStringLiteral("status")).toString(), QStringLiteral("magic_link_sent"));

    // The code goes to the log and to a private file; nowhere else.
    const QString code = test::signInCodeIn(m_dir.path());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch()) << code.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("sign-in code for ana@example.com: ") + code));
    EXPECT_EQ(QFile(m_dir.filePath(QStringLiteral("sign-in-code.json"))).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    const EngineReply verified = verify(QStringLiteral("ana@example.com"), code);
    ASSERT_EQ(verified.status, 200);
    const QJsonObject body = verified.json();
    EXPECT_EQ(body.value(QStringLiteral("authenticated")), QJsonValue(true));
    EXPECT_FALSE(body.value(QStringLiteral("refresh_token")).toString().isEmpty());

    const QJsonObject claims = claimsOf(body.value(QStringLiteral("access_token")).toString());
    EXPECT_TRUE(claims.value(QStringLiteral("iss")).toString().startsWith(QStringLiteral("https://")));
    EXPECT_FALSE(QUuid::fromString(claims.value(QStringLiteral("sub")).toString()).isNull());
    EXPECT_EQ(claims.value(QStringLiteral("email")).toString(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(claims.value(QStringLiteral("exp")).toInteger(), m_clock->now().toSecsSinceEpoch() + 3600);

    // A code works once; signing in again keeps the same account.
    EXPECT_EQ(verify(QStringLiteral("ana@example.com"), code).status, 400);
    const Tokens again = signIn(QStringLiteral("ana@example.com"));
    EXPECT_EQ(claimsOf(again.access).value(QStringLiteral("sub")), claims.value(QStringLiteral("sub")));
}

TEST_F(EngineInProcess, WrongExpiredAndExhaustedCodesAreRefused)
{
    const QString email = QStringLiteral("bo@example.com");
    QString code = requestCode(email);
    const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    expectError(verify(email, wrong), 400, QStringLiteral("invalid_code"));
    EXPECT_EQ(verify(QStringLiteral("other@example.com"), code).status, 400);
    EXPECT_EQ(verify(email, code).status, 200) << "one wrong guess does not spend the code";

    code = requestCode(email);
    m_clock->advance(601s);
    expectError(verify(email, code), 400, QStringLiteral("invalid_code"));

    code = requestCode(email);
    for (int i = 0; i < 5; ++i)
        verify(email, wrong);
    expectError(verify(email, code), 400, QStringLiteral("invalid_code"));

    // A fresh code starts over.
    EXPECT_EQ(verify(email, requestCode(email)).status, 200);
}

TEST_F(EngineInProcess, InvalidAddressesAreRefusedWithoutStoringAnything)
{
    const QString before = test::dumpDatabase(dbPath());
    for (const QJsonValue& email : {QJsonValue(QStringLiteral("")), QJsonValue(QStringLiteral("no-at-sign")), QJsonValue(QStringLiteral("a@b")),
                                    QJsonValue(QStringLiteral("a@@b.com")), QJsonValue(QStringLiteral("a b@c.com")), QJsonValue(42),
                                    QJsonValue(QJsonValue::Null)}) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{email}).toJson().toStdString());
        expectError(post(QStringLiteral("/auth/supabase/login"), {{QStringLiteral("email"), email}}), 422, QStringLiteral("invalid_email"));
        expectError(verify(email.toString(), QStringLiteral("123456")), 422, QStringLiteral("invalid_email"));
    }
    EXPECT_EQ(test::dumpDatabase(dbPath()), before);
}

TEST_F(EngineInProcess, BearerRoutesRefuseMissingForgedExpiredAndEndedTokens)
{
    const Tokens tokens = signIn(QStringLiteral("cy@example.com"));
    ASSERT_EQ(get(QStringLiteral("/status"), tokens.access).status, 200);

    QJsonObject claims = claimsOf(tokens.access);
    const QByteArray secret = m_service->store().tokenSecret();
    QJsonObject otherIssuer = claims;
    otherIssuer.insert(QStringLiteral("iss"), QStringLiteral("https://elsewhere.example"));
    QJsonObject unknownSession = claims;
    unknownSession.insert(QStringLiteral("session_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));

    struct Case {
        const char* name;
        QHash<QByteArray, QByteArray> headers;
        const char* code;
    };
    const Case cases[] = {
        {"missing", {}, "missing_token"},
        {"empty bearer", {{"authorization", "Bearer "}}, "missing_token"},
        {"other scheme", {{"authorization", "Basic " + tokens.access.toLatin1()}}, "missing_token"},
        {"garbage", {{"authorization", "Bearer not.a.token"}}, "invalid_token"},
        {"forged signature", {{"authorization", "Bearer " + jwt::sign(claims, QByteArray(32, 'f'))}}, "invalid_token"},
        {"other issuer", {{"authorization", "Bearer " + jwt::sign(otherIssuer, secret)}}, "invalid_token"},
        {"unknown session", {{"authorization", "Bearer " + jwt::sign(unknownSession, secret)}}, "invalid_token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineReply r = call("GET", QStringLiteral("/status"), {}, c.headers);
        expectError(r, 401, QString::fromLatin1(c.code));
        EXPECT_EQ(r.header("WWW-Authenticate"), QByteArray("Bearer"));
    }

    m_clock->advance(3601s);
    expectError(get(QStringLiteral("/status"), tokens.access), 401, QStringLiteral("token_expired"));

    const Tokens fresh = signIn(QStringLiteral("cy@example.com"));
    EXPECT_EQ(post(QStringLiteral("/auth/supabase/logout"), {}).status, 401);
    EXPECT_EQ(call("POST", QStringLiteral("/auth/supabase/logout"), {}, {{"authorization", "Bearer " + fresh.access.toLatin1()}}).status, 200);
    expectError(get(QStringLiteral("/status"), fresh.access), 401, QStringLiteral("session_ended"));
    EXPECT_EQ(refresh(fresh.refresh).status, 400) << "signing out ends the refresh token too";
}

TEST_F(EngineInProcess, StatusDescribesTheSignedInAccount)
{
    const EngineReply r = get(QStringLiteral("/status"), signIn(QStringLiteral("di@example.com")).access);
    ASSERT_EQ(r.status, 200);
    const QJsonObject s = r.json();
    EXPECT_TRUE(s.value(QStringLiteral("version")).isString());
    for (const char* key : {"message_count", "suggestion_count", "active_groups", "open_suggestions"})
        EXPECT_TRUE(s.value(QString::fromLatin1(key)).isDouble()) << key;
    EXPECT_EQ(s.value(QStringLiteral("message_count")).toInteger(), 0);
    EXPECT_EQ(s.value(QStringLiteral("sources_connected")), QJsonValue(QJsonArray{}));

    const QJsonObject h = call("GET", QStringLiteral("/health")).json();
    EXPECT_EQ(h.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(h.value(QStringLiteral("engine")), QJsonValue(true));
    const QJsonObject v = call("GET", QStringLiteral("/version")).json();
    for (const char* key : {"version", "api_version", "python_version"})
        EXPECT_TRUE(v.value(QString::fromLatin1(key)).isString()) << key;
}

TEST_F(EngineInProcess, RefreshRotatesTokensAndRefusesReuse)
{
    const Tokens first = signIn(QStringLiteral("ed@example.com"));

    expectError(refresh(first.refresh, "wrong-key"), 401, QStringLiteral("invalid_api_key"));
    expectError(post(QStringLiteral("/auth/v1/token?grant_type=password"), {{QStringLiteral("refresh_token"), first.refresh}},
                     {{"apikey", kAnonKey}}),
                400, QStringLiteral("unsupported_grant_type"));
    expectError(refresh(QStringLiteral("never-issued")), 400, QStringLiteral("invalid_grant"));

    m_clock->advance(3601s); // the access token has expired; the refresh token has not
    const EngineReply r = refresh(first.refresh);
    ASSERT_EQ(r.status, 200);
    const Tokens second{r.json().value(QStringLiteral("access_token")).toString(), r.json().value(QStringLiteral("refresh_token")).toString()};
    EXPECT_NE(second.refresh, first.refresh);
    EXPECT_EQ(claimsOf(second.access).value(QStringLiteral("sub")), claimsOf(first.access).value(QStringLiteral("sub")));
    EXPECT_EQ(get(QStringLiteral("/status"), second.access).status, 200);

    expectError(refresh(first.refresh), 400, QStringLiteral("invalid_grant"));
    EXPECT_EQ(refresh(second.refresh).status, 200);
}

TEST_F(EngineInProcess, BadRequestsGetClearErrorsAndChangeNothing)
{
    const Tokens tokens = signIn(QStringLiteral("fy@example.com"));
    const QString before = test::dumpDatabase(dbPath());
    const QByteArray big(1024 * 1024 + 1, 'x');

    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        const char* code;
    };
    const Case cases[] = {
        {"not JSON", "POST", QStringLiteral("/auth/supabase/login"), "{email:", 400, "invalid_json"},
        {"JSON array", "POST", QStringLiteral("/auth/supabase/login"), "[\"a@b.co\"]", 400, "invalid_json"},
        {"no body", "POST", QStringLiteral("/auth/supabase/verify-otp"), "", 400, "invalid_json"},
        {"too large", "POST", QStringLiteral("/auth/supabase/login"), big, 413, "body_too_large"},
        {"unknown route", "GET", QStringLiteral("/api/v1/nothing-here"), "", 404, "not_found"},
        {"wrong method", "DELETE", QStringLiteral("/status"), "", 405, "method_not_allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectError(call(c.method, c.path, c.body, {{"authorization", "Bearer " + tokens.access.toLatin1()}}), c.status,
                    QString::fromLatin1(c.code));
    }
    EXPECT_EQ(call("DELETE", QStringLiteral("/status")).header("Allow"), QByteArray("GET"));
    EXPECT_EQ(test::dumpDatabase(dbPath()), before);
    EXPECT_EQ(get(QStringLiteral("/status"), tokens.access).status, 200);
}

TEST_F(EngineInProcess, DemoSeedLoadsRepeatablyAndIsServedAfterSignIn)
{
    QFile file(seedPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject account = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("accounts")).toArray().first().toObject();
    const QJsonArray rows = account.value(QStringLiteral("relationships")).toArray();
    std::set<QString> people;
    std::set<qint64> tiers;
    qint64 messages = 0;
    for (const QJsonValue& r : rows) {
        people.insert(r[QStringLiteral("peer_id")].toString());
        tiers.insert(r[QStringLiteral("tier")].toInteger());
        messages += r[QStringLiteral("msg_count_lifetime")].toInteger();
    }
    EXPECT_GE(people.size(), 24u);
    EXPECT_EQ(tiers.size(), 5u);

    for (int i = 0; i < 2; ++i) {
        auto loaded = loadSeed(m_service->store(), seedPath(), 0);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
        EXPECT_EQ(*loaded, 1);
    }
    auto stored = m_service->store().relationships(account.value(QStringLiteral("user_id")).toString());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), rows.size());

    const Tokens tokens = signIn(account.value(QStringLiteral("email")).toString());
    EXPECT_EQ(claimsOf(tokens.access).value(QStringLiteral("sub")), account.value(QStringLiteral("user_id")));
    const QJsonObject status = get(QStringLiteral("/status"), tokens.access).json();
    EXPECT_EQ(status.value(QStringLiteral("message_count")).toInteger(), messages);
    EXPECT_EQ(status.value(QStringLiteral("sources_connected")), account.value(QStringLiteral("sources_connected")));
}

// Seeded times are ages, resolved against the moment of seeding: the demo is always in the past.
TEST_F(EngineInProcess, SeededTimesAreAgesBeforeTheMomentOfSeeding)
{
    const QDateTime now = QDateTime::fromString(QStringLiteral("2030-06-01T12:00:00Z"), Qt::ISODate);
    ASSERT_TRUE(loadSeed(m_service->store(), seedPath(), now.toSecsSinceEpoch()).has_value());
    const QString demo = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");

    const auto relationships = m_service->store().relationships(demo);
    const auto states = m_service->store().sourceStates(demo);
    ASSERT_TRUE(relationships.has_value() && states.has_value());
    QStringList times;
    QString lastSeen;
    for (const QJsonValue& r : *relationships) {
        times << r[QStringLiteral("first_interaction_ts")].toString() << r[QStringLiteral("last_interaction_ts")].toString();
        if (r[QStringLiteral("peer_id")] == QStringLiteral("peer-026"))
            lastSeen = r[QStringLiteral("last_interaction_ts")].toString();
    }
    QJsonObject whatsapp;
    for (const SourceStateRow& row : *states) {
        for (const QString& key : row.state.keys()) {
            if (key.endsWith(QLatin1String("_at")))
                times << row.state.value(key).toString();
        }
        if (row.source == QLatin1String("whatsapp"))
            whatsapp = row.state;
    }
    EXPECT_EQ(times.size(), 2 * 54 + 10);
    for (const QString& time : times) {
        const auto parsed = strict::parseIso8601(time);
        ASSERT_TRUE(parsed.has_value()) << time.toStdString();
        EXPECT_LT(*parsed, now) << time.toStdString();
    }
    // "-14h5m", "-2m19.098s" and a nested "-25m" in the seed.
    EXPECT_EQ(lastSeen, QStringLiteral("2030-05-31T21:55:00Z"));
    EXPECT_EQ(whatsapp.value(QStringLiteral("ingestion_state_last_polled_at")).toString(), QStringLiteral("2030-06-01T11:57:40.902Z"));
    EXPECT_EQ(whatsapp[QStringLiteral("active_backfill_job")][QStringLiteral("started_at")].toString(),
              QStringLiteral("2030-06-01T11:35:00Z"));
}

// Each age form, at any depth, and the texts that are not ages: a refused seed stores nothing.
TEST_F(EngineInProcess, SeedAgesAreReadStrictly)
{
    const qint64 now = QDateTime::fromString(QStringLiteral("2030-06-01T12:00:00Z"), Qt::ISODate).toSecsSinceEpoch();
    const QString user = QStringLiteral("0b7d4a86-2f0e-4d6b-9a57-3c1d2e4f5a60");
    const auto seedWith = [&](const QJsonValue& time) {
        const QJsonObject relationship{{QStringLiteral("peer_id"), QStringLiteral("p")}, {QStringLiteral("channel"), QStringLiteral("gmail")},
                                       {QStringLiteral("msg_count_lifetime"), 1}, {QStringLiteral("last_interaction_ts"), time}};
        const QJsonObject state{{QStringLiteral("source"), QStringLiteral("gmail")},
                                {QStringLiteral("active_backfill_job"),
                                 QJsonObject{{QStringLiteral("job_id"), QStringLiteral("j")}, {QStringLiteral("started_at"), time}}}};
        const QJsonObject account{{QStringLiteral("email"), QStringLiteral("ages@example.com")}, {QStringLiteral("user_id"), user},
                                  {QStringLiteral("relationships"), QJsonArray{relationship}},
                                  {QStringLiteral("source_states"), QJsonArray{state}}};
        QFile file(m_dir.filePath(QStringLiteral("ages.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), QJsonArray{account}}}).toJson());
        file.close();
        return loadSeed(m_service->store(), file.fileName(), now);
    };

    const std::pair<const char*, const char*> ages[] = {
        {"-14d", "2030-05-18T12:00:00Z"},      {"-2h30m", "2030-06-01T09:30:00Z"},
        {"-17m18.682s", "2030-06-01T11:42:41.318Z"}, {"-5.5s", "2030-06-01T11:59:54.500Z"},
        {"-1d1h1m1s", "2030-05-31T10:58:59Z"}, {"-0s", "2030-06-01T12:00:00Z"},
    };
    for (const auto& [age, stamp] : ages) {
        SCOPED_TRACE(age);
        const auto loaded = seedWith(QString::fromLatin1(age));
        ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
        const QJsonArray stored = *m_service->store().relationships(user);
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0][QStringLiteral("last_interaction_ts")].toString(), QString::fromLatin1(stamp));
        const QList<SourceStateRow> states = *m_service->store().sourceStates(user);
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(states[0].state[QStringLiteral("active_backfill_job")][QStringLiteral("started_at")].toString(), QString::fromLatin1(stamp));
    }

    const QString before = test::dumpDatabase(dbPath());
    const QJsonValue notAges[] = {QStringLiteral("2026-12-01T18:00:00Z"), QStringLiteral("14d"), QStringLiteral("+3d"),
                                  QStringLiteral("-"), QStringLiteral("-30m2h"), QStringLiteral("-1.5d"), QStringLiteral("-3d "),
                                  QStringLiteral("-5.1234s"), QStringLiteral(""), QJsonValue(-86400), QJsonValue()};
    for (const QJsonValue& time : notAges) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{time}).toJson(QJsonDocument::Compact).toStdString());
        const auto loaded = seedWith(time);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_TRUE(loaded.error().contains(QLatin1String("last_interaction_ts must be an age"))) << loaded.error().toStdString();
    }
    EXPECT_EQ(test::dumpDatabase(dbPath()), before);
}

TEST_F(EngineInProcess, ReopeningTheDatabaseKeepsAccountsAndSessions)
{
    const Tokens tokens = signIn(QStringLiteral("gi@example.com"));
    open();
    EXPECT_EQ(get(QStringLiteral("/status"), tokens.access).status, 200);
    const EngineReply r = refresh(tokens.refresh);
    ASSERT_EQ(r.status, 200);
    open();
    EXPECT_EQ(refresh(tokens.refresh).status, 400) << "a used refresh token stays used";
    EXPECT_EQ(claimsOf(signIn(QStringLiteral("gi@example.com")).access).value(QStringLiteral("sub")),
              claimsOf(tokens.access).value(QStringLiteral("sub")));
}

// Source health follows the seed: the connected sources are those /status lists, each with the totals
// of its channel's relationships; seeded states carry a running backfill and a disconnected source.
TEST_F(EngineInProcess, OAuthHealthReportsTheSeededSources)
{
    expectError(call("GET", QStringLiteral("/api/v1/oauth/health")), 401, QStringLiteral("missing_token"));
    const EngineReply fresh = get(QStringLiteral("/api/v1/oauth/health"), signIn(QStringLiteral("hu@example.com")).access);
    ASSERT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.json(), QJsonObject({{QStringLiteral("sources"), QJsonArray()}}));

    ASSERT_TRUE(loadSeed(m_service->store(), seedPath(), 0).has_value());
    QFile file(seedPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject account = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("accounts")).toArray().first().toObject();
    QHash<QString, qint64> perChannel;
    for (const QJsonValue& r : account.value(QStringLiteral("relationships")).toArray())
        perChannel[r[QStringLiteral("channel")].toString()] += r[QStringLiteral("msg_count_lifetime")].toInteger();

    const QString access = signIn(account.value(QStringLiteral("email")).toString()).access;
    const EngineReply r = get(QStringLiteral("/api/v1/oauth/health"), access);
    ASSERT_EQ(r.status, 200);
    const auto health = OAuthHealth::decode(r.json());
    ASSERT_TRUE(health.has_value()) << health.error().description().toStdString();

    QJsonArray connected;
    QStringList backfilling;
    for (const SourceHealth& source : health->sources) {
        SCOPED_TRACE(source.source.toStdString());
        if (source.connected)
            connected.append(source.source);
        if (source.active_backfill_job)
            backfilling.append(source.source);
        EXPECT_FALSE(source.token_status.isEmpty());
        EXPECT_GT(source.messages_count, 0);
        EXPECT_TRUE(source.messages_oldest_ts.has_value() && source.messages_newest_ts.has_value());
        EXPECT_LE(source.messages_oldest_ts, source.messages_newest_ts);
    }
    EXPECT_EQ(connected, get(QStringLiteral("/status"), access).json().value(QStringLiteral("sources_connected")).toArray());
    EXPECT_EQ(backfilling, QStringList{QStringLiteral("whatsapp")});

    const auto byKey = [&](const QString& key) {
        const auto it = std::find_if(health->sources.begin(), health->sources.end(), [&](const SourceHealth& s) { return s.id() == key; });
        return it == health->sources.end() ? SourceHealth{} : *it;
    };
    EXPECT_EQ(byKey(QStringLiteral("gmail:demo@nembry.test")).messages_count, perChannel.value(QStringLiteral("gmail")));
    const SourceHealth whatsapp = byKey(QStringLiteral("whatsapp"));
    ASSERT_TRUE(whatsapp.active_backfill_job && whatsapp.active_backfill_job->progress);
    EXPECT_EQ(whatsapp.active_backfill_job->progress->value(QStringLiteral("messages_loaded")), JSONValue::int64(1240));
    const SourceHealth slack = byKey(QStringLiteral("slack"));
    EXPECT_FALSE(slack.connected);
    EXPECT_EQ(slack.ingestion_state_needs_reconnect, true);
    EXPECT_EQ(slack.messages_count, perChannel.value(QStringLiteral("slack_dm")));
    EXPECT_FALSE(r.json().value(QStringLiteral("sources")).toArray().last().toObject().contains(QStringLiteral("channel")));
}

// A database made before source states existed is brought up to date when it is opened.
TEST_F(EngineInProcess, AnOlderDatabaseGainsSourceStatesOnOpen)
{
    const Tokens tokens = signIn(QStringLiteral("iv@example.com"));
    m_service.reset();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("downgrade"));
        db.setDatabaseName(dbPath());
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Every table of the later steps goes, as in a file of the first version.
        for (const char* table : {"source_states", "cards", "closed_cards", "muted_products"})
            ASSERT_TRUE(q.exec(QStringLiteral("DROP TABLE %1").arg(QLatin1String(table))));
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version = 1")));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("downgrade"));
    open();
    ASSERT_TRUE(loadSeed(m_service->store(), seedPath(), 0).has_value());
    EXPECT_EQ(get(QStringLiteral("/api/v1/oauth/health"), tokens.access).status, 200);
}
