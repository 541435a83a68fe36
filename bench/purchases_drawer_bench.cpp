// The purchases drawer of a large account, offscreen: 100 cards across the sections (30 restock, 30 rack in baskets
// and single rows, 25 ask, 15 sellers) under 100 past purchases. Measured: one redraw after a single list change,
// laid out. The seller list is polled every 4 s while a search runs, so the goal is one 60 Hz frame, 16 ms.

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"
#include "purchases/PurchasesDrawerView.h"
#include "purchases/RestockPanelController.h"

#include "BenchMain.h"
#include "FakeClock.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

// Fills an engine client with a large invented account, opens the purchases drawer on it and times
// the redraw after the seller list changes. Account builds its five lists once, with their times
// counted back from kNow, which is also where the drawer's clock stands. The benchmark gives the
// restock panel an environment without a session, loads the engine, shows the drawer and lets it
// settle. Each iteration then sets a changed list and turns the event loop, and the live
// environment is put back at the end.
const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

struct Account {
    QList<RestockCard> restocks;
    QList<RackCard> racks;
    QList<AskCard> asks;
    QList<OutreachRecord> outreach;
    QList<PurchaseHistoryItem> history;

    Account()
    {
        const qint64 nowMs = kNow.toMSecsSinceEpoch();
        for (int i = 0; i < 30; ++i) {
            RestockCard card;
            card.suggestionId = QStringLiteral("restock-%1").arg(i);
            card.productKey = QStringLiteral("product-%1").arg(i);
            card.productName = QStringLiteral("Product number %1 (family size)").arg(i);
            card.text = card.productName;
            card.merchantDomain = QStringLiteral("shop.example");
            card.price = 3.5 + i;
            card.currency = QStringLiteral("USD");
            // Runs from -4.5 (i = 0) to 3.5 (i = 8) and repeats, so the cards mix products not yet
            // due with overdue ones. The half keeps it from being exactly zero.
            card.daysOverdue = (i % 9) - 4.5;
            card.expectedIntervalDays = 14;
            restocks.append(card);
        }
        for (int i = 0; i < 30; ++i) {
            RackCard card;
            card.suggestionId = QStringLiteral("rack-%1").arg(i);
            // The first 12 cards form four baskets of three: 0 to 2 go to basket-0, 9 to 11 to
            // basket-3. The other 18 have no group and stand as single rows.
            card.groupId = i < 12 ? QStringLiteral("basket-%1").arg(i / 3) : QString();
            card.text = QStringLiteral("Buy thing %1").arg(i);
            card.productQuery = QStringLiteral("thing %1").arg(i);
            card.source = QStringLiteral("spotlight");
            // Cards are a minute apart, newest first.
            card.createdAtMs = nowMs - i * 60000;
            racks.append(card);
        }
        for (int i = 0; i < 25; ++i) {
            AskCard card;
            card.suggestionId = QStringLiteral("ask-%1").arg(i);
            card.text = QStringLiteral("Could you pick up item %1?").arg(i);
            card.personName = QStringLiteral("Sam Rivera");
            card.platform = QStringLiteral("imessage");
            card.excerpt = QStringLiteral("can you grab some more of those when you're out");
            card.askedAtMs = nowMs - i * 3600000;
            asks.append(card);
        }
        for (int i = 0; i < 15; ++i) {
            OutreachRecord record;
            record.outreachId = QStringLiteral("outreach-%1").arg(i);
            record.platform = QStringLiteral("craigslist");
            record.query = QStringLiteral("oak desk %1").arg(i);
            record.status = QStringLiteral("searching");
            // The product is computed as an int. Its largest value, 14 × 86,400,000 =
            // 1,209,600,000, fits; with 26 or more records it would overflow.
            record.createdAtMs = nowMs - i * 86400000;
            outreach.append(record);
        }
        for (int i = 0; i < 100; ++i) {
            PurchaseHistoryItem item;
            item.id = QStringLiteral("purchase-%1").arg(i);
            item.productName = QStringLiteral("Past purchase %1").arg(i);
            item.merchant = QStringLiteral("orders@shop.example");
            item.price = 9.99;
            // The LL is needed here: 99 × 86,400,000 = 8,553,600,000 is beyond a 32-bit int.
            item.purchasedAtMs = nowMs - i * 86400000LL;
            history.append(item);
        }
    }
};

void BM_RedrawAfterOneListChange(benchmark::State& state)
{
    // Nobody signed in: the snooze store reads as empty and is never written.
    RestockPanelController::Environment snoozes;
    snoozes.defaults = [] { return Defaults::inMemory(); };
    snoozes.loadSession = [] { return std::optional<AuthSessionSnapshot>(); };
    snoozes.notifications = []() -> NotificationBus& { return NotificationBus::defaultBus(); };
    // The environment is set on the class and not on one controller, so it is swapped before the
    // engine and the drawer are built.
    RestockPanelController::exchangeEnvironment(snoozes);

    EngineClientEnvironment env = EngineClientEnvironment::live();
    // The engine starts from the live environment, so the session and the defaults are replaced
    // one by one to keep the user's own out of the run.
    env.loadSession = [] { return std::optional<AuthSessionSnapshot>(); };
    env.defaults = [] { return Defaults::inMemory(); };
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"), false, false, env);
    const Account account;
    engine.setPurchaseHistory(PurchaseHistoryLoad::loaded(account.history, 243));
    engine.setPendingRestockCards(account.restocks);
    engine.setPendingRackCards(account.racks);
    engine.setPendingAskCards(account.asks);
    engine.setPendingOutreach(account.outreach);

    // The clock stands still at the moment the account's times were counted from, so the ages of
    // the cards do not change during the run.
    PurchasesDrawerView drawer(engine, [] {}, {std::make_shared<FakeClock>(kNow), [] { return Defaults::inMemory(); }});
    drawer.resize(drawer.width(), 800);
    drawer.show();
    // Keeps the first showing of the drawer out of the measured loop.
    QApplication::processEvents();
    // The block count to compare with after the loop.
    const qsizetype shown = drawer.blockIds().size();

    // A seller's status moves each time, as the 4 s poll brings it.
    QList<OutreachRecord> sellers = account.outreach;
    int turn = 0;
    for (auto _ : state) {
        // The records start as "searching", so turn 1 sets "drafted", turn 2 "searching" again,
        // and each list differs from the one before it. The other 14 sellers stay as they were.
        sellers[0].status = ++turn % 2 ? QStringLiteral("drafted") : QStringLiteral("searching");
        engine.setPendingOutreach(sellers);
        // Work the change has queued runs here, inside the timed part.
        QApplication::processEvents();
    }
    // A new status should alter a card, not add or remove one. Another count would mean the
    // iterations had not all drawn the same drawer.
    if (drawer.blockIds().size() != shown)
        state.SkipWithError("the redraw changed the blocks");
    // The swapped environment outlives this function, so it is restored for whatever runs later in
    // the process.
    RestockPanelController::exchangeEnvironment(RestockPanelController::Environment::live());
}
BENCHMARK(BM_RedrawAfterOneListChange)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Comes ahead of QApplication, which reads the platform setting as it starts.
    orvane::bench::offscreenUnlessSet();
    QApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
