// What the canvas does on the GUI thread for every new relationships reply:
// fold the rows per person, count the lens classes, pick the going-quiet
// person, and lay the people out on the rings. 20,000 rows of 5,000 people,
// each on four channels; the goal is one 60 Hz frame (16 ms) per step.

#include "foundation/strict/Strict.h"
#include "graph/LensClassifier.h"
#include "graph/Relationship.h"
#include "graph/RingsMotionState.h"

#include <benchmark/benchmark.h>

#include <random>

using namespace orvane;

namespace {

const QDateTime& benchNow()
{
    static const QDateTime now = QDateTime::fromString(QStringLiteral("2026-06-01T12:00:00Z"), Qt::ISODate);
    return now;
}

const QList<Relationship>& rows()
{
    static const QList<Relationship> all = [] {
        std::mt19937 random(26);
        const QString channels[] = {"imessage", "gmail", "whatsapp", "slack_dm"};
        const QString names[] = {"Ada Okafor", "bea", "Chen Wei", "Zoë Ångström", "", "Marta Ruiz", "ole"};
        QList<Relationship> out;
        out.reserve(20'000);
        for (int p = 0; p < 5'000; ++p) {
            for (const QString& channel : channels) {
                Relationship r;
                r.peer_id = QStringLiteral("peer-%1").arg(p, 5, 10, QLatin1Char('0'));
                r.channel = channel;
                r.display_name = names[p % 7];
                r.tier = std::uniform_int_distribution<int>(1, 6)(random);
                if (p % 3 == 0)
                    r.peak_tier = std::uniform_int_distribution<int>(1, 4)(random);
                r.msg_count_lifetime = std::uniform_int_distribution<int>(0, 5'000)(random);
                r.msg_count_30d = std::uniform_int_distribution<int>(0, 40)(random);
                r.outbound_count_lifetime = r.msg_count_lifetime / 2;
                r.inbound_count_lifetime = r.msg_count_lifetime - r.outbound_count_lifetime;
                r.burstiness_b = std::uniform_real_distribution<double>(-1, 1)(random);
                // A few people share a score, so the name order counts too.
                r.lifetime_score = double(std::uniform_int_distribution<int>(0, 2'000)(random)) / 10.0;
                const qint64 silent = std::uniform_int_distribution<qint64>(0, 400LL * 86'400'000)(random);
                r.last_interaction_ts = strict::formatIso8601(benchNow().addMSecs(-silent), true);
                r.first_interaction_ts = QStringLiteral("2019-03-04T05:06:07Z");
                r.context = p % 2 ? QStringLiteral("personal") : QStringLiteral("work");
                r.topics_essence = QStringList{QStringLiteral("climbing"), QStringLiteral("Travel")};
                r.summary_essence = QStringLiteral("  Friends from the climbing gym. ");
                out.append(r);
            }
        }
        return out;
    }();
    return all;
}

void BM_AggregateCountAndNudge(benchmark::State& state)
{
    const QList<Relationship>& input = rows();
    const QHash<QString, QString> dismissed{{QStringLiteral("peer-00042"), QStringLiteral("2026-05-01T00:00:00Z")}};
    for (auto _ : state) {
        const QList<Relationship> people = Relationship::aggregatedByPerson(input);
        benchmark::DoNotOptimize(LensClassifier::counts(people, benchNow()));
        benchmark::DoNotOptimize(
            LensClassifier::goingQuietCandidate(people, QStringLiteral("peer-00007"), dismissed, benchNow()));
    }
    state.SetItemsProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_AggregateCountAndNudge)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// The two halves of the step above apart: the fold alone, and the lens
// counts with the going-quiet pick over people folded once.
void BM_AggregateOnly(benchmark::State& state)
{
    const QList<Relationship>& input = rows();
    for (auto _ : state)
        benchmark::DoNotOptimize(Relationship::aggregatedByPerson(input));
    state.SetItemsProcessed(state.iterations() * input.size());
}
BENCHMARK(BM_AggregateOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

void BM_CountAndNudgeOnly(benchmark::State& state)
{
    const QList<Relationship> people = Relationship::aggregatedByPerson(rows());
    const QHash<QString, QString> dismissed{{QStringLiteral("peer-00042"), QStringLiteral("2026-05-01T00:00:00Z")}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(LensClassifier::counts(people, benchNow()));
        benchmark::DoNotOptimize(
            LensClassifier::goingQuietCandidate(people, QStringLiteral("peer-00007"), dismissed, benchNow()));
    }
    state.SetItemsProcessed(state.iterations() * people.size());
}
BENCHMARK(BM_CountAndNudgeOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);

// The first layout of a new view, and a re-layout with everyone anchored (a
// reply with the same people).
void BM_SyncRings(benchmark::State& state)
{
    const QList<Relationship> people = Relationship::aggregatedByPerson(rows());
    const bool anchored = state.range(0) != 0;
    RingsMotionState motion;
    motion.clock = 1234.5;
    for (auto _ : state) {
        if (!anchored) {
            state.PauseTiming();
            motion.nodes.clear();
            state.ResumeTiming();
        }
        motion.sync(people);
    }
    state.SetItemsProcessed(state.iterations() * people.size());
}
BENCHMARK(BM_SyncRings)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
