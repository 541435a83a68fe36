// The session file is never cached, so every request pays for these reads.
#include "foundation/strict/Strict.h"
#include "session/AuthSessionStore.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

QString accessToken()
{
    const QJsonObject claims{{"iss", "https://auth.nembry.example"},
                             {"sub", "0f8fad5b-d9cb-469f-a165-70867728950e"},
                             {"exp", 2000000000},
                             {"role", "authenticated"},
                             {"email", "someone@example.com"}};
    return strict::base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})") + "." +
           strict::base64UrlEncode(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + "." +
           strict::base64UrlEncode(QByteArray(32, 's'));
}

struct Fixture {
    QTemporaryDir temp;
    AuthSessionStore store = AuthSessionStore::inFolder(temp.filePath("config"));
    Fixture()
    {
        if (!store.saveSignIn(accessToken(), QStringLiteral("refresh-token-0123456789"), std::nullopt))
            std::abort();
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
BENCHMARK(BM_LoadSessionSnapshot)->Unit(benchmark::kMicrosecond);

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
