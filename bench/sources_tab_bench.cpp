// The Sources page, offscreen, for a signed-in account whose configuration folder holds about 100 entries and
// whose Link grant is probed in the Secret Service (`./x bench` runs a throwaway keyring):
// - the local reads of one status refresh (session, Keychain probe, defaults, folder listings, heartbeat,
//   Full Disk Access) on the GUI thread; goal: median under 8 ms;
// - building the page until its first paint; goal: median under 100 ms.
// The cloud requests are left out: they only start during a refresh and answer later.
#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "session/AuthSessionStore.h"
#include "session/JwtClaims.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTab.h"

#include "BenchMain.h"
#include "JwtBuilder.h"
#include "TempHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPaintEvent>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// A signed-in home whose configuration folder looks lived in.
struct Home {
    TempHome home;

    Home()
    {
        const QString token = JwtBuilder()
                                  .sub(QStringLiteral("6a9076f5-7b2a-5f20-95ae-5b9bf0a03ce8"))
                                  .iss(QStringLiteral("https://auth.nembry.example/auth/v1"))
                                  .email(QStringLiteral("demo@nembry.test"))
                                  .exp(QDateTime::currentDateTimeUtc().addSecs(3600))
                                  .token();
        (void)AuthSessionStore::standard().saveSignIn(token, QStringLiteral("refresh-1"), std::nullopt);
        const QDir config(home.configDirectory());
        const auto write = [](const QString& path, const QByteArray& bytes) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
        };
        for (int i = 0; i < 80; ++i)
            write(config.filePath(QStringLiteral("cache-%1.json").arg(i)), "{}");
        for (int i = 0; i < 8; ++i)
            write(config.filePath(QStringLiteral("link-wallet-authorization-uncertain-someone-else-%1").arg(i)), "");
        config.mkpath(QStringLiteral("unowned-queue-quarantine"));
        for (int i = 0; i < 10; ++i)
            write(config.filePath(QStringLiteral("unowned-queue-quarantine/%1.sealed")
                                      .arg(QString(64, QStringLiteral("0123456789").at(i)))),
                  "x");
        write(config.filePath(QStringLiteral("agent_heartbeat.json")),
              R"({"pid": 4242, "sources": {"tabs": {"error": "automation_pending:safari"}}})");
    }
};

// The page's live reads with the cloud requests and the loads that answer later left out.
SourcesTabModel::Deps localDeps(SourcesTabState& state)
{
    SourcesTabModel::Deps deps = SourcesTabModel::Deps::live(state);
    deps.refreshSwitches = [] {};
    deps.refreshAuthStatus = [] {};
    deps.fetchHealth = [](auto) {};
    deps.fetchLinkWalletStatus = [](auto) {};
    return deps;
}

struct Parts {
    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    AuthManager auth{[](auto reply) { reply(std::nullopt); }};
    SourceSettingsStore switches{[](auto) {}, [](const auto&, auto) {}, [] {}};
};

void BM_RefreshLocalReads(benchmark::State& state)
{
    Home home;
    Parts parts;
    SourcesTabState tabState(parts.engine, parts.auth, parts.switches, {});
    SourcesTabModel model(tabState, localDeps(tabState));
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        model.refresh();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    // Guards against measuring an empty home.
    const bool signedIn = currentSessionAccount().has_value();
    state.SetLabel(QStringLiteral("%1, %2 old records, tabs %3")
                       .arg(signedIn ? "signed in" : "signed out")
                       .arg(tabState.fields().oldRecords.size())
                       .arg(tabState.fields().tabsHeartbeatStatus.value_or("-"))
                       .toStdString());
}
BENCHMARK(BM_RefreshLocalReads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_PageFirstPaint(benchmark::State& state)
{
    Home home;
    Parts parts;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto page = std::make_unique<SourcesTab>(parts.engine, parts.auth, parts.switches,
                                                 SourcesTabState::Initial::live(parts.engine), &localDeps);
        bench::PaintWatch watch;
        page->installEventFilter(&watch);
        page->resize(500, 900);
        page->show();
        while (!watch.painted)
            QApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        page.reset();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PageFirstPaint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
