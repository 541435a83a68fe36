// The longest text a server can make a window lay out: a person's name of a megabyte, decoded from a reply and set
// on the kit's wrapping paragraph and label, then sized for a width and painted. Whatever came, the bound cuts it
// before layout: goal under 50 ms for the whole, where the uncut name held the GUI thread for minutes.

#include "foundation/text/BoundedText.h"
#include "graph/Relationship.h"
#include "uikit/OVFonts.h"
#include "uikit/OVLabel.h"
#include "uikit/OVParagraph.h"

#include "BenchMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QPixmap>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// A row whose name is a megabyte: one word (no break anywhere) or many short words.
QJsonObject rowWithName(bool oneWord)
{
    QString name;
    if (oneWord) {
        name = QString(1'000'000, u'W');
    } else {
        name.reserve(1'000'000);
        while (name.size() < 1'000'000)
            name += QStringLiteral("Ada Lovelace ");
    }
    return QJsonObject{{"peer_id", "p1"},
                       {"display_name", name},
                       {"channel", "imessage"},
                       {"is_dormant_strong", false},
                       {"is_group_context", false},
                       {"is_noise", false},
                       {"msg_count_lifetime", 1},
                       {"msg_count_30d", 1},
                       {"msg_count_90d", 1},
                       {"msg_count_365d", 1},
                       {"outbound_count_lifetime", 1},
                       {"inbound_count_lifetime", 0},
                       {"distinct_active_days_lifetime", 1},
                       {"user_muted", false},
                       {"user_hidden", false},
                       {"user_pinned", false},
                       {"summary_essence", name}};
}

// Decoding the row, then the name and the summary laid out at a panel's width and painted, as a person card does.
void BM_MaximalNameToPaintedCard(benchmark::State& state)
{
    const QJsonObject row = rowWithName(state.range(0) == 1);
    QPixmap canvas(320, 600);
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const Relationship person = Relationship::decode(row).value();
        OVLabel name(person.nameText().text, OVFonts::sans(14), OVPalette::ink());
        name.setWordWrap(true);
        OVParagraph summary(person.summary_essence.value_or(QString()), OVFonts::sans(12), OVPalette::inkMuted(), 3);
        benchmark::DoNotOptimize(name.heightForWidth(300));
        benchmark::DoNotOptimize(summary.heightForWidth(300));
        summary.resize(300, summary.heightForWidth(300));
        name.resize(300, name.heightForWidth(300));
        name.render(&canvas);
        summary.render(&canvas);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_MaximalNameToPaintedCard)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The kit's own bound on its own: a megabyte set straight on a paragraph, as any text from outside may be.
void BM_MegabyteOnAParagraph(benchmark::State& state)
{
    const QString text(1'000'000, u'W');
    for (auto _ : state) {
        OVParagraph paragraph(text, OVFonts::sans(12), OVPalette::ink(), 3);
        benchmark::DoNotOptimize(paragraph.heightForWidth(300));
    }
}
BENCHMARK(BM_MegabyteOnAParagraph)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
