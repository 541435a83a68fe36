// The chat column beside a long conversation: appending one agent line must lay out within a frame, and a model
// change that adds no line must cost next to nothing. A time that grows with the chat means rows are rebuilt.

#include "BenchMain.h"

#include "buyer/BuyerChatColumn.h"
#include "buyer/BuyerSurfaceModel.h"
#include "commerce/BuyerRefineResponse.h"

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Times how a shown chat column follows its model, for a short and a long conversation. ShownChat
// fills the model with a mixed history, then builds the column on it and lets it settle. Each
// benchmark touches only the model, with a new reply or new input text, and then runs the event
// loop so that the column's response falls inside the timed span.
BuyerRefineResponse agentLine(int n)
{
    BuyerRefineResponse reply;
    reply.action.type = QString(BuyerRefineActionType::kNone);
    reply.reply =
        QStringLiteral("Line %1: the kettle holds a steady temperature and pours slowly enough for pour-over.").arg(n);
    reply.steps = QStringList{QStringLiteral("Searched three stores"), QStringLiteral("Compared prices")};
    return reply;
}

struct ShownChat {
    // Declared before the column, which is given a bare pointer to it, so the column is destroyed
    // first.
    std::unique_ptr<BuyerSurfaceModel> model;
    std::unique_ptr<BuyerChatColumn> column;

    explicit ShownChat(int lines)
        : model(std::make_unique<BuyerSurfaceModel>(QStringLiteral("kettle"), std::nullopt, BuyerSurfaceModel::Deps{}))
    {
        CommercePrepareResponse reply;
        reply.intent.id = QStringLiteral("i1");
        model->applyPrepare(reply, false);
        for (int n = 0; n < lines; ++n) {
            // Every third entry is a log line: 30 entries make 20 replies and 10 log lines.
            if (n % 3 == 2)
                model->appendLog(QStringLiteral("Checked the price again"), QDateTime::currentDateTimeUtc());
            else
                model->apply(agentLine(n), false);
        }
        // Built after the history, so its first layout covers the whole chat at once and stays
        // untimed.
        column = std::make_unique<BuyerChatColumn>(model.get());
        column->resize(300, 800);
        column->show();
        QApplication::processEvents();
    }
};

void BM_AppendAgentLine(benchmark::State& state)
{
    ShownChat chat(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        chat.model->apply(agentLine(++n), false);
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
// Replies accumulate during a run, so the fixed count matters: at one line each, 50 passes take 30
// lines to 80 and 300 to 350, keeping the two sizes well apart.
BENCHMARK(BM_AppendAgentLine)
    ->Arg(30)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_ChangeWithoutLine(benchmark::State& state)
{
    ShownChat chat(int(state.range(0)));
    int n = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // The counter makes the text differ on each pass, so the model never receives the value it
        // already holds.
        chat.model->setInput(QStringLiteral("under %1").arg(++n));
        QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(BM_ChangeWithoutLine)
    ->Arg(30)
    ->Arg(300)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
