// The setup wizard's window, offscreen: from the delegate's showOnboarding() to the first paint of the
// wizard view, over a passive engine with no session (the first window a new user sees). Goal: a median
// under 100 ms.
#include "engine/EngineClient.h"
#include "onboarding/SetupWizardView.h"
#include "platform/gui/ActivationPolicy.h"
#include "shell/AppDelegate.h"
#include "shell/ShellServices.h"

#include "BenchMain.h"
#include "FakeScheduler.h"
#include "TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

using bench::PaintWatch;

void BM_ShowOnboarding(benchmark::State& state)
{
    TempHome home;
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"));
    PaintWatch watch;
    ShellServices services;
    services.makeWizardView = [&engine, &watch](std::function<void()> completion) -> QWidget* {
        auto* view = new SetupWizardView(engine, std::move(completion));
        view->installEventFilter(&watch);
        return view;
    };
    services.mainScreenVisibleSize = [] { return std::optional(QSize(1440, 900)); };
    AppDelegate delegate(services, home.defaults(), std::make_shared<FakeScheduler>(), ActivationPolicy::shared());

    for (auto _ : state) {
        watch.painted = false;
        QElapsedTimer timer;
        timer.start();
        delegate.showOnboarding();
        while (!watch.painted)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Closed, so the next call makes a new window.
        const QPointer<QWidget> window = delegate.onboardingWindow();
        window->close();
        QApplication::processEvents();
        delete window.data();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ShowOnboarding)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
