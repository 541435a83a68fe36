/*
 * Runs the real agent against a session file in a private home and local HTTP servers, and checks
 * what it does to that file and what it reports. The refresh tests start the daemon on a token
 * that is about to expire, then watch the state file for the outcome while the test itself holds
 * the lease or writes the session in between. The account tests run one-shot subcommands and judge
 * them by exit code, event lines and the requests the server saw. Session file, servers and lease
 * are shared between test and child, so the order of writes, releases and launches is what the
 * tests depend on.
 */
#include "AgentHarness.h"
#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "WaitUntil.h"

#include "foundation/json/Json.h"
#include "session/AuthSessionStore.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QUrl>
#include <QUuid>

using namespace orvane;
using namespace orvane::test;

namespace {

const QString kUser = QStringLiteral("5f0c2a8e-3b1d-4c6e-9a7f-2d4b6c8e0a1b");
const QString kOtherUser = QStringLiteral("9b8a7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d");

// The expiry is counted from the current time, so two calls with the same arguments can give
// different tokens; a test that compares tokens has to keep the string it made.
QString accessToken(const QString& user, qint64 secondsLeft)
{
    return JwtBuilder()
        .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
        .sub(user)
        .exp(QDateTime::currentSecsSinceEpoch() + secondsLeft)
        .token();
}

// The sign-in service's refresh reply.
FakeHttpServer::Reply refreshed(const QString& access, const QString& refresh)
{
    return FakeHttpServer::Reply::json(200, QJsonObject{{QStringLiteral("access_token"), access},
                                                        {QStringLiteral("refresh_token"), refresh},
                                                        {QStringLiteral("token_type"), QStringLiteral("bearer")}});
}

// Starts with kUser signed in, a token close to its end, and the agent's refresh calls pointed at
// `server`. The daemon is left for the test to start, so that handlers and leases can be in place
// before it first looks at the session.
class AgentSessionRefresh : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With 60 seconds left the daemon finds the token due for renewal at its start; the
        // replacement tokens in these tests get 3600.
        ASSERT_TRUE(store.saveSignIn(accessToken(kUser, 60), QStringLiteral("refresh-1"), std::nullopt).has_value());
        // Kept as the state before any refresh: tests compare against it and pass it to the store
        // as the session their own write replaces.
        signedIn = *loadSessionSnapshot(store);
        h.setSignInService(server.baseURL());
    }
    void TearDown() override
    {
        // Also reached after a failed ASSERT. Waiting for the killed child keeps it from using the
        // private home while that is being taken down.
        if (daemon && daemon->state() != QProcess::NotRunning) {
            daemon->kill();
            daemon->waitForFinished();
        }
    }

    // The session part of the daemon's state file.
    QJsonObject sessionState() const
    {
        const auto state = h.readJson(QStringLiteral("daemon_state.json"));
        // A state file that is missing or does not parse yet reads as an empty object, whose
        // "refresh" is an empty string, so waitForRefresh simply goes on polling.
        return state ? state->value(QStringLiteral("session")).toObject() : QJsonObject{};
    }
    bool waitForRefresh(const char* refresh)
    {
        return waitUntil(
            [&] { return sessionState().value(QStringLiteral("refresh")).toString() == QLatin1String(refresh); },
            std::chrono::milliseconds(30000));
    }
    int tokenRequests() const { return server.hits("POST", "/auth/v1/token"); }

    // Declared first because the store's path comes from it. Members are destroyed in reverse
    // order, so the private home outlasts the daemon, the store and the server.
    AgentHarness h;
    FakeHttpServer server;
    AuthSessionStore store{h.configFile(QStringLiteral("token.json"))};
    AuthSessionSnapshot signedIn;
    std::unique_ptr<QProcess> daemon;
};

// The whole refresh in one pass: one request with the stored refresh token, the lease held while
// it is out, both new tokens written to the same local session, and the lease free again.
TEST_F(AgentSessionRefresh, RenewsAnExpiringTokenWhileHoldingTheLease)
{
    // Made once, before the handler, so that the token served and the token expected in the file
    // are the same string.
    const QString newAccess = accessToken(kUser, 3600);
    bool leaseHeldByAgent = false;
    server.setHandler("POST", "/auth/v1/token", [&](const FakeHttpServer::Request&) {
        // This runs while the agent is waiting for its reply. A lease that cannot be had with a
        // wait of 0 at that moment is held by someone else, and the agent is the other party here.
        leaseHeldByAgent = !store.acquireRefreshLease(0).has_value();
        return refreshed(newAccess, QStringLiteral("refresh-2"));
    });

    daemon = h.startDaemon();
    ASSERT_TRUE(waitForRefresh("refreshed")) << daemon->readAll().constData();

    ASSERT_EQ(tokenRequests(), 1);
    const FakeHttpServer::Request request = server.requests().first();
    EXPECT_EQ(request.query, "grant_type=refresh_token");
    EXPECT_EQ(request.header("apikey"),
              h.environment().value(QStringLiteral("ORVANE_AGENT_SUPABASE_ANON_KEY")).toUtf8());
    EXPECT_EQ(request.jsonObject(), (QJsonObject{{QStringLiteral("refresh_token"), QStringLiteral("refresh-1")}}));
    EXPECT_TRUE(leaseHeldByAgent);

    const auto now = loadSessionSnapshot(store);
    ASSERT_TRUE(now.has_value());
    EXPECT_EQ(now->accessToken, newAccess);
    EXPECT_EQ(now->refreshToken, QStringLiteral("refresh-2"));
    // A refresh continues the same local session but counts as a new revision of the file, which
    // is how a snapshot taken earlier can be told from the current one.
    EXPECT_EQ(now->localSessionID, signedIn.localSessionID);
    EXPECT_NE(now->revision, signedIn.revision);
    EXPECT_TRUE(store.acquireRefreshLease(0).has_value()); // released after the write

    EXPECT_EQ(sessionState().value(QStringLiteral("user_id")).toString(), kUser);
    EXPECT_TRUE(sessionState().value(QStringLiteral("signed_in")).toBool());
}

// The daemon must not spend the refresh token while another party holds the lease, and after
// getting the lease it has to look at the file again before asking the service.
TEST_F(AgentSessionRefresh, WaitsForTheLeaseAndTakesTheRefreshTheHolderMade)
{
    // Taken before the daemon starts; otherwise the daemon could win the lease and send its own
    // request.
    auto lease = store.acquireRefreshLease(0);
    ASSERT_TRUE(lease.has_value());

    daemon = h.startDaemon();
    ASSERT_TRUE(waitForRefresh("waiting_for_lease"));
    EXPECT_EQ(tokenRequests(), 0);

    // The holder refreshes, then lets go.
    const QString theirs = accessToken(kUser, 3600);
    // Written while the lease is still held. Released first, the daemon could find the old token
    // in the file and refresh it itself.
    ASSERT_TRUE(store.replaceTokens(signedIn, theirs, QStringLiteral("refresh-theirs")).has_value());
    // Read before the release, so that a later write by the agent would show as a difference in
    // the last comparison.
    const AuthSessionSnapshot written = *loadSessionSnapshot(store);
    lease->reset();

    ASSERT_TRUE(waitForRefresh("refreshed_elsewhere"));
    EXPECT_EQ(tokenRequests(), 0);
    EXPECT_EQ(loadSessionSnapshot(store), written);
}

// One parameter of the concurrent-write test. `write` gets the store and the snapshot from before
// the refresh, which is still the file's content when it is called.
struct ConcurrentWrite {
    const char* name;
    // What another party does to the file while the agent's refresh request is out.
    std::function<void(const AuthSessionStore&, const AuthSessionSnapshot&)> write;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the object's
// raw bytes.
void PrintTo(const ConcurrentWrite& w, std::ostream* os)
{
    *os << w.name;
}

class AgentSessionConcurrentWrite : public AgentSessionRefresh,
                                    public ::testing::WithParamInterface<ConcurrentWrite> {};

// The write happens inside the reply handler: after the agent has sent its request, and before it
// can store the answer. The agent then has valid new tokens in hand but must drop them, report
// "changed" and leave the file as the other party made it.
TEST_P(AgentSessionConcurrentWrite, LeavesTheOtherWriteInPlace)
{
    std::optional<AuthSessionSnapshot> afterWrite;
    server.setHandler("POST", "/auth/v1/token", [&](const FakeHttpServer::Request&) {
        GetParam().write(store, signedIn);
        // Read before the reply goes out, so it cannot contain anything the agent writes in
        // response.
        afterWrite = loadSessionSnapshot(store);
        return refreshed(accessToken(kUser, 3600), QStringLiteral("refresh-agent"));
    });

    daemon = h.startDaemon();
    ASSERT_TRUE(waitForRefresh("changed")) << sessionState().value(QStringLiteral("refresh")).toString().toStdString();
    EXPECT_EQ(tokenRequests(), 1);
    EXPECT_EQ(loadSessionSnapshot(store), afterWrite);
}

// The names become part of the test names, where GoogleTest accepts letters, digits and
// underscores, and they have to be unique.
INSTANTIATE_TEST_SUITE_P(
    Writes, AgentSessionConcurrentWrite,
    ::testing::Values(ConcurrentWrite{"SignIn",
                                      [](const AuthSessionStore& s, const AuthSessionSnapshot& current) {
                                          ASSERT_TRUE(s.saveSignIn(accessToken(kOtherUser, 3600),
                                                                   QStringLiteral("refresh-other"), current));
                                      }},
                      ConcurrentWrite{"Refresh",
                                      [](const AuthSessionStore& s, const AuthSessionSnapshot& current) {
                                          ASSERT_TRUE(s.replaceTokens(current, accessToken(kUser, 3600),
                                                                      QStringLiteral("refresh-app")));
                                      }},
                      ConcurrentWrite{"SignOut",
                                      [](const AuthSessionStore& s, const AuthSessionSnapshot& current) {
                                          // Signing out takes the session file's lock first and
                                          // holds it until clear() has returned; `lock` is
                                          // released at the end of the lambda.
                                          auto lock = s.lockSessionFile();
                                          ASSERT_TRUE(lock.has_value());
                                          ASSERT_TRUE(s.clear(current).has_value());
                                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// The subcommands that name the expected account check it against the session file.
class AgentAccountCommands : public ::testing::Test {
protected:
    // Passes what the file holds now as the session being replaced, so the helper works for a
    // first sign-in and for a change of account alike.
    void signIn(const QString& user)
    {
        ASSERT_TRUE(store.saveSignIn(accessToken(user, 3600), QStringLiteral("refresh-1"), loadSessionSnapshot(store))
                        .has_value());
    }
    static QJsonObject event(const QByteArray& line)
    {
        auto v = json::parse(line);
        return v && v->isObject() ? v->toObject() : QJsonObject{};
    }

    AgentHarness h;
    AuthSessionStore store{h.configFile(QStringLiteral("token.json"))};
    // Stands in for the cloud, which asks Link about the spend and hands on Link's answer.
    FakeHttpServer cloud;
    // The run id "run/7 a" as one path segment: the slash becomes %2F and the space %20. An
    // unescaped slash would split the id in two and miss the queued replies.
    const QByteArray spendPath = "/api/v1/commerce/runs/run%2F7%20a/link-spend";

    void SetUp() override { h.setCloudServer(cloud.baseURL()); }
};

// The spend request's event lines, read as the checkout reads them.
struct SpendEvents {
    // An unset field means that its event never came. An event that came with a missing or
    // mistyped value sets an empty string, false or an empty list instead, so tests can tell the
    // two apart.
    std::optional<QString> approvalUrl;
    std::optional<QString> state;
    std::optional<bool> settled;
    std::optional<QList<QString>> blockers;
    std::optional<QString> failure;

    static SpendEvents read(const QList<QByteArray>& lines)
    {
        SpendEvents e;
        for (const QByteArray& line : lines) {
            const auto v = json::parse(line);
            // Lines that are not JSON objects are passed over, so other output between the events
            // does no harm. If an event comes twice, the later one wins.
            if (!v || !v->isObject())
                continue;
            const QJsonObject o = v->toObject();
            const QString name = o.value(QStringLiteral("event")).toString();
            if (name == QLatin1String("link_spend_request_approval")) {
                e.approvalUrl = json::decode<QString>(o.value(QStringLiteral("url"))).value_or(QString());
            } else if (name == QLatin1String("link_spend_request_result")) {
                e.state = json::decode<QString>(o.value(QStringLiteral("state"))).value_or(QString());
                e.settled = json::decode<bool>(o.value(QStringLiteral("settled"))).value_or(false);
                auto b = json::decode<QList<QString>>(o.value(QStringLiteral("blockers")));
                e.blockers = b ? *b : QList<QString>{};
            } else if (name == QLatin1String("link_spend_request_failed")) {
                e.failure = json::decode<QString>(o.value(QStringLiteral("failure"))).value_or(QString());
            }
        }
        return e;
    }
};

// The spend as the agent asks Link for it (one path segment per run id, as the signed-in user), the approval page it
// announces, and its end for each answer of the user's in Link.
TEST_F(AgentAccountCommands, SpendRequestWaitsForTheUsersAnswerInLink)
{
    using Reply = FakeHttpServer::Reply;
    const QString page = QStringLiteral("https://app.link.com/spend/q-1");
    const Reply waiting = Reply::json(200, QJsonObject{{"status", "waiting"}, {"url", page}, {"expires_in", 600}});
    const auto answer = [](const char* status) { return Reply::json(200, QJsonObject{{"status", status}}); };
    const struct {
        const char* name;
        // In the "approved" case the request is answered "waiting" with the page, the first read
        // "waiting" and the second "approved": the page is announced, two reads are made, and the
        // command exits with 0.
        QList<Reply> asked;   // the replies to the agent's request for the spend
        QList<Reply> answers; // then to its reads of the answer
        bool pageShown;
        std::optional<QString> failure; // none: the spend went through
    } cases[] = {
        {"approved", {waiting}, {answer("waiting"), answer("approved")}, true, std::nullopt},
        {"refused", {waiting}, {answer("refused")}, true, QStringLiteral("spend_request_denied")},
        {"abandoned", {waiting}, {answer("waiting"), answer("expired")}, true, QStringLiteral("spend_request_expired")},
        {"approved before", {answer("approved")}, {}, false, std::nullopt},
        {"not taken",
         {Reply::json(404, QJsonObject{{"error", "not_found"}})},
         {},
         false,
         QStringLiteral("spend_request_failed")},
    };
    signIn(kUser);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server per case starts with empty queues and an empty request log, so an unread reply
        // or a stray request of one case cannot count in the next.
        FakeHttpServer link;
        h.setCloudServer(link.baseURL());
        for (const Reply& reply : c.asked)
            link.enqueue("POST", spendPath, reply);
        for (const Reply& reply : c.answers)
            link.enqueue("GET", spendPath, reply);
        const AgentRun r = h.run({"link-spend-request", "--run-id", "run/7 a", "--expected-user-id", kUser});
        const SpendEvents e = SpendEvents::read(r.outLines());
        EXPECT_EQ(e.approvalUrl, c.pageShown ? std::optional(page) : std::nullopt);
        EXPECT_EQ(e.failure, c.failure);
        // Leftover replies would mean that the agent stopped reading before the final answer. In
        // "approved before" nothing is queued, because the first reply already settles it.
        EXPECT_EQ(link.queuedReplies("GET", spendPath), 0) << "the answer was read until there was one";
        for (const auto& request : link.requests())
            EXPECT_EQ(request.header("authorization"), "Bearer " + loadSessionSnapshot(store)->accessToken.toUtf8());
        if (c.failure) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_FALSE(e.state.has_value()) << "no result without the approval";
            // The checks below describe a spend that went through and do not apply to a failed
            // one.
            continue;
        }
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(e.state, QStringLiteral("order_placed"));
        EXPECT_EQ(e.settled, true);
        EXPECT_EQ(e.blockers, QList<QString>{});
    }
}

// A mismatch has to reach the checkout as a failure event with a reason, beside the exit code, and
// must come before an approval page or a result is announced.
TEST_F(AgentAccountCommands, SpendRequestForAnotherAccountFails)
{
    for (const bool signedIn : {true, false}) {
        if (signedIn)
            signIn(kOtherUser);
        const AgentRun r = h.run({"link-spend-request", "--run-id", "run_7", "--expected-user-id", kUser});
        EXPECT_NE(r.exitCode, 0);
        const SpendEvents e = SpendEvents::read(r.outLines());
        EXPECT_FALSE(e.state.has_value());
        EXPECT_FALSE(e.approvalUrl.has_value());
        ASSERT_TRUE(e.failure.has_value());
        EXPECT_FALSE(e.failure->isEmpty());
    }
}

// The expected account is optional for these two commands: given, it must match the signed-in
// user; left out, the command runs for whoever is signed in.
TEST_F(AgentAccountCommands, WalletCommandsRunOnlyForTheExpectedAccount)
{
    signIn(kUser);
    for (const char* command : {"revoke-link-wallet", "forget-link-wallet"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(h.run({command, "--expected-user-id", kUser}).exitCode, 0);
        EXPECT_EQ(h.run({command}).exitCode, 0);
        const AgentRun other = h.run({command, "--expected-user-id", kOtherUser});
        EXPECT_NE(other.exitCode, 0);
        // The refusal is explained on standard error.
        EXPECT_FALSE(other.err.isEmpty());
    }
}

} // namespace
