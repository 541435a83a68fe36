// Every request reads the session: a stat() while the file is unchanged, the locked read after a change.
#include "session/AuthSessionStore.h"

#include "JwtBuilder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

QString accessToken()
{
    return JwtBuilder()
        .iss("https://auth.nembry.example")
        .sub("0f8fad5b-d9cb-469f-a165-70867728950e")
        .exp(2000000000)
        .claim("role", "authenticated")
        .email("someone@example.com")
        .signature(QByteArray(32, 's'))
        .token();
}

struct Fixture {
    QTemporaryDir temp;
    AuthSessionStore store = AuthSessionStore::inFolder(temp.filePath("config"));
    Fixture()
    {
        if (!store.saveSignIn(accessToken(), QStringLiteral("refresh-token-0123456789"), std::nullopt))
            std::abort();
        // Reads between writes, as in the app (a refresh writes about once an hour): a file written in
        // the last few clock ticks is always read whole.
        QThread::msleep(100);
    }
};

void BM_LoadSessionSnapshot(benchmark::State& state)
{
    Fixture f;
    for (auto _ : state) {
        auto snapshot = loadSessionSnapshot(f.store);
        benchmark::DoNotOptimize(snapshot);
        if (!snapshot)
            state.SkipWithError("no session");
    }
}
BENCHMARK(BM_LoadSessionSnapshot)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// The read as every request makes it: the store in the configuration folder of HOME, found anew each time.
void BM_LoadStandardSessionSnapshot(benchmark::State& state)
{
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    if (!AuthSessionStore::standard().saveSignIn(accessToken(), QStringLiteral("refresh-token-0123456789"),
                                                 std::nullopt))
        std::abort();
    QThread::msleep(100);
    for (auto _ : state) {
        auto snapshot = loadSessionSnapshot();
        benchmark::DoNotOptimize(snapshot);
        if (!snapshot)
            state.SkipWithError("no session");
    }
    qputenv("HOME", previousHome);
}
BENCHMARK(BM_LoadStandardSessionSnapshot)->Unit(benchmark::kMicrosecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// Read, then compare-and-swap new tokens in: what one refresh writes.
void BM_ReplaceTokensRound(benchmark::State& state)
{
    Fixture f;
    const QString token = accessToken();
    for (auto _ : state) {
        const auto snapshot = loadSessionSnapshot(f.store);
        if (!snapshot || !f.store.replaceTokens(*snapshot, token, QStringLiteral("refresh-token-9876543210")))
            state.SkipWithError("replace failed");
    }
}
BENCHMARK(BM_ReplaceTokensRound)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
