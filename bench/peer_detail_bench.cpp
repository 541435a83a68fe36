// The person detail sheet, offscreen: from the selection to its first painted frame, with a context of 200
// loops, 100 facts and 50 recommendations already decoded. Goal 50 ms. The sheet's two requests wait on a
// fake network that never answers, so only building, the requests' start and the first paint are measured.

#include "canvas/peer/PeerDetailView.h"
#include "engine/EngineClient.h"

#include "BenchMain.h"
#include "FakeClock.h"
#include "FakePipeline.h"
#include "TempHome.h"
#include "graph/Relationship.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Times building, showing and first painting a person sheet from data made once before the loop.
// bigContext and person fill the inputs with fixed values, and the benchmark hands them to a new
// PeerDetailView in each iteration. A PaintWatch installed as event filter notes the first paint,
// and the event loop is turned until it does. The engine, the fake network and the clock, which
// stands at kNow, are shared by all iterations.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

PersonContextResponse bigContext()
{
    PersonContextResponse c;
    PersonContextData data;
    QList<PersonLoop> loops;
    for (int i = 0; i < 200; ++i) {
        PersonLoop l;
        l.id = QStringLiteral("loop-%1").arg(i);
        // Every fourth loop is a thread: 50 threads and 150 follow-ups.
        l.kind = i % 4 == 0 ? QStringLiteral("thread") : QStringLiteral("follow_up");
        l.what = QStringLiteral("Something to come back to about the trip, number %1").arg(i);
        l.owner = i % 2 ? QStringLiteral("me") : QStringLiteral("them");
        // The day runs from 01 to 28 and starts again: i = 27 gives 28, i = 28 gives 01. Each is a
        // valid date in May, before kNow.
        l.since = QStringLiteral("2026-05-%1T10:00:00Z").arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        loops << l;
    }
    QList<PersonFact> facts;
    for (int i = 0; i < 100; ++i) {
        PersonFact f;
        f.id = QStringLiteral("fact-%1").arg(i);
        f.fact = QStringLiteral("Fact number %1 about the person").arg(i);
        // Multiples of three are transient: 34 of the 100, leaving 66 durable.
        f.durability = i % 3 ? QStringLiteral("durable") : QStringLiteral("transient");
        facts << f;
    }
    QList<RecommendItem> recommends;
    for (int i = 0; i < 50; ++i) {
        RecommendItem r;
        r.id = QStringLiteral("rec-%1").arg(i);
        r.item = QStringLiteral("Recommended thing %1").arg(i);
        recommends << r;
    }
    data.loops = loops;
    data.facts = facts;
    c.data = data;
    c.recommends = recommends;
    return c;
}

Relationship person()
{
    Relationship r;
    r.peer_id = QStringLiteral("peer-0001");
    r.display_name = QStringLiteral("Ada Okafor");
    r.channel = QStringLiteral("imessage");
    r.tier = 2;
    r.peak_tier = 1;
    r.context = QStringLiteral("personal");
    r.last_interaction_ts = QStringLiteral("2026-05-28T09:00:00Z");
    r.user_pinned = true;
    return r;
}

void BM_SheetToFirstPaint(benchmark::State& state)
{
    TempHome home; // no session: nothing of the user's is read
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"));
    // Has to be in place before the first sheet, which starts its requests inside the timed part.
    FakePipeline net(engine);
    const auto clock = std::make_shared<FakeClock>(kNow);
    const PersonContextResponse context = bigContext();
    const Relationship r = person();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        PeerDetailView sheet(
            r, false, [] {}, context, false, false, false, PeerDetailView::Services{&engine, clock});
        // Declared after the sheet, so it is destroyed first; Qt then drops it from the sheet's
        // event filters.
        bench::PaintWatch paint;
        sheet.installEventFilter(&paint);
        sheet.show();
        // show() alone does not set the flag: the paint event arrives through the event loop.
        while (!paint.painted)
            QApplication::processEvents();
        // Read before the sheet goes out of scope, so tearing it down is not counted.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_SheetToFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which picks its platform plugin when it is constructed.
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
