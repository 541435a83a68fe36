// GET /relationships for an account of 5,000 and of 20,000 rows from the real engine through the request pipeline:
// the server's part (a plain HTTP read of the same list), the client's parse and decode of those bytes (the
// QJsonDocument reader and the fast reader the app uses for large replies), and the whole fetch through the graph
// model with the CPU time the GUI thread spent on it, for a reply with the same rows and for changed rows.
#include "engine/EngineClient.h"
#include "foundation/json/FastReader.h"
#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "session/ReplyDecoding.h"

#include "BenchMain.h"
#include "TempHome.h"
#include "graph/Relationship.h"
#include "standins/engine/EngineTestKit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <optional>

using namespace orvane;

namespace {

constexpr int kRows = 20'000;
const char* const kChannels[] = {"imessage", "whatsapp", "gmail", "slack_dm"};

// A row as the graph sends it, with every field the app reads.
QJsonObject row(int i)
{
    return {{"peer_id", QStringLiteral("peer-%1").arg(i / 2)},
            {"display_name", QStringLiteral("Person %1").arg(i / 2)},
            {"channel", QLatin1String(kChannels[i % 4])},
            {"tier", i % 5},
            {"effective_tier", i % 5},
            {"peak_tier", 1},
            {"context", "friend"},
            {"is_dormant_strong", false},
            {"is_group_context", false},
            {"is_noise", false},
            {"msg_count_lifetime", 1000 + i},
            {"msg_count_30d", 12},
            {"msg_count_90d", 40},
            {"msg_count_365d", 300},
            {"outbound_count_lifetime", 500},
            {"inbound_count_lifetime", 500 + i},
            {"distinct_active_days_lifetime", 200},
            {"reciprocity_lifetime", 0.5},
            {"burstiness_b", 0.25},
            {"lifetime_score", 42.5},
            {"first_interaction_ts", "2021-01-02T03:04:05Z"},
            {"last_interaction_ts", "2026-01-02T03:04:05Z"},
            {"user_muted", false},
            {"user_hidden", false},
            {"user_pinned", false},
            {"summary_essence", "A friend you talk with about climbing and travel, mostly on weekends."},
            {"topics_essence", QJsonArray{"climbing", "travel"}},
            {"relationship_tone", "warm"},
            {"summary_recent", "Recently planning a trip."},
            {"topics_recent", QJsonArray{"trip"}}};
}

struct World {
    TempHome home;
    QTemporaryDir data;
    engine::test::EngineProcess engine;
    engine::test::HttpClient http;
    std::unique_ptr<EngineClient> client;

    bool start()
    {
        if (!engine.start({"--db", data.filePath("engine.sqlite"), "--anon-key", "anon"})
            || !engine::test::signInAndSaveSession(http, engine, data.path(), QStringLiteral("bench@example.com")))
            return false;
        const auto userID = jwtSubject(loadSessionSnapshot().value().accessToken);
        if (!userID || !fill(*userID))
            return false;
        client = std::make_unique<EngineClient>(engine.baseURL());
        return true;
    }

    // Rows straight into the running engine's database (WAL lets both write).
    bool fill(const QString& userID)
    {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
            db.setDatabaseName(data.filePath("engine.sqlite"));
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (db.open() && db.transaction()) {
                QSqlQuery q(db);
                q.prepare(
                    QStringLiteral("INSERT INTO relationships (user_id, peer_id, channel, msg_count_lifetime, record)"
                                   " VALUES (?, ?, ?, ?, ?)"));
                ok = true;
                for (int i = 0; i < kRows && ok; ++i) {
                    const QJsonObject r = row(i);
                    q.addBindValue(userID);
                    q.addBindValue(r.value("peer_id").toString());
                    q.addBindValue(r.value("channel").toString());
                    q.addBindValue(r.value("msg_count_lifetime").toInt());
                    q.addBindValue(QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)));
                    ok = q.exec();
                }
                ok = ok && db.commit();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench"));
        return ok;
    }

    engine::test::HttpResult rawRead(qint64 limit)
    {
        const QByteArray bearer = "Bearer " + loadSessionSnapshot().value().accessToken.toLatin1();
        return http.send("GET", engine.url(QStringLiteral("/api/v1/relationships?limit=%1").arg(limit)), {},
                         {{"Authorization", bearer}});
    }

    // The reply's body as the app holds it: read from the network into room for the fast reader.
    QByteArray body(qint64 limit)
    {
        QByteArray raw = rawRead(limit).body;
        QBuffer device(&raw);
        device.open(QIODevice::ReadOnly);
        return json::readAllForFastReader(device);
    }
};

World* world = nullptr;

// The server's part: the same request without the app's pipeline, body read but not parsed.
void BM_ServerRead(benchmark::State& state)
{
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto result = world->rawRead(state.range(0));
        if (result.status != 200) {
            state.SkipWithError("the engine refused the read");
            return;
        }
        bytes = result.body.size();
    }
    state.counters["reply_KB"] = bytes / 1e3;
}
BENCHMARK(BM_ServerRead)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(5'000)->Arg(kRows);

// The parse alone, to tell its share from the decode's.
void BM_ParseOnly(benchmark::State& state)
{
    const QByteArray body = world->body(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(body).object().size());
}
BENCHMARK(BM_ParseOnly)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Arg(5'000)
    ->Arg(kRows);

// The fast reader's parse: every value of the reply read through and checked, nothing kept.
void BM_FastParseOnly(benchmark::State& state)
{
    const QByteArray body = world->body(state.range(0));
    for (auto _ : state) {
        auto skip = [](json::FastValue& v) { return v.skip(); };
        if (!json::readFastDocument(body, skip)) {
            state.SkipWithError("the reply did not parse");
            return;
        }
    }
}
BENCHMARK(BM_FastParseOnly)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Arg(5'000)
    ->Arg(kRows);

// The client's part on the same bytes: parse and decode, with the QJsonDocument reader and as the app reads a
// reply (the fast reader for a large body).
void BM_ParseAndDecode(benchmark::State& state)
{
    const QByteArray body = world->body(state.range(0));
    for (auto _ : state) {
        const auto decoded = RelationshipsResponse::decode(QJsonDocument::fromJson(body).object());
        if (!decoded || decoded->relationships.items.size() != state.range(0)) {
            state.SkipWithError("the reply did not decode");
            return;
        }
        benchmark::DoNotOptimize(decoded->relationships.items.data());
    }
}
BENCHMARK(BM_ParseAndDecode)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Arg(5'000)
    ->Arg(kRows);

void BM_FastParseAndDecode(benchmark::State& state)
{
    const QByteArray body = world->body(state.range(0));
    for (auto _ : state) {
        const auto decoded = ReplyDecoder<RelationshipsResponse>::decode(body);
        if (!decoded || decoded->relationships.items.size() != state.range(0)) {
            state.SkipWithError("the reply did not decode");
            return;
        }
        benchmark::DoNotOptimize(decoded->relationships.items.data());
    }
}
BENCHMARK(BM_FastParseAndDecode)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Arg(5'000)
    ->Arg(kRows);

// The graph model over the benchmark's client, asking for `rows` rows on every refresh, or for one row less on
// every other refresh when `alternate` is set (so each reply differs from the rows on screen).
struct RefreshedGraph {
    QTemporaryDir cache;
    qint64 call = 0;
    GraphViewModel model;

    RefreshedGraph(qint64 rows, bool alternate)
        : model(
            [this, rows, alternate](GraphViewModel::RelationshipsCompletion done) {
                const qint64 limit = alternate ? rows - (call++ % 2) : rows;
                world->client->fetchRelationships({}, {}, {}, {}, false, false, false, false, limit, std::move(done));
            },
            [](GraphViewModel::CoChannelsCompletion) {}, cache.path(), [] { return loadSessionSnapshot(); })
    {
    }

    // One refresh from the call to the reply applied; the GUI thread's CPU time it took, or none when it failed.
    std::optional<double> refreshOnce(qint64 atLeast)
    {
        QEventLoop loop;
        const qint64 before = model.successfulRelationshipsRequest().value_or(0);
        const QMetaObject::Connection applied = QObject::connect(
            &model, &GraphViewModel::successfulRelationshipsRequestChanged, &loop, [&] { loop.quit(); });
        const double start = bench::threadCpuMs();
        model.refresh(QDateTime::currentDateTimeUtc());
        loop.exec();
        const double spent = bench::threadCpuMs() - start;
        QObject::disconnect(applied);
        if (model.successfulRelationshipsRequest().value_or(0) == before || model.relationships().size() < atLeast)
            return std::nullopt;
        return spent;
    }

    // Lets the rows freed and the cache written on the graph queue finish outside the timing.
    static void drain()
    {
        GraphCache::queue().postSync([] {});
    }
};

// A fetch of the rows as the app makes it: the engine client's call, decoded on a worker, handed to the graph
// model, which compares the reply with the rows on screen on the graph queue. The same rows each time (a
// refresh that finds nothing new): the GUI thread's CPU time per fetch.
void BM_FetchRelationships(benchmark::State& state)
{
    RefreshedGraph graph(state.range(0), false);
    if (!graph.refreshOnce(state.range(0))) { // the rows on screen to compare with
        state.SkipWithError("the first fetch failed");
        return;
    }
    RefreshedGraph::drain();
    double guiMs = 0;
    int calls = 0;
    for (auto _ : state) {
        const std::optional<double> spent = graph.refreshOnce(state.range(0));
        if (!spent) {
            state.SkipWithError("the call failed");
            return;
        }
        guiMs += *spent;
        ++calls;
        state.PauseTiming();
        RefreshedGraph::drain();
        state.ResumeTiming();
    }
    state.counters["gui_thread_cpu_ms"] = guiMs / calls;
}
BENCHMARK(BM_FetchRelationships)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true)
    ->Arg(5'000)
    ->Arg(10'000)
    ->Arg(kRows);

// A refresh of the app's graph model over the same client, from the call to the rows applied: each reply holds
// other rows than the one before (every other call asks for one row less), so every one is compared, swapped in
// and the rows it replaced freed.
void BM_RefreshGraph(benchmark::State& state)
{
    RefreshedGraph graph(state.range(0), true);
    double guiMs = 0;
    int calls = 0;
    for (auto _ : state) {
        const std::optional<double> spent = graph.refreshOnce(state.range(0) - 1);
        if (!spent) {
            state.SkipWithError("the refresh failed");
            return;
        }
        guiMs += *spent;
        ++calls;
    }
    RefreshedGraph::drain();
    state.counters["gui_thread_cpu_ms"] = guiMs / calls;
}
BENCHMARK(BM_RefreshGraph)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(10'000)->Arg(kRows);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("com.orvane.API.debug=false"));
    World w;
    if (!w.start()) {
        std::fprintf(stderr, "relationships_bench: the engine did not start or could not be filled\n");
        return 1;
    }
    world = &w;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    world = nullptr;
    return 0;
}
