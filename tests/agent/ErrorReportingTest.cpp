/*
 * Checks what error reports and analytics events may carry: scrubbed exception properties, routes
 * without ids, limited server reports, crash records read from a file, and filtered event
 * properties. Scrubbing and route tests call functions with plain values and compare the results.
 * Server reports run through a limiter, a clock and a client handed over together, so a fake clock
 * moves the time window and a fake client records what was sent. Crash tests write a JSON record
 * to a temporary folder and hand its path, the expected process id and a fixed time to the reader,
 * which removes the file.
 */
#include "platform/ErrorReporting.h"
#include "session/RequestPipeline.h"

#include "FakeAnalyticsClient.h"
#include "FakeClock.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

// Passed to the scrubber as an argument, so the results do not depend on who runs the tests.
const QString kHome = QStringLiteral("/home/ada");

} // namespace

TEST(ErrorReportingScrub, KeysOfAnExceptionEvent)
{
    // Word tests on a key ignore case, as "Extra_Info" and "MessageCount" show, and they look at
    // the key even when the value is a harmless number. A key that starts with "$" can hold such a
    // word and stay, as "$app_version_summary" does, yet "$lib_value" and the exception message
    // and type are still dropped. Values that stay have the home path shortened to "~", also
    // inside maps and lists, while numbers and booleans pass unchanged. An exception list is
    // dropped whole when it is not a list or when one entry is not a map.
    struct Case {
        const char* key;
        QVariant value;
        std::optional<QVariant> kept; // none: dropped
    } cases[] = {
        {"$exception_level", QStringLiteral("error"), QStringLiteral("error")},
        {"$exception_fingerprint", QStringLiteral("fp"), QStringLiteral("fp")},
        {"$exception_message", QStringLiteral("secret text"), std::nullopt},
        {"$exception_type", QStringLiteral("ValueError"), std::nullopt},
        {"$exception_list", QStringLiteral("not a list"), std::nullopt},
        {"$exception_list", QVariantList{QVariantMap{}, 3}, std::nullopt},
        {"error_description", QStringLiteral("x"), std::nullopt},
        {"failure_reason", QStringLiteral("x"), std::nullopt},
        {"Extra_Info", QStringLiteral("x"), std::nullopt},
        {"user_email", QStringLiteral("a@b.c"), std::nullopt},
        {"MessageCount", 3, std::nullopt},
        {"raw_len", 3, std::nullopt},
        {"$app_version_summary", QStringLiteral("kept: $ keys skip the word test"),
         QStringLiteral("kept: $ keys skip the word test")},
        {"$lib_value", QStringLiteral("x"), std::nullopt},
        {"http_status", 503, 503},
        {"path", QStringLiteral("/home/ada/Library/Logs/x.log"), QStringLiteral("~/Library/Logs/x.log")},
        {"nested", QVariantMap{{QStringLiteral("body"), QStringLiteral("/home/ada/a")}},
         QVariantMap{{QStringLiteral("body"), QStringLiteral("~/a")}}},
        {"paths", QVariantList{QStringLiteral("/home/ada"), 1.5, true}, QVariantList{QStringLiteral("~"), 1.5, true}},
    };
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // Each key is scrubbed alone, so a failing row points at the rule for that key and not at
        // its neighbours.
        const auto result = ErrorReporting::scrubExceptionEvent({{key, c.value}}, kHome);
        if (c.kept)
            EXPECT_EQ(result.value(key), *c.kept) << c.key;
        else
            EXPECT_FALSE(result.contains(key)) << c.key;
    }
}

TEST(ErrorReportingScrub, HomePathNeedsMoreThanOneCharacter)
{
    // With "/" as the home, replacing it would turn "/home/x" into "~home~x", and an empty home
    // would match between all characters. Both must leave the path as it was.
    for (const QString& home : {QString(), QStringLiteral("/")}) {
        const auto result = ErrorReporting::scrubExceptionEvent({{QStringLiteral("path"), QStringLiteral("/home/x")}},
                                                                home);
        EXPECT_EQ(result.value(QStringLiteral("path")).toString(), QStringLiteral("/home/x")) << home.toStdString();
    }
    // Both occurrences in one string are shortened, not just the first.
    EXPECT_EQ(ErrorReporting::scrubValue(QStringLiteral("/home/ada/x and /home/ada/y"), kHome).toString(),
              QStringLiteral("~/x and ~/y"));
}

TEST(ErrorReportingScrub, ExceptionEntriesKeepOnlyTechnicalFields)
{
    // Mixes fields that stay with fields that must go at each level: "note" in the entry, "data"
    // in the mechanism, "extra" in the stack trace, "vars" and "context_line" in the frame. The
    // frame's "module" has an accepted name but a list as its value, so it goes too. The text
    // among the frames checks that a bad frame is left out by itself, whereas a bad entry in the
    // outer list would cost the whole list.
    const QVariantMap entry{
        {QStringLiteral("type"), QStringLiteral("ValueError")},
        {QStringLiteral("module"), QStringLiteral("/home/ada/app")},
        {QStringLiteral("thread_id"), 7},
        {QStringLiteral("note"), QStringLiteral("dropped")},
        {QStringLiteral("mechanism"), QVariantMap{{QStringLiteral("type"), QStringLiteral("generic")},
                                                  {QStringLiteral("handled"), false},
                                                  {QStringLiteral("data"), QStringLiteral("dropped")}}},
        {QStringLiteral("stacktrace"),
         QVariantMap{{QStringLiteral("type"), QStringLiteral("raw")},
                     {QStringLiteral("extra"), 1},
                     {QStringLiteral("frames"),
                      QVariantList{
                          QVariantMap{{QStringLiteral("filename"), QStringLiteral("/home/ada/src/main.cpp")},
                                      {QStringLiteral("lineno"), 12},
                                      {QStringLiteral("function"), QStringLiteral("run")},
                                      {QStringLiteral("in_app"), true},
                                      {QStringLiteral("vars"), QVariantMap{}},
                                      {QStringLiteral("context_line"), QStringLiteral("secret()")},
                                      {QStringLiteral("module"), QVariantList{}}},
                          QStringLiteral("not a frame"),
                      }}}},
    };
    // The second entry has just a type, to show that mechanism and stack trace are not invented
    // when they are absent.
    const QVariantMap properties{
        {QStringLiteral("$exception_list"),
         QVariantList{entry, QVariantMap{{QStringLiteral("type"), QStringLiteral("E")}}}},
    };

    const QVariantList list =
        ErrorReporting::scrubExceptionEvent(properties, kHome).value(QStringLiteral("$exception_list")).toList();
    // Stops here on a wrong size, because the at() calls below need both entries.
    ASSERT_EQ(list.size(), 2);
    // Paths are shortened inside the fields that stay: the module becomes "~/app" and the file
    // name "~/src/main.cpp".
    const QVariantMap expectedFirst{
        {QStringLiteral("type"), QStringLiteral("ValueError")},
        {QStringLiteral("module"), QStringLiteral("~/app")},
        {QStringLiteral("thread_id"), 7},
        {QStringLiteral("value"), QString()},
        {QStringLiteral("mechanism"),
         QVariantMap{{QStringLiteral("type"), QStringLiteral("generic")}, {QStringLiteral("handled"), false}}},
        {QStringLiteral("stacktrace"),
         QVariantMap{{QStringLiteral("type"), QStringLiteral("raw")},
                     {QStringLiteral("frames"),
                      QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("~/src/main.cpp")},
                                               {QStringLiteral("lineno"), 12},
                                               {QStringLiteral("function"), QStringLiteral("run")},
                                               {QStringLiteral("in_app"), true}}}}}},
    };
    EXPECT_EQ(list.at(0).toMap(), expectedFirst);
    // "value" is set even when the entry had none.
    EXPECT_EQ(list.at(1).toMap(),
              (QVariantMap{{QStringLiteral("type"), QStringLiteral("E")}, {QStringLiteral("value"), QString()}}));
}

TEST(ErrorReportingRoutes, SanitizedRoutesAndFingerprints)
{
    // Segments the sanitizer knows stay and others become ":id", so an id cannot slip through
    // merely because its form is new. "/relationships/ab12/peer_monthly?months=6" loses its query
    // and has "ab12" replaced. Empty segments are kept, so "//persons//" comes back unchanged. A
    // route with nothing before the question mark gives ":id", while an empty route stays empty.
    struct Case {
        const char* route;
        const char* sanitized;
    } cases[] = {
        {"/persons/123/detail", "/persons/:id/detail"},
        {"/relationships/ab12/peer_monthly?months=6", "/relationships/:id/peer_monthly"},
        {"/api/v1/account/delete/job-9", "/api/v1/account/delete/:id"},
        {"/commerce/intents/from-suggestion/s1", "/commerce/intents/from-suggestion/:id"},
        {"/health", "/health"},
        {"//persons//", "//persons//"},
        {"relative/persons", ":id/persons"},
        {"?months=6", ":id"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ErrorReporting::sanitizeRoute(QString::fromLatin1(c.route)), QString::fromLatin1(c.sanitized))
            << c.route;
    }
    // The fingerprint is built from the sanitized route, so a 503 for person 123 and one for
    // person 124 share the same value. Without a request id the key is left out instead of being
    // set to an empty value.
    const auto properties = ErrorReporting::serverErrorProperties(503, QStringLiteral("/persons/123/detail"),
                                                                  std::nullopt);
    EXPECT_EQ(properties, (AnalyticsProperties{{QStringLiteral("http_status"), 503},
                                               {QStringLiteral("route"), QStringLiteral("/persons/:id/detail")},
                                               {QStringLiteral("$exception_fingerprint"),
                                                QStringLiteral("server_5xx:503:/persons/:id/detail")}}));
}

TEST(ErrorReportingRoutes, RequestIdValidity)
{
    // Letters, digits and the signs "_", ".", ":" and "-" pass, up to 128 characters. A longer id,
    // or one with a slash, a space or a non-ASCII letter, is left out whole and not shortened or
    // cleaned.
    struct Case {
        QString id;
        bool kept;
    } cases[] = {
        {QStringLiteral("req_1.a:b-c"), true},   {QString(128, QLatin1Char('a')), true},
        {QString(129, QLatin1Char('a')), false}, {QStringLiteral("a/b"), false},
        {QStringLiteral("a b"), false},          {QStringLiteral("é"), false},
    };
    for (const auto& c : cases) {
        const auto properties = ErrorReporting::serverErrorProperties(500, QStringLiteral("/health"), c.id);
        EXPECT_EQ(properties.contains(QStringLiteral("request_id")), c.kept) << c.id.toStdString();
    }
}

// Gives each test its own limiter, clock and client, so reports sent in one test cannot fill the
// window of another.
class ServerReportTest : public ::testing::Test {
protected:
    ErrorReporting::ServerReportRateLimiter limiter;
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeAnalyticsClient> client = std::make_shared<FakeAnalyticsClient>();

    // Hands over the limiter by address, so all reports of a test count against the same window.
    // The limiter has to outlive the context, which it does as a member of the test object.
    ErrorReporting::ServerReportContext context() { return {&limiter, clock, client}; }
    // The route has both an id and a query, so each report also passes through the route
    // sanitizer.
    void report(int status, std::optional<QString> id = std::nullopt)
    {
        ErrorReporting::reportServerError(status, QStringLiteral("/persons/p1?x=1"), id, context());
    }
};

TEST_F(ServerReportTest, SendsAnExceptionThroughTheHooks)
{
    AnalyticsConfiguration config;
    config.projectKey = QStringLiteral("k");
    // Installs the scrubber as a hook that edits the event before the client records it. Other
    // event names pass through unchanged.
    config.beforeSend.append([](AnalyticsEvent event) {
        if (event.name == QLatin1String("$exception"))
            event.properties = ErrorReporting::scrubExceptionEvent(event.properties, kHome);
        return event;
    });
    // Nothing below would be meaningful without a configured client, so the test stops here on
    // failure.
    ASSERT_TRUE(client->setup(config));

    report(503, QStringLiteral("req-1"));

    ASSERT_EQ(client->exceptionErrors().size(), 1);
    // The error object is recorded apart from the event, so its type can still be checked although
    // the scrubber drops "$exception_type" from event properties.
    EXPECT_EQ(client->exceptionErrors().first().type, QStringLiteral("ServerError"));
    const auto events = client->events(QStringLiteral("$exception"));
    ASSERT_EQ(events.size(), 1);
    // Status, sanitized route, fingerprint and request id all have to survive the scrubber, since
    // a report is hard to trace without them.
    const auto& props = events.first().properties;
    EXPECT_EQ(props.value(QStringLiteral("http_status")), QVariant(503));
    EXPECT_EQ(props.value(QStringLiteral("route")).toString(), QStringLiteral("/persons/:id"));
    EXPECT_EQ(props.value(QStringLiteral("$exception_fingerprint")).toString(),
              QStringLiteral("server_5xx:503:/persons/:id"));
    EXPECT_EQ(props.value(QStringLiteral("request_id")).toString(), QStringLiteral("req-1"));
    // The error's value is empty by the time the event is recorded, so no message text leaves with
    // it.
    EXPECT_EQ(props.value(QStringLiteral("$exception_list")).toList().first().toMap().value(QStringLiteral("value")),
              QVariant(QString()));
}

TEST_F(ServerReportTest, EdgeStatusesNeedARequestId)
{
    client->setConfigured(true);
    // These five statuses are reported only together with a usable request id. A missing id and an
    // empty one are both refused, so of the three calls for each status one gets through.
    for (int status : {502, 521, 522, 523, 530}) {
        report(status);
        report(status, QString());
        report(status, QStringLiteral("req"));
    }
    report(500);
    report(504);
    // Five reports with an id, plus 500 and 504, which need none. The test makes 17 calls in all,
    // below the limit of 20, so the limiter cannot be what holds any of them back.
    EXPECT_EQ(client->exceptionErrors().size(), 5 + 2);
}

TEST_F(ServerReportTest, TwentyReportsPerWindowAndAnUnconfiguredClientStillCounts)
{
    // Not configured: nothing leaves, but the window fills.
    for (int i = 0; i < 20; ++i)
        report(500);
    // The empty list shows that the client sent nothing, not that the reports went uncounted; the
    // next step proves they were counted.
    EXPECT_TRUE(client->exceptionErrors().isEmpty());

    // Configuring the client later does not give back the places used in the window.
    client->setConfigured(true);
    // The clock stood still during the first 20 reports, so this is 1 ms before the window ends.
    clock->advance(59'999ms);
    report(500);
    EXPECT_TRUE(client->exceptionErrors().isEmpty()) << "the 21st report of the window is refused";

    clock->advance(1ms); // 60 s after the window start: a new window
    for (int i = 0; i < 21; ++i)
        report(500);
    // Of 21 calls in the new window 20 are sent. The total also shows that the reports from the
    // earlier window were dropped for good and not held back for later.
    EXPECT_EQ(client->exceptionErrors().size(), 20);
}

TEST(ErrorReportingPipeline, TheRequestPipelineReportsThroughTheSharedClient)
{
    // Installed before the settings are used, because the pipeline's callback is given no client
    // and has to find the shared one.
    FakeAnalyticsClient::Installed analytics;
    analytics.fake->setConfigured(true);
    const RequestPipelineSettings settings;
    // The default settings must already hold a callback; calling an empty std::function would
    // throw.
    ASSERT_TRUE(settings.reportHTTPServerError);

    // A 502 without a request id is refused, so the single event expected below has to be the 503.
    settings.reportHTTPServerError(502, QStringLiteral("/persons/p1"), std::nullopt);
    settings.reportHTTPServerError(503, QStringLiteral("/persons/p1?x=1"), QStringLiteral("req-9"));

    const auto events = analytics.fake->events(QStringLiteral("$exception"));
    ASSERT_EQ(events.size(), 1);
    // Shows that the callback passes the raw route on for sanitizing: the query is gone and "p1"
    // has become ":id".
    EXPECT_EQ(events.first().properties.value(QStringLiteral("$exception_fingerprint")).toString(),
              QStringLiteral("server_5xx:503:/persons/:id"));
    EXPECT_EQ(events.first().properties.value(QStringLiteral("request_id")).toString(), QStringLiteral("req-9"));
}

// The first report opens the window and 19 more at +30 s fill it without moving its start. The
// call at +59 s is refused and the one at +60 s opens a new window. If later reports pushed the
// start to +30 s, the call at +60 s would still be refused.
TEST(ErrorReportingRateLimiter, WindowStartsAtTheFirstAllowedReport)
{
    ErrorReporting::ServerReportRateLimiter limiter;
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    EXPECT_TRUE(limiter.allow(start));
    for (int i = 1; i < 20; ++i)
        EXPECT_TRUE(limiter.allow(start.addSecs(30)));
    EXPECT_FALSE(limiter.allow(start.addSecs(59)));
    EXPECT_TRUE(limiter.allow(start.addSecs(60)));
}

// Offers a fixed current time, a path in a temporary folder and a valid record that a test can
// change field by field.
class AgentCrashTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("agent_crash.json")); }
    QDateTime now = QDateTime::fromSecsSinceEpoch(1'765'000'000, Qt::UTC);

    // Replaces the previous content, because opening a QFile with WriteOnly alone truncates it.
    // Raw bytes are accepted so that tests can also store text that is not JSON.
    void write(const QByteArray& bytes)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    void write(const QJsonObject& record) { write(QJsonDocument(record).toJson()); }

    // Starts from a record that passes all checks, and extra then replaces fields of the same
    // name, so a test states just what differs. The timestamp lies 30.5 s before now, well inside
    // the age limit, and its half second shows that fractions are accepted.
    QJsonObject record(QJsonObject extra = {}) const
    {
        QJsonObject r{{QStringLiteral("pid"), 4242},
                      {QStringLiteral("ts"), now.toSecsSinceEpoch() - 30.5},
                      {QStringLiteral("exc_type"), QStringLiteral("ValueError")},
                      {QStringLiteral("agent_version"), QStringLiteral("1.4.2")},
                      {QStringLiteral("frames"), QJsonArray{QStringLiteral("main:run:12")}}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            r.insert(it.key(), it.value());
        return r;
    }
};

TEST_F(AgentCrashTest, RecordsAndTheirFieldsAndTheFileIsAlwaysGone)
{
    // Frames 1 to 25 go in and 6 to 25 are expected back: the newest 20, still in their old order.
    QJsonArray twentyFive;
    for (int i = 1; i <= 25; ++i)
        twentyFive.append(QStringLiteral("mod:fn:%1").arg(i));
    QStringList lastTwenty;
    for (int i = 6; i <= 25; ++i)
        lastTwenty.append(QStringLiteral("mod:fn:%1").arg(i));

    // The process id and the timestamp are missing here on purpose: they decide whether the record
    // counts and are not passed on.
    const AnalyticsProperties full{{QStringLiteral("exc_type"), QStringLiteral("ValueError")},
                                   {QStringLiteral("agent_version"), QStringLiteral("1.4.2")},
                                   {QStringLiteral("frames"), QStringLiteral("main:run:12")}};
    // Two kinds of failure are told apart. A wrong or non-numeric pid, an unusable timestamp, an
    // age above 600 s or content that is not a JSON object discards the whole record, while a bad
    // field costs just that field. An age of 600 s passes, 600.5 s does not, and a timestamp in
    // the future is accepted. The row "ts missing" stores a JSON null under the key. Frames that
    // fail the pattern are left out one by one, which can leave an empty text, but an entry that
    // is not text removes the frames key altogether.
    struct Case {
        const char* name;
        QByteArray bytes;
        AnalyticsProperties expected;
    } cases[] = {
        {"valid record", QJsonDocument(record()).toJson(), full},
        {"pid mismatch", QJsonDocument(record({{QStringLiteral("pid"), 4243}})).toJson(), {}},
        {"pid as text", QJsonDocument(record({{QStringLiteral("pid"), QStringLiteral("4242")}})).toJson(), {}},
        {"older than 600 s",
         QJsonDocument(record({{QStringLiteral("ts"), now.toSecsSinceEpoch() - 600.5}})).toJson(),
         {}},
        {"exactly 600 s", QJsonDocument(record({{QStringLiteral("ts"), now.toSecsSinceEpoch() - 600}})).toJson(), full},
        {"future timestamp", QJsonDocument(record({{QStringLiteral("ts"), now.toSecsSinceEpoch() + 3600}})).toJson(),
         full},
        {"ts missing", QJsonDocument(record({{QStringLiteral("ts"), QJsonValue()}})).toJson(), {}},
        {"not JSON", QByteArray("{pid: 4242"), {}},
        {"an array", QByteArray("[4242]"), {}},
        {"empty object", QByteArray("{}"), {}},
        {"exc_type 121 characters",
         QJsonDocument(record({{QStringLiteral("exc_type"), QString(121, QLatin1Char('E'))}})).toJson(),
         {{QStringLiteral("agent_version"), QStringLiteral("1.4.2")},
          {QStringLiteral("frames"), QStringLiteral("main:run:12")}}},
        {"exc_type with a space",
         QJsonDocument(record({{QStringLiteral("exc_type"), QStringLiteral("Value Error")},
                               {QStringLiteral("agent_version"), 14}}))
             .toJson(),
         {{QStringLiteral("frames"), QStringLiteral("main:run:12")}}},
        {"exc_type with a trailing line feed",
         QJsonDocument(record({{QStringLiteral("exc_type"), QStringLiteral("ValueError\n")}})).toJson(),
         {{QStringLiteral("agent_version"), QStringLiteral("1.4.2")},
          {QStringLiteral("frames"), QStringLiteral("main:run:12")}}},
        {"last 20 of 25 frames",
         QJsonDocument(record({{QStringLiteral("frames"), twentyFive}})).toJson(),
         {{QStringLiteral("exc_type"), QStringLiteral("ValueError")},
          {QStringLiteral("agent_version"), QStringLiteral("1.4.2")},
          {QStringLiteral("frames"), lastTwenty.join(QLatin1Char('\n'))}}},
        {"frames failing the pattern",
         QJsonDocument(record({{QStringLiteral("frames"),
                                QJsonArray{QStringLiteral("agent/main.py:run:12"), QStringLiteral("main:run:12"),
                                           QStringLiteral("main:run:12345678"), QStringLiteral("main:run")}}}))
             .toJson(),
         full},
        {"no frame passes",
         QJsonDocument(record({{QStringLiteral("frames"), QJsonArray{QStringLiteral("a/b:c:1")}}})).toJson(),
         {{QStringLiteral("exc_type"), QStringLiteral("ValueError")},
          {QStringLiteral("agent_version"), QStringLiteral("1.4.2")},
          {QStringLiteral("frames"), QString()}}},
        {"frames not all text",
         QJsonDocument(record({{QStringLiteral("frames"), QJsonArray{QStringLiteral("main:run:12"), 3}}})).toJson(),
         {{QStringLiteral("exc_type"), QStringLiteral("ValueError")},
          {QStringLiteral("agent_version"), QStringLiteral("1.4.2")}}},
    };
    for (const auto& c : cases) {
        // Written anew for each row, since the call below deletes the file.
        write(c.bytes);
        EXPECT_EQ(ErrorReporting::reportAgentCrash(4242, path(), now), c.expected) << c.name;
        // The file must go even when its record was refused, otherwise a stale record would be
        // read again at the next exit.
        EXPECT_FALSE(QFile::exists(path())) << c.name;
    }
    // The last row has already removed the file, so this call finds nothing and must return no
    // properties.
    EXPECT_TRUE(ErrorReporting::reportAgentCrash(4242, path(), now).isEmpty()) << "a missing file";
}

TEST_F(AgentCrashTest, ExitPropertiesWinOverCrashFields)
{
    // The crash fields contain their own "exit_code" with the text "x", which must give way to the
    // real code -1. Fields without a counterpart, such as "exc_type", are carried over.
    const auto properties = ErrorReporting::reportAgentExit(-1, true, 3,
                                                            {{QStringLiteral("exc_type"), QStringLiteral("E")},
                                                             {QStringLiteral("exit_code"), QStringLiteral("x")}});
    EXPECT_EQ(properties, (AnalyticsProperties{{QStringLiteral("exc_type"), QStringLiteral("E")},
                                               {QStringLiteral("exit_code"), -1},
                                               {QStringLiteral("signaled"), true},
                                               {QStringLiteral("restart_count"), 3}}));
}

TEST(AnalyticsPropertyFilter, CommerceRuleAndGeneralRule)
{
    // Under the stricter rule a key must be on a list and its value must be a whole number, a
    // boolean or a short identifier-like text. The rows fail for different reasons: 2.5 is not
    // whole, 129 characters are too long, "two words" has a space, "café" is not ASCII, one text
    // is empty, "note" is not listed, and a list is no plain value.
    const AnalyticsProperties input{
        {QStringLiteral("card_id"), QStringLiteral("card_1:a-B")},
        {QStringLiteral("position"), 3},
        {QStringLiteral("option_count"), 2.5},
        {QStringLiteral("is_nudge"), true},
        {QStringLiteral("source"), QString(129, QLatin1Char('s'))},
        {QStringLiteral("kind"), QStringLiteral("two words")},
        {QStringLiteral("candidate_id"), QStringLiteral("café")},
        {QStringLiteral("evidence_kind"), QString()},
        {QStringLiteral("note"), QStringLiteral("not listed")},
        {QStringLiteral("rack_count"), QVariantList{1}},
    };
    // The event name selects the rule, so this input could give another result under a different
    // name.
    EXPECT_EQ(filterAnalyticsProperties(QStringLiteral("commerce_sheet_opened"), input),
              (AnalyticsProperties{{QStringLiteral("card_id"), QStringLiteral("card_1:a-B")},
                                   {QStringLiteral("position"), 3},
                                   {QStringLiteral("is_nudge"), true}}));

    // Here the keys need not be on a list, but some names are refused: "query" goes, and so does
    // "EmailDomain" in spite of its capitals. Lists and maps are dropped as before.
    const AnalyticsProperties general{
        {QStringLiteral("source"), QStringLiteral("spotlight")},
        {QStringLiteral("query"), QStringLiteral("shoes")},
        {QStringLiteral("EmailDomain"), QStringLiteral("x.com")},
        {QStringLiteral("ratio"), 0.5},
        {QStringLiteral("count"), 2},
        {QStringLiteral("flag"), false},
        {QStringLiteral("list"), QVariantList{1}},
        {QStringLiteral("map"), QVariantMap{}},
    };
    // The fraction 0.5 passes, unlike 2.5 under the stricter rule, and false is kept as a real
    // value and not mistaken for a missing one.
    EXPECT_EQ(filterAnalyticsProperties(QStringLiteral("purchase_search_opened"), general),
              (AnalyticsProperties{{QStringLiteral("source"), QStringLiteral("spotlight")},
                                   {QStringLiteral("ratio"), 0.5},
                                   {QStringLiteral("count"), 2},
                                   {QStringLiteral("flag"), false}}));
}
