/*
 * Drives a whole engine service inside the test process and checks what its routes answer, what it
 * stores and how sign-in, seeding and outreach change over time. Each test sends requests through
 * the fixture's helpers and compares status codes, error codes and JSON replies. Some tests also
 * read the store directly or compare database dumps taken before and after. Time comes from the
 * fixture's fake clock, so expiry and step-by-step progress happen only when a test advances it.
 * Order matters: tokens come from an earlier sign-in, and demo data has to be loaded before the
 * demo account is used.
 */
#include "EngineInProcess.h"
#include "EngineTestKit.h"

#include "EngineService.h"
#include "EngineStore.h"
#include "Jwt.h"
#include "Seed.h"

#include "foundation/strict/Strict.h"
#include "graph/NetworkScoreResponse.h"
#include "graph/OAuthHealth.h"
#include "platform/core/OtherDesktopSources.h"

#include "CapturingLog.h"
#include "FakeClock.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>
#include <set>

using namespace orvane;
using namespace orvane::engine;
using namespace orvane::engine::test;
using namespace std::chrono_literals;

// Follows one code from request to tokens: ask for it, read it back from the private file,
// exchange it, then check the claims. The later sign-in proves that the account id belongs to the
// address and not to the session.
TEST_F(EngineInProcess, SignInWithAnEmailedCodeIssuesTokensTheAppAccepts)
{
    // The address is sent with outer spaces and mixed case on purpose. The log line and the email
    // claim below both show the trimmed, lower-case form, so the same person typing the address
    // differently reaches one account.
    const EngineReply sent = post(QStringLiteral("/auth/supabase/login"),
                                  {{QStringLiteral("email"), QStringLiteral("  Ana@Example.COM ")}});
    EXPECT_EQ(sent.status, 200);
    EXPECT_EQ(sent.json().value(QStringLiteral("status")).toString(), QStringLiteral("magic_link_sent"));

    // The code goes to the log and to a private file; nowhere else.
    const QString code = test::signInCodeIn(m_dir.path());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{6}$")).match(code).hasMatch()) << code.toStdString();
    EXPECT_TRUE(m_log.contains(QStringLiteral("sign-in code for ana@example.com: ") + code));
    // Qt on Unix reports the owner's rights under both the Owner and the User flags, so both pairs
    // are expected. Because the comparison is for equality, one extra group or other bit, such as
    // a world-readable file, fails it.
    EXPECT_EQ(QFile(m_dir.filePath(QStringLiteral("sign-in-code.json"))).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    const EngineReply verified = verify(QStringLiteral("ana@example.com"), code);
    ASSERT_EQ(verified.status, 200);
    const QJsonObject body = verified.json();
    EXPECT_EQ(body.value(QStringLiteral("authenticated")), QJsonValue(true));
    EXPECT_FALSE(body.value(QStringLiteral("refresh_token")).toString().isEmpty());

    const QJsonObject claims = claimsOf(body.value(QStringLiteral("access_token")).toString());
    EXPECT_TRUE(claims.value(QStringLiteral("iss")).toString().startsWith(QStringLiteral("https://")));
    // QUuid::fromString gives a null id for text it can't parse, so this one check covers a
    // missing claim as well as a malformed one.
    EXPECT_FALSE(QUuid::fromString(claims.value(QStringLiteral("sub")).toString()).isNull());
    EXPECT_EQ(claims.value(QStringLiteral("email")).toString(), QStringLiteral("ana@example.com"));
    // Exact equality works because the fake clock hasn't moved since the token was issued. An
    // access token lives 3600 seconds, which is why other tests advance by 3601 to get just past
    // it.
    EXPECT_EQ(claims.value(QStringLiteral("exp")).toInteger(), m_clock->now().toSecsSinceEpoch() + 3600);

    // A code works once; signing in again keeps the same account.
    EXPECT_EQ(verify(QStringLiteral("ana@example.com"), code).status, 400);
    // This takes a new code, since the first is spent, and opens a second session. Only the sub
    // claim is compared, because that is what must stay the same across sessions.
    const Tokens again = signIn(QStringLiteral("ana@example.com"));
    EXPECT_EQ(claimsOf(again.access).value(QStringLiteral("sub")), claims.value(QStringLiteral("sub")));
}

// Covers three ways a code stops working: it doesn't match, it is too old, or too many wrong
// guesses were made. All three answer 400 with invalid_code, so the reply doesn't tell the caller
// which one applied.
TEST_F(EngineInProcess, WrongExpiredAndExhaustedCodesAreRefused)
{
    const QString email = QStringLiteral("bo@example.com");
    QString code = requestCode(email);
    // The wrong guess must differ from the code just issued. If that code happens to be 000000 the
    // guess becomes 000001; for any other code, 000000 already differs.
    const QString wrong = code == QStringLiteral("000000") ? QStringLiteral("000001") : QStringLiteral("000000");
    expectError(verify(email, wrong), 400, QStringLiteral("invalid_code"));
    // A code is bound to the address it was sent to. The right digits under another address are
    // refused, and the next line shows that this attempt doesn't use up the code for its real
    // owner.
    EXPECT_EQ(verify(QStringLiteral("other@example.com"), code).status, 400);
    EXPECT_EQ(verify(email, code).status, 200) << "one wrong guess does not spend the code";

    code = requestCode(email);
    // At 601 seconds of age the code is no longer accepted. No wrong guess has been made against
    // this one, so age is the only reason for the refusal.
    m_clock->advance(601s);
    expectError(verify(email, code), 400, QStringLiteral("invalid_code"));

    code = requestCode(email);
    // Five wrong guesses exhaust the code, so the sixth attempt fails although its digits are
    // right. The clock isn't moved here, which rules out expiry as the cause.
    for (int i = 0; i < 5; ++i)
        verify(email, wrong);
    expectError(verify(email, code), 400, QStringLiteral("invalid_code"));

    // A fresh code starts over.
    EXPECT_EQ(verify(email, requestCode(email)).status, 200);
}

TEST_F(EngineInProcess, InvalidAddressesAreRefusedWithoutStoringAnything)
{
    const QString before = test::dumpDatabase(dbPath());
    // The last two values aren't strings: a client can send any JSON type, and a number or null
    // has to be refused like bad text rather than cause a server error.
    for (const QJsonValue& email :
         {QJsonValue(QStringLiteral("")), QJsonValue(QStringLiteral("no-at-sign")), QJsonValue(QStringLiteral("a@b")),
          QJsonValue(QStringLiteral("a@@b.com")), QJsonValue(QStringLiteral("a b@c.com")), QJsonValue(42),
          QJsonValue(QJsonValue::Null)}) {
        // A JSON document needs an array or object at its root, so the single value is wrapped in
        // an array to be printed in the failure trace.
        SCOPED_TRACE(QJsonDocument(QJsonArray{email}).toJson().toStdString());
        expectError(post(QStringLiteral("/auth/supabase/login"), {{QStringLiteral("email"), email}}), 422,
                    QStringLiteral("invalid_email"));
        // For the number and the null, toString() returns an empty string, so verify gets an empty
        // address in those rounds. The expected 422 also shows that the address is judged before
        // the code, which would otherwise give 400 with invalid_code.
        expectError(verify(email.toString(), QStringLiteral("123456")), 422, QStringLiteral("invalid_email"));
    }
    // Comparing full dumps catches a write to any table, for example a pending code saved before
    // its address was checked.
    EXPECT_EQ(test::dumpDatabase(dbPath()), before);
}

TEST_F(EngineInProcess, BearerRoutesRefuseMissingForgedExpiredAndEndedTokens)
{
    const Tokens tokens = signIn(QStringLiteral("cy@example.com"));
    // Proves that the untouched token works first. Without this baseline, the refusals below could
    // come from a broken route or sign-in instead of from the change each case makes.
    ASSERT_EQ(get(QStringLiteral("/status"), tokens.access).status, 200);

    QJsonObject claims = claimsOf(tokens.access);
    // Signing with the service's own secret gives the altered tokens a valid signature, so only
    // the changed claim can cause their refusal. The forged case is the reverse: correct claims
    // signed with a different 32-byte key.
    const QByteArray secret = m_service->store().tokenSecret();
    QJsonObject otherIssuer = claims;
    otherIssuer.insert(QStringLiteral("iss"), QStringLiteral("https://elsewhere.example"));
    QJsonObject unknownSession = claims;
    unknownSession.insert(QStringLiteral("session_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));

    // One row per way a bearer can be unusable. The code separates no usable bearer at all,
    // including an empty one or another scheme, from a bearer that was read and rejected.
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
        // HTTP requires a 401 to name the scheme the client should use, so the header is checked
        // for every case and not just for the missing token.
        EXPECT_EQ(r.header("WWW-Authenticate"), QByteArray("Bearer"));
    }

    // The token expires 3600 seconds after issue, so 3601 is one second too late. The code is
    // token_expired and not invalid_token, which lets a client tell that a refresh is worth
    // trying.
    m_clock->advance(3601s);
    expectError(get(QStringLiteral("/status"), tokens.access), 401, QStringLiteral("token_expired"));

    const Tokens fresh = signIn(QStringLiteral("cy@example.com"));
    // Signing out needs a bearer itself, because the token is what tells the service which session
    // to end. This call carries none and must leave the fresh session alone, as the successful
    // logout after it shows.
    EXPECT_EQ(post(QStringLiteral("/auth/supabase/logout"), {}).status, 401);
    EXPECT_EQ(call("POST", QStringLiteral("/auth/supabase/logout"), {},
                   {{"authorization", "Bearer " + fresh.access.toLatin1()}})
                  .status,
              200);
    // The token is still correctly signed and unexpired, since the clock hasn't moved since it was
    // issued. The refusal therefore comes from the stored session, and it has its own code,
    // different from that of a session id that was never issued.
    expectError(get(QStringLiteral("/status"), fresh.access), 401, QStringLiteral("session_ended"));
    EXPECT_EQ(refresh(fresh.refresh).status, 400) << "signing out ends the refresh token too";
}

TEST_F(EngineInProcess, StatusDescribesTheSignedInAccount)
{
    const EngineReply r = get(QStringLiteral("/status"), signIn(QStringLiteral("di@example.com")).access);
    ASSERT_EQ(r.status, 200);
    const QJsonObject s = r.json();
    EXPECT_TRUE(s.value(QStringLiteral("version")).isString());
    // The type check matters because toInteger() returns 0 for a missing key. On its own, the
    // message_count comparison below would pass even if the field were absent.
    for (const char* key : {"message_count", "suggestion_count", "active_groups", "open_suggestions"})
        EXPECT_TRUE(s.value(QString::fromLatin1(key)).isDouble()) << key;
    EXPECT_EQ(s.value(QStringLiteral("message_count")).toInteger(), 0);
    // A new account must get an empty array and not a missing key: an absent key reads as
    // undefined, which doesn't equal an empty array.
    EXPECT_EQ(s.value(QStringLiteral("sources_connected")), QJsonValue(QJsonArray{}));

    // These two routes are called without a bearer, so they must answer before anyone has signed
    // in.
    const QJsonObject h = call("GET", QStringLiteral("/health")).json();
    EXPECT_EQ(h.value(QStringLiteral("status")).toString(), QStringLiteral("ok"));
    EXPECT_EQ(h.value(QStringLiteral("engine")), QJsonValue(true));
    const QJsonObject v = call("GET", QStringLiteral("/version")).json();
    for (const char* key : {"version", "api_version", "python_version"})
        EXPECT_TRUE(v.value(QString::fromLatin1(key)).isString()) << key;
}

// Refused attempts come first, then the real exchange, then the reuse of the old token. That order
// shows that a refusal doesn't consume the refresh token, since the same token still works
// afterwards.
TEST_F(EngineInProcess, RefreshRotatesTokensAndRefusesReuse)
{
    const Tokens first = signIn(QStringLiteral("ed@example.com"));

    expectError(refresh(first.refresh, "wrong-key"), 401, QStringLiteral("invalid_api_key"));
    // The key and the refresh token are both good here, so the grant type in the query is the only
    // thing left to refuse.
    expectError(post(QStringLiteral("/auth/v1/token?grant_type=password"),
                     {{QStringLiteral("refresh_token"), first.refresh}}, {{"apikey", kAnonKey}}),
                400, QStringLiteral("unsupported_grant_type"));
    expectError(refresh(QStringLiteral("never-issued")), 400, QStringLiteral("invalid_grant"));

    m_clock->advance(3601s); // the access token has expired; the refresh token has not
    const EngineReply r = refresh(first.refresh);
    ASSERT_EQ(r.status, 200);
    const Tokens second{r.json().value(QStringLiteral("access_token")).toString(),
                        r.json().value(QStringLiteral("refresh_token")).toString()};
    EXPECT_NE(second.refresh, first.refresh);
    EXPECT_EQ(claimsOf(second.access).value(QStringLiteral("sub")),
              claimsOf(first.access).value(QStringLiteral("sub")));
    EXPECT_EQ(get(QStringLiteral("/status"), second.access).status, 200);

    // Each refresh replaces the refresh token, so the first one is dead once it has been
    // exchanged. The next line shows that presenting it again doesn't end the session: the second
    // token still works.
    expectError(refresh(first.refresh), 400, QStringLiteral("invalid_grant"));
    EXPECT_EQ(refresh(second.refresh).status, 200);
}

TEST_F(EngineInProcess, BadRequestsGetClearErrorsAndChangeNothing)
{
    const Tokens tokens = signIn(QStringLiteral("fy@example.com"));
    const QString before = test::dumpDatabase(dbPath());
    // 1024 * 1024 + 1 is 1,048,577 bytes, one more than a mebibyte. The content isn't JSON either,
    // so getting 413 and not 400 shows that the size is checked before the body is parsed.
    const QByteArray big(1024 * 1024 + 1, 'x');

    struct Case {
        const char* name;
        QByteArray method;
        QString path;
        QByteArray body;
        int status;
        const char* code;
    };
    // Each row has one fault and the error it must produce. An array is valid JSON but still
    // counts as invalid_json, because these routes take an object; an empty body is treated the
    // same way. A known path with the wrong method gives 405, an unknown path 404.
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
        // Every case carries a valid bearer, so a missing sign-in can't be what produces the
        // error.
        expectError(call(c.method, c.path, c.body, {{"authorization", "Bearer " + tokens.access.toLatin1()}}), c.status,
                    QString::fromLatin1(c.code));
    }
    // Sent without a bearer, and the reply still lists the allowed method, so the method is judged
    // before the token.
    EXPECT_EQ(call("DELETE", QStringLiteral("/status")).header("Allow"), QByteArray("GET"));
    EXPECT_EQ(test::dumpDatabase(dbPath()), before);
    EXPECT_EQ(get(QStringLiteral("/status"), tokens.access).status, 200);
}

TEST_F(EngineInProcess, DemoSeedLoadsRepeatablyAndIsServedAfterSignIn)
{
    // The seed file is read here independently of the loader, and the expected totals are computed
    // from it. Editing the demo data therefore needs no change here as long as it keeps at least
    // 24 people and exactly five tiers.
    QFile file(demoSeedPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject account =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("accounts")).toArray().first().toObject();
    const QJsonArray rows = account.value(QStringLiteral("relationships")).toArray();
    // Sets count distinct values, so a person who appears in several relationship rows counts
    // once. The message total, in contrast, adds up every row.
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

    // Loading twice must leave the same rows as loading once. If the second pass appended, the
    // stored count below would be twice rows.size(). The base time of 0 puts the resolved times at
    // or before 1970, which doesn't matter because no time is checked here.
    for (int i = 0; i < 2; ++i) {
        auto loaded = loadSeed(m_service->store(), demoSeedPath(), 0);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
        EXPECT_EQ(*loaded, 1);
    }
    auto stored = m_service->store().relationships(account.value(QStringLiteral("user_id")).toString());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), rows.size());

    const Tokens tokens = signIn(account.value(QStringLiteral("email")).toString());
    // Signing in with the seeded address must find the seeded account. If sign-in created a new
    // one, the sub would be a different id and the totals below would be zero.
    EXPECT_EQ(claimsOf(tokens.access).value(QStringLiteral("sub")), account.value(QStringLiteral("user_id")));
    const QJsonObject status = get(QStringLiteral("/status"), tokens.access).json();
    EXPECT_EQ(status.value(QStringLiteral("message_count")).toInteger(), messages);
    EXPECT_EQ(status.value(QStringLiteral("sources_connected")), account.value(QStringLiteral("sources_connected")));
}

// Seeded times are ages, resolved against the moment of seeding: the demo is always in the past.
TEST_F(EngineInProcess, SeededTimesAreAgesBeforeTheMomentOfSeeding)
{
    // A fixed base time makes every resolved stamp predictable, whatever day the test runs.
    const QDateTime now = QDateTime::fromString(QStringLiteral("2030-06-01T12:00:00Z"), Qt::ISODate);
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), now.toSecsSinceEpoch()).has_value());
    const QString demo = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");

    const auto relationships = m_service->store().relationships(demo);
    const auto states = m_service->store().sourceStates(demo);
    ASSERT_TRUE(relationships.has_value() && states.has_value());
    QStringList times;
    QString lastSeen;
    for (const QJsonValue& r : *relationships) {
        times << r[QStringLiteral("first_interaction_ts")].toString()
              << r[QStringLiteral("last_interaction_ts")].toString();
        if (r[QStringLiteral("peer_id")] == QStringLiteral("peer-026"))
            lastSeen = r[QStringLiteral("last_interaction_ts")].toString();
    }
    QJsonObject gmail;
    for (const SourceStateRow& row : *states) {
        // Only the top-level keys of a state are walked, so the start time nested in the backfill
        // job isn't in this list. It is checked separately at the end.
        for (const QString& key : row.state.keys()) {
            if (key.endsWith(QLatin1String("_at")))
                times << row.state.value(key).toString();
        }
        if (row.source == QLatin1String("gmail:demo@nembry.test"))
            gmail = row.state;
    }
    // 52 relationships with two times each, plus six top-level times in the source states, make
    // 110. The exact count keeps the loop below from passing on a short list, and it has to be
    // updated when the demo seed gains or loses such a row.
    EXPECT_EQ(times.size(), 2 * 52 + 6);
    for (const QString& time : times) {
        // The strict parser is used so that an age left unresolved, or an empty string from a
        // missing field, fails here.
        const auto parsed = strict::parseIso8601(time);
        ASSERT_TRUE(parsed.has_value()) << time.toStdString();
        EXPECT_LT(*parsed, now) << time.toStdString();
    }
    // "-14h5m", "-1m50s" and a nested "-25m" in the seed.
    EXPECT_EQ(lastSeen, QStringLiteral("2030-05-31T21:55:00Z"));
    // Counted back from 12:00:00: 1m50s earlier is 11:58:10, and 25m earlier is 11:35:00. For the
    // relationship above, 14h gives 22:00 the day before and 5m more gives 21:55.
    EXPECT_EQ(gmail.value(QStringLiteral("ingestion_state_last_polled_at")).toString(),
              QStringLiteral("2030-06-01T11:58:10Z"));
    EXPECT_EQ(gmail[QStringLiteral("active_backfill_job")][QStringLiteral("started_at")].toString(),
              QStringLiteral("2030-06-01T11:35:00Z"));
}

// Each age form, at any depth, and the texts that are not ages: a refused seed stores nothing.
TEST_F(EngineInProcess, SeedAgesAreReadStrictly)
{
    const qint64 now = QDateTime::fromString(QStringLiteral("2030-06-01T12:00:00Z"), Qt::ISODate).toSecsSinceEpoch();
    const QString user = QStringLiteral("0b7d4a86-2f0e-4d6b-9a57-3c1d2e4f5a60");
    // Writes a one-account seed and loads it at the fixed time. The same value goes into a
    // relationship field and into a job nested in a source state, so one call tests both depths.
    // The user id is fixed, so each accepted load replaces the rows of the one before.
    const auto seedWith = [&](const QJsonValue& time) {
        const QJsonObject relationship{{QStringLiteral("peer_id"), QStringLiteral("p")},
                                       {QStringLiteral("channel"), QStringLiteral("gmail")},
                                       {QStringLiteral("msg_count_lifetime"), 1},
                                       {QStringLiteral("last_interaction_ts"), time}};
        const QJsonObject state{
            {QStringLiteral("source"), QStringLiteral("gmail")},
            {QStringLiteral("active_backfill_job"),
             QJsonObject{{QStringLiteral("job_id"), QStringLiteral("j")}, {QStringLiteral("started_at"), time}}}};
        const QJsonObject account{{QStringLiteral("email"), QStringLiteral("ages@example.com")},
                                  {QStringLiteral("user_id"), user},
                                  {QStringLiteral("relationships"), QJsonArray{relationship}},
                                  {QStringLiteral("source_states"), QJsonArray{state}}};
        QFile file(m_dir.filePath(QStringLiteral("ages.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), QJsonArray{account}}}).toJson());
        // Closing writes out buffered data before loadSeed opens the file by name; otherwise it
        // could read a partial seed.
        file.close();
        return loadSeed(m_service->store(), file.fileName(), now);
    };

    // Parts run from days down to seconds and are subtracted together. For -17m18.682s, 12:00:00
    // less 17 minutes is 11:43:00, and less 18.682 seconds is 11:42:41.318. A fraction is stored
    // with three digits, so 5.5 seconds gives 54.500, while whole seconds get no fraction. An age
    // of zero is allowed and gives the moment of seeding itself.
    const std::pair<const char*, const char*> ages[] = {
        {"-14d", "2030-05-18T12:00:00Z"},
        {"-2h30m", "2030-06-01T09:30:00Z"},
        {"-17m18.682s", "2030-06-01T11:42:41.318Z"},
        {"-5.5s", "2030-06-01T11:59:54.500Z"},
        {"-1d1h1m1s", "2030-05-31T10:58:59Z"},
        {"-0s", "2030-06-01T12:00:00Z"},
    };
    for (const auto& [age, stamp] : ages) {
        SCOPED_TRACE(age);
        const auto loaded = seedWith(QString::fromLatin1(age));
        ASSERT_TRUE(loaded.has_value()) << loaded.error().toStdString();
        const QJsonArray stored = *m_service->store().relationships(user);
        // Still one row after each of the six loads, which shows that reseeding replaces an
        // account's relationships instead of adding to them.
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored[0][QStringLiteral("last_interaction_ts")].toString(), QString::fromLatin1(stamp));
        const QList<SourceStateRow> states = *m_service->store().sourceStates(user);
        ASSERT_EQ(states.size(), 1);
        EXPECT_EQ(states[0].state[QStringLiteral("active_backfill_job")][QStringLiteral("started_at")].toString(),
                  QString::fromLatin1(stamp));
    }

    // Taken after the last accepted age, so the account and its rows exist. A refused seed must
    // therefore neither add anything nor clear what was already there.
    const QString before = test::dumpDatabase(dbPath());
    // Each value breaks a rule: an absolute time, a missing minus, a plus sign, no parts, units
    // out of order, a fraction on days, a trailing space, four fraction digits, empty text, a
    // number and a null.
    const QJsonValue notAges[] = {QStringLiteral("2026-12-01T18:00:00Z"),
                                  QStringLiteral("14d"),
                                  QStringLiteral("+3d"),
                                  QStringLiteral("-"),
                                  QStringLiteral("-30m2h"),
                                  QStringLiteral("-1.5d"),
                                  QStringLiteral("-3d "),
                                  QStringLiteral("-5.1234s"),
                                  QStringLiteral(""),
                                  QJsonValue(-86400),
                                  QJsonValue()};
    for (const QJsonValue& time : notAges) {
        SCOPED_TRACE(QJsonDocument(QJsonArray{time}).toJson(QJsonDocument::Compact).toStdString());
        const auto loaded = seedWith(time);
        ASSERT_FALSE(loaded.has_value());
        // The nested job time is just as wrong, but the message names the relationship's field, so
        // that is the one reported.
        EXPECT_TRUE(loaded.error().contains(QLatin1String("last_interaction_ts must be an age")))
            << loaded.error().toStdString();
    }
    EXPECT_EQ(test::dumpDatabase(dbPath()), before);
}

TEST_F(EngineInProcess, ReopeningTheDatabaseKeepsAccountsAndSessions)
{
    const Tokens tokens = signIn(QStringLiteral("gi@example.com"));
    // Opens the service again on the same database, so whatever works afterwards was read back
    // from storage and not kept in memory.
    open();
    EXPECT_EQ(get(QStringLiteral("/status"), tokens.access).status, 200);
    const EngineReply r = refresh(tokens.refresh);
    ASSERT_EQ(r.status, 200);
    open();
    // The refresh token was exchanged before this second reopening, so its used mark must have
    // been stored too. If it lived only in memory, a restart would make the old token valid again.
    EXPECT_EQ(refresh(tokens.refresh).status, 400) << "a used refresh token stays used";
    EXPECT_EQ(claimsOf(signIn(QStringLiteral("gi@example.com")).access).value(QStringLiteral("sub")),
              claimsOf(tokens.access).value(QStringLiteral("sub")));
}

// Source health follows the seed: the connected sources are those /status lists, each with the totals
// of its channel's relationships; seeded states carry a running backfill and a disconnected source.
TEST_F(EngineInProcess, OAuthHealthReportsTheSeededSources)
{
    expectError(call("GET", QStringLiteral("/api/v1/oauth/health")), 401, QStringLiteral("missing_token"));
    const EngineReply fresh = get(QStringLiteral("/api/v1/oauth/health"),
                                  signIn(QStringLiteral("hu@example.com")).access);
    ASSERT_EQ(fresh.status, 200);
    EXPECT_EQ(fresh.json(), QJsonObject({{QStringLiteral("sources"), QJsonArray()}}));

    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), 0).has_value());
    QFile file(demoSeedPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject account =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("accounts")).toArray().first().toObject();
    // A missing key starts at zero in the hash, so adding to it directly gives each channel's
    // total.
    QHash<QString, qint64> perChannel;
    for (const QJsonValue& r : account.value(QStringLiteral("relationships")).toArray())
        perChannel[r[QStringLiteral("channel")].toString()] += r[QStringLiteral("msg_count_lifetime")].toInteger();

    const QString access = signIn(account.value(QStringLiteral("email")).toString()).access;
    const EngineReply r = get(QStringLiteral("/api/v1/oauth/health"), access);
    ASSERT_EQ(r.status, 200);
    // Decoding with the app's own type makes the test fail if the service answers with something
    // the app can't read, even if the JSON looks right.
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
    // Array equality includes order, so both routes must list the connected sources in the same
    // sequence.
    EXPECT_EQ(connected,
              get(QStringLiteral("/status"), access).json().value(QStringLiteral("sources_connected")).toArray());
    EXPECT_EQ(backfilling, QStringList{QStringLiteral("gmail:demo@nembry.test")});

    // Returns a default record when the key isn't found, so a missing source shows up as failed
    // expectations and not as a read through the end iterator.
    const auto byKey = [&](const QString& key) {
        const auto it = std::find_if(health->sources.begin(), health->sources.end(),
                                     [&](const SourceHealth& s) { return s.id() == key; });
        return it == health->sources.end() ? SourceHealth{} : *it;
    };
    const SourceHealth gmail = byKey(QStringLiteral("gmail:demo@nembry.test"));
    EXPECT_EQ(gmail.messages_count, perChannel.value(QStringLiteral("gmail")));
    ASSERT_TRUE(gmail.active_backfill_job && gmail.active_backfill_job->progress);
    EXPECT_EQ(gmail.active_backfill_job->progress->value(QStringLiteral("messages_loaded")), JSONValue::int64(1240));
    const SourceHealth slack = byKey(QStringLiteral("slack"));
    EXPECT_FALSE(slack.connected);
    EXPECT_EQ(slack.ingestion_state_needs_reconnect, true);
    // Source keys and channel names differ: the slack source takes its total from the slack_dm
    // channel, as the account-specific Gmail source takes its own from gmail.
    EXPECT_EQ(slack.messages_count, perChannel.value(QStringLiteral("slack_dm")));
    // Looks at the raw reply because the point is that the key is left out altogether.
    EXPECT_FALSE(
        r.json().value(QStringLiteral("sources")).toArray().last().toObject().contains(QStringLiteral("channel")));
}

// The local mode's demo shows only sources this computer can have: no other desktop's Messages, WhatsApp, Safari or
// call history is connected, syncing or importing.
TEST_F(EngineInProcess, TheDemoShowsOnlySourcesThisComputerCanHave)
{
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), 0).has_value());
    const QString access = signIn(QStringLiteral("demo@nembry.test")).access;
    // Each entry is a route word, a space and the source name. The word tells which route showed
    // the source when a check fails, and section(u' ', 1) removes it again: "importing gmail"
    // becomes "gmail".
    QStringList shown;
    for (const QJsonValue& source :
         get(QStringLiteral("/status"), access).json()[QStringLiteral("sources_connected")].toArray())
        shown << QStringLiteral("connected ") + source.toString();
    for (const QJsonValue& row :
         get(QStringLiteral("/api/v1/oauth/health"), access).json()[QStringLiteral("sources")].toArray())
        shown << QStringLiteral("health ") + row[QStringLiteral("source")].toString();
    // Every stage of the first set-up, as the canvas polls them.
    for (int read = 0; read < 8; ++read) {
        // The clock stays still between these reads, so any progress between stages comes from the
        // reads themselves. The same source may be collected several times, which is harmless
        // because the checks look at single entries.
        const QJsonObject setup = get(QStringLiteral("/api/v1/user/graph_setup"), access).json();
        for (const QJsonValue& source : setup[QStringLiteral("sources")].toArray())
            shown << QStringLiteral("importing ") + source[QStringLiteral("source")].toString();
    }
    const QJsonObject status = get(QStringLiteral("/auth/status"), access).json();
    for (const QString& key : status.keys()) {
        // An entry that isn't an object gives undefined here and toBool() turns that into false,
        // so plain fields of the reply are skipped.
        if (status.value(key)[QStringLiteral("available")].toBool())
            shown << QStringLiteral("available ") + key;
    }
    // The loop below would pass on an empty list, so something must have been collected first. The
    // two final checks likewise make sure that Gmail is still shown and not filtered out with the
    // rest.
    ASSERT_FALSE(shown.isEmpty());
    for (const QString& entry : std::as_const(shown))
        EXPECT_FALSE(readsAnotherDesktopsApp(entry.section(u' ', 1))) << entry.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("connected gmail:demo@nembry.test")));
    EXPECT_TRUE(shown.contains(QStringLiteral("importing gmail")));
}

// A database made before source states existed is brought up to date when it is opened.
TEST_F(EngineInProcess, AnOlderDatabaseGainsSourceStatesOnOpen)
{
    const Tokens tokens = signIn(QStringLiteral("iv@example.com"));
    // As version 1 left it: no tables of the later steps.
    ASSERT_NO_FATAL_FAILURE(rewindSchemaBefore(QStringLiteral("source_states")));
    open();
    // Must follow open(), which adds the missing table; the demo seed writes source states and
    // needs it.
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), 0).has_value());
    EXPECT_EQ(get(QStringLiteral("/api/v1/oauth/health"), tokens.access).status, 200);
}

// The score is the seeded account's alone: without a bearer the route refuses, an account without a
// score answers 404 as a service without the feature does, and reseeding without one forgets it.
TEST_F(EngineInProcess, NetworkScoreServesTheSeededReplyPerAccount)
{
    const QString path = QStringLiteral("/api/v1/relationships/network_score");
    expectError(call("GET", path), 401, QStringLiteral("missing_token"));
    // The token is valid, so this 404 is about the score alone: a signed-in account without one.
    expectError(get(path, signIn(QStringLiteral("ny@example.com")).access), 404, QStringLiteral("not_found"));

    const QDateTime now = QDateTime::fromString(QStringLiteral("2030-06-01T12:00:00Z"), Qt::ISODate);
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), now.toSecsSinceEpoch()).has_value());
    QFile file(demoSeedPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject account =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("accounts")).toArray().first().toObject();
    QJsonObject expected = account.value(QStringLiteral("network_score")).toObject();
    ASSERT_EQ(expected.size(), 6);
    // Replaces the age in the expected copy with its resolved time: 12:00 less 9h is 03:00, and
    // less 12m is 02:48. The other five fields must come back exactly as seeded.
    expected.insert(QStringLiteral("computed_at"), QStringLiteral("2030-06-01T02:48:00Z")); // "-9h12m"

    const QString access = signIn(account.value(QStringLiteral("email")).toString()).access;
    const EngineReply r = get(path, access);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json(), expected);
    const auto decoded = NetworkScoreResponse::decode(r.json());
    ASSERT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
    EXPECT_EQ(decoded->rankingText(), QStringLiteral("Top 13% of Nembry users"));

    // A seed whose score the app could not decode is refused and changes nothing.
    const auto seedScore = [&](const QJsonValue& score) {
        // Names the same account but carries no relationships or source states, so the score is
        // the only thing that varies between calls.
        QJsonObject reseeded{{QStringLiteral("email"), account.value(QStringLiteral("email"))},
                             {QStringLiteral("user_id"), account.value(QStringLiteral("user_id"))}};
        // An undefined score means the key is left out of the seed, which is the case that removes
        // a stored score.
        if (!score.isUndefined())
            reseeded.insert(QStringLiteral("network_score"), score);
        QFile out(m_dir.filePath(QStringLiteral("score.json")));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(QJsonDocument(QJsonObject{{QStringLiteral("accounts"), QJsonArray{reseeded}}}).toJson());
        out.close();
        return loadSeed(m_service->store(), out.fileName(), now.toSecsSinceEpoch());
    };
    // The two bad scores differ from the good one in a single field: a number given as text, and
    // an absolute time where an age is required.
    QJsonObject textScore = account.value(QStringLiteral("network_score")).toObject();
    textScore.insert(QStringLiteral("score"), QStringLiteral("1284"));
    QJsonObject stampedScore = account.value(QStringLiteral("network_score")).toObject();
    stampedScore.insert(QStringLiteral("computed_at"), QStringLiteral("2026-01-01T00:00:00Z"));
    for (const QJsonObject& bad : {textScore, stampedScore})
        EXPECT_FALSE(seedScore(bad).has_value());
    EXPECT_EQ(get(path, access).json(), expected);

    // The access token stays valid after reseeding, so the route answers 404 and not 401: the
    // account is still there and only its score is gone.
    ASSERT_TRUE(seedScore(QJsonValue::Undefined).has_value());
    expectError(get(path, access), 404, QStringLiteral("not_found"));
}

// A database of the version before network scores is brought up to date when it is opened, with its
// accounts and sessions kept.
TEST_F(EngineInProcess, AnOlderDatabaseGainsNetworkScoresOnOpen)
{
    const Tokens tokens = signIn(QStringLiteral("ol@example.com"));
    // A fatal assertion inside a helper returns only from that helper. The wrapper stops the test
    // as well, so it doesn't go on with a half-rewound schema.
    ASSERT_NO_FATAL_FAILURE(rewindSchemaBefore(QStringLiteral("network_scores")));
    open();
    const QString path = QStringLiteral("/api/v1/relationships/network_score");
    // A 404 here shows that the lookup ran and found nothing. With the table still missing, the
    // query itself would fail.
    expectError(get(path, tokens.access), 404, QStringLiteral("not_found"));
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), 0).has_value());
    EXPECT_EQ(get(path, signIn(QStringLiteral("demo@nembry.test")).access).status, 200);
    EXPECT_EQ(claimsOf(signIn(QStringLiteral("ol@example.com")).access).value(QStringLiteral("sub")),
              claimsOf(tokens.access).value(QStringLiteral("sub")));
}

// A database made before the shopping agent and outreach tables existed gains them on open and keeps its accounts
// and sessions.
TEST_F(EngineInProcess, AnOlderDatabaseGainsTheOutreachTablesAndKeepsItsSessions)
{
    const Tokens tokens = signIn(QStringLiteral("ol@example.com"));
    ASSERT_NO_FATAL_FAILURE(rewindSchemaBefore(QStringLiteral("outreach")));
    open();
    EXPECT_EQ(get(QStringLiteral("/status"), tokens.access).status, 200);
    const EngineReply list = get(QStringLiteral("/api/v1/commerce/outreach"), tokens.access);
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.json(), QJsonObject({{QStringLiteral("outreach"), QJsonArray()}}));
    EXPECT_EQ(refresh(tokens.refresh).status, 200);
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), m_clock->now().toSecsSinceEpoch()).has_value());
}

// Searches rank after one step (or fail for a seeded query), contacts draft after another and watch Facebook chats;
// refusals carry the texts the app tells apart.
TEST_F(EngineInProcess, OutreachMovesOnInStepsAndRefusesWithTheServerTexts)
{
    // Seeded at the fake clock's own time, so the ages in the seed are in the past for the
    // service, which reads the same clock.
    ASSERT_TRUE(loadSeed(m_service->store(), demoSeedPath(), m_clock->now().toSecsSinceEpoch()).has_value());
    const QString access = signIn(QStringLiteral("demo@nembry.test")).access;
    const QHash<QByteArray, QByteArray> bearer{{"authorization", "Bearer " + access.toLatin1()}};
    const auto send = [&](const QByteArray& method, const QString& path, const QJsonObject& body = {}) {
        return call(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), bearer);
    };
    const QString base = QStringLiteral("/api/v1/commerce/outreach");
    const auto start = [&](const QString& query, const QString& platform) {
        return send("POST", base, {{QStringLiteral("query"), query}, {QStringLiteral("platform"), platform}});
    };
    // Gives the detail text only for a 422. Any other status yields an empty string, so a single
    // comparison checks both the status and the text.
    const auto refusedWith = [](const EngineReply& r) {
        return r.status == 422 ? r.json().value(QStringLiteral("detail")).toString() : QString();
    };
    // Taken from the default configuration so that the waits below follow the setting if it
    // changes.
    const qint64 step = EngineConfig().outreachStepMs;

    EXPECT_EQ(
        send("GET", QStringLiteral("/api/v1/commerce/executor/status")).json().value(QStringLiteral("marketplace")),
        true);
    const QJsonArray seeded = send("GET", base).json().value(QStringLiteral("outreach")).toArray();
    ASSERT_EQ(seeded.size(), 3);
    for (const QJsonValue& r : seeded)
        EXPECT_LT(r[QStringLiteral("updated_at_ms")].toInteger(), m_clock->now().toMSecsSinceEpoch());
    // Three hours are 3 * 3600 * 1000 = 10,800,000 milliseconds.
    EXPECT_EQ(seeded[0][QStringLiteral("created_at_ms")].toInteger(),
              m_clock->now().toMSecsSinceEpoch() - 3 * 3600 * 1000)
        << "a seeded age under a key ending in _ms is milliseconds since 1970";

    const EngineReply started = start(QStringLiteral("  jogging stroller "), QStringLiteral("facebook"));
    ASSERT_EQ(started.status, 200);
    const QString id = started.json().value(QStringLiteral("outreach_id")).toString();
    EXPECT_EQ(started.json().value(QStringLiteral("status")), QStringLiteral("searching"));
    EXPECT_EQ(started.json().value(QStringLiteral("query")), QStringLiteral("jogging stroller"));
    // Only one search may run at a time for the account, even on another platform, and Retry-After
    // tells the client how many seconds to wait.
    const EngineReply busy = start(QStringLiteral("lamp"), QStringLiteral("craigslist"));
    EXPECT_EQ(busy.status, 429);
    EXPECT_EQ(busy.header("Retry-After"), "5");
    const QJsonObject anyListing{{QStringLiteral("listing_url"), QStringLiteral("https://x")}};
    // The listing is made up, yet the refusal is about the search still running, so the state is
    // checked before the listing is looked up.
    EXPECT_EQ(refusedWith(send("POST", base + "/" + id + "/contact", anyListing)),
              QStringLiteral("outreach_searching"));

    // Advancing by exactly one step is enough to finish the search. The result is then read
    // through the list, where the newest outreach comes first.
    m_clock->advance(std::chrono::milliseconds(step));
    QJsonObject record = send("GET", base).json().value(QStringLiteral("outreach")).toArray().first().toObject();
    ASSERT_EQ(record.value(QStringLiteral("status")), QStringLiteral("ranked"));
    const QJsonArray listings = record.value(QStringLiteral("listings")).toArray();
    ASSERT_EQ(listings.size(), 3);
    const QString url = listings[0][QStringLiteral("listing_url")].toString();
    EXPECT_TRUE(url.startsWith(QStringLiteral("https://www.facebook.com/marketplace/item/")));

    record = send("POST", base + "/" + id + "/contact", {{QStringLiteral("listing_url"), url}}).json();
    EXPECT_EQ(record.value(QStringLiteral("status")), QStringLiteral("contacting"));
    m_clock->advance(std::chrono::milliseconds(step));
    record = send("GET", base).json().value(QStringLiteral("outreach")).toArray().first().toObject();
    EXPECT_EQ(record.value(QStringLiteral("status")), QStringLiteral("drafted"));
    EXPECT_GT(record.value(QStringLiteral("watch_until_ms")).toInteger(), m_clock->now().toMSecsSinceEpoch());
    // A Facebook seller is reached in the listing's chat.
    EXPECT_EQ(record.value(QStringLiteral("draft_url")).toString(), url);
    // Stopping sets the end of the watch to the present moment but keeps the record, which is
    // removed only by closing it below.
    record = send("POST", base + "/" + id + "/stop").json();
    EXPECT_EQ(record.value(QStringLiteral("watch_until_ms")).toInteger(), m_clock->now().toMSecsSinceEpoch());

    // A Craigslist seller through the listing's reply address: a mail draft with the address, subject and message.
    const QString espresso = QStringLiteral("or-seed-espresso");
    const QString grinder = QStringLiteral("https://sfbay.craigslist.org/for/d/baratza-encore/7712004581.html");
    record = send("POST", base + "/" + espresso + "/contact", {{QStringLiteral("listing_url"), grinder}}).json();
    EXPECT_FALSE(record.contains(QStringLiteral("draft_url"))) << "no draft until it is drafted";
    m_clock->advance(std::chrono::milliseconds(step));
    // This seeded record isn't the newest, so it is found by its id and not by position.
    for (const QJsonValue& r : send("GET", base).json().value(QStringLiteral("outreach")).toArray()) {
        if (r[QStringLiteral("outreach_id")] == espresso)
            record = r.toObject();
    }
    const QUrl mail(record.value(QStringLiteral("draft_url")).toString(), QUrl::StrictMode);
    EXPECT_EQ(mail.scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(mail.path().endsWith(QStringLiteral("@sale.craigslist.org"))) << qPrintable(mail.path());
    // The subject and message are percent-encoded inside the mail link, so they are decoded fully
    // before being compared.
    const QUrlQuery fields(mail);
    EXPECT_EQ(fields.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
              QStringLiteral("Baratza Encore grinder"));
    EXPECT_TRUE(fields.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded).contains("Baratza Encore grinder"));

    // Closing twice is allowed: the first call reports that it closed something, the second that
    // there was nothing left to close. The list goes back from four records to the three seeded
    // ones, and stopping a closed one gives 404.
    EXPECT_EQ(send("POST", base + "/" + id + "/close").json().value(QStringLiteral("closed")), true);
    EXPECT_EQ(send("POST", base + "/" + id + "/close").json().value(QStringLiteral("closed")), false);
    EXPECT_EQ(send("GET", base).json().value(QStringLiteral("outreach")).toArray().size(), 3);
    EXPECT_EQ(send("POST", base + "/" + id + "/stop").status, 404);

    const QString failing = start(QStringLiteral("Typewriter Ribbon"), QStringLiteral("craigslist"))
                                .json()
                                .value(QStringLiteral("outreach_id"))
                                .toString();
    m_clock->advance(std::chrono::milliseconds(step));
    record = send("GET", base).json().value(QStringLiteral("outreach")).toArray().first().toObject();
    EXPECT_EQ(record.value(QStringLiteral("outreach_id")), failing);
    EXPECT_EQ(record.value(QStringLiteral("status")), QStringLiteral("failed"));
    EXPECT_EQ(record.value(QStringLiteral("blocker")), QStringLiteral("no_listings"));

    EXPECT_EQ(refusedWith(start(QStringLiteral("   "), QStringLiteral("craigslist"))),
              QStringLiteral("query is empty"));
    EXPECT_EQ(refusedWith(start(QString(201, u'x'), QStringLiteral("craigslist"))), QStringLiteral("Validation error"));
    const QString user = claimsOf(access).value(QStringLiteral("sub")).toString();
    // The marketplace switch is left out, which blocks Facebook but not Craigslist, as the start
    // two checks below shows.
    ASSERT_TRUE(
        m_service->store()
            .setShoppingAgentStatus(user, {{QStringLiteral("enabled"), true}, {QStringLiteral("contact_seller"), true}})
            .has_value());
    EXPECT_EQ(refusedWith(start(QStringLiteral("desk"), QStringLiteral("facebook"))),
              QStringLiteral("marketplace_disabled"));
    EXPECT_EQ(start(QStringLiteral("desk"), QStringLiteral("craigslist")).status, 200);
    // The new status replaces the old one and isn't merged with it: contact_seller was true
    // before, is absent now, and counts as off. The Craigslist search started just above is still
    // running, so getting this text and not a 429 shows that the switches are checked first.
    ASSERT_TRUE(m_service->store().setShoppingAgentStatus(user, {{QStringLiteral("enabled"), true}}).has_value());
    EXPECT_EQ(refusedWith(start(QStringLiteral("desk"), QStringLiteral("craigslist"))),
              QStringLiteral("contact_seller_disabled"));

    const QString settings = base + QStringLiteral("/settings");
    // The region the user chose and the inferred one are separate fields. The whole object is
    // compared, so an extra field would fail too.
    EXPECT_EQ(send("GET", settings).json(),
              QJsonObject({{QStringLiteral("craigslist_region"), QString()},
                           {QStringLiteral("inferred_region"), QStringLiteral("sfbay")}}));
    // Only known regions are accepted. An unknown name gets 422, while a known one is stored and
    // returned.
    const EngineReply unknown = send("PUT", settings,
                                     {{QStringLiteral("craigslist_region"), QStringLiteral("atlantis")}});
    EXPECT_EQ(unknown.status, 422);
    EXPECT_EQ(send("PUT", settings, {{QStringLiteral("craigslist_region"), QStringLiteral("seattle")}})
                  .json()
                  .value(QStringLiteral("craigslist_region")),
              QStringLiteral("seattle"));
    EXPECT_EQ(call("GET", settings).status, 401) << "bearer-checked";
}
