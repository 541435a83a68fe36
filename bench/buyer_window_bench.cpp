// The buyer window, offscreen: from BuyerWindowController::open to the window's first paint, for a first open (the
// window is made) and for an open that reuses the window. The model's requests go to the in-process server. Goal:
// a first open under 100 ms.
#include "buyer/BuyerWindowController.h"
#include "commerce/CommercePrepareTracker.h"
#include "engine/EngineClient.h"
#include "platform/gui/ActivationPolicy.h"

#include "BenchMain.h"
#include "FakeHttpServer.h"
#include "TempHome.h"
#include "engine/Suggestion.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QWidget>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Counts the paints of the buyer window and everything in it.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window()->objectName() == QLatin1String("orvane.buyer"))
            ++paints;
        return false;
    }
};

struct Buyer {
    TempHome home;
    FakeHttpServer server;
    std::unique_ptr<EngineClient> engine;
    CommercePrepareTracker tracker;
    std::unique_ptr<BuyerWindowController> controller;
    PaintCounter counter;
    Suggestion suggestion;

    Buyer()
    {
        server.setDefaultReply(FakeHttpServer::Reply::json(503, QJsonObject{{"detail", "busy"}}));
        engine = std::make_unique<EngineClient>(server.baseURL());
        engine->setPrepareTracker(&tracker);
        BuyerWindowController::Deps deps;
        deps.modelDeps = [this] {
            BuyerSurfaceModel::Deps model = BuyerSurfaceModel::Deps::live();
            model.client = engine.get();
            model.tracker = &tracker;
            model.capture = nullptr;
            return model;
        };
        deps.mainScreenVisibleArea = [] { return std::optional<QRect>(QRect(0, 0, 1440, 900)); };
        deps.policy = &ActivationPolicy::shared();
        controller = std::make_unique<BuyerWindowController>(deps);
        suggestion.id = QStringLiteral("s1");
        qApp->installEventFilter(&counter);
    }

    ~Buyer()
    {
        qApp->removeEventFilter(&counter);
        controller.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Opens a request and runs the loop until the window has painted; the seconds that took.
    double openToFirstPaint()
    {
        counter.paints = 0;
        QElapsedTimer timer;
        timer.start();
        controller->open(suggestion, QStringLiteral("gooseneck kettle"), QStringLiteral("ask"));
        while (counter.paints == 0)
            QApplication::processEvents();
        return double(timer.nsecsElapsed()) / 1e9;
    }
};

void BM_FirstOpenToFirstPaint(benchmark::State& state)
{
    Buyer buyer;
    for (auto _ : state) {
        state.SetIterationTime(buyer.openToFirstPaint());
        buyer.controller->window()->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_FirstOpenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ReopenToFirstPaint(benchmark::State& state)
{
    Buyer buyer;
    buyer.openToFirstPaint();
    for (auto _ : state) {
        state.SetIterationTime(buyer.openToFirstPaint());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_ReopenToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
