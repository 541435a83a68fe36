// The purchase block view, offscreen: the time from one change of its model to the refreshed view, on the main
// buy panel and on the ordered card, and how many refreshes one applied prepare reply causes. Goals: a refresh
// within 8 ms (half a frame at 60 Hz) and exactly one refresh per applied reply.
#include "buyer/BuyerPurchase.h"
#include "checkout/PurchaseBlockModel.h"
#include "checkout/PurchaseBlockView.h"
#include "commerce/CommercePrepareTracker.h"

#include "BenchMain.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "engine/Suggestion.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Changes the model of a purchase block and measures how long the view takes to refresh, or how
// often it does. Block wires a tracker, a model, a BuyerPurchase and a view together, and its
// refreshAfter makes a change and delivers posted events until the view's refresh count moves. Two
// benchmarks time that for a run message and for a confirm response. The third sends a prepare
// reply through the tracker and the model and counts refreshes. The same prepared reply first sets
// the block up and is later applied again.
CommercePrepareResponse preparedReply()
{
    CommercePrepareResponse reply;
    reply.intent.id = QStringLiteral("i1");
    reply.intent.quantity = 1;
    reply.status = QStringLiteral("ready");
    reply.purchaseSheet.merchantName = QStringLiteral("Fellow Pottery");
    reply.purchaseSheet.merchantDomain = QStringLiteral("fellowpottery.com");
    reply.purchaseSheet.quantity = 1;
    return reply;
}

// The purchase owns the model, and `model` only borrows it. The view is built on references to the
// purchase, the model and the tracker, so it is declared last and destroyed first.
struct Block {
    CommercePrepareTracker tracker;
    std::unique_ptr<BuyerPurchase> purchase;
    PurchaseBlockModel* model = nullptr;
    std::unique_ptr<PurchaseBlockView> view;

    Block()
    {
        CommerceBuyerPick pick;
        pick.candidateId = QStringLiteral("sku1");
        CommerceBuyerPickProduct product;
        product.merchantDomain = QStringLiteral("fellowpottery.com");
        product.merchantName = QStringLiteral("Fellow Pottery");
        product.price = 38;
        pick.product = product;
        CommerceBuyerPickRoute route;
        route.mechanism = QStringLiteral("local_executor");
        route.alternatives = QList<CommerceBuyerRouteOption>{{QStringLiteral("checkout_link"), {}, {}},
                                                             {QStringLiteral("cloud_executor"), {}, {}}};
        pick.route = route;
        PurchaseBlockModel::Dependencies deps;
        deps.prepareTracker = &tracker;
        auto block = std::make_unique<PurchaseBlockModel>(Suggestion{}, deps);
        // Taken before the move below empties `block`. Moving a unique_ptr leaves the object where
        // it is, so the pointer stays good while the purchase holds the model.
        model = block.get();
        model->setIntent(preparedReply().intent);
        model->setPrepared(preparedReply());
        purchase = std::make_unique<BuyerPurchase>(pick, std::move(block));
        view = std::make_unique<PurchaseBlockView>(*purchase, *model, tracker);
        view->resize(380, 500);
        view->show();
        // Runs what building and showing the view queued, so that it is not charged to the first
        // measured change.
        settle();
    }

    void settle() { QApplication::processEvents(); }

    // Applies `change` and runs the loop until the view has refreshed; the seconds that took.
    double refreshAfter(const std::function<void()>& change)
    {
        // Read before the change, so a refresh made directly inside change() ends the wait too.
        const int before = view->refreshCount();
        QElapsedTimer timer;
        timer.start();
        change();
        // Only posted events are delivered here. The loop ends on a refresh and nothing else, so
        // `change` must be one that causes a refresh.
        while (view->refreshCount() == before)
            QApplication::sendPostedEvents();
        return double(timer.nsecsElapsed()) / 1e9;
    }
};

void BM_MainPanelRefresh(benchmark::State& state)
{
    Block block;
    bool held = false;
    for (auto _ : state) {
        // Alternates between a message and none, so each iteration differs from the state before
        // it: the first sets the text, the second clears it.
        held = !held;
        state.SetIterationTime(block.refreshAfter([&] {
            block.model->setRunMessage(held ? std::optional<QString>(QStringLiteral("Try again.")) : std::nullopt);
        }));
    }
}
BENCHMARK(BM_MainPanelRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_OrderedCardRefresh(benchmark::State& state)
{
    Block block;
    CommerceRunConfirmResponse reply;
    reply.runId = QStringLiteral("r1");
    reply.state = QStringLiteral("succeeded");
    reply.settled = true;
    CommerceOrderConfirmation order;
    order.total = 1234.5;
    int n = 0;
    for (auto _ : state) {
        // A new order number each time (1, 2, 3 and so on) keeps a response from equalling the one
        // before it.
        order.orderId = QString::number(++n);
        reply.order = order;
        state.SetIterationTime(block.refreshAfter([&] { block.model->setLastConfirmResponse(reply); }));
    }
}
BENCHMARK(BM_OrderedCardRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// A prepare reply lands as the client lands it: the tracker records it, then the block applies it.
void BM_RefreshesPerAppliedPrepareReply(benchmark::State& state)
{
    Block block;
    const CommercePrepareResponse reply = preparedReply();
    int refreshes = 0;
    int replies = 0;
    for (auto _ : state) {
        const int before = block.view->refreshCount();
        block.tracker.beginPrepare(QStringLiteral("i1"));
        // Lets the view react to the start of the prepare first, so that the count taken next
        // leaves those refreshes out.
        block.settle();
        const int afterBegin = block.view->refreshCount();
        // The event loop does not turn between these three calls, so the view has the chance to
        // answer them with a single queued refresh.
        block.tracker.recordReply(reply, QStringLiteral("i1"));
        block.tracker.finishPrepare(QStringLiteral("i1"));
        block.model->updateCheckoutOptions(reply);
        block.settle();
        // Another turn catches a refresh that was queued only during the previous one.
        block.settle();
        refreshes += block.view->refreshCount() - afterBegin;
        ++replies;
        benchmark::DoNotOptimize(before);
    }
    // 50 refreshes over 50 replies give 1.0; a second refresh for each reply would give 2.0.
    state.counters["refreshes_per_reply"] = double(refreshes) / double(replies);
}
BENCHMARK(BM_RefreshesPerAppliedPrepareReply)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv)
{
    // The platform has to be settled before the application object loads it.
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
