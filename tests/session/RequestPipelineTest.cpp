/*
 * Runs EngineClient against the local server through the life of a request: address and headers,
 * the reply's classification, time-outs and resends, token refresh, delivery and downloads to a
 * file. A test usually signs in, queues replies, which the server gives out in order for each
 * method and path, makes the call, and then compares the outcome with the requests received and
 * the log lines. The session file, the server's counters and the log last for a whole test, so the
 * tests with tables reset them or count from a starting value on each row.
 */
#include "PipelineFixture.h"

#include "engine/EngineClient.h"
#include "engine/SourceSettings.h"
#include "foundation/strict/Strict.h"
#include "session/RequestPipeline.h"
#include "session/SessionRefresh.h"

#include "CapturingLog.h"
#include "FakeClock.h"
#include "QtPrinters.h"

#include <QFile>
#include <QJsonArray>
#include <QThreadPool>

#include <gmock/gmock.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using Reply = FakeHttpServer::Reply;
using ::testing::ElementsAre;

// Planted in reply bodies and then searched for in the log, where finding it means that body text
// was written out.
const QString kMarker = QStringLiteral("MARKER-5c1e9b7e-body-only");

// ---------------------------------------------------------------------------------------------
// Building

TEST(ApiPathTest, RouteFamiliesGetTheVersionPrefix)
{
    // A family matches as a whole path segment, ended by "/", "?" or the end of the path:
    // "/commerce?x=1" gets the prefix and "/personsX" does not. The singular
    // "/relationship_event/7" matches while "/relationship_events" stays as it is. A path that
    // already has the prefix is left alone.
    const std::pair<QString, QString> rows[] = {
        {"/persons", "/api/v1/persons"},
        {"/personsX", "/personsX"},
        {"/persons/42/context", "/api/v1/persons/42/context"},
        {"/relationship_events", "/relationship_events"},
        {"/relationship_event/7", "/api/v1/relationship_event/7"},
        {"/commerce?x=1", "/api/v1/commerce?x=1"},
        {"/user/contact_card", "/api/v1/user/contact_card"},
        {"/dismiss/abc", "/api/v1/dismiss/abc"},
        {"/api/v1/account/export", "/api/v1/account/export"},
        {"/api/commerce", "/api/commerce"},
        {"/health", "/health"},
        {"/version", "/version"},
        {"/userdata", "/userdata"},
    };
    for (const auto& [path, wire] : rows)
        EXPECT_EQ(EngineClient::apiPath(path), wire) << path.toStdString();
}

class RequestBuildingTest : public PipelineFixture {};

TEST_F(RequestBuildingTest, SessionBodyAndExtraHeaders)
{
    const AuthSessionSnapshot session = signIn();
    // Queued under the prefixed path without the query, because the server matches on the path and
    // keeps the query apart.
    server.enqueue("POST", "/api/v1/commerce/rack/jot", Reply::json(200, QJsonObject{{"ok", true}}));

    // The lower-case "authorization" tries to replace the session's token and must lose; the other
    // header is unprotected and must arrive.
    const auto outcome = call("POST", "/commerce/rack/jot?src=bar", QJsonObject{{"text", "milk"}, {"n", 2}},
                              RequestTimeout::s10, true,
                              {{"authorization", "Bearer stolen"}, {"X-Orvane-Link-Wallet-Runner", "1"}});
    ASSERT_TRUE(outcome);
    // The outer parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(*outcome, (QJsonObject{{"ok", true}}));

    const auto sent = server.requests("POST", "/api/v1/commerce/rack/jot");
    // Has to hold before first() is used, which needs a non-empty list.
    ASSERT_EQ(sent.size(), 1);
    const auto& r = sent.first();
    EXPECT_EQ(r.query, "src=bar");
    EXPECT_EQ(r.header("Authorization"), "Bearer " + session.accessToken.toUtf8());
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("X-Orvane-Link-Wallet-Runner"), "1");
    EXPECT_EQ(r.jsonObject(), (QJsonObject{{"text", "milk"}, {"n", 2}}));
    // Neither the keys nor the values contain a space, so a space or line break could only come
    // from indented JSON.
    EXPECT_FALSE(r.body.contains(' ') || r.body.contains('\n')) << "compact";
    for (const char* name : {"X-Client-Version", "X-Client-Platform", "X-Client-Id", "User-Agent"})
        EXPECT_FALSE(r.header(name).isEmpty()) << name;
    EXPECT_TRUE(r.header("User-Agent").startsWith("Nembry/"));
}

// Content-Type depends on there being a body and Authorization on there being a session, so
// without a session the POST carries only the first and the GET neither.
TEST_F(RequestBuildingTest, NoSessionNoBody)
{
    server.enqueue("POST", "/api/v1/feedback", Reply::empty(204));
    server.enqueue("GET", "/health", Reply::json(200, QJsonObject{{"status", "ok"}}));

    ASSERT_TRUE(call("POST", "/feedback", QJsonObject{{"a", 1}}));
    ASSERT_TRUE(call("GET", "/health"));

    const auto post = server.requests("POST", "/api/v1/feedback").first();
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    EXPECT_FALSE(post.hasHeader("Authorization"));
    const auto get = server.requests("GET", "/health").first();
    EXPECT_FALSE(get.hasHeader("Content-Type"));
    EXPECT_FALSE(get.hasHeader("Authorization"));
    EXPECT_TRUE(get.body.isEmpty());
}

TEST_F(RequestBuildingTest, TimeoutClassesAndUrlText)
{
    // Untouched settings, so the seconds below are the built-in ones and not values a fixture has
    // set.
    const RequestPipelineSettings defaults;
    // This client only builds requests with makeRequest and sends none, so its host is never
    // contacted.
    EngineClient plain(QStringLiteral("https://api.nembry.example"));
    plain.setPipelineSettings(defaults);
    const std::pair<RequestTimeout, int> classes[] = {
        {RequestTimeout::s3, 3},   {RequestTimeout::s10, 10},   {RequestTimeout::s30, 30}, {RequestTimeout::s150, 150},
        {RequestTimeout::s45, 45}, {RequestTimeout::s120, 120}, {RequestTimeout::s60, 60},
    };
    for (const auto& [timeoutClass, seconds] : classes) {
        const auto built = plain.makeRequest("GET", "/health", std::nullopt, timeoutClass, {});
        ASSERT_TRUE(built);
        EXPECT_EQ(built->timeout, std::chrono::seconds(seconds));
    }

    // Plain concatenation: a trailing "/" gives a double slash, as configured.
    EngineClient trailing(server.baseURL() + "/");
    trailing.setPipelineSettings(client->pipelineSettings());
    const auto built = trailing.makeRequest("GET", "/health", std::nullopt, RequestTimeout::s3, {});
    ASSERT_TRUE(built);
    EXPECT_EQ(built->request.url().path(), "//health");
}

// There is nothing to send here, yet the failure must still come later and on the main thread;
// call() checks both through expectDeliveredOnce.
TEST_F(RequestBuildingTest, InvalidUrlFailsAsOfflineAfterTheCallReturns)
{
    client->setBaseURL(QStringLiteral("http://bad host"));
    const auto outcome = call("GET", "/health");
    EXPECT_EQ(apiError(outcome), EngineAPIError::engineOffline());
    EXPECT_TRUE(log.contains("Invalid URL: http://bad host/health"));
}

TEST_F(RequestBuildingTest, ClientGoneBeforeSendingIsOffline)
{
    signIn(100); // near expiry: the send waits for the refresh on a worker
    server.enqueue("POST", kTokenPath,
                   tokenReply(accessToken(3600), "refresh-2").after(std::chrono::milliseconds(100)));
    auto delivery = start("GET", "/health");
    // The refresh reply is held back for 100 ms, so the client goes while the worker is still
    // waiting. The call must then complete without it, once, and must not send its own request.
    client.reset();
    expectDeliveredOnce(*delivery);
    EXPECT_EQ(apiError(*delivery->outcome), EngineAPIError::engineOffline());
    EXPECT_EQ(server.hits("GET", "/health"), 0);
}

TEST_F(RequestBuildingTest, CallFromAWorkerThreadCompletesOnTheGuiThread)
{
    server.enqueue("GET", "/version", Reply::json(200, QJsonObject{{"v", "1"}}));
    auto delivery = std::make_shared<Delivery<QJsonObject>>();
    // A plain pointer is enough: the test waits for the completion, and the fixture keeps the
    // client until the test ends.
    EngineClient* c = client.get();
    QThreadPool::globalInstance()->start([c, delivery] {
        c->requestJSON("GET", "/version", std::nullopt, RequestTimeout::s10, true, {},
                       [delivery](RequestOutcome<QJsonObject> outcome) {
                           // `beforeReturn` is not recorded, since the call returns on the pool's
                           // thread while the completion runs on the main one, and either may come
                           // first.
                           ++delivery->count;
                           delivery->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
                           delivery->outcome = std::move(outcome);
                       });
    });
    expectDeliveredOnce(*delivery);
    EXPECT_TRUE(delivery->outcome && *delivery->outcome);
}

// ---------------------------------------------------------------------------------------------
// Classification

struct ClassificationCase {
    const char* name;
    Reply reply;
    // Compared with the outcome as a whole, so kind, message, retry time and request id all have
    // to match.
    RequestOutcome<QJsonObject> expected;
    // Server errors (5xx) go to the report hook and 4xx replies to a system line, so no row has
    // both. Rows that leave the counts out expect neither.
    int reports = 0;
    int systemLines = 0; // "[Orvane] HTTP …" lines
};

class ClassificationTest : public PipelineFixture {};

TEST_F(ClassificationTest, StatusHeadersAndBodyToOutcome)
{
    signIn();
    const auto err = [](EngineAPIError e) { return RequestOutcome<QJsonObject>(std::unexpected(RequestError(e))); };
    const QJsonObject marker{{"payload", kMarker}};
    // The message is the first usable string: with "message" as the number 5, "error" is taken
    // instead. The request id comes from the header first, so "hdr-id" wins over "body-id", but an
    // empty header counts as absent and lets "req-9" from the body through. A 302 without a
    // Location is not followed and its JSON object is the result.
    const ClassificationCase rows[] = {
        {"204 without body", Reply::empty(204), QJsonObject{}},
        {"200 with an array", Reply::json(200, QJsonArray{kMarker, 2}),
         err(EngineAPIError::invalidResponse("<redacted>"))},
        {"200 not JSON", Reply::text(200, kMarker.toUtf8()), err(EngineAPIError::invalidResponse("<redacted>"))},
        {"422 with detail", Reply::json(422, QJsonObject{{"detail", "Name is required"}, {"payload", kMarker}}),
         err(EngineAPIError::validationError("Name is required", std::nullopt)), 0, 1},
        {"400 numeric message, string error",
         Reply::json(400, QJsonObject{{"message", 5}, {"error", "bad_input " + kMarker}}),
         err(EngineAPIError::validationError("bad_input " + kMarker, std::nullopt)), 0, 1},
        {"404 without body", Reply::empty(404), err(EngineAPIError::notFound("Request error", std::nullopt)), 0, 1},
        {"404 with request id header", Reply::json(404, marker).withHeader("X-Request-ID", "rid-404"),
         err(EngineAPIError::notFound("Request error", QStringLiteral("rid-404"))), 0, 1},
        {"429 retry after 30", Reply::json(429, marker).withHeader("Retry-After", "30"),
         err(EngineAPIError::rateLimited(30, std::nullopt)), 0, 1},
        {"429 retry after a date", Reply::json(429, marker).withHeader("Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"),
         err(EngineAPIError::rateLimited(std::nullopt, std::nullopt)), 0, 1},
        {"503 empty header id, body id",
         Reply::json(503, QJsonObject{{"request_id", "req-9"}, {"payload", kMarker}}).withHeader("X-Request-ID", ""),
         err(EngineAPIError::serverError(503, "Internal server error", QStringLiteral("req-9"))), 1, 0},
        {"500 with message and header id",
         Reply::json(500, QJsonObject{{"message", "db down"}, {"request_id", "body-id"}, {"payload", kMarker}})
             .withHeader("X-Request-ID", "hdr-id"),
         err(EngineAPIError::serverError(500, "db down", QStringLiteral("hdr-id"))), 1, 0},
        {"302 without location", Reply::json(302, QJsonObject{{"moved", false}, {"payload", kMarker}}),
         QJsonObject{{"moved", false}, {"payload", kMarker}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The reports and the log are shared by the rows, and the counts below are meant for one
        // row alone.
        reports.clear();
        log.clear();
        server.enqueue("GET", "/api/v1/persons/7", row.reply);

        const auto outcome = call("GET", "/persons/7");
        EXPECT_EQ(outcome, row.expected);
        if (!outcome) {
            EXPECT_EQ(description(outcome.error()), description(row.expected.error()));
        }

        // Checked with ASSERT because first() on an empty list would be invalid.
        ASSERT_EQ(reports.size(), row.reports);
        if (row.reports) {
            EXPECT_EQ(reports.first().status, row.reply.status);
            EXPECT_EQ(reports.first().path, "/persons/7");
            // The hook must get the same request id as the caller's error, whichever of header and
            // body it came from.
            EXPECT_EQ(reports.first().requestID, std::get<EngineAPIError>(row.expected.error()).requestId);
            EXPECT_EQ(log.messages().filter("Server error on /persons/7: ").size(), 1);
        }
        const QStringList httpLines = log.systemLines().filter("[Orvane] HTTP ");
        ASSERT_EQ(httpLines.size(), row.systemLines);
        if (row.systemLines) {
            // The line gives the size of the body in place of its text.
            EXPECT_EQ(httpLines.first(), QStringLiteral("[Orvane] HTTP %1 on /persons/7 — bodyBytes=%2")
                                             .arg(row.reply.status)
                                             .arg(row.reply.body.size()));
        }
        if (!outcome && std::get<EngineAPIError>(outcome.error()).kind == EngineAPIError::Kind::invalidResponse) {
            EXPECT_TRUE(
                log.contains(QStringLiteral("Invalid JSON from /persons/7, bodyBytes=%1").arg(row.reply.body.size())));
        }
        EXPECT_TRUE(log.contains("GET /persons/7 → " + QString::number(row.reply.status) + " ("));
        // The 400 row does hand the marker to its caller, inside the error's message; what is
        // tested is that it stays out of the log.
        EXPECT_FALSE(log.contains(kMarker)) << "no body byte reaches a log";
    }
}

// Whole seconds from 0 to a day: a larger number is a day, however many digits; anything else is none.
TEST(RetryAfterTest, WholeSecondsUpToADay)
{
    using std::chrono::seconds;
    // The cap applies to the value and not to the number of digits: 86401 becomes 86400, and so
    // does 9223372036854775808, which no longer fits a signed 64-bit integer, while a long run of
    // zeros before 90 still gives 90. A sign is accepted, so "-0" is zero, but "-1" is none.
    // Surrounding spaces, fractions, exponents, hex, lists and dates give none.
    const struct {
        QByteArray value;
        std::optional<seconds> read;
    } rows[] = {
        {"30", seconds(30)},
        {"+7", seconds(7)},
        {"0030", seconds(30)},
        {"0", seconds(0)},
        {"-0", seconds(0)},
        {"86399", seconds(86399)},
        {"86400", seconds(86400)},
        {"86401", seconds(86400)},
        {"10000000000000000", seconds(86400)},
        {"9223372036854775807", seconds(86400)},
        {"9223372036854775808", seconds(86400)},
        {"99999999999999999999", seconds(86400)},
        {"000000000000000000000000000090", seconds(90)},
        {"-1", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"1.5", std::nullopt},
        {"90.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-5", std::nullopt},
        {" 90", std::nullopt},
        {"90 ", std::nullopt},
        {"90, 90", std::nullopt},
        {"\xd9\xa3", std::nullopt}, // an Arabic-Indic digit
        {"Wed, 21 Oct 2026 07:28:00 GMT", std::nullopt},
        {"Fri, 31 Dec 9999 23:59:59 GMT", std::nullopt},
        {"Thu, 01 Jan 1970 00:00:00 GMT", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(parseRetryAfter(row.value), row.read) << row.value.toStdString();
}

// ---------------------------------------------------------------------------------------------
// Time-outs and transport failures

class TimeoutTest : public PipelineFixture {};

TEST_F(TimeoutTest, StallWithResendSeesTwoRequestsThenTimeout)
{
    // Shortens only the class that the call below uses, so that two stalled attempts take about
    // 600 ms instead of six seconds.
    setShortTimeout(RequestTimeout::s3, std::chrono::milliseconds(300));
    server.enqueue("GET", "/api/v1/user/settings", Reply::stalled());
    server.enqueue("GET", "/api/v1/user/settings", Reply::stalled());

    const auto outcome = call("GET", "/user/settings", std::nullopt, RequestTimeout::s3, true);
    EXPECT_EQ(apiError(outcome), EngineAPIError::timeout());
    // One resend and no more: each of the two attempts logs its own error line, with a single
    // "Retrying" line between them.
    EXPECT_EQ(server.hits("GET", "/api/v1/user/settings"), 2);
    EXPECT_EQ(log.messages().filter("Retrying GET /user/settings after timeout").size(), 1);
    EXPECT_EQ(log.messages().filter(QRegularExpression("^GET /user/settings → error \\(\\d+ms\\): ")).size(), 2);
}

TEST_F(TimeoutTest, ResendAfterStallCanSucceedAndNoResendWhenNotAllowed)
{
    setShortTimeout(RequestTimeout::s3, std::chrono::milliseconds(300));
    server.enqueue("POST", "/api/v1/commerce/runs", Reply::stalled());
    server.enqueue("POST", "/api/v1/commerce/runs", Reply::json(200, QJsonObject{{"run_id", "r1"}}));
    EXPECT_EQ(call("POST", "/commerce/runs", QJsonObject{}, RequestTimeout::s3, true), (QJsonObject{{"run_id", "r1"}}));

    // The same kind of stall with the retry flag false. The one queued reply is used up and no
    // second request may follow.
    server.enqueue("POST", "/api/v1/commerce/intents/1/refine", Reply::stalled());
    const auto outcome = call("POST", "/commerce/intents/1/refine", QJsonObject{}, RequestTimeout::s3, false);
    EXPECT_EQ(apiError(outcome), EngineAPIError::timeout());
    EXPECT_EQ(server.hits("POST", "/api/v1/commerce/intents/1/refine"), 1);
}

TEST_F(TimeoutTest, RefusedConnectionIsOfflineWithoutResend)
{
    FakeHttpServer closed;
    // The address has to be read while the server still listens; afterwards nothing answers on
    // that port and the connection is refused.
    const QString url = closed.baseURL();
    closed.~FakeHttpServer();
    new (&closed) FakeHttpServer; // keep the object valid for its destructor; `url` stays closed
    client->setBaseURL(url);
    // Resending is allowed here and still does not happen, because it is meant for time-outs and
    // not for a connection that fails.
    const auto outcome = call("GET", "/health", std::nullopt, RequestTimeout::s3, true);
    EXPECT_EQ(apiError(outcome), EngineAPIError::engineOffline());
    EXPECT_TRUE(log.messages().filter("Retrying").isEmpty());
}

TEST_F(TimeoutTest, RedirectsStayOnTheApiHost)
{
    const AuthSessionSnapshot session = signIn();
    // Listens for the whole test, so a redirect that was followed by mistake would be counted as a
    // hit.
    FakeHttpServer other;
    // Same origin: followed, bearer token included.
    server.enqueue("GET", "/health", Reply::empty(302).withHeader("Location", server.url("/version").toEncoded()));
    server.enqueue("GET", "/version", Reply::json(200, QJsonObject{{"v", 1}}));
    EXPECT_EQ(call("GET", "/health"), (QJsonObject{{"v", 1}}));

    // Another host: refused, the token never leaves.
    QUrl elsewhere = other.url("/steal");
    // Changes the host name but keeps the port of `other`, so following the address would really
    // reach that server.
    elsewhere.setHost(QStringLiteral("localhost"));
    server.enqueue("GET", "/health", Reply::empty(307).withHeader("Location", elsewhere.toEncoded()));
    // To the caller a refused redirect looks like an unreachable engine; the log line below holds
    // the reason.
    EXPECT_EQ(apiError(call("GET", "/health")), EngineAPIError::engineOffline());
    EXPECT_EQ(other.hits("GET", "/steal"), 0);
    EXPECT_TRUE(log.contains("Redirect to another host refused"));
}

// ---------------------------------------------------------------------------------------------
// 401, refresh and resend

class UnauthorizedTest : public PipelineFixture {};

TEST_F(UnauthorizedTest, RefreshThenResendWithTheNewBearer)
{
    // An hour of validity is outside the near-expiry window, so the refresh below can only come
    // from the 401.
    const AuthSessionSnapshot before = signIn(3600, "refresh-1");
    // The tag makes this token recognisable in the second request's Authorization header.
    const QString fresh = accessToken(7200, "fresh");
    server.enqueue("GET", "/api/v1/persons", Reply::json(401, QJsonObject{{"message", "jwt expired"}}));
    server.enqueue("GET", "/api/v1/persons", Reply::json(200, QJsonObject{{"persons", QJsonArray{}}}));
    server.enqueue("POST", kTokenPath, tokenReply(fresh, "refresh-2"));

    EXPECT_EQ(call("GET", "/persons"), (QJsonObject{{"persons", QJsonArray{}}}));

    const auto sent = server.requests("GET", "/api/v1/persons");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + before.accessToken.toUtf8());
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + fresh.toUtf8());

    const auto refresh = server.requests("POST", kTokenPath);
    ASSERT_EQ(refresh.size(), 1);
    EXPECT_EQ(refresh[0].query, "grant_type=refresh_token");
    EXPECT_EQ(refresh[0].header("apikey"), "anon-key");
    EXPECT_EQ(refresh[0].header("Content-Type"), "application/json");
    // The refresh identifies itself with the apikey header and the refresh token in its body, not
    // with the access token that was just refused.
    EXPECT_FALSE(refresh[0].hasHeader("Authorization"));
    EXPECT_FALSE(refresh[0].header("X-Client-Version").isEmpty());
    EXPECT_EQ(refresh[0].jsonObject(), (QJsonObject{{"refresh_token", "refresh-1"}}));

    const auto after = loadSessionSnapshot();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->accessToken, fresh);
    EXPECT_EQ(after->refreshToken, "refresh-2");
    // A refresh keeps the local session id and changes the revision. This is how the pipeline can
    // tell renewed tokens from another sign-in.
    EXPECT_EQ(after->localSessionID, before.localSessionID);
    EXPECT_NE(after->revision, before.revision);
    EXPECT_THAT(log.systemLines().filter("401"),
                ElementsAre("[Orvane] 401 on /persons — refreshing token and retrying"));
}

// A call refreshes at most once. When the new token is refused as well, the 401 is final and the
// server's own message is given, in place of the text about an expired sign-in.
TEST_F(UnauthorizedTest, SecondUnauthorizedGivesTheServersMessage)
{
    signIn();
    server.enqueue("GET", "/api/v1/persons", Reply::empty(401));
    server.enqueue("GET", "/api/v1/persons", Reply::json(401, QJsonObject{{"message", "account suspended"}}));
    server.enqueue("POST", kTokenPath, tokenReply(accessToken(7200), "refresh-2"));

    EXPECT_EQ(apiError(call("GET", "/persons")), EngineAPIError::validationError("account suspended", std::nullopt));
    EXPECT_EQ(server.hits("GET", "/api/v1/persons"), 2);
    EXPECT_EQ(server.hits("POST", kTokenPath), 1);
}

// A refresh token the sign-in service refuses (400) can never renew the session: it ends on this computer, with its
// reason, so nothing goes on calling as that user. Any other failed refresh says nothing about the session: it stays.
TEST_F(UnauthorizedTest, FailedRefreshGivesAuthExpiredAndEndsOnlyARefusedSession)
{
    const struct {
        const char* name;
        Reply reply;
        bool ended;
    } rows[] = {
        {"refresh token refused", Reply::json(400, QJsonObject{{"error", "invalid_grant"}}), true},
        {"the service's key refused", Reply::json(401, QJsonObject{{"error", "invalid_api_key"}}), false},
        {"rate limited", Reply::empty(429), false},
        {"server error", Reply::empty(503), false},
        {"connection cut off", Reply::closedAfter(0), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row with a session, whether the row before ended it or left it in place.
        const AuthSessionSnapshot before = signIn();
        server.enqueue("GET", "/api/v1/persons", Reply::empty(401));
        server.enqueue("POST", kTokenPath, row.reply);
        // Hits add up over the rows, so the check below counts from here; one more means the
        // request was not sent again after the failed refresh.
        const int sent = server.hits("GET", "/api/v1/persons");

        const auto outcome = call("GET", "/persons");
        ASSERT_FALSE(outcome);
        if (row.ended) {
            // The call ends with the session it was made in, as after a sign-out: the windows tell why.
            EXPECT_TRUE(isSessionChanged(outcome.error()));
        } else {
            EXPECT_EQ(apiError(outcome),
                      EngineAPIError::validationError("Auth expired — please sign in again", std::nullopt));
            EXPECT_EQ(description(outcome.error()), "Validation error: Auth expired — please sign in again");
        }
        EXPECT_TRUE(isSessionEnd(outcome.error()) == row.ended) << "not logged as a failure once the session ended";
        EXPECT_EQ(server.hits("GET", "/api/v1/persons"), sent + 1);
        EXPECT_EQ(loadSessionSnapshot(), row.ended ? std::nullopt : std::optional(before));
        // For a session that stays, endReason() also reads signedOut, so in those rows the check
        // says only that no refusal was recorded.
        EXPECT_EQ(store().endReason(), row.ended ? SessionEnd::refused : SessionEnd::signedOut);
    }
}

// Without a refresh token there is nothing to renew, so the 401 goes straight to the expired
// sign-in error, with no token request and no resend.
TEST_F(UnauthorizedTest, NoSessionMeansNoRefresh)
{
    server.enqueue("GET", "/api/v1/persons", Reply::empty(401));
    EXPECT_EQ(apiError(call("GET", "/persons")),
              EngineAPIError::validationError("Auth expired — please sign in again", std::nullopt));
    EXPECT_EQ(server.hits("POST", kTokenPath), 0);
    EXPECT_EQ(server.hits("GET", "/api/v1/persons"), 1);
}

// A sign-out ends the calls that needed its session: they still fail with the expired sign-in, but the API log keeps
// its error lines for sessions that could not be renewed while the user is still signed in.
TEST_F(UnauthorizedTest, CallsEndedBySignOutAreNotLoggedAsFailures)
{
    const struct {
        const char* name;
        bool signedIn;         // when the call goes out
        bool signOutMeanwhile; // while the refresh the 401 asked for is out
        bool logged;
    } rows[] = {
        {"sent after the sign-out", false, false, false},
        {"signed out while the refresh was out", true, true, false},
        {"signed in, the session could not be renewed", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.signedIn)
            signIn();
        server.enqueue("GET", "/api/v1/user/source_settings", Reply::empty(401));
        if (row.signedIn) {
            // A failure that keeps the session: one the service refused would end it, as a sign-out does.
            server.enqueue("POST", kTokenPath,
                           Reply::empty(503).after(std::chrono::milliseconds(row.signOutMeanwhile ? 300 : 0)));
        }
        // Taken before the call so that the wait below sees this row's refresh and not one from an
        // earlier row.
        const int refreshes = server.hits("POST", kTokenPath);
        // Hides the fixture's log of the same name, so that an error line from an earlier row
        // cannot be found here.
        CapturingLog log({QStringLiteral("com.orvane.API")});
        // The outer optional tells whether the completion has run, the inner one whether settings
        // were received. A failed fetch is therefore a filled outer optional around an empty inner
        // one.
        std::optional<std::optional<SourceSettings>> settings;
        client->fetchSourceSettings([&settings](std::optional<SourceSettings> reply) { settings = reply; });
        if (row.signOutMeanwhile) {
            // Waits until the refresh has reached the server, whose reply is held for 300 ms, so
            // that the sign-out falls between the two.
            ASSERT_TRUE(waitUntil([&] { return server.hits("POST", kTokenPath) > refreshes; }));
            signOut();
        }
        ASSERT_TRUE(waitUntil([&] { return settings.has_value(); }));
        EXPECT_EQ(*settings, std::nullopt);
        EXPECT_EQ(log.contains("source settings error: Validation error: Auth expired — please sign in again"),
                  row.logged);
        // The last row ends still signed in. Clearing up here lets each row begin in the state its
        // `signedIn` flag sets.
        if (loadSessionSnapshot())
            signOut();
    }
}

TEST_F(UnauthorizedTest, RefreshReplyThatCannotBeWrittenIsAFailure)
{
    // The connection works in each row, but the reply must not replace the stored tokens: a part
    // is empty, of the wrong type or for another subject. The last row has usable tokens and fails
    // on its status alone, as 201 is not taken for 200.
    const struct {
        const char* name;
        Reply reply;
    } rows[] = {
        {"empty refresh token", tokenReply(accessToken(7200), "")},
        {"another account", tokenReply(JwtBuilder()
                                           .iss("https://auth.nembry.example/auth/v1")
                                           .sub("7c9e6679-7425-40de-944b-e07fc1f90ae7")
                                           .exp(QDateTime::currentSecsSinceEpoch() + 7200)
                                           .token(),
                                       "r")},
        {"not an object", Reply::json(200, QJsonArray{1})},
        {"tokens not strings", Reply::json(200, QJsonObject{{"access_token", 1}, {"refresh_token", "r"}})},
        {"status 201", tokenReply(accessToken(7200), "r").withHeader("X-Status", "created")},
    };
    // Copies the row, because the status is changed below.
    for (auto row : rows) {
        SCOPED_TRACE(row.name);
        if (std::string(row.name) == "status 201")
            row.reply.status = 201;
        const AuthSessionSnapshot before = signIn();
        server.enqueue("GET", "/api/v1/persons", Reply::empty(401));
        server.enqueue("POST", kTokenPath, row.reply);
        EXPECT_EQ(apiError(call("GET", "/persons")),
                  EngineAPIError::validationError("Auth expired — please sign in again", std::nullopt));
        // The old session must survive untouched, since a reply that cannot be used does not show
        // that the refresh token was refused.
        EXPECT_EQ(loadSessionSnapshot(), before);
    }
}

// ---------------------------------------------------------------------------------------------
// Near expiry

class NearExpiryTest : public PipelineFixture {};

TEST_F(NearExpiryTest, TwoCallsShareOneRefresh)
{
    // 120 seconds are left, less than the 300-second window, so both calls want a refresh before
    // they are sent.
    signIn(120, "refresh-1");
    const QString fresh = accessToken(7200, "fresh");
    // The reply waits, so the second refresh is queued on the lease while the first is on the network.
    server.enqueue("POST", kTokenPath, tokenReply(fresh, "refresh-2").after(std::chrono::milliseconds(300)));
    // A handler answers however many requests come, so the two calls need no queued reply each.
    server.setHandler("GET", "/api/v1/persons", [](const FakeHttpServer::Request&) {
        return Reply::json(200, QJsonObject{{"ok", true}});
    });

    // Both are started before either is waited for; with call() the first would finish before the
    // second began.
    auto first = start("GET", "/persons");
    auto second = start("GET", "/persons");
    expectDeliveredOnce(*first);
    expectDeliveredOnce(*second);
    EXPECT_TRUE(*first->outcome);
    EXPECT_TRUE(*second->outcome);

    // Once the second call gets the lease it finds the token already renewed and sends no refresh
    // of its own.
    EXPECT_EQ(server.hits("POST", kTokenPath), 1);
    const auto sent = server.requests("GET", "/api/v1/persons");
    ASSERT_EQ(sent.size(), 2);
    for (const auto& r : sent)
        EXPECT_EQ(r.header("Authorization"), "Bearer " + fresh.toUtf8()) << "sent after the refresh";
    EXPECT_EQ(server.requests().first().path, kTokenPath);
    // Each call notes the near expiry for itself, so there are two lines for the one refresh.
    EXPECT_EQ(log.systemLines().filter("token near expiry").size(), 2);
    EXPECT_EQ(log.systemLines().first(), "[Orvane] token near expiry — refreshing before next request");
}

TEST_F(NearExpiryTest, FailedRefreshStillSendsWithTheOldToken)
{
    // The token is still valid for a minute, so a failed early refresh is no reason to fail the
    // call. After a 401 the same failure would end it.
    const AuthSessionSnapshot before = signIn(60);
    server.enqueue("POST", kTokenPath, Reply::empty(500));
    server.enqueue("GET", "/version", Reply::json(200, QJsonObject{}));
    EXPECT_TRUE(call("GET", "/version"));
    EXPECT_EQ(server.requests("GET", "/version").first().header("Authorization"),
              "Bearer " + before.accessToken.toUtf8());
    EXPECT_TRUE(reports.isEmpty()) << "the sign-in service's failures are not the API's";
}

TEST_F(NearExpiryTest, SignedOutAndInWhileRefreshingSendsNothing)
{
    signIn(60);
    // The session changes while the refresh is out. Two things must follow: the new tokens are not
    // written over the other sign-in, and the waiting call is dropped instead of being sent for a
    // session it was not made in.
    server.setHandler("POST", kTokenPath, [this](const FakeHttpServer::Request&) {
        signOut();
        signIn(3600, "other-sign-in");
        return tokenReply(accessToken(7200), "refresh-2");
    });
    const auto outcome = call("GET", "/version");
    EXPECT_TRUE(isChanged(outcome));
    EXPECT_EQ(server.hits("GET", "/version"), 0);
    EXPECT_EQ(loadSessionSnapshot()->refreshToken, "other-sign-in") << "the refresh's write was refused";
}

TEST(JwtExpiryTest, Table)
{
    const FakeClock clock;
    const qint64 now = clock.now().toSecsSinceEpoch();
    // Takes any JSON value as the expiry: whole and fractional numbers are read, while the same
    // digits in a string give none.
    const auto token = [](const QJsonValue& exp) { return JwtBuilder().sub("x").claim("exp", exp).token(); };
    EXPECT_EQ(jwtExpiry(token(1767225600)), 1767225600.0);
    EXPECT_EQ(jwtExpiry(token(1767225600.5)), 1767225600.5);
    EXPECT_EQ(jwtExpiry(token("1767225600")), std::nullopt);
    EXPECT_EQ(jwtExpiry(JwtBuilder().sub("x").token()), std::nullopt);
    // The signature plays no part in reading the expiry, so header and payload suffice; a single
    // segment does not.
    EXPECT_EQ(jwtExpiry(JwtBuilder().exp(now).broken(JwtBuilder::Broken::TwoParts)), now) << "two segments are enough";
    EXPECT_EQ(jwtExpiry(JwtBuilder().exp(now).broken(JwtBuilder::Broken::BadBase64)), std::nullopt);
    EXPECT_EQ(jwtExpiry(JwtBuilder().exp(now).broken(JwtBuilder::Broken::PayloadArray)), std::nullopt);
    EXPECT_EQ(jwtExpiry(".." + JwtBuilder().exp(now).token()), now) << "empty segments are dropped";
    EXPECT_EQ(jwtExpiry("onlyone"), std::nullopt);
}

TEST(TokenExpiresTest, WindowAroundThreeHundredSeconds)
{
    // Has to exist before the store is made, so that the standard location lies in the temporary
    // home.
    TempHome home;
    FakeClock clock;
    // The tokens are dated by the same fake clock that tokenExpires is given, so the distance to
    // expiry is exact and does not shift while the test runs.
    const qint64 now = clock.now().toSecsSinceEpoch();
    const AuthSessionStore store = AuthSessionStore::standard();
    const auto signInWith = [&](const QString& token) {
        // With the old file gone there is no current session, which agrees with the nullopt passed
        // to saveSignIn.
        QFile::remove(store.path());
        ASSERT_TRUE(store.saveSignIn(token, "r", std::nullopt));
    };
    const auto withExp = [&](const QJsonValue& exp) {
        return JwtBuilder().iss("https://a.example").sub(orvane::testing::kSubject).claim("exp", exp).token();
    };
    EXPECT_FALSE(tokenExpires(300, clock)) << "no session";
    // 299 seconds left is inside the window of 300 and 301 is outside, so a change of the limit by
    // more than a second shows up here.
    signInWith(withExp(now + 299));
    EXPECT_TRUE(tokenExpires(300, clock));
    signInWith(withExp(now + 301));
    EXPECT_FALSE(tokenExpires(300, clock));
    signInWith(withExp(now - 10));
    EXPECT_TRUE(tokenExpires(300, clock)) << "already expired";
    signInWith(withExp(QString::number(now + 10)));
    EXPECT_FALSE(tokenExpires(300, clock)) << "an unreadable expiry never counts";
}

// ---------------------------------------------------------------------------------------------
// Delivery and the session test

class DeliveryTest : public PipelineFixture {};

// The handler swaps the session after the request was sent and before its reply. The reply is a
// good 200, but it belongs to the earlier session and must not reach the caller as data.
TEST_F(DeliveryTest, ReplyAfterSignOutAndNewSignInIsChanged)
{
    signIn();
    server.setHandler("GET", "/api/v1/user/profile", [this](const FakeHttpServer::Request&) {
        signOut();
        signIn(3600, "someone-else");
        return Reply::json(200, QJsonObject{{"name", "A"}});
    });
    EXPECT_TRUE(isChanged(call("GET", "/user/profile")));
}

// Having no session is a state of its own: a call made in it may not deliver once somebody has
// signed in.
TEST_F(DeliveryTest, RequestWithoutSessionFailsWhenSomeoneSignsIn)
{
    server.setHandler("GET", "/version", [this](const FakeHttpServer::Request& r) {
        EXPECT_FALSE(r.hasHeader("Authorization"));
        signIn();
        return Reply::json(200, QJsonObject{});
    });
    EXPECT_TRUE(isChanged(call("GET", "/version")));
}

TEST_F(DeliveryTest, RefreshInBetweenIsNoChange)
{
    const AuthSessionSnapshot session = signIn();
    server.setHandler("GET", "/version", [&](const FakeHttpServer::Request&) {
        // Replaces the tokens within the same session, as another process might. The access token
        // then differs from the one sent, yet the reply is still delivered, so the test cannot be
        // one of equal tokens.
        EXPECT_TRUE(store().replaceTokens(session, accessToken(9000), "refresh-by-agent"));
        return Reply::json(200, QJsonObject{{"v", 2}});
    });
    EXPECT_EQ(call("GET", "/version"), (QJsonObject{{"v", 2}}));
}

TEST_F(DeliveryTest, SessionTestRunsAtDeliveryTime)
{
    const AuthSessionSnapshot session = signIn();
    std::optional<RequestOutcome<QJsonObject>> got;
    // The session is handed over now but compared only when the queued block runs, which needs the
    // event loop. Nothing turns that loop before waitUntil below, so the sign-out is sure to come
    // first.
    deliverOnMainQueue<QJsonObject>(QJsonObject{{"ok", true}}, session,
                                    [&](RequestOutcome<QJsonObject> outcome) { got = std::move(outcome); });
    EXPECT_FALSE(got) << "queued, never run inside the call";
    signOut(); // after the reply, before the block runs
    ASSERT_TRUE(waitUntil([&] { return got.has_value(); }));
    EXPECT_TRUE(isChanged(*got));
}

// ---------------------------------------------------------------------------------------------
// Download road

class DownloadTest : public PipelineFixture {
protected:
    struct Result {
        int completions = 0;
        std::optional<RequestOutcome<void>> outcome;
        // What each handler run read from the file. The contents are kept rather than the path,
        // because the file is there for the handler only.
        QList<QByteArray> handled;
    };

    // Starts a download, waits for its completion and then a moment longer for a stray second one.
    // `handler` decides the result of handling the file; left empty, handling succeeds.
    std::shared_ptr<Result> download(
        std::function<std::expected<void, FileHandlingError>(const QByteArray&)> handler = {})
    {
        // Shared with both callbacks, so either can still write to it if the wait below runs out.
        auto result = std::make_shared<Result>();
        client->download(
            "GET", "/api/v1/account/export", RequestTimeout::s120,
            [result, handler](const QString& file) -> std::expected<void, FileHandlingError> {
                QFile f(file);
                f.open(QIODevice::ReadOnly);
                result->handled.append(f.readAll());
                return handler ? handler(result->handled.last()) : std::expected<void, FileHandlingError>{};
            },
            [result](RequestOutcome<void> outcome) {
                ++result->completions;
                result->outcome = std::move(outcome);
            });
        EXPECT_TRUE(waitUntil([&] { return result->completions > 0; }, std::chrono::seconds(15)));
        waitUntil([&] { return result->completions > 1; }, std::chrono::milliseconds(30));
        EXPECT_EQ(result->completions, 1);
        return result;
    }
};

TEST_F(DownloadTest, FileIsHandedOverWhileItExists)
{
    signIn();
    // Several times the network read buffer, so the body arrives in many pieces that must land in order.
    QByteArray archive(3 << 20, Qt::Uninitialized);
    // 251 is prime, so the pattern does not line up with buffers whose size is a power of two. A
    // block moved by 16384 bytes is off by 69 in the pattern (16384 = 65 × 251 + 69), and the
    // comparison shows it.
    for (qsizetype i = 0; i < archive.size(); ++i)
        archive[i] = static_cast<char>(i % 251);
    server.enqueue("GET", "/api/v1/account/export", Reply::text(200, archive, "application/zip"));
    const auto result = download();
    ASSERT_TRUE(result->outcome && *result->outcome);
    ASSERT_EQ(result->handled.size(), 1);
    EXPECT_EQ(result->handled.first().size(), archive.size());
    EXPECT_EQ(result->handled.first(), archive);
}

// A failed download is classified from its JSON body just as an ordinary call is, with message,
// request id and report, and the error body must not be passed to the handler as if it were the
// file.
TEST_F(DownloadTest, ServerErrorIsClassifiedAndTheFileNeverHandled)
{
    signIn();
    server.enqueue("GET", "/api/v1/account/export",
                   Reply::json(500, QJsonObject{{"message", "export failed"}, {"request_id", "exp-1"}}));
    const auto result = download();
    ASSERT_TRUE(result->outcome);
    ASSERT_FALSE(*result->outcome);
    EXPECT_EQ(std::get<EngineAPIError>(result->outcome->error()),
              EngineAPIError::serverError(500, "export failed", QStringLiteral("exp-1")));
    EXPECT_TRUE(result->handled.isEmpty());
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first().path, "/api/v1/account/export");
}

TEST_F(DownloadTest, HandlerFailureIsTheOutcome)
{
    signIn();
    server.enqueue("GET", "/api/v1/account/export", Reply::text(200, "data"));
    // The transfer itself succeeds here; the handler's error alone turns the outcome into a
    // failure and arrives with its message unchanged.
    const auto result = download([](const QByteArray&) { return std::unexpected(FileHandlingError{"disk full"}); });
    ASSERT_FALSE(*result->outcome);
    EXPECT_EQ(std::get<FileHandlingError>(result->outcome->error()).message, "disk full");
}

TEST_F(DownloadTest, TimeoutIsNotResentAndUnauthorizedIsRefreshed)
{
    signIn();
    // Must be the class that download() asks for, otherwise the stall would last for the full two
    // minutes.
    setShortTimeout(RequestTimeout::s120, std::chrono::milliseconds(300));
    server.enqueue("GET", "/api/v1/account/export", Reply::stalled());
    auto result = download();
    EXPECT_EQ(std::get<EngineAPIError>(result->outcome->error()), EngineAPIError::timeout());
    // A download is given no retry flag, and a stall is not followed by a second request.
    EXPECT_EQ(server.hits("GET", "/api/v1/account/export"), 1);
    EXPECT_TRUE(log.contains("GET /api/v1/account/export → timed out"));

    const QString fresh = accessToken(7200, "fresh");
    // The second half shows that the 401 road is separate from the time-out rule: here the request
    // is sent again, with the renewed token.
    server.enqueue("GET", "/api/v1/account/export", Reply::empty(401));
    server.enqueue("GET", "/api/v1/account/export", Reply::text(200, "zip"));
    server.enqueue("POST", kTokenPath, tokenReply(fresh, "refresh-2"));
    result = download();
    EXPECT_TRUE(*result->outcome);
    EXPECT_EQ(server.requests("GET", "/api/v1/account/export").last().header("Authorization"),
              "Bearer " + fresh.toUtf8());
    // One entry only: the handler sees the body of the second reply and is not run for the 401.
    EXPECT_THAT(result->handled, ElementsAre("zip"));
}

} // namespace
} // namespace orvane
