// The product page, offscreen, fully filled (a detail with every section, ten offers, a history of 60 points):
// the time from one model change to the page redrawn and laid out, for a change that alters nothing on the page
// and for one that brings the detail. Goals: under 2 ms for the first, under 16 ms (one frame) for the second.
#include "buyer/BuyerProductView.h"

#include "BenchMain.h"
#include "commerce/BuyerPickDetail.h"
#include "support/buyer/FilledProductPage.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

struct Page {
    FilledProductPage filled{10, 60};
    std::unique_ptr<BuyerProductView> view;
    bench::PaintWatch watch;

    Page()
    {
        view = std::make_unique<BuyerProductView>(&filled.model(), filled.pick());
        view->resize(1240, 800);
        view->installEventFilter(&watch);
        view->show();
        while (!watch.painted)
            QApplication::processEvents();
        settle();
    }

    ~Page() { view.reset(); }

    static void settle()
    {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Seconds from the change to the page redrawn and laid out.
    template <class Change>
    static double timed(Change change)
    {
        QElapsedTimer timer;
        timer.start();
        change();
        QApplication::processEvents();
        return double(timer.nsecsElapsed()) / 1e9;
    }
};

// The median of the rounds, in milliseconds, beside the mean that the report gives.
void reportMedian(benchmark::State& state, std::vector<double> seconds)
{
    if (seconds.empty())
        return;
    std::nth_element(seconds.begin(), seconds.begin() + seconds.size() / 2, seconds.end());
    state.counters["median_ms"] = seconds[seconds.size() / 2] * 1e3;
}

void BM_ChangeThatAltersNothing(benchmark::State& state)
{
    Page page;
    BuyerSurfaceModel& model = page.filled.model();
    std::vector<double> rounds;
    for (auto _ : state) {
        const double seconds = Page::timed([&model] { emit model.changed(); });
        state.SetIterationTime(seconds);
        rounds.push_back(seconds);
        Page::settle();
    }
    reportMedian(state, rounds);
}
BENCHMARK(BM_ChangeThatAltersNothing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// Each round first takes the page back to a detail the server is still reading (not timed), then brings the
// whole one.
void BM_ChangeThatBringsTheDetail(benchmark::State& state)
{
    Page page;
    BuyerSurfaceModel& model = page.filled.model();
    const BuyerPickDetail whole = page.filled.detail();
    BuyerPickDetail reading;
    reading.detailPending = true;
    std::vector<double> rounds;
    for (auto _ : state) {
        model.handleDetail(reading, FilledProductPage::kPickID, FilledProductPage::kDetailPath);
        Page::settle();
        const double seconds = Page::timed(
            [&] { model.handleDetail(whole, FilledProductPage::kPickID, FilledProductPage::kDetailPath); });
        state.SetIterationTime(seconds);
        rounds.push_back(seconds);
        Page::settle();
    }
    reportMedian(state, rounds);
}
BENCHMARK(BM_ChangeThatBringsTheDetail)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
