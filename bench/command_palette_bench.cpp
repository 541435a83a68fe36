// The command palette's search on each keystroke: people search, filter, stable sort in palette order and the cut
// to six rows, over 5,000 people with summaries and topics, for a one-letter and a five-letter query.

#include "BenchMain.h"
#include "RingsBenchPeople.h"
#include "canvas/panel/CommandPaletteView.h"

#include <QCoreApplication>

namespace {

using namespace orvane;

const QList<Relationship>& people()
{
    static const QList<Relationship> list = [] {
        QList<Relationship> out = bench::ringsBenchPeople(5000, QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC));
        for (qsizetype i = 0; i < out.size(); ++i) {
            Relationship& r = out[i];
            r.msg_count_lifetime = (i * 7919) % 3000;
            r.summary_essence = QStringLiteral("Old friend from the climbing gym; talks about trail running and %1.")
                                    .arg(i % 2 ? QStringLiteral("sourdough") : QStringLiteral("jazz records"));
            r.summary_recent = QStringLiteral("Planning a trip in the spring, asked about tents.");
            r.topics_essence = QStringList{QStringLiteral("climbing"), QStringLiteral("cooking"),
                                           QStringLiteral("travel")};
            r.topics_recent = QStringList{QStringLiteral("tents"), QStringLiteral("weekend plans")};
        }
        return out;
    }();
    return list;
}

void BM_PaletteKeystroke(benchmark::State& state, const QString& query)
{
    const QList<Relationship>& list = people();
    qsizetype rows = 0;
    for (auto _ : state) {
        // What recomputePeople runs after every change of the query.
        rows = paletteMatches(query, list).size();
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = double(rows);
}

BENCHMARK_CAPTURE(BM_PaletteKeystroke, one_letter, QStringLiteral("a"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PaletteKeystroke, five_letters, QStringLiteral("river"))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
