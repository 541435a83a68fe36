// The intent-picks reply the buyer window decodes on the GUI thread at every poll, at its largest: 40 fully filled
// picks, each with 5 offers, 10 variants, reasons and people.

#include "commerce/CommerceIntentPicks.h"

#include <QJsonArray>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// The pick number n goes into the id, title, links, variant ids and rank, so the 40 picks differ
// there, while the remaining values repeat from pick to pick. The function returns plain JSON and
// touches no shared state, so the same n gives the same pick.
QJsonObject fullPick(int n)
{
    // Used twice below, as candidate_id and as the tail of detail_url, so the two agree: pick 3
    // has "cand-3" and a detail path that ends in it.
    const QString id = QStringLiteral("cand-%1").arg(n);
    QJsonArray offers;
    // The offers vary by index so that the decoder meets both forms of a field: offer 0 ships free
    // and the others do not, and free_returns is true for offers 0, 2 and 4 and false for 1 and 3.
    for (int i = 0; i < 5; ++i)
        offers.append(QJsonObject{{"store", QStringLiteral("Store %1").arg(i)},
                                  {"url", QStringLiteral("https://store%1.test/p/%2").arg(i).arg(n)},
                                  {"price", 10.0 + i},
                                  {"shipping", i == 0 ? 0.0 : 4.99},
                                  {"total", 14.99 + i},
                                  {"delivery", "Arrives Tuesday"},
                                  {"delivery_by", "2026-03-04"},
                                  {"returns", "30-day returns"},
                                  {"return_days", 30},
                                  {"free_returns", i % 2 == 0},
                                  {"in_stock", true},
                                  {"was_price", 19.99},
                                  {"open_url", QStringLiteral("https://store%1.test/o/%2").arg(i).arg(n)},
                                  {"affiliate_disclosure", "We may earn a fee."}});
    // Prices climb in steps of 0.5, from 10.0 for variant 0 to 14.5 for variant 9. The variant id
    // joins both numbers, so it is unique in the whole reply: pick 3, variant 7 is "v3-7".
    QJsonArray variants;
    for (int i = 0; i < 10; ++i)
        variants.append(QJsonObject{{"title", QStringLiteral("Colour %1").arg(i)},
                                    {"variant_id", QStringLiteral("v%1-%2").arg(n).arg(i)},
                                    {"price", 10.0 + i * 0.5},
                                    {"availability", "in_stock"}});
    // Built after the two arrays because a JSON object takes an array as a value: an offer or
    // variant appended after this point would not reach the product. The qint64 cast on checked_at
    // selects the 64-bit integer constructor of QJsonValue; where the bare literal is a long, the
    // call would be ambiguous.
    const QJsonObject product{{"title", QStringLiteral("Product %1 with a fairly long descriptive title").arg(n)},
                              {"brand", "Acme"},
                              {"merchant_domain", "store0.test"},
                              {"merchant_name", "Store 0"},
                              {"price", 10.0},
                              {"currency", "USD"},
                              {"url", QStringLiteral("https://store0.test/p/%1").arg(n)},
                              {"image_url", QStringLiteral("https://img.test/%1.jpg").arg(n)},
                              {"variant", "Colour 0"},
                              {"variants", variants},
                              {"open_url", "https://store0.test/o"},
                              {"affiliate_disclosure", "We may earn a fee."},
                              {"was_price", 19.99},
                              {"rating", 4.6},
                              {"reviews", 1234},
                              {"bought", "1K+ bought in past month"},
                              {"badges", QJsonArray{"Choice", "Best seller"}},
                              {"stock", "In stock"},
                              {"coupon", "5% off"},
                              {"delivery", "Free delivery Tuesday"},
                              {"returns", "Free 30-day returns"},
                              {"offers", offers},
                              {"offer_why", "lowest price delivered"},
                              {"checked_at", qint64(1733011200000)},
                              {"facts_line", "12 oz · ceramic · dishwasher safe"},
                              {"offer_line", "$10.00 at Store 0"},
                              {"also_line", "Matches the set you bought"}};
    QJsonArray reasons;
    QJsonArray people;
    // One loop fills both lists, three entries each. Person 0 is the "owner" and persons 1 and 2
    // are "mentioned", so both kinds are present in each pick.
    for (int i = 0; i < 3; ++i) {
        reasons.append(QJsonObject{{"claim", "You bought this kind three times this year."},
                                   {"detail", "Last order 74 days ago"},
                                   {"source_kind", "receipt"},
                                   {"source_label", "Receipts"},
                                   {"observed_at_ms", qint64(1733011200123)},
                                   {"fact_key", QStringLiteral("fact.%1").arg(i)}});
        people.append(QJsonObject{{"kind", i == 0 ? "owner" : "mentioned"},
                                  {"name", QStringLiteral("Person %1").arg(i)},
                                  {"line", "Uses it every morning."},
                                  {"person_id", QStringLiteral("p%1").arg(i)},
                                  {"purchased_ago", "2 months ago"},
                                  {"sentiment_label", "loves it"},
                                  {"domain", "kitchen"},
                                  {"level", "close"}});
    }
    // rank counts from one while n counts from zero, so picks 0 to 39 carry ranks 1 to 40. Only
    // pick 0 is marked prepared.
    return QJsonObject{{"rank", n + 1},
                       {"candidate_id", id},
                       {"prepared", n == 0},
                       {"tag", "Best fit"},
                       {"product", product},
                       {"reasons", reasons},
                       {"over_usual_band", false},
                       {"band", QJsonObject{{"low", 5.5}, {"high", 20.0}, {"currency", "USD"}, {"receipt_count", 4}}},
                       {"people", people},
                       {"route", QJsonObject{{"mechanism", "local_executor"},
                                             {"outcome", "add_to_cart"},
                                             {"reason", "agent"},
                                             {"alternatives", QJsonArray{QJsonObject{{"mechanism", "checkout_link"}},
                                                                         QJsonObject{{"mechanism", "product_link"}}}}}},
                       {"owners_one_line", "Owners say it never chips."},
                       {"detail_url", "/api/v1/commerce/picks/" + id},
                       {"store_note", "Ships free"},
                       {"near", false},
                       {"gap", ""},
                       {"trade_off", "Pricier"},
                       {"versus_of", "Plain mug"}};
}

// Both benchmarks read these bytes, so they measure the same content. The reference stays valid
// until the program ends because it names a static.
const QByteArray& replyBytes()
{
    // The lambda runs once, on the first call; later calls return the finished bytes. This keeps
    // the cost of building 40 picks out of repeated runs.
    static const QByteArray bytes = [] {
        QJsonArray picks;
        for (int n = 0; n < 40; ++n)
            picks.append(fullPick(n));
        return json::compactBytes(QJsonObject{{"picks", picks},
                                              {"pending", true},
                                              {"web_pending", false},
                                              {"note", QJsonObject{{"id", "n1"}, {"text", "Checking stores"}}}});
    }();
    return bytes;
}

void BM_DecodeIntentPicks(benchmark::State& state)
{
    // Fetched before the loop, so a first call that has to build the reply does so outside the
    // measured time.
    const QByteArray& bytes = replyBytes();
    for (auto _ : state) {
        // The result lives inside the loop body, so the time of one pass includes destroying the
        // decoded picks as well as making them.
        auto reply = json::decodeBytes<CommerceIntentPicks>(bytes);
        // Marks the run as failed, so that the time of a rejected reply is not reported as a
        // decoding time. A key or value changed in fullPick that the decoder refuses shows up
        // here.
        if (!reply)
            state.SkipWithError("the reply does not decode");
        // The result is not used otherwise, and without this the compiler would be free to drop
        // work that it can prove has no effect.
        benchmark::DoNotOptimize(reply);
    }
    // Set after the loop, when the pass count is final. For example, 1,000 passes over a reply of
    // 500,000 bytes count as 500,000,000 bytes, which the library divides by the time to give a
    // rate.
    state.SetBytesProcessed(qint64(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeIntentPicks)->Unit(benchmark::kMillisecond);

void BM_EncodeIntentPicks(benchmark::State& state)
{
    // The decoding happens once, ahead of the loop, and needs the reply to decode. The loop then
    // measures only the way back to bytes.
    const CommerceIntentPicks reply = json::decodeBytes<CommerceIntentPicks>(replyBytes()).value();
    // Each pass covers two steps: encode() on the decoded reply, then compactBytes on what it
    // returns.
    for (auto _ : state)
        benchmark::DoNotOptimize(json::compactBytes(reply.encode()));
}
BENCHMARK(BM_EncodeIntentPicks)->Unit(benchmark::kMillisecond);

} // namespace

// This main makes no Qt application object, since the benchmarks here run no event loop and create
// no widgets.
BENCHMARK_MAIN();
