// The fullest graph cache the application writes (every person it keeps, on the channels real people are on, each row
// of the size real rows come at most), and 20,000 shorter rows: the relationships file is read once when the
// application starts (on the cache queue, the graph model showing its loading state meanwhile), and written on the
// cache queue after every applied reply.

#include "foundation/json/CompactWriter.h"
#include "graph/GraphCache.h"
#include "graph/GraphViewModel.h"
#include "graph/Relationship.h"

#include "BenchMain.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>

using namespace orvane;

namespace {

Relationship benchRow(int i)
{
    Relationship r;
    r.peer_id = QStringLiteral("peer-%1").arg(i, 6, 10, QLatin1Char('0'));
    r.display_name = QStringLiteral("Person Number %1").arg(i);
    r.channel = (i % 2) ? QStringLiteral("imessage") : QStringLiteral("gmail");
    r.tier = 1 + i % 5;
    r.effective_tier = r.tier;
    r.context = QStringLiteral("friend");
    r.msg_count_lifetime = 1000 + i;
    r.msg_count_30d = i % 40;
    r.msg_count_90d = i % 120;
    r.msg_count_365d = i % 400;
    r.outbound_count_lifetime = 500 + i;
    r.inbound_count_lifetime = 500;
    r.distinct_active_days_lifetime = 200;
    r.reciprocity_lifetime = 0.82;
    r.lifetime_score = 0.5 + (i % 100) / 200.0;
    r.first_interaction_ts = QStringLiteral("2019-03-04T10:11:12.345Z");
    r.last_interaction_ts = QStringLiteral("2026-05-30T08:09:10.123Z");
    r.summary_essence = QStringLiteral("Old friend from university; talks about climbing and books.");
    r.topics_essence = QStringList{"climbing", "books", "travel"};
    return r;
}

// Every person the graph model keeps, on the channels real people are on, each row as large as real rows come at most:
// the fullest file.
const QList<Relationship>& rowsAtBound()
{
    static const QList<Relationship> rows = [] {
        QList<Relationship> out;
        for (int i = 0; i < GraphViewModel::kMaxPeopleKept; ++i) {
            for (int c = 0; c < GraphCache::kRealChannelsPerPerson; ++c) {
                Relationship r = benchRow(i);
                r.channel = c == 0 ? QStringLiteral("imessage") : QStringLiteral("gmail");
                r.summary_recent = QString();
                const qint64 size = QJsonDocument(r.encode()).toJson(QJsonDocument::Compact).size();
                r.summary_recent = QString(GraphCache::kRealRelationshipBytes - size, u'r');
                out.append(r);
            }
        }
        return out;
    }();
    return rows;
}

const QList<Relationship>& twentyThousandRows()
{
    static const QList<Relationship> rows = [] {
        QList<Relationship> out;
        for (int i = 0; i < 20'000; ++i)
            out.append(benchRow(i));
        return out;
    }();
    return rows;
}

// Arg 0: the rows at the bound; otherwise 20,000 rows.
const QList<Relationship>& benchRows(const benchmark::State& state)
{
    return state.range(0) == 0 ? rowsAtBound() : twentyThousandRows();
}

void BM_GraphCacheLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = GraphCache::relationshipsFile(dir.path());
    const QList<Relationship>& rows = benchRows(state);
    GraphCache::writeAtomically(json::compactBytesOf(rows), file);
    state.counters["bytes"] = static_cast<double>(QFileInfo(file).size());
    state.counters["rows"] = static_cast<double>(rows.size());
    for (auto _ : state) {
        auto read = GraphCache::load<Relationship>(file);
        if (!read || read->size() != rows.size())
            state.SkipWithError("the cache did not read back");
        benchmark::DoNotOptimize(read);
        // Letting the rows go is no part of reading them.
        state.PauseTiming();
        read.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GraphCacheLoad)
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(20'000)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// The load as the app's start makes it: every page the read touches is fresh. Between iterations the allocator
// gives its free memory back to the system; a loop over warm memory reads several times faster.
void BM_GraphCacheLoadAtStart(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = GraphCache::relationshipsFile(dir.path());
    const QList<Relationship>& rows = benchRows(state);
    GraphCache::writeAtomically(json::compactBytesOf(rows), file);
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        auto read = GraphCache::load<Relationship>(file);
        if (!read || read->size() != rows.size())
            state.SkipWithError("the cache did not read back");
        benchmark::DoNotOptimize(read);
        state.PauseTiming();
        read.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GraphCacheLoadAtStart)
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(20'000)
    ->Iterations(3)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// The graph model made at start over the same file: the GUI thread's CPU time from making the model to the
// cached rows on screen (the read itself runs on the cache queue), and the wall time until they are.
void BM_GraphModelStartWithCache(benchmark::State& state)
{
    QTemporaryDir dir;
    const QList<Relationship>& rows = benchRows(state);
    GraphCache::writeAtomically(json::compactBytesOf(rows), GraphCache::relationshipsFile(dir.path()));
    double guiMs = 0;
    double makeMs = 0;
    int starts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        state.ResumeTiming();
        const double start = bench::threadCpuMs();
        auto model = std::make_unique<GraphViewModel>([](GraphViewModel::RelationshipsCompletion) {},
                                                      [](GraphViewModel::CoChannelsCompletion) {}, dir.path(),
                                                      [] { return std::optional<AuthSessionSnapshot>(); });
        makeMs += bench::threadCpuMs() - start;
        if (model->relationships().isEmpty()) {
            QEventLoop loop;
            QObject::connect(model.get(), &GraphViewModel::relationshipsChanged, &loop, &QEventLoop::quit);
            loop.exec();
        }
        guiMs += bench::threadCpuMs() - start;
        ++starts;
        state.PauseTiming();
        const bool shown = model->relationships().size() == rows.size();
        model.reset();
        GraphCache::queue().postSync([] {});
        state.ResumeTiming();
        // Said once the timing runs again: a skip leaves the loop without touching the timer.
        if (!shown) {
            state.SkipWithError("the cached rows did not show");
            break;
        }
    }
    state.counters["gui_thread_cpu_ms"] = guiMs / starts;
    state.counters["make_cpu_ms"] = makeMs / starts;
}
BENCHMARK(BM_GraphModelStartWithCache)
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(20'000)
    ->Iterations(3)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

void BM_GraphCacheWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString file = GraphCache::relationshipsFile(dir.path());
    for (auto _ : state)
        GraphCache::write(benchRows(state), file);
    if (state.range(0) == 0 && QFileInfo(file).size() == 0)
        state.SkipWithError("nothing was written");
}
BENCHMARK(BM_GraphCacheWrite)
    ->Unit(benchmark::kMillisecond)
    ->Arg(0)
    ->Arg(20'000)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
