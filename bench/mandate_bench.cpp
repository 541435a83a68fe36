// Opening and verifying one typical signed mandate, as the native host does per request.

#include "MandateTestSupport.h"

#include "mandate/PurchaseMandate.h"
#include "mandate/SignedPurchaseMandate.h"

#include <benchmark/benchmark.h>

using namespace orvane;
using namespace orvane::testing_support;

namespace {

// Times four operations on purchase mandates: opening, verifying, writing canonical JSON, and
// opening an envelope with a very long payload. Envelopes and keys are made before each timed
// loop, from one signer built on first use and kept for the whole process, so neither key set-up
// nor signing enters the figures. The first three benchmarks report an error if a result comes
// back empty.
const TestSigner& signer()
{
    static const TestSigner s;
    return s;
}

void BM_MandateOpen(benchmark::State& state)
{
    const SignedPurchaseMandate envelope = signer().signedMandate(exampleMandate());
    const QByteArray key = signer().publicKey();
    for (auto _ : state) {
        auto opened = PurchaseMandate::open(envelope, key, exampleNow);
        if (!opened)
            state.SkipWithError("did not open");
        benchmark::DoNotOptimize(opened);
    }
}
BENCHMARK(BM_MandateOpen);

void BM_MandateVerify(benchmark::State& state)
{
    const PurchaseMandate expected = exampleMandate();
    const SignedPurchaseMandate envelope = signer().signedMandate(expected);
    const QByteArray key = signer().publicKey();
    for (auto _ : state) {
        // The expected mandate is the very one that was signed, so the timed path is the one where
        // everything matches.
        auto verified = PurchaseMandate::verify(envelope, key, expected, exampleNow);
        if (!verified)
            state.SkipWithError("did not verify");
        benchmark::DoNotOptimize(verified);
    }
}
BENCHMARK(BM_MandateVerify);

void BM_MandateCanonicalJSON(benchmark::State& state)
{
    const PurchaseMandate mandate = exampleMandate();
    for (auto _ : state) {
        auto text = mandate.canonicalJSON();
        if (!text)
            state.SkipWithError("no canonical text");
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_MandateCanonicalJSON);

// An oversized payload is refused before any parsing.
void BM_MandateOpenOversized(benchmark::State& state)
{
    // 64 * 1024 gives 65,536 characters, built once here so that making the string isn't timed.
    const SignedPurchaseMandate envelope{QString(64 * 1024, u'x'), QStringLiteral("x")};
    const QByteArray key = signer().publicKey();
    for (auto _ : state)
        benchmark::DoNotOptimize(PurchaseMandate::open(envelope, key, exampleNow));
}
BENCHMARK(BM_MandateOpenOversized);

} // namespace

BENCHMARK_MAIN();
