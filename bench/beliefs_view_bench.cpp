// The beliefs view, offscreen, with 1,000 beliefs in 25 categories and 200 older rules: its first build to
// the first painted frame (goal 200 ms), and one refresh after a flag changes the ledger (goal one 60 Hz
// frame, 16 ms). Every tap publishes twice, so that refresh is what each flag costs on the GUI thread.

#include "beliefs/BeliefsView.h"
#include "flags/FactFlagStore.h"
#include "foundation/notify/NotificationBus.h"

#include "BenchMain.h"
#include "FakeScheduler.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollArea>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Builds one made-up ledger of beliefs and rules and times a BeliefsView over it in two ways: from
// construction to the first paint event, and from a pair of flags to the end of the event
// processing that follows. Both benchmarks take their data, flag store, bus and scheduler from a
// Page, declared ahead of the widgets so that it is destroyed after them. Each reads its own
// QElapsedTimer and reports the result as manual time, which leaves set-up and teardown out of the
// figures.
QList<CommerceBelief> manyBeliefs()
{
    static const QStringList fixed{"rules",    "body",  "setup", "stack",  "habits",
                                   "pursuits", "taste", "money", "people", "plans"};
    QList<CommerceBelief> beliefs;
    for (int i = 0; i < 1000; ++i) {
        // The ten fixed names serve c = 0 to 9 and the rest are numbered, so each of the 25
        // categories gets 40 beliefs: i = 37 gives c = 12 and "extra-12".
        const int c = i % 25;
        const QString category = c < fixed.size() ? fixed[c] : QStringLiteral("extra-%1").arg(c);
        CommerceBelief b;
        b.belief_key = QStringLiteral("b-%1").arg(i);
        b.category = category;
        b.statement = QStringLiteral("Belief %1: prefers oat milk in coffee and buys beans from a local roaster")
                          .arg(i);
        // The differing periods mix the row shapes: i = 0 has an inference, notability 1 and a
        // past status, while i = 3 has an inference, notability 3 and no status.
        if (i % 3 == 0)
            b.inference = QStringLiteral("Would like a better grinder");
        b.time_shape = i % 2 ? QStringLiteral("recurring") : QStringLiteral("until_changed");
        b.evidence_state = QStringLiteral("corroborated");
        b.message_count = i % 7;
        b.notability = i % 4 == 0 ? 1 : 3;
        if (i % 10 == 0)
            b.status_now = QStringLiteral("past");
        beliefs << b;
    }
    return beliefs;
}

QList<CommerceFact> manyRules()
{
    QList<CommerceFact> rules;
    for (int i = 0; i < 200; ++i)
        rules << CommerceFact{.fact_key = QStringLiteral("rule-%1").arg(i),
                              .kind = QStringLiteral("preference"),
                              .paraphrase = QStringLiteral("Owner avoids dairy, rule %1").arg(i),
                              .confidence = 0.8};
    return rules;
}

struct Page {
    // Declared before the store, which is constructed with it; members are destroyed in reverse
    // order, so the bus also goes last of the two.
    NotificationBus bus;
    // The first callback does nothing and never calls its completion, so a flag costs no request
    // here. The second names a fixed account.
    FactFlagStore store{[](const QString&, const std::optional<QString>&, const std::optional<QString>&,
                           const std::optional<QJsonObject>&, const QString&, FlagStore::FlagCompletion) {},
                        [] { return std::optional<QString>(QStringLiteral("bench")); }, bus};
    std::shared_ptr<FakeScheduler> scheduler = std::make_shared<FakeScheduler>();
    QList<CommerceBelief> beliefs = manyBeliefs();
    QList<CommerceFact> rules = manyRules();
};

void BM_FirstBuildToFirstPaint(benchmark::State& state)
{
    Page page;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* view = new BeliefsView(page.beliefs, {}, page.rules, false, [] {}, page.store, allCases<FactFlagReason>(),
                                     {.scheduler = page.scheduler});
        // The scroll area takes ownership, so the view is deleted with it at the end of the pass,
        // after the time has been recorded.
        area.setWidget(view);
        area.resize(900, 700);
        // The first paint of any of the page's widgets.
        bench::PaintWatch paint;
        qApp->installEventFilter(&paint);
        area.show();
        // The watch is set before the widget handles its paint event, but the loop tests it only
        // once processEvents() returns, so painting done in that call is counted.
        while (!paint.painted)
            QApplication::processEvents();
        qApp->removeEventFilter(&paint);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_FirstBuildToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_RefreshAfterAFlag(benchmark::State& state)
{
    Page page;
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setWidget(new BeliefsView(page.beliefs, {}, page.rules, false, [] {}, page.store, allCases<FactFlagReason>(),
                                   {.scheduler = page.scheduler}));
    area.resize(900, 700);
    area.show();
    // Lets the first layout and paint happen before the timed loop.
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // A flag on an older rule and one on a belief, then the turn that redraws for both.
        page.store.flag(page.rules[i % page.rules.size()], FactFlagReason::stale, std::nullopt);
        page.store.flag(page.beliefs[i % page.beliefs.size()], FactFlagReason::stale, std::nullopt);
        // Delivers what the flags posted first, so that processEvents() can then handle any layout
        // or repaint requests this raised, within the same timed span.
        QCoreApplication::sendPostedEvents();
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        ++i;
    }
}
// Forty passes stay below the 200 rules and 1,000 beliefs, so the indexes never wrap and no entry
// is flagged twice. Each repetition starts with a new Page.
BENCHMARK(BM_RefreshAfterAFlag)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, whose constructor picks the platform plugin.
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
