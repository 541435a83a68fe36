// The time-phrase search the beliefs page runs for every row on every refresh: a thousand rows must
// fit one 60 Hz frame (16 ms), and the pattern is compiled once per process.

#include "beliefs/TimePhrase.h"
#include "foundation/text/IcuRegex.h"

#include <QStringList>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Display texts of 40 to 200 characters as beliefs read; the ones without a match scan to the end.
const QStringList& rowTexts(bool withMatch)
{
    static const QStringList matching = {
        QStringLiteral("Moved to Lisbon with the family in early March 2021"),
        QStringLiteral("Training for a half marathon, race day is on 5 October and the plan runs twelve weeks "
                       "with long runs on Sundays"),
        QStringLiteral("Prefers oat milk in coffee and tea; switched away from dairy since last year after a "
                       "conversation with a doctor about lactose, and sticks to it at home and when travelling "
                       "next month"),
    };
    static const QStringList plain = {
        QStringLiteral("Prefers oat milk in coffee and never dairy at home"),
        QStringLiteral("Works from a standing desk with two monitors and a mechanical keyboard with brown switches "
                       "and wrist rest"),
        QStringLiteral("Likes hiking in the mountains with a light pack, cooks mostly vegetarian meals for the "
                       "household, buys coffee beans from a local roaster and grinds them fresh every morning "
                       "before work"),
    };
    return withMatch ? matching : plain;
}

void BM_MatchesTimePhrase(benchmark::State& state)
{
    const QStringList& texts = rowTexts(state.range(0) != 0);
    (void)matchesTimePhrase(QString()); // compiled outside the timed loop
    qsizetype i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(matchesTimePhrase(texts.at(i++ % texts.size())));
}
BENCHMARK(BM_MatchesTimePhrase)->ArgName("match")->Arg(1)->Arg(0);

// A thousand rows, as one refresh of a full beliefs page.
void BM_ThousandRows(benchmark::State& state)
{
    QStringList rows;
    for (int i = 0; i < 1000; ++i)
        rows.append(rowTexts(i % 2 == 0).at(i % 3));
    (void)matchesTimePhrase(QString());
    for (auto _ : state)
        for (const QString& row : rows)
            benchmark::DoNotOptimize(matchesTimePhrase(row));
}
BENCHMARK(BM_ThousandRows)->Unit(benchmark::kMillisecond);

// The one-time cost the first row pays.
void BM_CompilePattern(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(IcuRegex::compile(timePhrasePattern(), IcuRegex::CaseInsensitive));
}
BENCHMARK(BM_CompilePattern)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
