// The launch waits for a pending deleted-account wipe before the agent starts: planning plus
// removal on a configuration folder with many backfill files and sign-in fragments.
#include "account/AccountLocalWipe.h"
#include "account/OwnerKey.h"

#include "JwtBuilder.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace orvane;

namespace {

const QString kBase = QStringLiteral("https://api.nembry.example");
const QString kUser = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        std::abort();
}

// Letters only: the sealed backfill names allow nothing else before their suffix.
QString letters(int n)
{
    QString text;
    do {
        text.append(QChar(u'a' + n % 26));
        n /= 26;
    } while (n > 0);
    return text;
}

// 10,000 backfill state files (half named by the owner key, half by the user id), 1,000 sign-in
// fragments of the account and its owner folder.
void fill(const QString& config, const QString& key, const QByteArray& fragment)
{
    if (!QDir().mkpath(config + QStringLiteral("/owners/") + key + QStringLiteral("/graph")))
        std::abort();
    for (int i = 0; i < 20; ++i)
        write(config + QStringLiteral("/owners/%1/graph/part%2.db").arg(key).arg(i), "data");
    for (int i = 0; i < 5000; ++i) {
        write(config + QStringLiteral("/feature%1.%2.state.json").arg(i).arg(key), "{}");
        write(config + QStringLiteral("/%1_sealed_backfill.%2.state.json").arg(letters(i), kUser), "{}");
    }
    for (int i = 0; i < 1000; ++i)
        write(config + QStringLiteral("/token.json.") + QUuid::createUuid().toString(QUuid::WithoutBraces), fragment);
}

void BM_WipePendingAccount(benchmark::State& state)
{
    const QString token =
        JwtBuilder().iss(QStringLiteral("https://auth.nembry.example/auth/v1")).sub(kUser).exp(2000000000).token();
    const QString key = *ownerKey(token, kBase);
    const QByteArray fragment = QJsonDocument(QJsonObject{{"access_token", token}, {"refresh_token", "r"}}).toJson();
    const auto keepKey = [](const QUuid&, const QString&) { return std::expected<void, MandateError>(); };
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir temp;
        const QString config = temp.filePath(QStringLiteral("config"));
        fill(config, key, fragment);
        state.ResumeTiming();

        const bool retry = AccountLocalWipe::run({{"user_id", kUser}, {"namespace", key}}, config, keepKey, kBase);

        state.PauseTiming();
        if (retry
            || QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) != QStringList{"owners"})
            state.SkipWithError("the wipe left something");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WipePendingAccount)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
