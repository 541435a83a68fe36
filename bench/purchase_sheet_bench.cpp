// The commerce purchase sheet, offscreen, on its largest state: eight options, every section shown and signing terms
// pending. One busy-flag change redraws the whole sheet: the time from the change through the view's refresh to the
// laid-out, painted window. Goal: within 16 ms (one frame at 60 Hz).
#include "foundation/time/AppTimeZone.h"
#include "sheets/CommercePurchaseSheetModel.h"
#include "sheets/CommercePurchaseSheetView.h"

#include "BenchMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include "BuildPaths.h"
#include "commerce/CommercePrepareResponse.h"
#include "commerce/CommerceRunConfirmResponse.h"
#include "commerce/CommerceRunStepResponse.h"
#include "engine/Suggestion.h"

using namespace orvane;

namespace {

// Builds one purchase sheet with many of its parts filled in and times a full redraw each time the
// busy flag flips. The fixture reader decodes a stored JSON reply and aborts if the file cannot be
// opened or decoded. Sheet feeds such replies, along with invented values, into the model and
// shows the view in a window of fixed size. The benchmark then flips the flag, refreshes and
// repaints, and reports the options and sections so that a time can be read against what was
// drawn.
template <class T>
T fixture(const char* name)
{
    QFile file(buildSourceDir() + QStringLiteral("/tests/sheets/fixtures/") + QString::fromLatin1(name)
               + QStringLiteral(".json"));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    auto decoded = T::decode(QJsonDocument::fromJson(file.readAll()).object());
    if (!decoded)
        std::abort();
    return *decoded;
}

// The model is declared before the window, so it outlives the view that refers to it. `view` is a
// borrowed pointer; the window owns the widget.
struct Sheet {
    std::unique_ptr<CommercePurchaseSheetModel> model;
    QWidget window;
    CommercePurchaseSheetView* view = nullptr;

    Sheet()
    {
        Suggestion suggestion;
        suggestion.id = QStringLiteral("s1");
        suggestion.context = QStringLiteral("we should get a proper pour-over dripper for the office");
        model = std::make_unique<CommercePurchaseSheetModel>(suggestion, PurchaseBlockModel::Dependencies{});
        model->setAnalyticsCapture({});
        CommercePrepareResponse reply = fixture<CommercePrepareResponse>("prepare-network-nudges");
        // Enough candidates for the pager's full eight options.
        QList<CommerceCandidateOption>& candidates = *reply.purchaseSheet.productCandidates;
        // A copy, not a reference: appending can move the list's storage. The fixture must hold at
        // least one candidate for first() to be valid.
        const CommerceCandidateOption first = candidates.first();
        // Tops the list up to ten in all, whatever the fixture holds: with 3 candidates it would
        // add 7, numbered 0 to 6. Each gets its own id and label.
        for (int i = 0; candidates.size() < 10; ++i) {
            CommerceCandidateOption extra = first;
            extra.id = QStringLiteral("cand-extra-%1").arg(i);
            extra.label = QStringLiteral("Ceramic Dripper, variant %1").arg(i);
            candidates.append(extra);
        }
        reply.warnings = {QStringLiteral("payment_approval_pending")};
        model->applySelection(reply.intent, reply, std::nullopt, false);
        model->setCurrentRunID(QStringLiteral("r1"));
        model->setLastRunStep(fixture<CommerceRunStepResponse>("run-step-signing"));
        CommerceRunConfirmResponse confirm = fixture<CommerceRunConfirmResponse>("confirm-link-waiting");
        CommerceOrderConfirmation order;
        order.orderId = QStringLiteral("PC-104882");
        order.total = 45.99;
        // Replaces the order in the fixture, if it has one, so the sheet has a confirmed order to
        // show.
        confirm.order = order;
        model->setLastConfirmResponse(confirm);
        PurchaseSetupState setup;
        setup.plan = {PurchaseSetupStep::address, PurchaseSetupStep::link};
        // Nothing in the plan is done yet: both the address and the link step remain.
        setup.remaining = setup.plan;
        setup.address = PurchaseSetupState::emptyAddress();
        model->setPurchaseSetup(setup);

        // A fixed size keeps the painted area the same in each iteration.
        window.setFixedSize(CommercePurchaseSheetView::kWidth, 680);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new CommercePurchaseSheetView(AppTimeZoneRevision::shared(), *model);
        // The layout belongs to the window, so adding the view makes it the window's child,
        // deleted along with it.
        layout->addWidget(view);
        window.show();
        settle();
    }

    static void settle()
    {
        // Showing and laying out widgets can queue further events, so several turns are taken
        // before anything is timed.
        for (int turn = 0; turn < 3; ++turn)
            QApplication::processEvents();
    }
};

void BM_FullSheetRefresh(benchmark::State& state)
{
    Sheet sheet;
    bool busy = false;
    qsizetype options = sheet.model->options().size();
    for (auto _ : state) {
        // Flipping the flag makes each iteration a real change of state.
        busy = !busy;
        QElapsedTimer timer;
        timer.start();
        sheet.model->setIsConfirmingOrder(busy);
        sheet.view->refresh();
        // repaint() paints at once, where update() would only queue the work.
        sheet.window.repaint();
        // Events still queued by the change are handled inside this iteration's time and not
        // carried into the next.
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["options"] = double(options);
    state.counters["sections"] = double(sheet.view->sectionsShown().size());
    QStringList shown;
    // A section without a title is listed as "set-up", so it does not leave an empty place in the
    // label.
    for (const SheetSection& section : sheet.view->sectionsShown())
        shown.append(section.title.isEmpty() ? QStringLiteral("set-up") : section.title);
    state.SetLabel(shown.join(u',').toStdString());
}
BENCHMARK(BM_FullSheetRefresh)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    // Called first because the platform choice is fixed once QApplication exists.
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
