// Quitting by SIGTERM: from the signal to the end of the real application's process, offscreen, signed in and
// onboarded (so the canvas opens and the agent daemon runs), in the states a user may quit in:
//   ordinary        the stand-in engine with the demo account answers;
//   hanging         the servers accept every connection and never answer, so requests hang when the signal comes;
//   agent_ignores   as ordinary, but the agent daemon ignores its terminate request;
//   huge_list       a server answers 180,000 people (about 60 MB), shown on the canvas when the signal comes;
//   huge_decoding   the same, the signal sent as soon as the list has arrived, while it is being decoded.
// Counters: quit_ms, the median from the signal to the process's end; quit_max_ms, the slowest run; agent_left,
// runs after which the agent daemon was still running once the app had ended (it is ended by the bench then).
#include "BuildPaths.h"
#include "foundation/defaults/Defaults.h"
#include "platform/core/Paths.h"
#include "platform/core/ProcessInfo.h"
#include "session/AuthSessionStore.h"
#include "shell/AppDelegate.h"

#include "AppBundleCopy.h"
#include "BenchMain.h"
#include "FakeHttpServer.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WaitUntil.h"
#include "standins/engine/EngineTestKit.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

using namespace orvane;
using orvane::bench::median;
using orvane::bench::monotonicNs;
using namespace std::chrono_literals;

namespace {

constexpr int kRuns = 7;
constexpr int kHugePeople = 180'000;

// `count` people as the relationships route answers them, with only the keys every row must have (180,000 of them
// make 61 MiB, as the list the servers were seen to send did), written out directly: a QJsonDocument of this size takes
// seconds to build.
QByteArray relationshipsReply(int count)
{
    QByteArray out;
    out.reserve(qsizetype(count) * 360);
    out += "{\"count\":" + QByteArray::number(count) + ",\"relationships\":[";
    static const char* channels[] = {"imessage", "whatsapp", "gmail"};
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        out += "{\"peer_id\":\"peer-" + QByteArray::number(i) + "\",\"channel\":\"" + channels[i % 3]
               + "\",\"is_dormant_strong\":false,\"is_group_context\":false,\"is_noise\":false,"
                 "\"msg_count_lifetime\":"
               + QByteArray::number(40 + i % 500) + ",\"msg_count_30d\":" + QByteArray::number(i % 4)
               + ",\"msg_count_90d\":" + QByteArray::number(i % 12)
               + ",\"msg_count_365d\":" + QByteArray::number(i % 40)
               + ",\"outbound_count_lifetime\":20,\"inbound_count_lifetime\":20,"
                 "\"distinct_active_days_lifetime\":12,\"user_muted\":false,\"user_hidden\":false,"
                 "\"user_pinned\":false}";
    }
    out += "]}";
    return out;
}

enum class State { ordinary, hanging, agentIgnores, hugeList, hugeDecoding };

// One home, one bundle copy and one kind of server for all the runs of a state.
class QuitRig {
public:
    explicit QuitRig(State state)
        : m_state(state)
    {
    }

    bool prepare()
    {
        if (!m_home.isValid() || !m_data.isValid())
            return false;
        QString base;
        if (m_state == State::ordinary || m_state == State::agentIgnores) {
            if (!m_engine.start({QStringLiteral("--db"), m_data.filePath(QStringLiteral("engine.sqlite")),
                                 QStringLiteral("--anon-key"), QStringLiteral("anon"), QStringLiteral("--seed-empty"),
                                 buildSourceDir() + QStringLiteral("/standins/engine/seed/demo.json")}))
                return false;
            base = m_engine.baseURL();
            if (!engine::test::signInAndSaveSession(m_http, m_engine, m_data.path(),
                                                    QStringLiteral("demo@nembry.test")))
                return false;
        } else {
            if (!saveSession())
                return false;
            if (m_state == State::hanging) {
                // Accepts connections (the kernel completes them even while the bench waits) and never answers.
                if (!m_silent.listen(QHostAddress::LocalHost))
                    return false;
                base = QStringLiteral("http://127.0.0.1:%1").arg(m_silent.serverPort());
            } else {
                m_people = relationshipsReply(kHugePeople);
                m_server.setDefaultReply(FakeHttpServer::Reply::json(200, QJsonObject{}));
                m_server.setHandler("GET", "/health", [](const FakeHttpServer::Request&) {
                    return FakeHttpServer::Reply::json(200, QJsonObject{{"status", "ok"}});
                });
                m_server.setHandler("GET", "/api/v1/relationships", [this](const FakeHttpServer::Request&) {
                    return FakeHttpServer::Reply::text(200, m_people, "application/json");
                });
                base = m_server.baseURL();
            }
        }
        Defaults::file(m_home.filePath(QStringLiteral(".config/Orvane/defaults.json")))
            ->setBool(QString::fromLatin1(kHasCompletedOnboardingKey), true);
        m_bundle = std::make_unique<AppBundleCopy>(
            buildBundleDir(), QMap<QString, QString>{{QStringLiteral("OVAPIBaseURL"), base},
                                                     {QStringLiteral("OVSupabaseURL"), base},
                                                     {QStringLiteral("OVSupabaseAnonKey"), QStringLiteral("anon")}});
        if (!m_bundle->isValid())
            return false;
        if (m_state == State::agentIgnores) {
            QFile scenario(m_data.filePath(QStringLiteral("scenario.json")));
            if (!scenario.open(QIODevice::WriteOnly))
                return false;
            scenario.write(R"({"daemon": {"ignore_sigterm": true}})");
        }
        return true;
    }

    // Starts the app and waits until it is in its state: the agent running, and the huge list on the canvas.
    bool start()
    {
        QFile::remove(configFile(QStringLiteral("agent_heartbeat.json")));
        QFile::remove(logFile());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Only the request lines, which say when the huge list has arrived.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false;com.orvane.API=true"));
        environment.remove(QStringLiteral("ORVANE_LOCAL"));
        if (m_state == State::agentIgnores)
            environment.insert(QStringLiteral("ORVANE_STANDIN_AGENT_SCENARIO"),
                               m_data.filePath(QStringLiteral("scenario.json")));
        m_app = std::make_unique<QProcess>();
        m_app->setProcessEnvironment(environment);
        m_app->setStandardOutputFile(QProcess::nullDevice());
        m_app->setStandardErrorFile(QProcess::nullDevice());
        m_app->start(m_bundle->executablePath(), {});
        if (!m_app->waitForStarted(30000))
            return false;
        const auto running = [&] { return m_app->state() == QProcess::Running; };
        if (!waitUntil([&] { return agentPid() != 0 || !running(); }, 60s) || !running())
            return false;
        m_agentPid = agentPid();
        m_agent = ProcessInfo::identity(m_agentPid);
        if (m_state == State::hugeList || m_state == State::hugeDecoding) {
            // The list has arrived once the log says so; it is decoded and put on the canvas in the seconds after.
            if (!waitUntil([&] { return logHas("GET /relationships?max_tier=5 → 200") || !running(); }, 120s)
                || !running())
                return false;
            if (m_state == State::hugeDecoding)
                return true;
            waitUntil([] { return false; }, 10s);
        }
        // The canvas's first reads and the first health checks are out (and, against the silent server, hanging).
        waitUntil([] { return false; }, 3s);
        return running();
    }

    // Sends SIGTERM and waits for the process to end: the milliseconds it took, none when it did not end.
    std::optional<double> quit()
    {
        const qint64 signalled = monotonicNs();
        ::kill(qint32(m_app->processId()), SIGTERM);
        if (!m_app->waitForFinished(60000)) {
            m_app->kill();
            m_app->waitForFinished();
            return std::nullopt;
        }
        return double(monotonicNs() - signalled) / 1e6;
    }

    // True when the agent daemon outlived the app; it is ended here so the next run finds none.
    bool endAgentLeft()
    {
        const bool left = m_agent
                          && waitUntil([&] { return ProcessInfo::identity(m_agentPid) != m_agent; }, 200ms) == false;
        if (left)
            ::kill(m_agentPid, SIGKILL);
        if (m_agent)
            waitUntil([&] { return ProcessInfo::identity(m_agentPid) != m_agent; }, 15s);
        return left;
    }

private:
    bool saveSession()
    {
        const QString token = JwtBuilder()
                                  .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
                                  .sub(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))
                                  .email(QStringLiteral("bench@nembry.test"))
                                  .exp(QDateTime::currentSecsSinceEpoch() + 86400)
                                  .token();
        return AuthSessionStore::standard().saveSignIn(token, QStringLiteral("refresh"), std::nullopt).has_value();
    }

    QString configFile(const QString& name) const { return m_home.configDirectory() + u'/' + name; }
    static QString logFile() { return Paths::logsDirectory() + QStringLiteral("/Orvane.log"); }
    static bool logHas(const QString& text)
    {
        QFile file(logFile());
        return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()).contains(text);
    }

    qint32 agentPid() const { return agentPidFromHeartbeat(m_home.configDirectory()); }

    State m_state;
    TempHome m_home;
    QTemporaryDir m_data;
    engine::test::EngineProcess m_engine;
    engine::test::HttpClient m_http;
    QTcpServer m_silent;
    FakeHttpServer m_server;
    QByteArray m_people;
    std::unique_ptr<AppBundleCopy> m_bundle;
    std::unique_ptr<QProcess> m_app;
    qint32 m_agentPid = 0;
    std::optional<ProcessIdentity> m_agent;
};

void runQuits(benchmark::State& state, State which)
{
    QuitRig rig(which);
    if (!rig.prepare()) {
        state.SkipWithError("cannot prepare the home, the server or the bundle");
        return;
    }
    std::vector<double> times;
    int agentLeft = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!rig.start()) {
            state.SkipWithError("the application did not reach its state");
            return;
        }
        state.ResumeTiming();
        const std::optional<double> ms = rig.quit();
        state.PauseTiming();
        if (!ms) {
            state.SkipWithError("the application did not end within a minute of SIGTERM");
            return;
        }
        times.push_back(*ms);
        agentLeft += rig.endAgentLeft() ? 1 : 0;
        state.ResumeTiming();
    }
    state.counters["quit_ms"] = median(times);
    state.counters["quit_max_ms"] = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
    state.counters["agent_left"] = agentLeft;
}

void BM_QuitOrdinary(benchmark::State& state)
{
    runQuits(state, State::ordinary);
}
BENCHMARK(BM_QuitOrdinary)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

void BM_QuitHangingRequests(benchmark::State& state)
{
    runQuits(state, State::hanging);
}
BENCHMARK(BM_QuitHangingRequests)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

void BM_QuitAgentIgnoresTerminate(benchmark::State& state)
{
    runQuits(state, State::agentIgnores);
}
BENCHMARK(BM_QuitAgentIgnoresTerminate)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

void BM_QuitHugeList(benchmark::State& state)
{
    runQuits(state, State::hugeList);
}
BENCHMARK(BM_QuitHugeList)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

void BM_QuitWhileDecodingHugeList(benchmark::State& state)
{
    runQuits(state, State::hugeDecoding);
}
BENCHMARK(BM_QuitWhileDecodingHugeList)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
