// The native host as the browser sees it: process start to the first reply, and replies over one
// long-lived connection. Requests are refused at the caller check, so the keychain is not timed.

#include "BuildPaths.h"
#include "NativeMessaging.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Host {
    pid_t pid = -1;
    int in = -1;  // host's stdin
    int out = -1; // host's stdout
};

Host startHost()
{
    int toHost[2];
    int fromHost[2];
    if (::pipe(toHost) != 0 || ::pipe(fromHost) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toHost[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromHost[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, toHost[1]);
    posix_spawn_file_actions_addclose(&actions, fromHost[0]);
    QByteArray path = orvane::buildNativeHostPath().toLocal8Bit();
    char* argv[] = {path.data(), nullptr};
    Host h;
    if (posix_spawn(&h.pid, path.constData(), &actions, nullptr, argv, environ) != 0)
        h.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toHost[0]);
    ::close(fromHost[1]);
    h.in = toHost[1];
    h.out = fromHost[0];
    return h;
}

void stopHost(Host& h)
{
    ::close(h.in);
    ::close(h.out);
    int status = 0;
    ::waitpid(h.pid, &status, 0);
}

bool roundTrip(const Host& h, const QByteArray& frame)
{
    if (::write(h.in, frame.constData(), frame.size()) != frame.size())
        return false;
    const auto reply = orvane::NativeMessaging::next(
        [&h](qsizetype n) { return orvane::NativeMessaging::readExactly(h.out, n); });
    return reply && *reply;
}

const QByteArray kFrame = orvane::NativeMessaging::frame(QByteArray(R"({"id":"b","type":"card.get"})")).value();

void BM_StartToFirstReply(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN);
    for (auto _ : state) {
        Host h = startHost();
        if (h.pid < 0 || !roundTrip(h, kFrame)) {
            state.SkipWithError("host did not answer");
            break;
        }
        state.PauseTiming();
        stopHost(h);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToFirstReply)->Unit(benchmark::kMillisecond)->Iterations(50)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_RepliesOverOneConnection(benchmark::State& state)
{
    std::signal(SIGPIPE, SIG_IGN);
    Host h = startHost();
    for (auto _ : state) {
        if (!roundTrip(h, kFrame)) {
            state.SkipWithError("host did not answer");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
    stopHost(h);
}
BENCHMARK(BM_RepliesOverOneConnection)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
