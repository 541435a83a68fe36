// The zone picker's search over every zone the system knows, with localized names, per keystroke: one
// letter, a city name, and a query that matches nothing. Goal: each under 16 ms, so typing never drops a
// frame. Measured both ways: names worked out anew on each keystroke (filterTimeZoneIdentifiers) and once per
// picker opening (TimeZoneSearchIndex, as the picker does), with the cost of that opening apart.
#include "settings/TimeZoneText.h"

#include "BenchMain.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

const QLocale kLocale(QStringLiteral("en_US"));

const QStringList& zones()
{
    static const QStringList all = knownTimeZoneIdentifiers();
    return all;
}

const char* const kQueries[] = {"a", "tokyo", "zzzz"};

void label(benchmark::State& state, const QStringList& matches)
{
    state.SetLabel(std::string(kQueries[state.range(0)]) + ": " + std::to_string(matches.size()) + " of "
                   + std::to_string(zones().size()));
}

void BM_FilterWithNamesEachKeystroke(benchmark::State& state)
{
    const QString query = QString::fromLatin1(kQueries[state.range(0)]);
    QStringList matches;
    for (auto _ : state)
        benchmark::DoNotOptimize(matches = filterTimeZoneIdentifiers(query, zones(), kLocale));
    label(state, matches);
}
BENCHMARK(BM_FilterWithNamesEachKeystroke)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_FilterWithNamesOncePerOpening(benchmark::State& state)
{
    const QString query = QString::fromLatin1(kQueries[state.range(0)]);
    const TimeZoneSearchIndex index(zones(), kLocale);
    QStringList matches = index.filter(query); // the names, before timing
    for (auto _ : state)
        benchmark::DoNotOptimize(matches = index.filter(query));
    label(state, matches);
}
BENCHMARK(BM_FilterWithNamesOncePerOpening)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// What the first keystroke after an opening costs: the names of every zone, then the search.
void BM_FirstKeystrokeAfterOpening(benchmark::State& state)
{
    for (auto _ : state) {
        const TimeZoneSearchIndex index(zones(), kLocale);
        benchmark::DoNotOptimize(index.filter(QStringLiteral("a")));
    }
}
BENCHMARK(BM_FirstKeystrokeAfterOpening)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
