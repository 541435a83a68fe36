#include "BuildPaths.h"
#include "foundation/defaults/Defaults.h"
#include "platform/core/Paths.h"
#include "platform/core/ProcessInfo.h"
#include "session/AuthSessionStore.h"
#include "shell/AppDelegate.h"

#include "AppBundleCopy.h"
#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using engine::test::EngineProcess;
using engine::test::HttpClient;

std::optional<QJsonObject> readJsonFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

// A new user's machine: the engine on a free port, signed in with the e-mail code, the wizard
// finished once, and the application started from a copy of the built bundle that names the
// engine as its cloud API and sign-in service.
class AppEndToEnd : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_engine.start(QStringList{QStringLiteral("--db"), m_data.filePath(QStringLiteral("engine.sqlite")),
                                               QStringLiteral("--anon-key"), QStringLiteral("anon")}
                                   + m_engineArgs));
        const QString base = m_engine.baseURL();

        ASSERT_TRUE(
            engine::test::signInAndSaveSession(m_http, m_engine, m_data.path(), QStringLiteral("demo@nembry.test")));
        Defaults::file(m_home.filePath(QStringLiteral(".config/Orvane/defaults.json")))
            ->setBool(QString::fromLatin1(kHasCompletedOnboardingKey), true);

        m_bundle = std::make_unique<AppBundleCopy>(
            buildBundleDir(), QMap<QString, QString>{{QStringLiteral("OVAPIBaseURL"), base},
                                                     {QStringLiteral("OVSupabaseURL"), base},
                                                     {QStringLiteral("OVSupabaseAnonKey"), QStringLiteral("anon")}});
        ASSERT_TRUE(m_bundle->isValid());
    }

    void TearDown() override
    {
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(10000);
        }
    }

    void startApp()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the temporary home
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The Info.plist names the engine; the local switch would point at the fixed port instead.
        environment.remove(QStringLiteral("ORVANE_LOCAL"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("com.orvane.Launch.info=true"));
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.start(m_bundle->executablePath(), {});
        ASSERT_TRUE(m_app.waitForStarted(30000));
    }

    QString configFile(const QString& name) const { return m_home.configDirectory() + u'/' + name; }

    // The agent daemon's pid once its heartbeat names one, else 0.
    qint32 agentPidFromHeartbeat() const { return orvane::agentPidFromHeartbeat(m_home.configDirectory()); }

    QString appOutput() { return QString::fromUtf8(m_app.readAll()); }
    // The app's log file: its info lines, the system-log lines among them.
    static QString appLog()
    {
        QFile file(Paths::logsDirectory() + QStringLiteral("/Orvane.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    TempHome m_home;
    QTemporaryDir m_data;
    // More of the engine's arguments, set before SetUp runs.
    QStringList m_engineArgs;
    EngineProcess m_engine;
    HttpClient m_http;
    std::unique_ptr<AppBundleCopy> m_bundle;
    QProcess m_app;
};

// Generous limits: a loaded two-core machine starts the app, the engine and the agent slowly.
constexpr auto kLimit = 60s;

TEST_P(AppEndToEnd, SignedInStartLaunchesTheAgentAndQuittingStopsIt)
{
    const int quitSignal = GetParam();
    startApp();

    // An app that dies on the way (a crash, a sanitizer's report) ends the wait at once.
    waitUntil([&] { return agentPidFromHeartbeat() != 0 || m_app.state() == QProcess::NotRunning; }, kLimit);
    ASSERT_NE(m_app.state(), QProcess::NotRunning) << appOutput().toStdString();
    ASSERT_NE(agentPidFromHeartbeat(), 0) << appOutput().toStdString();
    const qint32 agentPid = agentPidFromHeartbeat();
    const std::optional<ProcessIdentity> agent = ProcessInfo::identity(agentPid);
    ASSERT_TRUE(agent.has_value());
    // The daemon from this bundle, launched by this application.
    EXPECT_EQ(agent->executablePath, m_bundle->agentPath());
    ASSERT_EQ(m_app.state(), QProcess::Running);

    ASSERT_EQ(::kill(qint32(m_app.processId()), quitSignal), 0);
    ASSERT_TRUE(waitUntil([&] { return m_app.state() == QProcess::NotRunning; }, kLimit));
    const QString output = appOutput();
    // A plain start is the user's own launch (the canvas opens at once for this user). Info lines go
    // to the log file, the terminal keeps warnings and errors: no request line reaches it.
    const QString log = appLog();
    EXPECT_TRUE(log.contains(QLatin1String("launch reason: user"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("GET /"))) << log.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String("launch reason"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QLatin1String(" info: "))) << output.toStdString();
    // The event loop ended (the termination pass ran), not the signal's default action.
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(m_app.exitCode(), 0) << output.toStdString();

    // The same process is gone (a gone or reaped pid has no identity; a reused one another).
    EXPECT_TRUE(waitUntil([&] { return ProcessInfo::identity(agentPid) != agent; }, kLimit)) << output.toStdString();
    // It stopped on the terminate request, not by a kill.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto state = readJsonFile(configFile(QStringLiteral("daemon_state.json")));
            return state && state->value(QStringLiteral("status")).toString() == QLatin1String("stopped");
        },
        kLimit))
        << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(QuitSignals, AppEndToEnd, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == SIGTERM ? std::string("Sigterm") : std::string("Sigint");
                         });

// A start of a user whose rings were set up long ago (the demo's 35 people) asks for the graph once: the canvas, the
// panel and the set-up read that finds the rings ready all take the one request. Waited past the set-up tick's 15 s,
// when rings that never count as loaded would ask again.
class PeopleKeptStart : public AppEndToEnd {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        const QString seed = m_data.filePath(QStringLiteral("seed.json"));
        const auto demo = QJsonDocument::fromJson([] {
                              QFile file(engine::test::demoSeedPath());
                              return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                          }())
                              .object();
        const QJsonArray steps = demo["accounts"][0]["graph_setup"].toArray();
        ASSERT_FALSE(steps.isEmpty());
        ASSERT_EQ(steps.last()["setup"]["state"], QStringLiteral("ready"));
        ASSERT_TRUE(engine::test::writeDemoSeedWith(seed, QStringLiteral("graph_setup"), QJsonArray{steps.last()}));
        m_engineArgs = {QStringLiteral("--seed"), seed};
        AppEndToEnd::SetUp();
    }
};

TEST_F(PeopleKeptStart, OneStartSendsOneGraphRequest)
{
    const auto graphRequests = [] { return appLog().count(QLatin1String("GET /relationships?max_tier=5 ")); };
    startApp();
    ASSERT_TRUE(waitUntil([&] { return graphRequests() > 0 || m_app.state() == QProcess::NotRunning; }, kLimit))
        << appOutput().toStdString();
    ASSERT_EQ(m_app.state(), QProcess::Running) << appOutput().toStdString();
    waitUntil([&] { return graphRequests() > 1; }, 17s);
    EXPECT_EQ(graphRequests(), 1) << appLog().toStdString();
    EXPECT_FALSE(appLog().contains(QLatin1String("Retrying GET /relationships"))) << appLog().toStdString();

    // Quit as a user would, so its agent goes with it; one that outlives it goes with the test.
    const qint32 agentPid = agentPidFromHeartbeat();
    const std::optional<ProcessIdentity> agent = agentPid != 0 ? ProcessInfo::identity(agentPid) : std::nullopt;
    const auto killAgent = qScopeGuard([agentPid, agent] {
        if (agent && ProcessInfo::identity(agentPid) == agent)
            ::kill(agentPid, SIGKILL);
    });
    ASSERT_EQ(::kill(qint32(m_app.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return m_app.state() == QProcess::NotRunning; }, kLimit));
    if (agent) {
        EXPECT_TRUE(waitUntil([&] { return ProcessInfo::identity(agentPid) != agent; }, kLimit));
    }
}

// What SIGKILL leaves: the app gone between two steps, its agent daemon and one-shot commands still running under
// another parent. The next start ends them before its own agent runs.
using AppKilledEndToEnd = AppEndToEnd;

TEST_F(AppKilledEndToEnd, TheNextStartEndsWhatAKilledAppLeftOfItsAgent)
{
    // This copy's agent processes, whoever their parent.
    const auto agentProcesses = [this] {
        QList<qint32> pids;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool numeric = false;
            const qint32 pid = name.toInt(&numeric);
            if (numeric && ProcessInfo::executablePath(pid) == m_bundle->agentPath())
                pids.append(pid);
        }
        return pids;
    };
    startApp();
    waitUntil([&] { return agentPidFromHeartbeat() != 0 || m_app.state() == QProcess::NotRunning; }, kLimit);
    const qint32 oldDaemon = agentPidFromHeartbeat();
    ASSERT_NE(oldDaemon, 0) << appOutput().toStdString();

    // A one-shot command of the agent running when the app is killed, as a spend request waiting for Link is.
    QFile scenario(m_data.filePath(QStringLiteral("scenario.json")));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write(R"({"commands": {"run-feature": {"hang": true}}})");
    scenario.close();
    QProcess oneShot;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), scenario.fileName());
    oneShot.setProcessEnvironment(environment);
    oneShot.setProgram(m_bundle->agentPath());
    oneShot.setArguments(
        {QStringLiteral("run-feature"), QStringLiteral("contacts_name_backfill_v2"), QStringLiteral("--contract=2")});
    qint64 oneShotPid = 0;
    ASSERT_TRUE(oneShot.startDetached(&oneShotPid));
    ASSERT_TRUE(waitUntil([&] { return agentProcesses().contains(qint32(oneShotPid)); }, kLimit));
    // Whatever the start failed to end goes with the test.
    QList<std::pair<qint32, std::optional<ProcessIdentity>>> left;
    for (const qint32 pid : {oldDaemon, qint32(oneShotPid)})
        left.append({pid, ProcessInfo::identity(pid)});
    const auto cleanUp = qScopeGuard([&left] {
        for (const auto& [pid, identity] : left) {
            if (identity && ProcessInfo::identity(pid) == identity)
                ::kill(pid, SIGKILL);
        }
    });

    ASSERT_EQ(::kill(qint32(m_app.processId()), SIGKILL), 0);
    ASSERT_TRUE(m_app.waitForFinished(60000));
    EXPECT_TRUE(agentProcesses().contains(oldDaemon)) << "SIGKILL leaves the daemon running";

    appOutput();
    startApp();
    ASSERT_TRUE(waitUntil(
        [&] {
            const qint32 daemon = agentPidFromHeartbeat();
            return daemon != 0 && daemon != oldDaemon && agentProcesses() == QList<qint32>{daemon};
        },
        kLimit))
        << "agent processes: " <<
        [&] {
            const QList<qint32> pids = agentProcesses();
            return ::testing::PrintToString(std::vector<qint32>(pids.begin(), pids.end()));
        }()
        << appOutput().toStdString();
    const qint32 newDaemon = agentPidFromHeartbeat();
    EXPECT_EQ(ProcessInfo::parentPid(newDaemon), qint32(m_app.processId()));
    // The tear-down kills this app too; its daemon goes with the test rather than outliving it.
    left.append({newDaemon, ProcessInfo::identity(newDaemon)});
}

// A quit while the app's requests hang on servers that never answer and its agent ignores the terminate request: the
// app ends its own way (the termination pass ran: exit code 0) and takes the agent with it, rather than leaving a
// kill to a timer that ends with the app.
TEST(RequestDeadlineQuit, HangingRequestsAndAnAgentThatIgnoresTerminateDoNotOutliveTheQuit)
{
    TempHome home;
    QTemporaryDir data;
    ASSERT_TRUE(home.isValid() && data.isValid());
    FakeHttpServer silent;
    silent.setDefaultReply(FakeHttpServer::Reply::stalled());
    const QString token = JwtBuilder()
                              .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
                              .sub(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))
                              .email(QStringLiteral("quit@nembry.test"))
                              .exp(QDateTime::currentSecsSinceEpoch() + 86400)
                              .token();
    ASSERT_TRUE(AuthSessionStore::standard().saveSignIn(token, QStringLiteral("refresh"), std::nullopt));
    Defaults::file(home.filePath(QStringLiteral(".config/Orvane/defaults.json")))
        ->setBool(QString::fromLatin1(kHasCompletedOnboardingKey), true);
    const AppBundleCopy bundle(buildBundleDir(), {{QStringLiteral("OVAPIBaseURL"), silent.baseURL()},
                                                  {QStringLiteral("OVSupabaseURL"), silent.baseURL()}});
    ASSERT_TRUE(bundle.isValid());
    QFile scenario(data.filePath(QStringLiteral("scenario.json")));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly));
    scenario.write(R"({"daemon": {"ignore_sigterm": true}})");
    scenario.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // the temporary home
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.remove(QStringLiteral("ORVANE_LOCAL"));
    environment.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"), scenario.fileName());
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(bundle.executablePath(), {});
    ASSERT_TRUE(app.waitForStarted(30000));
    const auto killApp = qScopeGuard([&app] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(10000);
        }
    });
    const auto agentPid = [&home] { return agentPidFromHeartbeat(home.configDirectory()); };
    waitUntil([&] { return (agentPid() != 0 && !silent.requests().isEmpty()) || app.state() == QProcess::NotRunning; },
              kLimit);
    ASSERT_EQ(app.state(), QProcess::Running) << app.readAll().toStdString();
    ASSERT_NE(agentPid(), 0);
    const qint32 pid = agentPid();
    const std::optional<ProcessIdentity> agent = ProcessInfo::identity(pid);
    ASSERT_TRUE(agent.has_value());
    const auto killAgent = qScopeGuard([pid, agent] {
        if (ProcessInfo::identity(pid) == agent)
            ::kill(pid, SIGKILL);
    });

    ASSERT_EQ(::kill(qint32(app.processId()), SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return app.state() == QProcess::NotRunning; }, kLimit));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAll().toStdString();
    EXPECT_TRUE(waitUntil([&] { return ProcessInfo::identity(pid) != agent; }, 10s))
        << "the agent that ignores its terminate request outlived the app";
}

} // namespace
} // namespace orvane
