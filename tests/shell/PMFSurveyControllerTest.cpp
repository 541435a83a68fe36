/*
 * Tests how surveys are fetched, decoded and chosen, against a local HTTP server. A test queues
 * replies, calls fetchSurveys and reads the outcome from the active survey, the count of
 * activeSurveyChanged signals and the decode failures in the captured log. fetchAndWait knows that
 * a reply was handled only when one of those two counts moves, so a controller has to be passed to
 * track before its first awaited fetch.
 */
#include "shell/PMFSurveyController.h"

#include "config/Analytics.h"
#include "config/Configuration.h"
#include "foundation/defaults/Defaults.h"

#include "CapturingLog.h"
#include "FakeHttpServer.h"
#include "QtPrinters.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>

using namespace orvane;
using namespace std::chrono_literals;

namespace {

AppConfiguration configurationWith(QVariantMap info)
{
    // A newly made QProcessEnvironment is empty, so the configuration gets HOME and none of the
    // machine's own variables.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/ada"));
    return AppConfiguration(std::move(info), env, QStringLiteral("/home/ada"));
}

// Without a second argument the survey has no end_date member at all, which is not the same JSON
// as a null one. The tests use both forms, and both count as still running.
QJsonObject survey(const QString& id, const QJsonValue& endDate = QJsonValue::Undefined)
{
    QJsonObject s{
        {"id", id},
        {"name", "Fit " + id},
        {"type", "popover"},
        {"questions", QJsonArray{QJsonObject{{"type", "open"}, {"question", "How would you feel?"}}}},
    };
    if (!endDate.isUndefined())
        s.insert("end_date", endDate);
    return s;
}

QJsonObject reply(const QJsonArray& surveys)
{
    return QJsonObject{{"surveys", surveys}};
}

// An optional keeps "no survey" apart from a survey whose id is an empty string.
std::optional<QString> activeID(const PMFSurveyController& controller)
{
    if (!controller.activeSurvey())
        return std::nullopt;
    return controller.activeSurvey()->id;
}

// Only lines with this prefix are kept, so other messages in the log do not disturb the counts.
QStringList decodeFailures(const CapturingLog& log)
{
    QStringList out;
    for (const QString& line : log.systemLines()) {
        if (line.startsWith(QLatin1String("[PMFSurvey] decode failed: ")))
            out << line;
    }
    return out;
}

class PMFSurveyTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, which would otherwise sit through its waits with
    // no server to answer.
    void SetUp() override { ASSERT_TRUE(server.isListening()); }

    QVariantMap info(const QString& host) const
    {
        return {{QString::fromLatin1(kAnalyticsKeyInfoKey), QStringLiteral("phc_project")},
                {QString::fromLatin1(kAnalyticsHostInfoKey), host}};
    }

    // Fetches once and waits for the reply to be handled.
    void fetchAndWait(PMFSurveyController& controller)
    {
        // The counts are taken before the fetch so that the waits look for growth. A failed ASSERT
        // in here ends only this helper; the calling test goes on.
        const int before = changes;
        const int hits = server.hits("GET", "/api/surveys/");
        controller.fetchSurveys();
        ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/api/surveys/") == hits + 1; }));
        // The hit above shows only that the request arrived. This wait needs a signal or a new
        // failure line, so a reply that causes neither, such as an empty body, cannot be awaited
        // with this helper.
        ASSERT_TRUE(waitUntil([&] { return changes > before || decodeFailureCount() > failuresSeen; }));
        // Kept between calls, so that failures already counted do not satisfy the next wait.
        failuresSeen = decodeFailureCount();
    }

    int decodeFailureCount() const { return static_cast<int>(decodeFailures(log).size()); }

    // Without this connection changes stays 0, and fetchAndWait would fail after a good reply.
    void track(PMFSurveyController& controller)
    {
        QObject::connect(&controller, &PMFSurveyController::activeSurveyChanged, [this] { ++changes; });
    }

    FakeHttpServer server;
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    // Uses server.baseURL(), so it must stay below server: members are initialised in the order
    // they are declared.
    AppConfiguration configuration = configurationWith(info(server.baseURL()));
    CapturingLog log;
    int changes = 0;
    int failuresSeen = 0;
};

} // namespace

// In the second question choices and scale are null and link is missing; all three must come out
// as none. The members named "unknown" and "extra" are passed over without failing the decode.
TEST(PMFSurveyDecodeTest, ReadsEveryMemberAndTreatsNullOptionalsAsNone)
{
    const QJsonObject full{
        {"id", "s1"},
        {"name", "Fit"},
        {"type", "popover"},
        {"end_date", QJsonValue::Null},
        {"unknown", QJsonObject{{"x", 1}}},
        {"questions",
         QJsonArray{
             QJsonObject{{"type", "single_choice"},
                         {"question", "How disappointed?"},
                         {"choices", QJsonArray{"Very", "Somewhat", "Not"}},
                         {"scale", 10},
                         {"link", "https://example.com/more"},
                         {"extra", true}},
             QJsonObject{
                 {"type", "open"}, {"question", "Why?"}, {"choices", QJsonValue::Null}, {"scale", QJsonValue::Null}},
         }},
    };
    const auto decoded = PMFSurvey::decode(full);
    ASSERT_TRUE(decoded) << decoded.error().description().toStdString();
    EXPECT_EQ(decoded->id, QStringLiteral("s1"));
    EXPECT_EQ(decoded->name, QStringLiteral("Fit"));
    EXPECT_EQ(decoded->type, QStringLiteral("popover"));
    EXPECT_FALSE(decoded->endDate);
    ASSERT_EQ(decoded->questions.size(), 2);
    const PMFQuestion& first = decoded->questions.at(0);
    EXPECT_EQ(first.choices, (QStringList{"Very", "Somewhat", "Not"}));
    EXPECT_EQ(first.scale, 10);
    EXPECT_EQ(first.link, QStringLiteral("https://example.com/more"));
    const PMFQuestion& second = decoded->questions.at(1);
    EXPECT_EQ(second.question, QStringLiteral("Why?"));
    EXPECT_FALSE(second.choices);
    EXPECT_FALSE(second.scale);
    EXPECT_FALSE(second.link);
}

TEST_F(PMFSurveyTest, ChoosesTheFirstRunningUnansweredSurveyAndWithdrawsWhenNoneIsLeft)
{
    defaults->setStringList(QStringLiteral("pmf.surveys.answered"), {QStringLiteral("A")});
    PMFSurveyController controller(configuration, defaults);
    track(controller);

    server.enqueue("GET", "/api/surveys/",
                   FakeHttpServer::Reply::json(
                       200, reply({survey("A"), survey("B", "2026-01-31T00:00:00Z"), survey("C"), survey("D")})));
    fetchAndWait(controller);
    // A is already answered and B has an end date, which leaves C and D; C comes first in the
    // reply.
    EXPECT_EQ(activeID(controller), QStringLiteral("C"));
    EXPECT_FALSE(controller.isPresented());

    // A null end date counts as running.
    server.enqueue("GET", "/api/surveys/",
                   FakeHttpServer::Reply::json(200, reply({survey("A"), survey("E", QJsonValue::Null)})));
    fetchAndWait(controller);
    EXPECT_EQ(activeID(controller), QStringLiteral("E"));

    // Everything answered or ended: the survey shown before is withdrawn.
    server.enqueue("GET", "/api/surveys/",
                   FakeHttpServer::Reply::json(200, reply({survey("A"), survey("B", "2026-01-31T00:00:00Z")})));
    fetchAndWait(controller);
    EXPECT_EQ(activeID(controller), std::nullopt);
    // One signal for each reply: to C, to E, and to none.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(decodeFailureCount(), 0);
}

TEST_F(PMFSurveyTest, SendsTheProjectKeyAsTokenWithNoHeadersOfItsOwn)
{
    PMFSurveyController controller(configurationWith({{QString::fromLatin1(kAnalyticsKeyInfoKey), "phc_a+b&c"},
                                                      {QString::fromLatin1(kAnalyticsHostInfoKey), server.baseURL()}}),
                                   defaults);
    track(controller);
    // An empty list will do, as only the request is examined.
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::json(200, reply({})));
    fetchAndWait(controller);

    const auto requests = server.requests("GET", "/api/surveys/");
    ASSERT_EQ(requests.size(), 1);
    // The plus sign and ampersand in the key have to be escaped as %2B and %26. Left bare, the
    // first can be read as a space and the second would start another parameter.
    EXPECT_EQ(requests.first().query, QByteArray("token=phc_a%2Bb%26c"));
    EXPECT_FALSE(requests.first().hasHeader("Authorization"));
    EXPECT_FALSE(requests.first().hasHeader("X-Client-Id"));
}

TEST_F(PMFSurveyTest, UsesAHostEndingInASlashAsWritten)
{
    PMFSurveyController controller(configurationWith(info(server.baseURL() + "/")), defaults);
    track(controller);
    // A default reply answers whatever path the doubled slash turns into. fetchAndWait is not used
    // for the same reason, as it counts hits on one exact path.
    server.setDefaultReply(FakeHttpServer::Reply::json(200, reply({survey("C")})));
    const int before = changes;
    controller.fetchSurveys();
    ASSERT_TRUE(waitUntil([&] { return changes > before; }));

    // The network stack collapses the double slash on the wire; the address keeps it.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests().first().query, QByteArray("token=phc_project"));
    // An absent address becomes an empty one here, so the comparison fails with a readable message
    // instead of reading an optional that holds nothing.
    EXPECT_EQ(PMFSurveyController::surveysURL(server.baseURL() + "/", "phc_project").value_or(QUrl()).toString(),
              server.baseURL() + "//api/surveys/?token=phc_project");
    EXPECT_EQ(activeID(controller), QStringLiteral("C"));
}

TEST_F(PMFSurveyTest, WithoutAProjectKeyNoRequestIsSent)
{
    // Three ways of having no key: the entry is missing, it is empty, or it is a number where a
    // string is needed.
    for (const QVariantMap& noKey : {QVariantMap{{QString::fromLatin1(kAnalyticsHostInfoKey), server.baseURL()}},
                                     QVariantMap{{QString::fromLatin1(kAnalyticsKeyInfoKey), QString()},
                                                 {QString::fromLatin1(kAnalyticsHostInfoKey), server.baseURL()}},
                                     QVariantMap{{QString::fromLatin1(kAnalyticsKeyInfoKey), 7},
                                                 {QString::fromLatin1(kAnalyticsHostInfoKey), server.baseURL()}}}) {
        PMFSurveyController keyless(configurationWith(noKey), defaults);
        keyless.fetchSurveys();
    }
    // A keyed fetch afterwards is the only request the server sees.
    PMFSurveyController controller(configuration, defaults);
    track(controller);
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::json(200, reply({survey("C")})));
    // Nothing signals that a request was not sent, so this full round trip serves as the point at
    // which to count.
    fetchAndWait(controller);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(log.systemLines().filter("[PMFSurvey]").isEmpty());
}

// C is made active first so that each bad reply has something it could wrongly replace. Every case
// must add exactly one failure line, naming the place of the fault, and leave C in place.
TEST_F(PMFSurveyTest, AnUndecodableReplyLogsOnceAndKeepsTheActiveSurvey)
{
    PMFSurveyController controller(configuration, defaults);
    track(controller);
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::json(200, reply({survey("C")})));
    fetchAndWait(controller);
    ASSERT_EQ(activeID(controller), QStringLiteral("C"));

    // Sent behind the sound survey G, so the fault is at surveys[1]. G is not taken either: one
    // bad survey fails the whole reply.
    QJsonObject withoutQuestions = survey("D");
    withoutQuestions.remove("questions");
    QJsonObject badScale = survey("E");
    badScale["questions"] = QJsonArray{QJsonObject{{"type", "rating"}, {"question", "Q"}, {"scale", "ten"}}};
    // A name is required, so null is a failure here, unlike end_date or a question's choices,
    // where null means none.
    QJsonObject nullName = survey("F");
    nullName["name"] = QJsonValue::Null;

    const struct {
        const char* label;
        FakeHttpServer::Reply reply;
        // The place the log line has to mention, with list positions counted from 0. The 401 reply
        // is faulted for its missing surveys member, just like the 200 reply without one.
        const char* path;
    } cases[] = {
        {"no surveys", FakeHttpServer::Reply::json(200, QJsonObject{{"results", QJsonArray{}}}), "surveys"},
        {"survey without questions", FakeHttpServer::Reply::json(200, reply({survey("G"), withoutQuestions})),
         "surveys[1]"},
        {"scale of the wrong type", FakeHttpServer::Reply::json(200, reply({badScale})),
         "surveys[0].questions[0].scale"},
        {"required member null", FakeHttpServer::Reply::json(200, reply({nullName})), "surveys[0].name"},
        {"401 with a JSON error",
         FakeHttpServer::Reply::json(401, QJsonObject{{"type", "authentication_error"}, {"detail", "Invalid token"}}),
         "surveys"},
        {"not JSON", FakeHttpServer::Reply::text(502, "<html>Bad gateway</html>", "text/html"), ""},
    };
    for (const auto& c : cases) {
        const int failures = decodeFailureCount();
        server.enqueue("GET", "/api/surveys/", c.reply);
        fetchAndWait(controller);
        const QStringList lines = decodeFailures(log);
        ASSERT_EQ(lines.size(), failures + 1) << c.label;
        EXPECT_TRUE(lines.last().contains(QString::fromLatin1(c.path)))
            << c.label << ": " << lines.last().toStdString();
        EXPECT_EQ(activeID(controller), QStringLiteral("C")) << c.label;
    }
    // The single change is the first good reply; none of the bad ones raised the signal.
    EXPECT_EQ(changes, 1);
}

TEST_F(PMFSurveyTest, AnEmptyBodyChangesNothingAndLogsNothing)
{
    PMFSurveyController controller(configuration, defaults);
    track(controller);
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::json(200, reply({survey("C")})));
    fetchAndWait(controller);

    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::empty(500));
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::json(200, reply({survey("H")})));
    // Fetched by hand because an empty reply gives neither a signal nor a log line to wait for.
    // Waiting for the second hit makes sure this request, and not the next one, uses up the empty
    // reply.
    controller.fetchSurveys();
    ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/api/surveys/") == 2; }));
    // The next fetch's reply shows the empty one was passed over.
    fetchAndWait(controller);
    EXPECT_EQ(activeID(controller), QStringLiteral("H"));
    // C and H only; the empty reply in between did not withdraw C.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(decodeFailureCount(), 0);
}

TEST_F(PMFSurveyTest, OverlappingFetchesLetTheLastReplyWin)
{
    PMFSurveyController controller(configuration, defaults);
    track(controller);
    // Whichever request comes in first is answered last.
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::json(200, reply({survey("SLOW")})).after(300ms));
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::json(200, reply({survey("FAST")})));
    QStringList published;
    // Notes the id at the moment of each signal, since the final id alone could not show that FAST
    // was active in between.
    QObject::connect(&controller, &PMFSurveyController::activeSurveyChanged,
                     [&] { published << activeID(controller).value_or(QString()); });

    controller.fetchSurveys();
    controller.fetchSurveys();
    // Both replies are published as they arrive, so the one held back 300 ms replaces the quicker
    // one.
    ASSERT_TRUE(waitUntil([&] { return changes == 2; }));
    EXPECT_EQ(published, (QStringList{"FAST", "SLOW"}));
    EXPECT_EQ(activeID(controller), QStringLiteral("SLOW"));
}

TEST_F(PMFSurveyTest, AReplyAfterTheControllerIsGoneChangesNothing)
{
    // Held by pointer so that it can be destroyed while its request is still open.
    auto gone = std::make_unique<PMFSurveyController>(configuration, defaults);
    PMFSurveyController survivor(configuration, defaults);
    track(survivor);
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::text(200, "not json").after(100ms));
    // Neither reply can be decoded, so a handled one leaves a log line. This one comes at least
    // 300 ms after the other, time enough for a line from the destroyed controller to show up
    // first.
    server.enqueue("GET", "/api/surveys/", FakeHttpServer::Reply::text(200, "not json either").after(400ms));

    gone->fetchSurveys();
    // The request must have reached the server before the controller goes. Otherwise it might
    // never be sent, and the reply meant for it would go to the survivor.
    ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/api/surveys/") == 1; }));
    gone.reset();
    survivor.fetchSurveys();
    ASSERT_TRUE(waitUntil([&] { return decodeFailureCount() == 1; }));
    // Only the survivor handled a reply.
    ASSERT_TRUE(waitUntil([&] { return server.hits("GET", "/api/surveys/") == 2; }));
    EXPECT_EQ(decodeFailureCount(), 1);
    EXPECT_EQ(changes, 0);
}
