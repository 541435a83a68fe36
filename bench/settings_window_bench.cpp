// The settings window, offscreen: one switch of the sidebar to each page, from the router's change to
// the page's first paint (network answered by the in-process server). Goal: every page under 100 ms.
#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "settings/SettingsRouter.h"
#include "settings/SettingsView.h"

#include "BenchMain.h"
#include "FakeHttpServer.h"
#include "TempHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Members are built from top to bottom and destroyed in reverse: the view goes before the auth
// manager and engine client it was given, and the server outlives the client that points at it.
struct Window {
    TempHome home;
    FakeHttpServer server;
    std::unique_ptr<EngineClient> engine;
    std::unique_ptr<AuthManager> auth;
    std::unique_ptr<SettingsView> view;

    Window()
    {
        server.setHandler("GET", "/version", [](const auto&) {
            return FakeHttpServer::Reply::json(200, QJsonObject{{"version", "2.3.1"},
                                                                {"api_version", "1"},
                                                                {"python_version", "3.11"},
                                                                {"git_sha", "abc1234def"}});
        });
        engine = std::make_unique<EngineClient>(server.baseURL());
        auth = std::make_unique<AuthManager>([](auto reply) { reply(std::nullopt); });
        view = std::make_unique<SettingsView>(*engine, nullptr, *auth, SettingsView::PageFactory{});
        view->show();
        QApplication::processEvents();
    }
};

void BM_SwitchToPage(benchmark::State& state)
{
    const SettingsPage page = SettingsPages::all.at(std::size_t(state.range(0)));
    // The starting page must differ from the measured one, or the timed setPage would change
    // nothing: behavior starts from privacy, every other page from behavior.
    const SettingsPage away = page == SettingsPage::behavior ? SettingsPage::privacy : SettingsPage::behavior;
    Window window;
    SettingsRouter& router = SettingsRouter::shared();
    for (auto _ : state) {
        router.setPage(away);
        QApplication::processEvents();
        QElapsedTimer timer;
        timer.start();
        router.setPage(page);
        // repaint() paints before it returns, while update() would leave the paint to the event
        // loop, outside the timed span.
        window.view->repaint();
        // Manual time is in seconds: 25,000,000 ns become 0.025, reported as 25 ms.
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // Let the page's probe answer before the next switch.
        QApplication::processEvents();
    }
    state.SetLabel(SettingsPages::rawValue(page).toStdString());
    router.setPage(SettingsPage::behavior);
}
// Each repetition builds its own window and averages 20 switches. The range needs at least five
// entries in SettingsPages::all, since at() throws past the end.
BENCHMARK(BM_SwitchToPage)
    ->DenseRange(0, 4)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin in the QApplication constructor, so this must come first.
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
