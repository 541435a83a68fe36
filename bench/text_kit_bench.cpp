// The text kit on the texts a frame of the canvas or a person panel handles: names, handles and
// short lines, in plain Latin and in scripts that need ICU.

#include "foundation/strict/TextOrder.h"
#include "foundation/text/IcuRegex.h"
#include "foundation/text/UnicodeText.h"
#include "graph/IdentifierDisplay.h"
#include "graph/Relationship.h"

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

const QString& latinName()
{
    static const QString s = QStringLiteral("Ada Lovelace");
    return s;
}

// The joined emoji is one grapheme of eight UTF-16 units (three surrogate pairs and two joiners),
// and ß uppercases to SS, so neither counting units nor mapping one character to one gives the
// right result.
const QString& mixedName()
{
    static const QString s = QStringLiteral("Zoë Ångström-Nakamura \U0001F468\u200D\U0001F469\u200D\U0001F467 ß");
    return s;
}

// 0 picks the Latin name, anything else the mixed one; both are static, so the benchmarks can keep
// the reference.
const QString& textOf(int which)
{
    return which == 0 ? latinName() : mixedName();
}

// DoNotOptimize keeps the result alive here and below; without it the compiler could drop work
// whose result is never read.
void BM_Graphemes(benchmark::State& state)
{
    const QString& text = textOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(graphemes(text));
}
BENCHMARK(BM_Graphemes)->Arg(0)->Arg(1);

void BM_FirstGrapheme(benchmark::State& state)
{
    const QString& text = textOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(firstGrapheme(text));
}
BENCHMARK(BM_FirstGrapheme)->Arg(0)->Arg(1);

void BM_Uppercased(benchmark::State& state)
{
    const QString& text = textOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(uppercased(text));
}
BENCHMARK(BM_Uppercased)->Arg(0)->Arg(1);

void BM_Trimmed(benchmark::State& state)
{
    // The padding mixes ASCII blanks with a no-break space, which a trim of ASCII whitespace alone
    // would stop at. It is joined before the loop, so only the trim is timed.
    const QString text = QStringLiteral("  \u00A0") + textOf(int(state.range(0))) + QStringLiteral("\n ");
    for (auto _ : state)
        benchmark::DoNotOptimize(trimmed(text));
}
BENCHMARK(BM_Trimmed)->Arg(0)->Arg(1);

void BM_TextKey(benchmark::State& state)
{
    const QString& text = textOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(strict::textKey(text));
}
BENCHMARK(BM_TextKey)->Arg(0)->Arg(1);

void BM_EmailShape(benchmark::State& state)
{
    const QString text = QStringLiteral("ada.lovelace@example.co.uk");
    // Taken once outside the loop, so this measures matching; the gap to BM_EmailShapeFreshPattern
    // is roughly the cost of compiling the pattern.
    const IcuRegex& pattern = IdentifierDisplay::emailPattern();
    for (auto _ : state)
        benchmark::DoNotOptimize(pattern.firstMatch(text));
}
BENCHMARK(BM_EmailShape);

// A fresh clone per call, the cost of a regex used by several threads at once.
void BM_EmailShapeFreshPattern(benchmark::State& state)
{
    const QString text = QStringLiteral("ada.lovelace@example.co.uk");
    for (auto _ : state) {
        const IcuRegex pattern = IcuRegex::compile(IdentifierDisplay::emailPattern().pattern()).value();
        benchmark::DoNotOptimize(pattern.firstMatch(text));
    }
}
BENCHMARK(BM_EmailShapeFreshPattern);

void BM_CleanedName(benchmark::State& state)
{
    const QString name = QStringLiteral("Ada Lovelace [SMS-AB12] (filtered)");
    for (auto _ : state)
        benchmark::DoNotOptimize(IdentifierDisplay::cleaned(name));
}
BENCHMARK(BM_CleanedName);

void BM_DeduplicatedHandles(benchmark::State& state)
{
    QList<PersonIdentifierInfo> handles;
    // The first three and the last spell the same ten digits, once with a leading 1 and once in
    // Arabic-Indic digits; the two emails differ only in case. fromUtf8 is needed for the
    // non-Latin digits.
    for (const char* h : {"+1 (555) 123-4567", "5551234567", "555.123.4567", "Ada@Example.com", "ada@example.com",
                          "ada.lovelace (sms_a1)", "+44 20 7946 0958", "٥٥٥ ١٢٣ ٤٥٦٧"})
        handles.append({QStringLiteral("imessage"), QString::fromUtf8(h), QStringLiteral("phone")});
    for (auto _ : state)
        benchmark::DoNotOptimize(IdentifierDisplay::deduplicated(handles));
}
BENCHMARK(BM_DeduplicatedHandles);

void BM_NameText(benchmark::State& state)
{
    Relationship r;
    // Argument 1 is a padded email address here, not the mixed name that textOf would give.
    r.display_name = state.range(0) == 0 ? latinName() : QStringLiteral(" ada@example.com ");
    for (auto _ : state)
        benchmark::DoNotOptimize(r.nameText());
}
BENCHMARK(BM_NameText)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
