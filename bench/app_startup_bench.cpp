// Start-up of the real application, offscreen: from the moment the process is started to the
// menu-bar item shown and to the first idle turn of the event loop, signed out and signed in
// (onboarded, so the agent is asked to start). The application prints both moments on the
// monotonic clock when ORVANE_STARTUP_PROBE is set, then quits. Counters are medians of the runs.
// Each run is paired with a start of an empty Qt Widgets program (empty_widgets_probe: one shown
// widget, one zero timer) in the same environment, and first_idle_ratio is the application's
// first idle over that program's, which a busy or slow machine moves far less than either time.
// A second start with a URL is timed from its process start to the moment the running copy has
// handled the URL (printed by the running copy when ORVANE_URL_PROBE is set).
#include "BuildPaths.h"
#include "foundation/defaults/Defaults.h"
#include "platform/core/ProcessInfo.h"
#include "session/AuthSessionStore.h"
#include "shell/AppDelegate.h"

#include "AppBundleCopy.h"
#include "BenchMain.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "WaitUntil.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

using namespace orvane;
using orvane::bench::median;
using orvane::bench::monotonicNs;

namespace {

constexpr int kRuns = 9;

struct Moments {
    double statusItemMs = 0;
    double firstIdleMs = 0;
};

// Nothing listens on the discard port: the client's first checks fail at once, without DNS.
const QString kUnreachable = QStringLiteral("http://127.0.0.1:9");

// Starts `program` offscreen with the start-up probe on and reads the moments it prints.
std::optional<Moments> startOnce(const QString& program)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ORVANE_STARTUP_PROBE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false"));
    environment.remove(QStringLiteral("ORVANE_LOCAL"));
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setStandardErrorFile(QProcess::nullDevice());
    const qint64 started = monotonicNs();
    app.start(program, {});
    if (!app.waitForFinished(60000)) {
        app.kill();
        app.waitForFinished();
        return std::nullopt;
    }
    std::optional<qint64> shown, idle;
    for (const QByteArray& line : app.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2)
            continue;
        if (parts[0] == "status-item-shown")
            shown = parts[1].toLongLong();
        else if (parts[0] == "first-idle")
            idle = parts[1].toLongLong();
    }
    if (!idle)
        return std::nullopt;
    // The empty program has no status item.
    return Moments{shown ? (*shown - started) / 1e6 : 0, (*idle - started) / 1e6};
}

// The empty Qt Widgets program beside this benchmark.
QString emptyWidgetsProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/empty_widgets_probe");
}

// A started agent is stopped by the quitting app; the next run waits until it is gone, so it never
// finds a stale daemon to sweep.
void waitForAgentGone(const TempHome& home)
{
    const qint32 pid = agentPidFromHeartbeat(home.configDirectory());
    if (pid > 0)
        waitUntil([pid] { return !ProcessInfo::identity(pid).has_value(); }, std::chrono::seconds(15));
    QFile::remove(home.configDirectory() + QStringLiteral("/agent_heartbeat.json"));
}

void runStartups(benchmark::State& state, bool signedIn)
{
    TempHome home;
    if (signedIn) {
        const QString token = JwtBuilder()
                                  .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
                                  .sub(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))
                                  .email(QStringLiteral("bench@nembry.test"))
                                  .exp(QDateTime::currentSecsSinceEpoch() + 86400)
                                  .token();
        if (!AuthSessionStore::standard().saveSignIn(token, QStringLiteral("refresh"), std::nullopt)) {
            state.SkipWithError("cannot write the session");
            return;
        }
        Defaults::file(home.filePath(QStringLiteral(".config/Orvane/defaults.json")))
            ->setBool(QString::fromLatin1(kHasCompletedOnboardingKey), true);
    }
    const AppBundleCopy bundle(buildBundleDir(), {{QStringLiteral("OVAPIBaseURL"), kUnreachable},
                                                  {QStringLiteral("OVSupabaseURL"), kUnreachable}});
    if (!bundle.isValid()) {
        state.SkipWithError("cannot copy the bundle");
        return;
    }
    // One start of each to warm the file cache, not counted.
    startOnce(bundle.executablePath());
    waitForAgentGone(home);
    if (!startOnce(emptyWidgetsProgram())) {
        state.SkipWithError("the empty Qt Widgets program did not start");
        return;
    }

    std::vector<double> shown, idle, floor, ratio;
    for (auto _ : state) {
        const std::optional<Moments> moments = startOnce(bundle.executablePath());
        state.PauseTiming();
        waitForAgentGone(home);
        const std::optional<Moments> empty = startOnce(emptyWidgetsProgram());
        state.ResumeTiming();
        if (!moments || moments->statusItemMs == 0 || !empty) {
            state.SkipWithError("the application printed no start-up moments");
            return;
        }
        shown.push_back(moments->statusItemMs);
        idle.push_back(moments->firstIdleMs);
        floor.push_back(empty->firstIdleMs);
        ratio.push_back(moments->firstIdleMs / empty->firstIdleMs);
    }
    state.counters["status_item_ms"] = median(shown);
    state.counters["first_idle_ms"] = median(idle);
    state.counters["empty_widgets_first_idle_ms"] = median(floor);
    state.counters["first_idle_ratio"] = median(ratio);
}

void BM_AppStartupSignedOut(benchmark::State& state)
{
    runStartups(state, false);
}
BENCHMARK(BM_AppStartupSignedOut)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

void BM_AppStartupSignedIn(benchmark::State& state)
{
    runStartups(state, true);
}
BENCHMARK(BM_AppStartupSignedIn)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

// The running copy in a fresh home; each iteration starts a second copy with a URL, which hands
// it over and quits.
void BM_SecondStartWithUrl(benchmark::State& state)
{
    TempHome home;
    QTemporaryDir runtime;
    const AppBundleCopy bundle(buildBundleDir(), {{QStringLiteral("OVAPIBaseURL"), kUnreachable},
                                                  {QStringLiteral("OVSupabaseURL"), kUnreachable}});
    if (!bundle.isValid() || !runtime.isValid()) {
        state.SkipWithError("cannot copy the bundle");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("ORVANE_LOCAL"));

    QProcess running;
    QProcessEnvironment runningEnvironment = environment;
    runningEnvironment.insert(QStringLiteral("ORVANE_URL_PROBE"), QStringLiteral("1"));
    running.setProcessEnvironment(runningEnvironment);
    running.setStandardErrorFile(QProcess::nullDevice());
    running.start(bundle.executablePath(), {});
    const QString socket = runtime.path() + QStringLiteral("/orvane/") + QString::number(running.processId());
    if (!running.waitForStarted(30000) || !waitUntil([&] { return QFile::exists(socket); }, std::chrono::seconds(60))) {
        state.SkipWithError("the running copy did not start");
        return;
    }

    QByteArray pending;
    const auto nextHandled = [&]() -> std::optional<qint64> {
        for (int waited = 0; waited < 600; ++waited) {
            const qsizetype end = pending.indexOf('\n');
            if (end >= 0) {
                const QList<QByteArray> parts = pending.left(end).split(' ');
                pending.remove(0, end + 1);
                if (parts.size() == 2 && parts[0] == "url-handled")
                    return parts[1].toLongLong();
                continue;
            }
            running.waitForReadyRead(100);
            pending += running.readAllStandardOutput();
        }
        return std::nullopt;
    };

    std::vector<double> handled;
    for (auto _ : state) {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.setStandardErrorFile(QProcess::nullDevice());
        second.setStandardOutputFile(QProcess::nullDevice());
        const qint64 started = monotonicNs();
        second.start(bundle.executablePath(), {QStringLiteral("nembry://graph")});
        const std::optional<qint64> at = nextHandled();
        state.PauseTiming();
        second.waitForFinished(60000);
        state.ResumeTiming();
        if (!at) {
            state.SkipWithError("the running copy never handled the URL");
            break;
        }
        handled.push_back((*at - started) / 1e6);
    }
    state.counters["url_handled_ms"] = median(handled);
    running.terminate();
    running.waitForFinished(30000);
}
BENCHMARK(BM_SecondStartWithUrl)->Unit(benchmark::kMillisecond)->Iterations(kRuns);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
