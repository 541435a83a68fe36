// One drawer redraw of a large account: the drawer's sections plus the menu-bar summary, over 200 restock cards (50 of
// them snoozed), 200 rack cards, 100 ask cards and 50 outreach records. Goal: under 2 ms per call.
#include "foundation/defaults/Defaults.h"
#include "foundation/notify/NotificationBus.h"
#include "purchases/PurchasesDrawerView.h"
#include "purchases/RestockPanelController.h"

#include "BenchMain.h"
#include "JwtBuilder.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace orvane;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), Qt::UTC);

// The environment set in the constructor is shared by the whole process and its lambdas capture
// this, so an Account must stay at its address, and two must not be alive at once.
struct Account {
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    NotificationBus bus;
    QList<RestockCard> restocks;
    QList<RackCard> racks;
    QList<AskCard> asks;
    QList<OutreachRecord> outreach;

    Account()
    {
        RestockPanelController::Environment env;
        env.defaults = [this] { return defaults; };
        const QString token = JwtBuilder().sub(QStringLiteral("user-1")).exp(4000000000).token();
        env.loadSession = [token] {
            return std::optional(
                AuthSessionSnapshot{token, QStringLiteral("r"), QStringLiteral("l"), QStringLiteral("1")});
        };
        env.notifications = [this]() -> NotificationBus& { return bus; };
        // Has to come before the snoozes below: snooze() is static and receives no store, so it
        // depends on the environment in place, which here leads to the in-memory defaults.
        RestockPanelController::exchangeEnvironment(env);

        const qint64 nowMs = kNow.toMSecsSinceEpoch();
        for (int i = 0; i < 200; ++i) {
            RestockCard card;
            card.suggestionId = QStringLiteral("restock-%1").arg(i);
            card.productKey = QStringLiteral("product-%1").arg(i);
            card.productName = QStringLiteral("Product number %1 (family size)").arg(i);
            card.text = card.productName;
            card.price = 3.5 + i;
            card.currency = QStringLiteral("USD");
            // Runs from -8.5 for i = 0 to 7.5 for i = 16 and then repeats, so the cards fall on
            // both sides of the due date and none is exactly on it.
            card.daysOverdue = (i % 17) - 8.5;
            card.expectedIntervalDays = 14;
            restocks.append(card);
        }
        // Snoozes cards 0, 4, 8 and so on up to 196. They end seven days after kNow, so all 50 are
        // still in force when the sections are computed for kNow.
        for (int i = 0; i < 50; ++i)
            RestockPanelController::snooze(restocks[i * 4], kNow.addDays(7), kNow);
        for (int i = 0; i < 200; ++i) {
            RackCard card;
            card.suggestionId = QStringLiteral("rack-%1").arg(i);
            card.text = QStringLiteral("Buy thing %1").arg(i);
            card.productQuery = QStringLiteral("thing %1").arg(i);
            // Ages cycle through 0 to 12 minutes, so many cards share a creation time.
            card.createdAtMs = nowMs - (i % 13) * 60000;
            racks.append(card);
        }
        for (int i = 0; i < 100; ++i) {
            AskCard card;
            card.suggestionId = QStringLiteral("ask-%1").arg(i);
            card.askedAtMs = nowMs - (i % 7) * 3600000;
            asks.append(card);
        }
        for (int i = 0; i < 50; ++i) {
            OutreachRecord record;
            record.outreachId = QStringLiteral("outreach-%1").arg(i);
            // Ages cycle through 0 to 4 whole days before kNow.
            record.createdAtMs = nowMs - (i % 5) * 86400000;
            outreach.append(record);
        }
    }

    // The destructor's body runs before the members are destroyed, so the live environment is back
    // before the defaults and the bus that the lambdas refer to are gone.
    ~Account() { RestockPanelController::exchangeEnvironment(RestockPanelController::Environment::live()); }
};

void BM_SectionsAndSummary(benchmark::State& state)
{
    Account account;
    for (auto _ : state) {
        // The snoozes are not among the arguments; they were stored through the environment, so
        // the account must stay alive during the loop.
        const DrawerSections sections = PurchasesDrawerView::sections(account.restocks, account.racks, account.asks,
                                                                      account.outreach, kNow);
        auto summary = PurchasesDrawerView::summaryLine(account.restocks, account.racks, kNow);
        benchmark::DoNotOptimize(sections);
        benchmark::DoNotOptimize(summary);
        // 200 restock cards less the 50 snoozed leave 150 in the two sections together. Another
        // sum marks the run as failed, as the time would then belong to a different amount of
        // work.
        if (sections.due.size() + sections.soon.size() != 150)
            state.SkipWithError("snoozed cards were shown");
    }
}
BENCHMARK(BM_SectionsAndSummary)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return orvane::bench::runBenchmarks(argc, argv);
}
