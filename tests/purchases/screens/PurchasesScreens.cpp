// Renders the purchases drawer's pieces, light and dark, to build/screens/purchases (or the folder given).

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/OutreachDrawerRow.h"
#include "purchases/PurchaseHistorySection.h"
#include "uikit/AppTimeZone.h"
#include "uikit/OVHoverRow.h"

#include "DemoSeed.h"
#include "ScreenShots.h"
#include "Seed.h"

#include <QApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

using namespace orvane;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
const qint64 kNowMs = kNow.toMSecsSinceEpoch();
const qint64 kHourMs = 3'600'000;

// The demo account's history and outreach records, with the seed's ages resolved against kNow.
struct Seeded {
    QList<PurchaseHistoryItem> purchases;
    QList<OutreachRecord> outreach;
};

std::optional<Seeded> seeded()
{
    const auto seed = demoSeedDocument();
    if (!seed)
        return std::nullopt;
    Seeded found;
    for (const QJsonValue& entry : seed->object().value("accounts").toArray()) {
        QJsonValue history = entry["purchase_history"];
        QJsonValue records = entry["outreach"]["records"];
        for (QJsonValue* times : {&history, &records}) {
            if (const auto problem = engine::resolveSeedTimes(*times, kNowMs)) {
                std::fprintf(stderr, "screens: %s\n", qPrintable(*problem));
                return std::nullopt;
            }
        }
        for (const QJsonValue& item : history.toArray()) {
            if (auto decoded = PurchaseHistoryItem::decode(item))
                found.purchases.append(*decoded);
        }
        for (const QJsonValue& record : records.toArray()) {
            if (auto decoded = OutreachRecord::decode(record))
                found.outreach.append(*decoded);
        }
    }
    if (found.purchases.isEmpty() || found.outreach.size() < 3)
        return std::nullopt;
    return found;
}

// `count` purchases from the seeded ones, repeated with new ids where the seed has fewer.
QList<PurchaseHistoryItem> purchases(const QList<PurchaseHistoryItem>& seed, int count)
{
    QList<PurchaseHistoryItem> items;
    for (int i = 0; i < count; ++i) {
        PurchaseHistoryItem item = seed.at(i % seed.size());
        item.id += QString::number(i);
        items.append(item);
    }
    return items;
}

// The seeded ranked, replied and failed records, and three more states made from them.
QList<std::pair<QString, OutreachRecord>> outreachStates(const QList<OutreachRecord>& seed)
{
    QList<std::pair<QString, OutreachRecord>> states;
    for (const OutreachRecord& record : seed)
        states.append({record.status, record});
    OutreachRecord searching = seed.first();
    searching.status = QStringLiteral("searching");
    searching.platform = QStringLiteral("facebook");
    searching.listings.clear();
    OutreachRecord captcha = searching;
    captcha.status = QStringLiteral("needs_user");
    captcha.blocker = QStringLiteral("captcha");
    OutreachRecord watching = seed.at(1);
    watching.status = QStringLiteral("drafted");
    watching.replyExcerpt.clear();
    watching.watchUntilMs = kNowMs + 20 * kHourMs;
    states.append({{QStringLiteral("searching"), searching},
                   {QStringLiteral("needs-user-captcha"), captcha},
                   {QStringLiteral("drafted-watching"), watching}});
    return states;
}

void hover(OVHoverRow* row)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(row, &enter);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setAppTimeZone(QTimeZone::utc());

    // A client that is never started: the rows only need it for their actions.
    EngineClientEnvironment env = EngineClientEnvironment::live();
    env.loadSession = [] { return std::optional<AuthSessionSnapshot>(); };
    env.defaults = [] { return Defaults::inMemory(); };
    EngineClient engine(QStringLiteral("http://127.0.0.1:9"), false, false, env);

    const std::optional<Seeded> seed = seeded();
    if (!seed) {
        std::fprintf(stderr, "screens: the demo seed has no purchases or outreach\n");
        return 1;
    }

    QList<Screen> screens{
        {QStringLiteral("history-loading"), 380, [] { return new PurchaseHistorySection(PurchaseHistoryLoad::idle()); }},
        {QStringLiteral("history-failed"), 380, [] { return new PurchaseHistorySection(PurchaseHistoryLoad::failed()); }},
        {QStringLiteral("history-show-all-11"), 380,
         [&seed] { return new PurchaseHistorySection(PurchaseHistoryLoad::loaded(purchases(seed->purchases, 11), 24)); }},
    };
    for (const auto& state : outreachStates(seed->outreach)) {
        for (const bool hovered : {false, true}) {
            const OutreachRecord record = state.second;
            screens.append({QStringLiteral("outreach-") + state.first + (hovered ? QStringLiteral("-hover") : QString()),
                            380, [&engine, record, hovered] {
                                auto* row = new OutreachDrawerRow(record, engine, kNow);
                                if (hovered)
                                    hover(row->hoverRow());
                                return row;
                            }});
        }
    }
    const int failures = saveScreens(screensDirectory(QStringLiteral("purchases"), argc, argv), screens);
    return failures == 0 ? 0 : 1;
}
