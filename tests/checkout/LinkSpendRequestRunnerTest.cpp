/*
 * Tests a runner that starts an agent subcommand as a child process, reads JSON event lines from
 * its standard output and turns them, together with its exit, into page callbacks and one outcome.
 * The fixture wires the runner to a fake HTTP cloud, a temporary home, a signed-in user and a
 * manager that records running children. A test chooses the child's behaviour with a scenario file
 * or leaves it to its built-in request, then starts it and waits on the trace, the outcomes or the
 * manager's records. Scenario, environment and deadline must be set before the start.
 */
#include "checkout/LinkSpendRequestRunner.h"

#include "agent/FeatureMigrationManager.h"
#include "platform/ChildProcess.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "shell/ShellServices.h"

#include "BuildPaths.h"
#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "QtPrinters.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Runner = LinkSpendRequestRunner;
using RunError = Runner::RunError;

// Session subjects are UUIDs.
const QString kRunnerUser = QStringLiteral("6f1c2a9e-0b7d-4c55-9a41-2d8e3f0b1c11");
const QString kRunnerOtherUser = QStringLiteral("0d3b8f54-7e2a-4a19-8c6f-5b1e9d2a4c22");
const QString kRun = QStringLiteral("run-1");

QString bundledAgent()
{
    return buildBundleDir() + QStringLiteral("/Contents/Resources/agent/orvane-agent");
}

// Needs a Linux-style /proc and a process that is still alive. A file that cannot be opened gives
// an empty array, so the caller's comparison fails instead of the read.
QByteArray readProcFile(qint32 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QJsonObject lineStep(const QJsonObject& line)
{
    return {{"line", line}};
}

QJsonObject pageLine(const char* event, const QString& url)
{
    return lineStep({{"event", QLatin1String(event)}, {"url", url}});
}

QJsonObject resultLine(const QString& state, bool settled = true, const QJsonArray& blockers = {})
{
    return lineStep(
        {{"event", "link_spend_request_result"}, {"state", state}, {"settled", settled}, {"blockers", blockers}});
}

QJsonObject failedLine(const QString& code)
{
    return lineStep({{"event", "link_spend_request_failed"}, {"failure", code}});
}

// ASSERT_TRUE returns from this helper only, so a failed save is reported but the calling test
// goes on. Signing in again replaces the current account, which is how the tests change users in
// the middle of a run.
void signIn(const QString& user)
{
    const AuthSessionStore store = AuthSessionStore::standard();
    ASSERT_TRUE(store.saveSignIn(
        JwtBuilder().iss(QStringLiteral("https://auth.nembry.example")).sub(user).exp(2000000000).token(),
        QStringLiteral("r"), loadSessionSnapshot(store)));
}

// Runs the bundled stand-in agent as the spend child, scripted through its scenario file, with a manager of its own.
class LinkSpendRequestRunnerTest : public ::testing::Test {
protected:
    TempHome home;
    QStringList candidates{bundledAgent()};
    // A copy of the test process's environment, so that a test can add or remove variables without
    // touching its own process.
    QProcessEnvironment baseEnvironment = QProcessEnvironment::systemEnvironment();
    EnvironmentVariables agentEnvironment = orvane::agentEnvironment(std::nullopt);
    std::unique_ptr<FeatureMigrationManager> ownManager;
    // The manager in use: normally ownManager, but a test may point it at the shared one before
    // starting a child. The runner, recordsCleared() and TearDown() go through this pointer and so
    // follow the switch.
    FeatureMigrationManager* manager = nullptr;
    bool withActionHandler = true;
    // Copied into the dependencies each time runner() is called, so a new value holds for later
    // runners and leaves a child already started alone.
    std::chrono::milliseconds statusDeadline = std::chrono::seconds(20);
    // "approval <url>", "action <url>" and "done", in the order they came.
    QStringList trace;
    // A list rather than one value, so that a completion called twice shows up as a second entry.
    QList<Runner::Outcome> outcomes;

    // Stands in for the cloud, which asks Link about the stand-in's own spend request: Link names the spend's page, and
    // the user approves it there.
    FakeHttpServer cloud;

    void SetUp() override
    {
        // Drops an entry already present for the cloud address before adding the fake server's, so
        // the list holds one value for that name and the child cannot be sent elsewhere.
        agentEnvironment.removeIf([](const auto& v) { return v.first == u"ORVANE_AGENT_CLOUD_SERVER_URL"; });
        agentEnvironment.append({QStringLiteral("ORVANE_AGENT_CLOUD_SERVER_URL"), cloud.baseURL()});
        cloud.setHandler("POST", "/api/v1/commerce/runs/run-1/link-spend", [](const FakeHttpServer::Request&) {
            return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "waiting"},
                                                                {"url", "https://app.link.com/spend/run-1"},
                                                                {"expires_in", 600}});
        });
        cloud.setDefaultReply(FakeHttpServer::Reply::json(200, QJsonObject{{"status", "approved"}}));
        FeatureMigrationManager::Dependencies d;
        d.client.setFeatureMigrationStatus = [](const std::optional<QString>&) {};
        d.linkWalletHost = QStringLiteral("link.com");
        ownManager = std::make_unique<FeatureMigrationManager>(std::move(d));
        manager = ownManager.get();
        signIn(kRunnerUser);
    }

    void TearDown() override
    {
        // Works on whichever manager the test used. A child that has not ended five seconds after
        // the termination pass gets SIGKILL, which cannot be caught or ignored, and is then waited
        // for so that it does not outlive the test.
        for (const auto& child : manager->terminateFeatureProcesses()) {
            if (!child->waitForExit(5s))
                child->sendSignal(SIGKILL);
            child->waitForExit(5s);
        }
    }

    // Scripts the spend subcommand for children started from now on. The same path is truncated
    // and rewritten on each call, and the file is closed and flushed when it goes out of scope
    // here, before a caller can start a child.
    void useScenario(const QJsonObject& script)
    {
        const QString path = home.filePath(QStringLiteral("scenario.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(QJsonObject{{"commands", QJsonObject{{"link-spend-request", script}}}}).toJson());
        baseEnvironment.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), path);
    }

    Runner runner() const
    {
        Runner::Dependencies d;
        d.manager = manager;
        // Candidates and base environment are looked up through the fixture when the runner asks
        // for them, whereas agentEnvironment and statusDeadline are copied as they stand now.
        d.agentExecutableCandidates = [this] { return candidates; };
        d.processEnvironment = [this] { return baseEnvironment; };
        d.agentEnvironment = agentEnvironment;
        d.signedInUserID = [] { return currentSessionAccount(); };
        d.linkWalletHost = QStringLiteral("link.com");
        d.statusDeadline = statusDeadline;
        return Runner(std::move(d));
    }

    // Does not wait. Without an action handler an empty function is passed, and action pages then
    // go to the approval callback, as the page test below checks.
    void start()
    {
        Runner::PageHandler onAction;
        if (withActionHandler)
            onAction = [this](const QUrl& url) { trace.append(QStringLiteral("action ") + url.toString()); };
        // The runner is a temporary that is destroyed at the end of this statement while the child
        // is still running, so the run must not depend on the runner object staying alive.
        runner().run(
            kRun, kRunnerUser, [this](const QUrl& url) { trace.append(QStringLiteral("approval ") + url.toString()); },
            std::move(onAction),
            [this](const Runner::Outcome& outcome) {
                trace.append(QStringLiteral("done"));
                outcomes.append(outcome);
            });
    }

    // Empty means that no completion came within 30 seconds. The caller has to clear outcomes
    // first when it runs more than once, or the previous run's entry satisfies the wait at once
    // and is returned again.
    std::optional<Runner::Outcome> runToEnd()
    {
        start();
        if (!waitUntil([&] { return !outcomes.isEmpty(); }, 30s))
            return std::nullopt;
        return outcomes.front();
    }

    // A child is recorded twice, in the list of feature processes and in the single slot for the
    // spend; both must be gone.
    bool recordsCleared() const { return manager->featureProcesses.empty() && !manager->linkSpendProcess; }

    // Starts a child that prints one approval page and then hangs; returns it once the page has arrived.
    std::shared_ptr<ChildProcess> startHanging()
    {
        useScenario(
            {{"steps", QJsonArray{pageLine("link_spend_request_approval", "https://link.com/wait")}}, {"hang", true}});
        start();
        // The slot is checked straight after start() without waiting, because the child is
        // recorded before run() returns. A null slot means that the start failed.
        if (!manager->linkSpendProcess || !waitUntil([&] { return !trace.isEmpty(); }, 30s))
            return nullptr;
        // The caller's shared pointer keeps the process object usable after the manager has
        // dropped its records, for instance to read how the child ended.
        return manager->linkSpendProcess;
    }
};

// The exit decides first. With exit 0 the last result wins, even when a failure line follows it;
// with a non-zero exit or a signal the run fails although a result was printed. A failure carries
// the code the child printed, and has none if it printed none. For example, "running" and then
// "order_placed" with blocker "x" at exit 0 gives a placed order with that blocker.
TEST_F(LinkSpendRequestRunnerTest, TheChildsExitAndEventsMakeTheOutcome)
{
    const auto placed = [](QStringList blockers = {}) {
        return Runner::Outcome(LinkSpendResult{QStringLiteral("order_placed"), true, std::move(blockers)});
    };
    const struct {
        const char* name;
        std::optional<QJsonObject> script; // none: the stand-in's own spend request
        Runner::Outcome outcome;
    } cases[] = {
        {"the stand-in's own request", std::nullopt, placed()},
        {"exit 0, the last result",
         QJsonObject{{"steps", QJsonArray{resultLine("running", false), resultLine("order_placed", true, {"x"})}}},
         placed({"x"})},
        {"a result and a failure, exit 0",
         QJsonObject{{"steps", QJsonArray{resultLine("order_placed"), failedLine("spend_request_denied")}}}, placed()},
        {"a result and a failure, exit 1",
         QJsonObject{{"steps", QJsonArray{resultLine("order_placed"), failedLine("spend_request_denied")}},
                     {"exit_code", 1}},
         std::unexpected(RunError::agentFailed(QStringLiteral("spend_request_denied")))},
        {"exit 0 without a result", QJsonObject{{"steps", QJsonArray{}}}, std::unexpected(RunError::agentFailed())},
        {"a failure only, exit 0", QJsonObject{{"steps", QJsonArray{failedLine("spend_request_expired")}}},
         std::unexpected(RunError::agentFailed(QStringLiteral("spend_request_expired")))},
        {"killed by a signal after a result",
         QJsonObject{{"steps", QJsonArray{resultLine("order_placed"), failedLine("link_stopped")}},
                     {"signal", SIGKILL}},
         std::unexpected(RunError::agentFailed(QStringLiteral("link_stopped")))},
        // Megabytes on standard error go to the null device and never hold the child up.
        {"bulk on standard error",
         QJsonObject{{"steps", QJsonArray{QJsonObject{{"stream", "stderr"}, {"bulk_bytes", 8 * 1024 * 1024}},
                                          resultLine("order_placed")}}},
         placed()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be emptied before the next run, since runToEnd() waits for the list to be
        // non-empty.
        outcomes.clear();
        trace.clear();
        baseEnvironment.remove(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"));
        if (c.script)
            useScenario(*c.script);
        const auto outcome = runToEnd();
        ASSERT_TRUE(outcome);
        EXPECT_EQ(*outcome, c.outcome);
        // Checked without a further wait: the records are already cleared by the time the
        // completion has been seen.
        EXPECT_TRUE(recordsCleared());
        if (!c.script) {
            EXPECT_EQ(trace, (QStringList{"approval https://app.link.com/spend/run-1", "done"}));
        }
    }
    // Gives a completion still queued the chance to arrive. The list was cleared at the start of
    // the last row, so the expected size of 1 counts that row's completion alone.
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes.size(), 1);
}

// Asked what became of a spend, the stand-in's own subcommand in its status mode reads Link's state once, asks the user
// nothing, and runs beside a spend without taking its place. Only a word that says the request is still open, approved,
// or gone (Link holds none for the run, it was declined or refused, or it lapsed) is an answer; any other word, a
// word written otherwise, an empty or a second answer, a failed child, Link not to be read, and a child that hangs
// past the question's deadline (stopped then) are no answer: Link stays as it was.
TEST_F(LinkSpendRequestRunnerTest, RunOwnerLinksWordOnASpendIsReadOnlyWhenItSaysSomethingForSure)
{
    const auto said = [](const char* state) {
        return FakeHttpServer::Reply::json(200, QJsonObject{{"status", QLatin1String(state)}});
    };
    const auto statusLine = [](const char* state) {
        return lineStep({{"event", "link_spend_request_status"}, {"state", QLatin1String(state)}});
    };
    // A 404 means gone, while declined, refused and expired mean released. The match is exact, so
    // "Waiting" is no answer. Rows with a script keep a valid "waiting" reply in the cloud, which
    // shows that the child's output and exit decide the answer.
    const struct {
        const char* name;
        FakeHttpServer::Reply reply;
        std::optional<QJsonObject> script; // the child's own output in place of the stand-in's question
        std::optional<LinkSpendStatus> status;
    } cases[] = {
        {"waiting", said("waiting"), std::nullopt, LinkSpendStatus::waiting},
        {"approved", said("approved"), std::nullopt, LinkSpendStatus::approved},
        {"not_found", FakeHttpServer::Reply::json(404, QJsonObject{{"error", "not_found"}}), std::nullopt,
         LinkSpendStatus::gone},
        {"declined", said("declined"), std::nullopt, LinkSpendStatus::released},
        {"refused", said("refused"), std::nullopt, LinkSpendStatus::released},
        {"expired", said("expired"), std::nullopt, LinkSpendStatus::released},
        {"pending", said("pending"), std::nullopt, std::nullopt},
        {"requires_action", said("requires_action"), std::nullopt, std::nullopt},
        {"Waiting", said("Waiting"), std::nullopt, std::nullopt},
        {"error", said("error"), std::nullopt, std::nullopt},
        {"Link fails", FakeHttpServer::Reply::json(500, QJsonObject{}), std::nullopt, std::nullopt},
        {"an empty line", said("waiting"), QJsonObject{{"steps", QJsonArray{QJsonObject{{"line", ""}}}}}, std::nullopt},
        {"an empty state", said("waiting"), QJsonObject{{"steps", QJsonArray{statusLine("")}}}, std::nullopt},
        {"two lines", said("waiting"),
         QJsonObject{{"steps", QJsonArray{statusLine("waiting"), statusLine("not_found")}}}, std::nullopt},
        {"a child that exits non-zero", said("waiting"),
         QJsonObject{{"steps", QJsonArray{statusLine("not_found")}}, {"exit_code", 1}}, std::nullopt},
        {"a child that hangs past its deadline", said("waiting"),
         QJsonObject{{"steps", QJsonArray{statusLine("not_found")}}, {"hang", true}}, std::nullopt},
    };
    // This spend for run-1 hangs through every row, while the questions below are about run-2.
    const auto hanging = startHanging();
    ASSERT_TRUE(hanging) << "a spend runs meanwhile";
    // Shortens the row whose child hangs: it is given up after 3 seconds, well inside the 30
    // seconds waited for an answer. The spend started above does not use this value.
    statusDeadline = 3s;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Affects the children started from here on; the hanging spend received its own copy of
        // the environment when it started.
        baseEnvironment.remove(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"));
        if (c.script)
            useScenario(*c.script);
        cloud.setHandler("GET", "/api/v1/commerce/runs/run-2/link-spend",
                         [reply = c.reply](const FakeHttpServer::Request&) { return reply; });
        // The outer optional says whether the callback ran, the inner one what it said. Assigning
        // an empty status still fills the outer one, so "no answer" can be told from "not called
        // yet".
        std::optional<std::optional<LinkSpendStatus>> answered;
        runner().askStatus(QStringLiteral("run-2"), kRunnerUser,
                           [&](std::optional<LinkSpendStatus> status) { answered = status; });
        ASSERT_TRUE(waitUntil([&] { return answered.has_value(); }, 30s));
        EXPECT_EQ(*answered, c.status);
        EXPECT_EQ(manager->linkSpendProcess, hanging) << "the spend keeps its place";
        EXPECT_TRUE(hanging->isRunning());
        // The one process left is the spend, so the status child has already been taken off the
        // list when its answer arrives, including the child that had to be stopped.
        EXPECT_EQ(manager->featureProcesses.size(), 1u) << "the question's child is gone";
        EXPECT_EQ(trace, QStringList{QStringLiteral("approval https://link.com/wait")}) << "nobody was asked";
    }
}

TEST_F(LinkSpendRequestRunnerTest, PagesOnTheLinkHostReachTheirHandlersBeforeTheCompletion)
{
    // Five lines go in and two pages come out. The plain http page is dropped, and so is the host
    // that merely begins with link.com. A subdomain such as app.link.com passes, and LINK.com
    // passes because QUrl lowercases the host, which is why the trace shows link.com.
    useScenario({{"steps", QJsonArray{pageLine("link_spend_request_approval", "https://app.link.com/spend/1"),
                                      pageLine("link_spend_request_approval", "http://link.com/plain"),
                                      pageLine("link_spend_request_action", "https://LINK.com/setup"),
                                      pageLine("link_spend_request_action", "https://link.com.evil.example/setup"),
                                      resultLine("order_placed")}}});
    // Without an action handler the setup page is not lost but goes to the approval handler, in
    // the same place in the order.
    const struct {
        bool withAction;
        QStringList trace;
    } cases[] = {
        {true, {"approval https://app.link.com/spend/1", "action https://link.com/setup", "done"}},
        {false, {"approval https://app.link.com/spend/1", "approval https://link.com/setup", "done"}},
    };
    for (const auto& c : cases) {
        withActionHandler = c.withAction;
        trace.clear();
        outcomes.clear();
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(trace, c.trace);
    }
}

TEST_F(LinkSpendRequestRunnerTest, TheChildIsStartedAsFixedAndRecordedWithTheManager)
{
    baseEnvironment.insert(QStringLiteral("ORVANE_TEST_KEPT"), QStringLiteral("kept"));
    // A value that must not get through: the agent's own environment is laid over the inherited
    // one. ORVANE_TEST_KEPT is the opposite case and has to reach the child unchanged.
    baseEnvironment.insert(QStringLiteral("ORVANE_AGENT_HEARTBEAT_FILE"), QStringLiteral("inherited"));
    // A hanging child is needed because its /proc entries are read while it lives.
    const auto child = startHanging();
    ASSERT_TRUE(child);
    EXPECT_EQ(manager->featureProcesses, std::vector<std::shared_ptr<ChildProcess>>{child});
    const qint32 pid = child->pid();

    // The kernel ends each argument with a NUL, the last one included, so the comparison covers
    // the number and order of the arguments as well as their text.
    EXPECT_EQ(readProcFile(pid, "cmdline"), QFile::encodeName(bundledAgent()) + '\0' + "link-spend-request" + '\0'
                                                + "--run-id" + '\0' + "run-1" + '\0' + "--expected-user-id" + '\0'
                                                + kRunnerUser.toUtf8() + '\0');
    // Copied after the start, because startHanging() also puts the scenario path into the base
    // environment and the child received it.
    QProcessEnvironment expected = baseEnvironment;
    overlayEnvironment(expected, agentEnvironment);
    QList<QByteArray> environment = readProcFile(pid, "environ").split('\0');
    // Entries end with NUL, so the split leaves an empty piece after the last one. Both lists are
    // then sorted, as the order of variables does not matter.
    environment.removeAll(QByteArray());
    QList<QByteArray> expectedEntries;
    for (const QString& entry : expected.toStringList())
        expectedEntries.append(entry.toUtf8());
    std::ranges::sort(environment);
    std::ranges::sort(expectedEntries);
    EXPECT_EQ(environment, expectedEntries);
    EXPECT_FALSE(environment.contains("ORVANE_AGENT_HEARTBEAT_FILE=inherited"));

    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget(), QDir::currentPath());
    // The link reads like pipe:[12345], and symLinkTarget() turns it into an absolute path, so the
    // test looks for the part that stays the same.
    EXPECT_TRUE(QFileInfo(QStringLiteral("/proc/%1/fd/1").arg(pid)).symLinkTarget().contains(QLatin1String("pipe:")));
    EXPECT_EQ(QFileInfo(QStringLiteral("/proc/%1/fd/2").arg(pid)).symLinkTarget(), QStringLiteral("/dev/null"));

    child->terminate();
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 30s));
    // The scenario printed a page but no failure line, so the error carries no code.
    EXPECT_EQ(outcomes.front(), Runner::Outcome(std::unexpected(RunError::agentFailed())));
    EXPECT_TRUE(recordsCleared());
}

// The application's termination pass stops the spend child with the manager's other children.
TEST_F(LinkSpendRequestRunnerTest, TheTerminationHookStopsAHangingChild)
{
    // The live shell services act on the shared manager, so the child has to be recorded there.
    // The switch must come before startHanging(), which hands this pointer to the runner.
    manager = &FeatureMigrationManager::shared();
    const ShellServices live = ShellServices::live();
    const auto child = startHanging();
    ASSERT_TRUE(child);
    ASSERT_EQ(manager->featureProcesses, std::vector<std::shared_ptr<ChildProcess>>{child});

    live.terminateFeatureProcesses();
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }, 30s));
    EXPECT_EQ(outcomes.front(), Runner::Outcome(std::unexpected(RunError::agentFailed())));
    // Shows that the child ended on the polite signal, without needing SIGKILL.
    EXPECT_EQ(child->terminationStatus(), SIGTERM);
    EXPECT_TRUE(recordsCleared());
}

// The failures come in a fixed order. The first row has both a running spend and a teardown and
// expects alreadyRunning, so the running spend is looked at first. In the last row the file that
// is not executable is passed over and the next candidate is tried, which then fails to launch.
TEST_F(LinkSpendRequestRunnerTest, FailuresBeforeTheStartCompleteAtOnceAndStartNothing)
{
    const QString notExecutable = home.filePath(QStringLiteral("bin/orvane-agent"));
    QDir().mkpath(QFileInfo(notExecutable).path());
    ASSERT_TRUE(QFile::copy(bundledAgent(), notExecutable));
    ASSERT_TRUE(QFile::setPermissions(notExecutable, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Has the execute bit but neither a program header nor a "#!" line, so it passes as a
    // candidate and the launch itself fails.
    const QString unlaunchable = home.filePath(QStringLiteral("bin/not-a-program"));
    QFile text(unlaunchable);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a program\n");
    text.close();
    ASSERT_TRUE(text.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

    // An unrelated process that fills the spend slot. It is not put in featureProcesses, so that
    // list must stay empty in every row.
    auto running = ChildProcess::create(QStringLiteral("/bin/sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(running->start());
    const struct {
        const char* name;
        bool spendChildRunning;
        bool teardown;
        QStringList candidates;
        RunError error;
    } cases[] = {
        {"a spend child running", true, true, {bundledAgent()}, RunError::alreadyRunning()},
        {"a teardown under way", false, true, {bundledAgent()}, RunError::signingOut()},
        {"no candidate", false, false, {}, RunError::agentMissing()},
        {"none executable",
         false,
         false,
         {home.filePath(QStringLiteral("missing")), notExecutable},
         RunError::agentMissing()},
        {"the start fails", false, false, {notExecutable, unlaunchable}, RunError::launchFailed()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        manager->linkSpendProcess = c.spendChildRunning ? running : nullptr;
        manager->accountTeardownInProgress = c.teardown;
        candidates = c.candidates;
        start();
        // There is no wait before this check: these failures call the completion before run()
        // returns.
        ASSERT_EQ(outcomes.size(), 1);
        EXPECT_EQ(outcomes.front(), Runner::Outcome(std::unexpected(c.error)));
        EXPECT_TRUE(manager->featureProcesses.empty());
        // A refused start leaves the slot as it found it and must not clear the child already
        // there.
        EXPECT_EQ(manager->linkSpendProcess, c.spendChildRunning ? running : nullptr);
    }
    // The sleep process was started by this test and is not on the manager's list, so it is ended
    // here.
    manager->linkSpendProcess.reset();
    running->terminate();
    running->waitForExit(5s);
}

TEST_F(LinkSpendRequestRunnerTest, AnotherUserHearsNothingButTheChildStillLeavesTheRecords)
{
    // Signed in as another user while the child hangs: its end brings no completion.
    const auto child = startHanging();
    ASSERT_TRUE(child);
    EXPECT_EQ(trace, QStringList{"approval https://link.com/wait"});
    // The account must change before the child ends, since the user is compared when the end is
    // handled.
    signIn(kRunnerOtherUser);
    child->terminate();
    // No outcome is expected, so the cleared records are the sign that the child's end was
    // handled.
    ASSERT_TRUE(waitUntil([&] { return recordsCleared(); }, 30s));
    QCoreApplication::processEvents();
    EXPECT_EQ(trace, QStringList{"approval https://link.com/wait"});
    EXPECT_TRUE(outcomes.isEmpty());

    // The user changes after the child printed its pages and ended but before the GUI thread took them: none arrive.
    signIn(kRunnerUser);
    trace.clear();
    useScenario({{"steps", QJsonArray{pageLine("link_spend_request_approval", "https://link.com/late"),
                                      resultLine("order_placed")}}});
    start();
    ASSERT_TRUE(manager->linkSpendProcess);
    // Waits for the process itself, so its output and its end are still to be handled when the
    // account changes on the next line.
    ASSERT_TRUE(manager->linkSpendProcess->waitForExit(30s));
    signIn(kRunnerOtherUser);
    ASSERT_TRUE(waitUntil([&] { return recordsCleared(); }, 30s));
    QCoreApplication::processEvents();
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_TRUE(outcomes.isEmpty());
}

} // namespace
} // namespace orvane
