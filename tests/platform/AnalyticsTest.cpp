/*
 * Checks what the analytics client hands to its transport, and what the real transport does with a
 * request. The client tests call setup, queue events, then flush or wait for the batch, and read
 * the posted JSON back from a recording transport that needs no network. Survey reads take another
 * path: fetchSurveys gets its host and key as arguments and answers through a callback. The last
 * two tests leave the client out and run the live transport against a local HTTP server with
 * prepared replies.
 */
#include "platform/Analytics.h"

#include "FakeHttpServer.h"
#include "QtPrinters.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <mutex>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Stands in for the network. A test keeps its own shared_ptr next to the client's, so it can look
// at the recorded requests while the client is still alive.
class RecordingTransport final : public AnalyticsTransport {
public:
    struct Post {
        QUrl url;
        QJsonObject body;
    };

    void post(const QUrl& url, const QByteArray& jsonBody) override
    {
        std::lock_guard lock(mutex);
        // A body that is not a JSON object parses to an empty one, so a malformed post shows up as
        // missing keys in the checks instead of being dropped here.
        posts.append(Post{url, QJsonDocument::fromJson(jsonBody).object()});
    }

    void get(const QUrl& url, std::chrono::milliseconds timeout, AnalyticsSurveyReply done) override
    {
        {
            // The inner scope releases the lock before the callback runs. std::mutex is not
            // recursive, so a callback that called post or get again while the lock was held would
            // deadlock.
            std::lock_guard lock(mutex);
            gets.append(url);
            lastTimeout = timeout;
        }
        // The answer comes before get returns, which lets a test check the received body right
        // after fetchSurveys, without waiting.
        done(QByteArray("{\"surveys\":[]}"));
    }

    std::mutex mutex;
    QList<Post> posts;
    QList<QUrl> gets;
    std::chrono::milliseconds lastTimeout{0};
};

AnalyticsConfiguration configuration(const QString& host = QStringLiteral("https://events.example"))
{
    AnalyticsConfiguration config;
    config.projectKey = QStringLiteral("phc_key");
    config.host = host;
    return config;
}

QJsonArray batchOf(const RecordingTransport::Post& post)
{
    // A missing or mistyped "batch" yields an empty array, so the size assertions in the tests
    // fail before an event is looked at.
    return post.body.value(QStringLiteral("batch")).toArray();
}

} // namespace

TEST(AnalyticsServiceUrl, OnlyHttpsAddressesWithAHost)
{
    struct Case {
        const char* host;
        bool usable;
    } cases[] = {
        {"https://events.example", true},
        {"https://events.example:8443", true},
        {"http://events.example", false},
        {"ftp://events.example", false},
        {"events.example", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto url = analyticsServiceUrl(QString::fromLatin1(c.host), QStringLiteral("/batch/"));
        EXPECT_EQ(url.has_value(), c.usable) << c.host;
        if (url) {
            EXPECT_EQ(url->toString(), QString::fromLatin1(c.host) + QStringLiteral("/batch/"));
        }
    }
}

TEST(LiveAnalyticsClient, WithoutAProjectKeyNothingIsQueuedOrSent)
{
    auto transport = std::make_shared<RecordingTransport>();
    LiveAnalyticsClient client(transport);
    AnalyticsConfiguration config = configuration();
    config.projectKey.clear();

    // An empty key makes setup return false. The calls that follow must still be harmless, since
    // callers need not ask first whether analytics is on.
    EXPECT_FALSE(client.setup(config));
    EXPECT_FALSE(client.isConfigured());
    client.capture(QStringLiteral("opened"), {{QStringLiteral("source"), QStringLiteral("menu")}});
    client.captureException(AnalyticsError{QStringLiteral("E"), {}, QStringLiteral("m")}, {});
    client.identify(QStringLiteral("user-1"), {});
    client.flush();
    // Captures can leave on a later turn of the event loop, so one turn has to pass before an
    // empty list means that nothing was sent.
    QCoreApplication::processEvents();

    EXPECT_TRUE(transport->posts.isEmpty());
}

TEST(LiveAnalyticsClient, SendsOneBatchToTheConfiguredHostAfterTheHooks)
{
    auto transport = std::make_shared<RecordingTransport>();
    LiveAnalyticsClient client(transport);
    AnalyticsConfiguration config = configuration();
    // A hook receives the event by value and returns the one to send. This one marks exceptions
    // alone, and the mark is looked for in the posted JSON further down, which shows that hooks
    // run before the body is built.
    config.beforeSend.append([](AnalyticsEvent event) {
        if (event.name == QLatin1String(kAnalyticsExceptionEvent))
            event.properties.insert(QStringLiteral("scrubbed"), true);
        return event;
    });
    ASSERT_TRUE(client.setup(config));

    // No flush follows these four calls: the batch has to leave by itself. Their order is also the
    // order expected in the batch, from index 0 to 3.
    client.capture(QStringLiteral("menu_opened"), {{QStringLiteral("count"), 3}});
    client.captureException(AnalyticsError{QStringLiteral("ServerError"), QStringLiteral("Orvane"),
                                           QStringLiteral("boom")},
                            {{QStringLiteral("http_status"), 503}});
    client.identify(QStringLiteral("user-1"), {{QStringLiteral("supabase_uid"), QStringLiteral("user-1")}});
    client.capture(QStringLiteral("after_identify"), {});
    ASSERT_TRUE(waitUntil([&] { return !transport->posts.isEmpty(); }));
    // Another pass of the event loop lets a second post, if one were queued, arrive before the
    // count is checked.
    QCoreApplication::processEvents();

    ASSERT_EQ(transport->posts.size(), 1) << "captures of one turn leave together";
    const auto& post = transport->posts.first();
    EXPECT_EQ(post.url.toString(), QStringLiteral("https://events.example/batch/"));
    EXPECT_EQ(post.body.value(QStringLiteral("api_key")).toString(), QStringLiteral("phc_key"));
    const QJsonArray batch = batchOf(post);
    ASSERT_EQ(batch.size(), 4);

    const QJsonObject first = batch.at(0).toObject();
    EXPECT_EQ(first.value(QStringLiteral("event")).toString(), QStringLiteral("menu_opened"));
    const QJsonObject firstProps = first.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(firstProps.value(QStringLiteral("count")).toInteger(), 3);
    // Events of an unidentified user carry this flag as false. The last event of the batch,
    // captured after identify, must not have the key at all.
    EXPECT_EQ(firstProps.value(QStringLiteral("$process_person_profile")), QJsonValue(false));
    // The generated ID is not known in advance, so it is kept here and compared later with the
    // identify event, which has to name the same anonymous user.
    const QString anonymous = first.value(QStringLiteral("distinct_id")).toString();
    EXPECT_FALSE(anonymous.isEmpty());
    EXPECT_EQ(firstProps.value(QStringLiteral("distinct_id")).toString(), anonymous);
    EXPECT_FALSE(first.value(QStringLiteral("uuid")).toString().isEmpty());
    // The trailing Z is the ISO 8601 mark for UTC, so the time does not depend on the zone of the
    // machine.
    EXPECT_TRUE(first.value(QStringLiteral("timestamp")).toString().endsWith(QLatin1Char('Z')));

    const QJsonObject exception = batch.at(1).toObject();
    EXPECT_EQ(exception.value(QStringLiteral("event")).toString(), QStringLiteral("$exception"));
    const QJsonObject exceptionProps = exception.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(exceptionProps.value(QStringLiteral("scrubbed")), QJsonValue(true));
    EXPECT_EQ(exceptionProps.value(QStringLiteral("http_status")).toInteger(), 503);
    // Reading index 0 of an empty QJsonArray gives an undefined value and then an empty object, so
    // a missing list fails the two checks below without a crash.
    const QJsonObject entry = exceptionProps.value(QStringLiteral("$exception_list")).toArray().at(0).toObject();
    EXPECT_EQ(entry.value(QStringLiteral("type")).toString(), QStringLiteral("ServerError"));
    EXPECT_EQ(entry.value(QStringLiteral("module")).toString(), QStringLiteral("Orvane"));

    const QJsonObject identify = batch.at(2).toObject();
    EXPECT_EQ(identify.value(QStringLiteral("event")).toString(), QStringLiteral("$identify"));
    EXPECT_EQ(identify.value(QStringLiteral("distinct_id")).toString(), QStringLiteral("user-1"));
    const QJsonObject identifyProps = identify.value(QStringLiteral("properties")).toObject();
    // This pair links the two identities: distinct_id is already the new user, while
    // $anon_distinct_id names the ID used by the events before it.
    EXPECT_EQ(identifyProps.value(QStringLiteral("$anon_distinct_id")).toString(), anonymous);
    EXPECT_EQ(identifyProps.value(QStringLiteral("$set")).toObject().value(QStringLiteral("supabase_uid")).toString(),
              QStringLiteral("user-1"));

    const QJsonObject after = batch.at(3).toObject();
    EXPECT_EQ(after.value(QStringLiteral("distinct_id")).toString(), QStringLiteral("user-1"));
    EXPECT_FALSE(
        after.value(QStringLiteral("properties")).toObject().contains(QStringLiteral("$process_person_profile")));
}

TEST(LiveAnalyticsClient, AResetForgetsTheUserForAFreshAnonymousID)
{
    auto transport = std::make_shared<RecordingTransport>();
    LiveAnalyticsClient client(transport);
    ASSERT_TRUE(client.setup(configuration()));
    client.capture(QStringLiteral("before"), {});
    client.identify(QStringLiteral("user-1"), {});
    client.reset();
    client.capture(QStringLiteral("after_reset"), {});
    client.flush();

    // flush posts before it returns, so no waiting is needed. All three events share one post
    // although the user changed between them, because each event carries its own distinct_id.
    ASSERT_EQ(transport->posts.size(), 1);
    const QJsonArray batch = batchOf(transport->posts.first());
    ASSERT_EQ(batch.size(), 3);
    const QString anonymous = batch.at(0).toObject().value(QStringLiteral("distinct_id")).toString();
    const QJsonObject after = batch.at(2).toObject();
    const QString fresh = after.value(QStringLiteral("distinct_id")).toString();
    EXPECT_FALSE(fresh.isEmpty());
    // The first and the last event sit in the same batch with different IDs, so the ID must be
    // fixed when an event is captured. Looking it up at sending time would give both the same one.
    EXPECT_NE(fresh, anonymous);
    EXPECT_NE(fresh, QStringLiteral("user-1"));
    EXPECT_EQ(after.value(QStringLiteral("properties")).toObject().value(QStringLiteral("$process_person_profile")),
              QJsonValue(false));
}

TEST(LiveAnalyticsClient, AHostThatIsNotHttpsGetsNothing)
{
    for (const char* host : {"http://events.example", "events.example", ""}) {
        auto transport = std::make_shared<RecordingTransport>();
        LiveAnalyticsClient client(transport);
        // setup succeeds even for an unusable host, since it is the sending that refuses the
        // address. Compare the missing key, where setup itself returns false.
        ASSERT_TRUE(client.setup(configuration(QString::fromLatin1(host))));
        client.capture(QStringLiteral("menu_opened"), {});
        client.flush();
        // The check inside the callback would pass unnoticed if the callback never ran, so this
        // flag proves that a refused read is still answered.
        bool answered = false;
        client.fetchSurveys(QString::fromLatin1(host), QStringLiteral("phc_key"), [&](std::optional<QByteArray> body) {
            answered = true;
            EXPECT_FALSE(body.has_value());
        });
        QCoreApplication::processEvents();
        EXPECT_TRUE(transport->posts.isEmpty()) << host;
        EXPECT_TRUE(transport->gets.isEmpty()) << host;
        EXPECT_TRUE(answered) << host;
    }
}

TEST(LiveAnalyticsClient, SurveyReadCarriesTheKeyAsTheOnlyQueryItem)
{
    auto transport = std::make_shared<RecordingTransport>();
    LiveAnalyticsClient client(transport);
    std::optional<QByteArray> received;
    // The key holds two characters with a meaning in a query. Left as they are, "&" would end the
    // token after "phc_a+b" and "+" could be read as a blank, so they have to be sent as %26 and
    // %2B.
    client.fetchSurveys(QStringLiteral("https://events.example"), QStringLiteral("phc_a+b&c"),
                        [&](std::optional<QByteArray> body) { received = body; });

    ASSERT_EQ(transport->gets.size(), 1);
    const QUrl url = transport->gets.first();
    EXPECT_EQ(url.toString(QUrl::RemoveQuery), QStringLiteral("https://events.example/api/surveys/"));
    EXPECT_EQ(url.query(QUrl::FullyEncoded), QStringLiteral("token=phc_a%2Bb%26c"));
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded), QStringLiteral("phc_a+b&c"));
    EXPECT_EQ(transport->lastTimeout, 5s);
    EXPECT_EQ(received, QByteArray("{\"surveys\":[]}"));

    // An empty key reads nothing.
    bool answered = false;
    client.fetchSurveys(QStringLiteral("https://events.example"), QString(), [&](std::optional<QByteArray> body) {
        answered = true;
        EXPECT_FALSE(body.has_value());
    });
    EXPECT_TRUE(answered);
    // The count is still 1 from the first read, so the empty key was answered without reaching the
    // transport.
    EXPECT_EQ(transport->gets.size(), 1);
}

TEST(AnalyticsNetworkTransport, PostsTheBodyAndFollowsNoRedirect)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    // A 307 asks the client to repeat the POST at the new address with the same body, so a
    // transport that followed it would be seen at /elsewhere/.
    server.enqueue("POST", "/batch/",
                   FakeHttpServer::Reply::empty(307).withHeader("Location", server.baseURL().toUtf8() + "/elsewhere/"));

    AnalyticsTransport::live()->post(server.url(QStringLiteral("/batch/")), QByteArray("{\"batch\":[]}"));
    ASSERT_TRUE(waitUntil([&] { return server.hits("POST", "/batch/") == 1; }));
    const auto request = server.requests("POST", "/batch/").first();
    EXPECT_EQ(request.body, QByteArray("{\"batch\":[]}"));
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));

    // Give a followed redirect the chance to show up.
    server.enqueue("GET", "/probe", FakeHttpServer::Reply::text(200, "ok"));
    std::optional<QByteArray> probe;
    AnalyticsTransport::live()->get(server.url(QStringLiteral("/probe")), 5s,
                                    [&](std::optional<QByteArray> body) { probe = body; });
    // The probe is a full round trip started after the redirect was answered. Once it is back, the
    // absence of hits at /elsewhere/ carries some weight.
    ASSERT_TRUE(waitUntil([&] { return probe.has_value(); }));
    EXPECT_EQ(server.hits("POST", "/elsewhere/") + server.hits("GET", "/elsewhere/"), 0);
}

TEST(AnalyticsNetworkTransport, GetHandsOverAnyBodyAndNoneWithoutOne)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    // Both replies are for the same path and are used in the order they are queued: the 401 with a
    // body answers the first read, the empty 500 the second.
    server.enqueue("GET", "/api/surveys/",
                   FakeHttpServer::Reply::text(401, "{\"error\":\"bad key\"}", "application/json"));
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::empty(500));

    // The outer optional tells whether the callback has run, the inner one whether there was a
    // body. A single optional could not tell "no answer yet" from "answered with nothing".
    std::optional<std::optional<QByteArray>> first;
    AnalyticsTransport::live()->get(server.url(QStringLiteral("/api/surveys/?token=k")), 5s,
                                    [&](std::optional<QByteArray> body) { first = body; });
    ASSERT_TRUE(waitUntil([&] { return first.has_value(); }));
    // The status is not judged here: the text of a 401 is handed over like that of a success.
    EXPECT_EQ(*first, std::optional<QByteArray>(QByteArray("{\"error\":\"bad key\"}")));

    std::optional<std::optional<QByteArray>> second;
    AnalyticsTransport::live()->get(server.url(QStringLiteral("/api/surveys/?token=k")), 5s,
                                    [&](std::optional<QByteArray> body) { second = body; });
    ASSERT_TRUE(waitUntil([&] { return second.has_value(); }));
    EXPECT_FALSE(second->has_value());
}
