/*
 * Runs the agent's one-shot commands as child processes through AgentHarness and checks them from
 * outside: exit status and code, standard output, standard error and, for the wallet commands, the
 * keyring. The tests go from malformed argument lists, through real runs of run-feature, to a
 * scenario that replaces what a command prints and how it ends. A scenario has to be set before
 * the run it should affect. Result lines are decoded into a typed struct, while event lines are
 * read as loose JSON objects.
 */
#include "AgentHarness.h"

#include "authorization/HostKeychain.h"
#include "foundation/json/Json.h"
#include "standins/engine/EngineTestKit.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <csignal>

using namespace orvane;
using namespace orvane::test;

namespace {

// The result line of run-feature, with the keys and types the supervisor decodes.
struct FeatureResultLine {
    // Only the status is a plain value. The others are optional, so a test must check one before
    // it dereferences it, as the wallet test does with the summary.
    std::optional<QString> featureKey;
    QString status;
    std::optional<QString> blockedReason;
    std::optional<QString> error;
    std::optional<QMap<QString, QString>> summary;

    // No single read reports its outcome here. finish gives either the whole line or one error,
    // whose description a test can print.
    static json::Decoded<FeatureResultLine> decode(const QJsonValue& v)
    {
        json::ObjectReader r(v);
        FeatureResultLine l;
        r.read(QStringLiteral("feature_key"), l.featureKey);
        r.read(QStringLiteral("status"), l.status);
        r.read(QStringLiteral("blocked_reason"), l.blockedReason);
        r.read(QStringLiteral("error"), l.error);
        r.read(QStringLiteral("summary"), l.summary);
        return r.finish(std::move(l));
    }
};

// The wallet test builds the keyring account from this id and passes it as --expected-user-id, so
// it must be the user who signs in from the demo seed; with another id the grant would not be
// found.
const QString kDemoUser = QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8");

// Text that does not parse and JSON that is not an object, such as [1], both give an empty object.
// Lookups on it yield undefined values, so a bad line fails the comparisons instead of stopping
// the test program.
QJsonObject lineObject(const QByteArray& line)
{
    auto v = json::parse(line);
    return v && v->isObject() ? v->toObject() : QJsonObject{};
}

class AgentCommands : public ::testing::Test {
protected:
    AgentHarness h;
};

// The name becomes the last part of the test's name, so it must be unique in the list and hold
// only letters, digits or underscores.
struct BadArguments {
    const char* name;
    QStringList args;
};

// GoogleTest finds this through the parameter's namespace, so it has to stay beside the struct. A
// failure then shows the command line that was tried.
void PrintTo(const BadArguments& b, std::ostream* os)
{
    *os << b.args.join(QLatin1Char(' ')).toStdString();
}

class AgentCommandsBadArguments : public AgentCommands, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(AgentCommandsBadArguments, FailWithAMessageAndNoOutput)
{
    const AgentRun r = h.run(GetParam().args);
    // Checked apart from the code, because a process ended by a signal could also show a nonzero
    // code.
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.startsWith("orvane-agent: ")) << r.err.constData();
}

// Each list breaks one rule of the command line. For run-feature, --contract=2 has to follow the
// key and end the list, so the same words in another order are refused. In RunIdWithoutValue the
// next option must not be taken as the run id.
INSTANTIATE_TEST_SUITE_P(
    Forms, AgentCommandsBadArguments,
    ::testing::Values(
        BadArguments{"UnknownCommand", {"daemon"}}, BadArguments{"Option", {"--help"}},
        BadArguments{"RunFeatureAlone", {"run-feature"}},
        BadArguments{"NoContract", {"run-feature", "graph_backfill_v2"}},
        BadArguments{"OtherContract", {"run-feature", "graph_backfill_v2", "--contract=1"}},
        BadArguments{"ContractFirst", {"run-feature", "--contract=2", "graph_backfill_v2"}},
        BadArguments{"ExtraArgument", {"run-feature", "graph_backfill_v2", "--contract=2", "extra"}},
        BadArguments{"NoExpectedUser", {"link-spend-request", "--run-id", "run_1"}},
        BadArguments{"NoRunId", {"link-spend-request", "--expected-user-id", "u1"}},
        BadArguments{"RunIdWithoutValue", {"link-spend-request", "--run-id", "--expected-user-id", "u1"}},
        BadArguments{"RunIdTwice",
                     {"link-spend-request", "--run-id", "run_1", "--expected-user-id", "u1", "--run-id", "run_2"}},
        BadArguments{"UnknownSpendMode",
                     {"link-spend-request", "--run-id", "run_1", "--expected-user-id", "u1", "--mode", "ask"}},
        BadArguments{"UserWithoutValue", {"revoke-link-wallet", "--expected-user-id"}},
        BadArguments{"UnknownOption", {"forget-link-wallet", "--user", "u1"}},
        BadArguments{"BareValue", {"forget-link-wallet", "u1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AgentCommands, RunFeaturePrintsOneResultLine)
{
    const AgentRun r = h.run({"run-feature", "graph_backfill_v2", "--contract=2"});
    EXPECT_EQ(r.exitCode, 0);
    // Fatal on a wrong count, since taking the first line of an empty list is not allowed.
    ASSERT_EQ(r.outLines().size(), 1) << r.out.constData();
    const auto result = json::decodeBytes<FeatureResultLine>(r.outLines().first());
    ASSERT_TRUE(result.has_value()) << result.error().description().toStdString();
    // Comparing the optional with a string also fails when the key was left out.
    EXPECT_EQ(result->featureKey, QStringLiteral("graph_backfill_v2"));
    EXPECT_EQ(result->status, QStringLiteral("completed"));
}

// The Link connection against the real engine, which serves Link's pages: the verification is announced, then the
// user's answer on Link's device page decides. Approved, the grant is kept in the keyring and the device reported;
// refused, or abandoned (nobody answers before Link stops waiting), the run fails and keeps nothing. Revoking marks
// the grant, forgetting removes it.
TEST_F(AgentCommands, LinkWalletConnectionWaitsForTheUsersApprovalInLink)
{
    enum class Answer { approved, refused, abandoned };
    for (const auto& [name, answer] : {std::pair{"approved", Answer::approved}, std::pair{"refused", Answer::refused},
                                       std::pair{"abandoned", Answer::abandoned}}) {
        SCOPED_TRACE(name);
        // Each answer gets its own harness, data directory and engine, so a grant kept in one
        // round cannot affect the next; the fixture's own harness is not used. Destruction runs in
        // reverse order, so the engine goes before the directory that holds its database.
        AgentHarness harness;
        QTemporaryDir data;
        engine::test::EngineProcess engine;
        engine::test::HttpClient http;
        // The abandoned round has to sit out the whole approval time, so it gets 2 seconds. The
        // others get 600, which keeps a slow machine from turning an answer into a timeout.
        ASSERT_TRUE(engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon", "--seed",
                                  engine::test::demoSeedPath(), "--link-approval-seconds",
                                  answer == Answer::abandoned ? "2" : "600"}));
        ASSERT_TRUE(engine::test::signInAndSaveSession(http, engine, data.path(), "demo@nembry.test"));
        harness.setCloudServer(engine.baseURL());
        // Taken from the harness's environment, so that the lookups below use the same keyring
        // service as the agent it runs.
        const QString service = harness.environment().value("ORVANE_AGENT_KEYRING_SERVICE");
        const QString grantAccount = "link_wallet:" + kDemoUser;

        // The user reads the phrase the run announces and answers on the page it names, while the run waits.
        int answered = -1;
        const AgentRun r = harness.run(
            {"run-feature", "commerce_link_wallet_connect_v1", "--contract=2"}, [&](const QByteArray& line) {
                const QJsonObject event = lineObject(line);
                if (event.value("event") != "link_wallet_verification" || answer == Answer::abandoned)
                    return;
                // Approval and refusal take the same path and differ only in the last argument.
                // The returned code is checked after the run: 200 for either answer, while -1
                // shows that none was sent.
                answered = engine::test::answerLinkDevicePage(engine::test::linkBrowser(http),
                                                              QUrl(event.value("url").toString()),
                                                              event.value("phrase").toString(),
                                                              answer == Answer::approved);
            });
        const QList<QByteArray> lines = r.outLines();
        // Guards the two at() calls below. A fatal failure leaves the whole test and not just this
        // round, so the remaining answers would go untried.
        ASSERT_EQ(lines.size(), 2) << r.out.constData();
        // Every value of the event is text, as the application requires; the page is Link's.
        const QJsonObject event = lineObject(lines.at(0));
        for (auto it = event.begin(); it != event.end(); ++it)
            EXPECT_TRUE(it.value().isString()) << it.key().toStdString();
        EXPECT_EQ(event.value("event").toString(), "link_wallet_verification");
        EXPECT_FALSE(event.value("phrase").toString().isEmpty());
        EXPECT_EQ(event.value("url").toString(), engine.linkOrigin() + "/device");
        EXPECT_EQ(answered, answer == Answer::abandoned ? -1 : 200);

        const auto result = json::decodeBytes<FeatureResultLine>(lines.at(1));
        ASSERT_TRUE(result.has_value());
        // The result has two layers: the outer one says whether the keyring could be read, the
        // inner one whether an entry exists. Without the outer check, an unreadable keyring could
        // not be told from a grant that was rightly not kept.
        const auto grant = HostKeychain::read(service, grantAccount);
        ASSERT_TRUE(grant.has_value());
        if (answer != Answer::approved) {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_EQ(result->status, "failed");
            EXPECT_FALSE(grant->has_value()) << "nothing kept without Link's approval";
            continue;
        }
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(result->status, "completed");
        ASSERT_TRUE(result->summary.has_value());
        // A missing key gives an empty string, which parses to a null UUID and so fails the next
        // check.
        const QString device = result->summary->value("device_id");
        EXPECT_FALSE(QUuid::fromString(device).isNull());
        ASSERT_TRUE(grant->has_value());
        const QJsonObject kept = QJsonDocument::fromJson(**grant).object();
        EXPECT_EQ(kept.value("device_id").toString(), device);
        EXPECT_TRUE(kept.value("refresh_token").isString());

        // Revoking comes first because its check needs the entry to be still there; forgetting
        // then has something to remove.
        EXPECT_EQ(harness.run({"revoke-link-wallet", "--expected-user-id", kDemoUser}).exitCode, 0);
        const auto revoked = HostKeychain::read(service, grantAccount);
        ASSERT_TRUE(revoked.has_value() && revoked->has_value());
        EXPECT_EQ(QJsonDocument::fromJson(**revoked).object().value("revocation_state"), "revoked");
        EXPECT_EQ(harness.run({"forget-link-wallet", "--expected-user-id", kDemoUser}).exitCode, 0);
        const auto forgotten = HostKeychain::read(service, grantAccount);
        ASSERT_TRUE(forgotten.has_value());
        EXPECT_FALSE(forgotten->has_value());
    }
}

TEST_F(AgentCommands, ScriptReplacesWhatACommandPrintsAndHowItEnds)
{
    // Steps run in the order listed. A key is either a command alone or a command and feature key
    // joined by a colon, and here both forms match the second run below.
    h.setScenario(QJsonObject{
        {QStringLiteral("commands"),
         QJsonObject{
             {QStringLiteral("run-feature"),
              QJsonObject{
                  {QStringLiteral("steps"),
                   QJsonArray{
                       QJsonObject{{QStringLiteral("line"),
                                    QJsonObject{{QStringLiteral("event"), QStringLiteral("link_wallet_verification")},
                                                {QStringLiteral("url"), QStringLiteral("http://link.com/x")},
                                                {QStringLiteral("phrase"), QStringLiteral("p")}}}},
                       QJsonObject{{QStringLiteral("invalid_utf8"), true}},
                       QJsonObject{{QStringLiteral("long_line"), 20000}},
                       QJsonObject{{QStringLiteral("raw_base64"), QStringLiteral("eyJzdGF0dXMiOiJibG9ja2VkIn0=")}},
                       QJsonObject{{QStringLiteral("bulk_bytes"), 1000000},
                                   {QStringLiteral("stream"), QStringLiteral("stderr")}},
                   }},
                  {QStringLiteral("exit_code"), 5},
              }},
             {QStringLiteral("run-feature:graph_backfill_v2"), QJsonObject{{QStringLiteral("signal"), SIGKILL}}},
         }}});

    const AgentRun r = h.run({"run-feature", "commerce_link_wallet_connect_v1", "--contract=2"});
    EXPECT_EQ(r.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(r.exitCode, 5);
    const QList<QByteArray> lines = r.outLines();
    // Five steps give three lines: the raw bytes end without a line feed and are not counted, and
    // the bulk output goes to standard error.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lineObject(lines.at(0)).value(QStringLiteral("url")).toString(), QStringLiteral("http://link.com/x"));
    // Decoding puts replacement characters in place of invalid bytes, so encoding again gives
    // other bytes; valid text would come back unchanged.
    EXPECT_FALSE(QString::fromUtf8(lines.at(1)).toUtf8() == lines.at(1)); // not valid UTF-8
    EXPECT_EQ(lines.at(2), QByteArray(20000, 'x'));
    EXPECT_TRUE(r.out.endsWith("\n{\"status\":\"blocked\"}")); // a last line without its line feed
    EXPECT_EQ(r.err.size(), 1000000);

    // A script for one feature key wins over the one for every key.
    const AgentRun killed = h.run({"run-feature", "graph_backfill_v2", "--contract=2"});
    // QProcess reports an end by SIGKILL as a crash. The empty output shows that the general
    // script's steps were not run as well.
    EXPECT_EQ(killed.exitStatus, QProcess::CrashExit);
    EXPECT_TRUE(killed.out.isEmpty());
}

TEST_F(AgentCommands, RejectsABadScenarioFile)
{
    // The key exit_cod is unknown to the agent. It must be refused by name, because ignoring it
    // would let the command run as if nothing had been scripted.
    h.setScenarioText(R"({"commands":{"run-feature":{"exit_cod":1}}})");
    const AgentRun r = h.run({"run-feature", "graph_backfill_v2", "--contract=2"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("scenario.json")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("exit_cod")) << r.err.constData();
}

} // namespace
