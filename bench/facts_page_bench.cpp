// The facts page, offscreen, in facts mode with 2,000 learned facts: from "Show all 2000" to the list laid out and
// painted (goal 100 ms).

#include "beliefs/FactList.h"
#include "beliefs/FactsPage.h"
#include "engine/EngineClient.h"
#include "flags/FactFlagStore.h"
#include "flags/FeedbackVocabularyStore.h"
#include "foundation/notify/NotificationBus.h"
#include "uikit/OVButtonStyles.h"

#include "BenchMain.h"
#include "FakePipeline.h"
#include "TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollArea>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Builds the facts reply from the index alone, so each run lays out the same content. Fact 13, for
// example, is a "habit", says "every 5 weeks", has confidence 0.65 and is stated by "self".
QJsonObject manyFacts()
{
    static const char* const kinds[] = {"diet", "habit", "sizes", "brand", "gifting", "home"};
    QJsonArray facts;
    for (int i = 0; i < 2000; ++i)
        facts.append(QJsonObject{{"fact_key", QStringLiteral("fact:%1").arg(i)},
                                 {"kind", QString::fromLatin1(kinds[i % 6])},
                                 {"paraphrase", QStringLiteral("Reorders coffee beans from the roaster on the corner "
                                                               "about every %1 weeks")
                                                    .arg(2 + i % 5)},
                                 {"confidence", 0.5 + (i % 10) * 0.05},
                                 {"stated_by", i % 3 ? "self" : "mixed"}});
    return {{"facts", facts}};
}

// Each iteration builds a fresh page and brings it to the point where the button shows; only the
// stretch from the click to the first paint is reported.
void BM_ShowAllToLaidOut(benchmark::State& state)
{
    TempHome home;
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"));
    FakePipeline net(engine);
    NotificationBus bus;
    // The sender drops its completion, so a flag would never finish; the benchmark sets none.
    FactFlagStore store([](const QString&, const std::optional<QString>&, const std::optional<QString>&,
                           const std::optional<QJsonObject>&, const QString&, FlagStore::FlagCompletion) {},
                        [] { return std::optional<QString>(QStringLiteral("bench")); }, bus);
    FeedbackVocabularyStore vocabulary([](FeedbackVocabularyStore::Completion) {});
    const QJsonObject facts = manyFacts();
    for (auto _ : state) {
        QScrollArea area;
        area.setWidgetResizable(true);
        auto* page = new FactsPage(engine, {&store, &vocabulary, &bus, {}});
        // The scroll area takes ownership of the page, so both go at the end of the iteration and
        // no laid-out rows carry over to the next.
        area.setWidget(page);
        area.resize(700, 800);
        area.show();
        QApplication::processEvents();
        // The beliefs reply says not ready and is settled before the facts are answered, which
        // puts the page in facts mode.
        net.answer("GET", QStringLiteral("/api/v1/commerce/beliefs"), 200, QJsonObject{{"ready", false}});
        FakePipeline::settle();
        net.answer("GET", QStringLiteral("/api/v1/commerce/facts"), 200, facts);
        // A reply this large is decoded off the GUI thread.
        while (page->model().loading() || !page->showAllButton()->isVisible())
            QApplication::processEvents();

        // Made before the clock starts, so that only the click and what follows are timed.
        bench::PaintWatch paint;
        QElapsedTimer timer;
        timer.start();
        page->showAllButton()->click();
        // The redraw that lists the rows and makes those in view, then the first frame painted after it (the layouts
        // they set off run before it).
        while (page->factList()->keys().size() < 2000)
            QApplication::processEvents();
        // Installed only once all 2,000 keys are listed, so a paint of the page before that can't
        // end the measurement. The five-second limit below counts from the click, not from here.
        qApp->installEventFilter(&paint);
        while (!paint.painted && timer.elapsed() < 5000)
            QApplication::processEvents();
        qApp->removeEventFilter(&paint);
        // Seconds, as manual timing expects; without this call the iteration would have no time.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Assigned rather than added, so it holds the last iteration's number of rows actually
        // made, which can be compared with the 2,000 listed.
        state.counters["made"] = double(page->factList()->madeRows());
    }
}
BENCHMARK(BM_ShowAllToLaidOut)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Has to run before QApplication is constructed, since that is when Qt picks its platform
    // plugin.
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
