// The Sources page's purchase-link card, offscreen, asking on every redraw whether a phone is in reach while the
// KDE Connect daemon on the session bus takes every question and never answers (a hung daemon; `./x bench` runs a
// private bus). Reports the longest stretch the GUI thread was held while the card asked for about two and a half
// seconds (goal: under 50 ms), beside the same measure over as long a stretch of doing nothing.
#include "account/AuthManager.h"
#include "engine/EngineClient.h"
#include "platform/MessagesAutomation.h"
#include "purchases/PurchaseLinkDelivery.h"
#include "sources/CommerceMemorySection.h"
#include "sources/CommerceMemorySectionModel.h"
#include "sources/SourceSettingsStore.h"
#include "sources/SourcesTabState.h"

#include "BenchMain.h"
#include "FakeContacts.h"
#include "FakeKdeConnect.h"
#include "TempHome.h"

#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

using namespace orvane;

namespace {

constexpr int kAskingMs = 2500;

// Ticks every millisecond while the loop runs for `ms`, `each` called every 20 ms: the longest gap between ticks is
// the longest the GUI thread was held (or the process was not scheduled).
qint64 longestTickGap(int ms, const std::function<void()>& each)
{
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    QTimer asking;
    asking.setInterval(20);
    if (each)
        QObject::connect(&asking, &QTimer::timeout, each);
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    sinceTick.start();
    ticker.start();
    asking.start();
    loop.exec();
    return longest;
}

void BM_CardAsksAHungDaemon(benchmark::State& state)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        state.SkipWithError("no session bus");
        return;
    }
    TempHome home;
    FakeContacts::Installed contacts;
    orvane::testing::FakeKdeConnect daemon({{"phone_1", "Pixel", true, true, true}});
    daemon.setSilent(true);
    const auto layer = std::make_shared<KdeConnectTexting>(daemon.service(), std::chrono::milliseconds(0));
    PurchaseLinkDelivery::Service::Deps linkDeps = PurchaseLinkDelivery::Service::Deps::live();
    linkDeps.messages = [layer] { return layer; };
    linkDeps.textingFresh = std::chrono::milliseconds(0);
    PurchaseLinkDelivery::Service links(std::move(linkDeps));

    EngineClient engine{QStringLiteral("http://127.0.0.1:9")};
    AuthManager auth{[](auto reply) { reply(std::nullopt); }};
    SourceSettingsStore switches{[](auto) {}, [](const auto&, auto) {}, [] {}};
    SourcesTabState tabState(engine, auth, switches, SourcesTabState::Initial::live(engine));
    CommerceMemorySectionModel::Deps deps = CommerceMemorySectionModel::Deps::live(tabState);
    deps.texting = &links;
    deps.currentUserID = [] { return std::optional<QString>(QStringLiteral("user-a")); };
    deps.installShortcut = [](auto) {};
    CommerceMemorySection card(tabState, deps);
    card.resize(560, 700);
    card.show();
    QApplication::processEvents();

    qint64 held = 0;
    qint64 idle = 0;
    for (auto _ : state) {
        state.PauseTiming();
        idle = std::max(idle, longestTickGap(kAskingMs, {}));
        state.ResumeTiming();
        held = std::max(held, longestTickGap(kAskingMs, [&] {
                            card.model().loadTextingState(true);
                            card.refresh();
                        }));
    }
    state.counters["longest_gui_hold_ms"] = static_cast<double>(held);
    state.counters["idle_gap_ms"] = static_cast<double>(idle);
    state.counters["questions"] = daemon.deviceListQuestions();
}
BENCHMARK(BM_CardAsksAHungDaemon)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
