// The checkout QR code, drawn on the GUI thread: rendering a typical 120-character checkout link at scale 8, and
// finding it in the cache. Goals: under 5 ms per render, under 20 µs per cache hit.
#include "purchases/PurchaseQRCodeView.h"

#include "BenchMain.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// 120 characters, the length of a checkout link with its token and return path.
QString checkoutLink(int variant)
{
    QString link = QStringLiteral("https://checkout.shop.example/c/"
                                  "7f3c2a91-4b1e-4d0a-9c55-0e8f6a1b2c3d?token=")
                   + QString::number(variant).rightJustified(8, u'0') + QStringLiteral("&ret=%2Forders%2F");
    return link.leftJustified(120, u'x');
}

void BM_MakeImage(benchmark::State& state)
{
    const QString link = checkoutLink(0);
    for (auto _ : state) {
        std::optional<QImage> image = PurchaseQRCodeView::makeImage(link, 8);
        if (!image)
            state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
    }
}
BENCHMARK(BM_MakeImage)->Unit(benchmark::kMillisecond);

void BM_CacheHit(benchmark::State& state)
{
    const QString link = checkoutLink(1);
    PurchaseQRCodeView::cachedImage(link);
    const int made = PurchaseQRCodeView::imagesMade();
    for (auto _ : state) {
        std::optional<QImage> image = PurchaseQRCodeView::cachedImage(link);
        benchmark::DoNotOptimize(image);
    }
    if (PurchaseQRCodeView::imagesMade() != made)
        state.SkipWithError("the cache missed");
}
BENCHMARK(BM_CacheHit)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QGuiApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
