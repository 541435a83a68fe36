// From the status item's showPanel() to the panel's first paint, with 20,000 relationship rows of 5,000
// people in the graph model: the appear refresh folds and counts them on the GUI thread before the panel
// paints. Goal: under 50 ms.

#include "shell/MenuBarView.h"
#include "shell/StatusItem.h"

#include "BenchMain.h"
#include "FakeMenuBarModels.h"
#include "graph/Relationship.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Builds a graph of 5,000 people with four channels each, loads it once into fake models, then
// times twenty openings of the panel over it. Each pass hides the panel left by the last one,
// starts the clock, shows the panel and turns the event loop until an event filter sees a paint.
// The time is handed over manually, so hiding isn't counted.
QList<Relationship> graphRows(const QDateTime& now)
{
    const QString channels[] = {"imessage", "gmail", "whatsapp", "signal"};
    QList<Relationship> rows;
    rows.reserve(20'000);
    for (int p = 0; p < 5'000; ++p) {
        for (int c = 0; c < 4; ++c) {
            Relationship r;
            r.peer_id = QStringLiteral("person-%1").arg(p);
            r.channel = channels[c];
            // Tiers stay within 1 to 6 and shift with the channel: person 5 gets 6, 1, 2 and 3.
            r.tier = 1 + (p + c) % 6;
            r.msg_count_lifetime = (p * 7 + c) % 900;
            // Ages run from 0 to 299 days: person 23 on channel 1 gives (299 + 5) % 300, so 4
            // days.
            r.last_interaction_ts = now.addSecs(-qint64((p * 13 + c * 5) % 300) * 86'400).toString(Qt::ISODate);
            rows.append(r);
        }
    }
    return rows;
}

void BM_ShowPanelToFirstPaint(benchmark::State& state)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    FakeMenuBarModels models(now, QStringLiteral("http://127.0.0.1:9"), false);
    models.loadGraph(now, graphRows(now));
    StatusItemHost host(false);
    // The factory holds models by reference, so models is declared before the host and outlives
    // it.
    host.setPanelView([&] { return new MenuBarView(models.deps()); });
    bench::PaintWatch watch;
    for (auto _ : state) {
        if (QWidget* panel = host.panelWindow()) {
            panel->hide();
            QApplication::processEvents();
        }
        watch.painted = false;
        QElapsedTimer timer;
        timer.start();
        host.showPanel();
        host.panelWindow()->installEventFilter(&watch);
        while (!watch.painted)
            QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ShowPanelToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
