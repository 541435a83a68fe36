// The native host as the browser sees it: process start to the first reply, and replies over one
// long-lived connection. Requests are refused at the caller check, so the keychain is not timed.
// Like a browser, the client reads whatever has arrived into a buffer, so a reply costs it one read.

#include "BuildPaths.h"
#include "NativeMessaging.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Host {
    pid_t pid = -1;
    int in = -1;  // host's stdin
    int out = -1; // host's stdout
    std::optional<orvane::NativeMessaging::FrameReader> replies;
};

void startHost(Host& h)
{
    int toHost[2];
    int fromHost[2];
    if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0)
        return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toHost[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromHost[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toHost[1]);
    posix_spawn_file_actions_addclose(&actions, fromHost[0]);
    QByteArray path = orvane::buildNativeHostPath().toLocal8Bit();
    char* argv[] = {path.data(), nullptr};
    if (posix_spawn(&h.pid, path.constData(), &actions, nullptr, argv, environ) != 0)
        h.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toHost[0]);
    ::close(fromHost[1]);
    h.in = toHost[1];
    h.out = fromHost[0];
    h.replies.emplace(orvane::NativeMessaging::FrameReader::fromDescriptor(h.out), orvane::NativeMessaging::maxReply);
}

// The host's CPU time from start to exit, in milliseconds.
double stopHost(Host& h)
{
    ::close(h.in);
    ::close(h.out);
    int status = 0;
    rusage usage{};
    ::wait4(h.pid, &status, 0, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The CPU time a running process has used so far, in nanoseconds (the scheduler's own count).
double processCpuNs(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/schedstat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    return stat.readAll().split(' ').value(0).toDouble();
}

bool roundTrip(Host& h, const QByteArray& frame)
{
    if (::write(h.in, frame.constData(), frame.size()) != frame.size())
        return false;
    const auto reply = h.replies->next();
    return reply && *reply;
}

const QByteArray kFrame = orvane::NativeMessaging::frame(QByteArray(R"({"id":"b","type":"card.get"})")).value();

void BM_StartToFirstReply(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN);
    double hostCpuMs = 0;
    for (auto _ : state) {
        Host h;
        startHost(h);
        if (h.pid < 0 || !roundTrip(h, kFrame)) {
            state.SkipWithError("host did not answer");
            break;
        }
        state.PauseTiming();
        hostCpuMs += stopHost(h);
        state.ResumeTiming();
    }
    // Start to exit: the host ends as soon as its input does.
    state.counters["host_cpu_ms"] = benchmark::Counter(hostCpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_StartToFirstReply)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

void BM_RepliesOverOneConnection(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN);
    Host h;
    startHost(h);
    if (h.pid < 0 || !roundTrip(h, kFrame)) {
        state.SkipWithError("host did not answer");
        stopHost(h);
        return;
    }
    const double hostCpuBefore = processCpuNs(h.pid);
    const auto wallBefore = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!roundTrip(h, kFrame)) {
            state.SkipWithError("host did not answer");
            break;
        }
    }
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wallBefore;
    const double hostCpuNs = processCpuNs(h.pid) - hostCpuBefore;
    // items_per_second counts against this thread's CPU; the wall rate is what one connection gives.
    state.SetItemsProcessed(state.iterations());
    const auto n = static_cast<double>(state.iterations());
    state.counters["wall_replies_per_second"] = n / wall.count();
    state.counters["host_cpu_us_per_reply"] = hostCpuNs / 1e3 / n;
    stopHost(h);
}
BENCHMARK(BM_RepliesOverOneConnection)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
