// The canvas window on the GUI thread. rebuildPeople (merge, index, lens counts, going-quiet pick) for
// 5,000 channel rows of 2,000 people, per call: goal 16 ms, one frame, as it runs on every change of the
// relationships. And, offscreen, from showGraphWindow() to the first painted frame with those people:
// goal 200 ms.

#include "canvas/CanvasRefreshController.h"
#include "canvas/CanvasWindowView.h"
#include "canvas/field/CanvasFieldView.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/strict/Strict.h"
#include "platform/gui/ActivationPolicy.h"
#include "shell/AppDelegate.h"
#include "shell/ShellServices.h"

#include "BenchMain.h"
#include "FakeCanvasWindowModels.h"
#include "graph/Relationship.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <random>

using namespace orvane;

namespace {

// Serves both as the fake clock's time and as the base for the last interactions, so each person's
// silence has the same length on whatever day the benchmark runs.
const QDateTime kNow(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// 2,000 people on one to four channels, 5,000 rows in all.
const QList<Relationship>& rows()
{
    static const QList<Relationship> all = [] {
        // The fixed seed makes the rows the same in each run of one build. The draws share this
        // generator, so adding, removing or reordering one changes the values of all that follow.
        std::mt19937 random(61);
        const QString channels[] = {"imessage", "gmail", "whatsapp", "slack_dm"};
        const QString contexts[] = {"personal", "professional", "group", "family"};
        QList<Relationship> out;
        out.reserve(5'000);
        for (int i = 0; i < 5'000; ++i) {
            // People 0…1999 once each, then 3,000 further rows spread over them.
            const int p = i < 2'000 ? i : int(std::uniform_int_distribution<int>(0, 1'999)(random));
            Relationship r;
            r.peer_id = QStringLiteral("peer-%1").arg(p, 4, 10, QLatin1Char('0'));
            // The first 2,000 rows all take channel 0, and the further rows only channels 1 to 3:
            // row 2,000 gives 1 + 2 = 3, row 2,001 gives 1 + 0 = 1.
            r.channel = channels[i < 2'000 ? 0 : 1 + i % 3];
            r.display_name = QStringLiteral("Person %1").arg(p);
            r.tier = std::uniform_int_distribution<int>(1, 6)(random);
            r.msg_count_lifetime = std::uniform_int_distribution<int>(0, 5'000)(random);
            r.msg_count_30d = std::uniform_int_distribution<int>(0, 40)(random);
            r.lifetime_score = double(std::uniform_int_distribution<int>(0, 2'000)(random)) / 10.0;
            // Up to 400 days in milliseconds is 34,560,000,000, which does not fit in 32 bits,
            // hence the LL suffix and the qint64 draw.
            const qint64 silent = std::uniform_int_distribution<qint64>(0, 400LL * 86'400'000)(random);
            r.last_interaction_ts = strict::formatIso8601(kNow.addMSecs(-silent), true);
            // Chosen by person and not by row, so the rows of one person agree: person 5 is
            // "professional" on each channel.
            r.context = contexts[p % 4];
            out.append(r);
        }
        return out;
    }();
    return all;
}

void BM_RebuildPeople(benchmark::State& state)
{
    FakeCanvasWindowModels models;
    models.clock->setNow(kNow);
    CanvasRefreshController::Ports ports = CanvasRefreshController::Ports::of(
        models.graph.model, models.world, models.sourceSwitches, models.auth, models.score);
    CanvasRefreshController controller(ports, models.state, models.clock, models.scheduler);
    for (auto _ : state) {
        controller.rebuildPeople(rows());
        benchmark::DoNotOptimize(controller.lensCounts());
    }
    // Reported so that a reader can check the merge: the 5,000 rows hold 2,000 distinct peer ids.
    state.counters["people"] = double(controller.aggregated().size());
}
BENCHMARK(BM_RebuildPeople)->Unit(benchmark::kMillisecond);

// Counts the paints of the rings' place.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false lets the event go on to the widget, so counting does not stop the painting
    // that is being measured.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void BM_ShowToFirstFrame(benchmark::State& state)
{
    FakeCanvasWindowModels models;
    models.clock->setNow(kNow);
    models.graph.answer = rows();
    models.makeReady();
    ShellServices services;
    services.mainScreenVisibleSize = [] { return std::optional<QSize>(); };
    CanvasWindowView* view = nullptr;
    // The factory keeps a pointer to the view it hands out. It is null until the delegate asks for
    // the view, so the loop may use it only after showGraphWindow().
    services.makeCanvasView = [&]() -> QWidget* {
        view = new CanvasWindowView(models.models());
        return view;
    };
    AppDelegate delegate(services, Defaults::inMemory(), models.scheduler, ActivationPolicy::shared());
    PaintCounter counter;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        delegate.showGraphWindow();
        // Installed in each round because the view may be new. On a view that already has this
        // filter, Qt moves it instead of adding it twice, so a paint is still counted once.
        view->fieldSlot()->installEventFilter(&counter);
        counter.paints = 0;
        // The first frame that draws the people: painted after they were merged in.
        bool drawn = false;
        // merged is read before the events run, so a paint in the same batch as the merge does not
        // count, as it may have come first. If one pass merges the people and raises paints from 0
        // to 1, drawn stays false; the next pass sees merged as true and ends the loop once paints
        // reaches 2.
        while (!drawn) {
            const bool merged = !view->aggregated().isEmpty();
            const int before = counter.paints;
            QApplication::processEvents();
            drawn = merged && counter.paints > before;
        }
        // Taken before the window closes, so closing it and handling the events that follow stay
        // out of the result.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        delegate.graphWindow()->close();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ShowToFirstFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Must come before QApplication, which chooses its platform plugin while it is constructed.
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
