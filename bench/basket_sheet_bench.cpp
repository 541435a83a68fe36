// The basket sheet, offscreen: one footer refresh (which reads the session file and the texting settings afresh,
// with no cache) and one whole-sheet refresh with 10 lines. Goals: the footer under 1 ms, the sheet under 16 ms
// (one frame at 60 Hz).
#include "purchases/PurchaseLinkDelivery.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "sheets/BasketLineRow.h"
#include "sheets/BasketPurchaseSheetModel.h"
#include "sheets/BasketPurchaseSheetView.h"
#include "sheets/CommercePurchaseSheetModel.h"

#include "BenchMain.h"
#include "JwtBuilder.h"
#include "TempHome.h"
#include "commerce/CommercePrepareResponse.h"
#include "engine/Suggestion.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

const QString kSubject = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

CommercePrepareResponse preparedReply(int i)
{
    CommercePrepareResponse reply;
    reply.intent.id = QStringLiteral("i%1").arg(i);
    reply.intent.quantity = 1;
    reply.status = i % 3 == 0 ? QStringLiteral("needs_choice") : QStringLiteral("ready");
    reply.purchaseSheet.productName = QStringLiteral("Whole bean coffee, 340 g, number %1").arg(i);
    reply.purchaseSheet.merchantName = QStringLiteral("Fellow Pottery");
    reply.purchaseSheet.merchantDomain = QStringLiteral("fellowpottery.com");
    reply.purchaseSheet.quantity = 1 + i % 2;
    reply.purchaseSheet.currentPrice = 18.5 + i;
    reply.purchaseSheet.reason = QStringLiteral("The roast you bought twice this spring.");
    QList<CommerceCandidateOption> candidates;
    for (int c = 0; c < 3; ++c) {
        CommerceCandidateOption option;
        option.id = QStringLiteral("c%1").arg(c);
        option.label = QStringLiteral("Roast %1").arg(c);
        option.subtitle = QStringLiteral("340 g");
        candidates.append(option);
    }
    reply.purchaseSheet.productCandidates = candidates;
    return reply;
}

// A signed-in home with texting on, and a sheet of `lines` lines on the live session and settings reads.
struct Sheet {
    TempHome home;
    std::shared_ptr<BasketPurchaseSheetModel> model;
    std::unique_ptr<BasketPurchaseSheetView> view;

    explicit Sheet(int lines)
    {
        const QString token = JwtBuilder().iss("https://auth.nembry.example").sub(kSubject).exp(2000000000).token();
        if (!AuthSessionStore::standard().saveSignIn(token, QStringLiteral("refresh-token"), std::nullopt))
            std::abort();
        PurchaseLinkDelivery::setEnabled(true, kSubject);
        PurchaseLinkDelivery::setHandle(QStringLiteral("+15551234567"), kSubject);

        BasketPurchaseSheetModel::Dependencies deps;
        deps.makeSheet = [](const Suggestion& suggestion) {
            auto sheet = std::make_unique<CommercePurchaseSheetModel>(suggestion, PurchaseBlockModel::Dependencies{});
            sheet->setAnalyticsCapture({});
            return sheet;
        };
        deps.signedInAccount = [] { return currentSessionAccount(); };
        deps.textingEnabled = [](const std::optional<QString>& account) {
            return PurchaseLinkDelivery::isEnabled(account);
        };
        deps.textingHandle = [](const std::optional<QString>& account) {
            return PurchaseLinkDelivery::handle(account);
        };
        QList<BasketItem> items;
        for (int i = 0; i < lines; ++i) {
            Suggestion suggestion;
            suggestion.id = QStringLiteral("s%1").arg(i);
            suggestion.text = QStringLiteral("item %1").arg(i);
            items.append({suggestion, {}});
        }
        model = BasketPurchaseSheetModel::make(items, QStringLiteral("10 things from your message"), deps);
        for (int i = 0; i < lines; ++i) {
            const CommercePrepareResponse reply = preparedReply(i);
            model->lines()[i]->sheet->applySelection(reply.intent, reply, std::nullopt, false);
        }
        view = std::make_unique<BasketPurchaseSheetView>(model);
        view->resize(BasketPurchaseSheetView::kWidth, 560);
        view->show();
        QApplication::processEvents();
        if (!view->sendButton())
            std::abort(); // the session and the texting settings were not read
    }
};

// The rows are in place; what is left is the footer with its session and settings reads.
void BM_FooterRefresh(benchmark::State& state)
{
    Sheet sheet(10);
    for (auto _ : state)
        sheet.view->refresh();
}
BENCHMARK(BM_FooterRefresh)->Unit(benchmark::kMicrosecond);

// Every row and the footer after a change of every line, laid out and painted.
void BM_WholeSheetRefreshTenLines(benchmark::State& state)
{
    Sheet sheet(10);
    bool loading = false;
    for (auto _ : state) {
        // Every line changes: all loading again, then all back to their replies.
        loading = !loading;
        for (const auto& line : sheet.model->lines())
            line->sheet->setIsRefreshingSelection(loading);
        sheet.view->refresh();
        for (BasketLineRow* row : sheet.view->rows())
            row->refresh();
        // Laid out and painted as the window would.
        benchmark::DoNotOptimize(sheet.view->grab());
    }
}
BENCHMARK(BM_WholeSheetRefreshTenLines)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
