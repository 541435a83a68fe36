// Renders the purchases drawer's pieces, light and dark, to build/screens/purchases (or the folder given).

#include "engine/EngineClient.h"
#include "foundation/defaults/Defaults.h"
#include "purchases/OutreachDrawerRow.h"
#include "purchases/PurchaseHistorySection.h"
#include "uikit/AppTimeZone.h"
#include "uikit/OVHoverRow.h"

#include "ScreenShots.h"

#include <QApplication>
#include <QEnterEvent>

using namespace orvane;

namespace {

const QDateTime kNow(QDate(2026, 3, 2), QTime(12, 0), QTimeZone::utc());
const qint64 kNowMs = kNow.toMSecsSinceEpoch();
const qint64 kHourMs = 3'600'000;

QList<PurchaseHistoryItem> purchases(int count)
{
    const QStringList names{"Oat milk, barista edition (6 × 1 L)", "Dish soap refill", "USB-C cable, 2 m",
                            "Espresso beans — single origin", "   "};
    const QStringList merchants{"orders@shop.com", "amazon.com", "receipts@mail@grocer.co.uk", "", "Target"};
    QList<PurchaseHistoryItem> items;
    for (int i = 0; i < count; ++i) {
        PurchaseHistoryItem item;
        item.id = QString::number(i);
        item.productName = names.at(i % names.size());
        item.merchant = merchants.at(i % merchants.size());
        if (i % 3 != 2)
            item.price = 4.5 + i * 3.25;
        item.currency = i % 4 == 3 ? QStringLiteral("GBP") : QStringLiteral("USD");
        item.quantity = i % 5 == 1 ? 2 : 1;
        item.purchasedAtMs = kNowMs - qint64(i + 1) * 26 * kHourMs;
        items.append(item);
    }
    return items;
}

OutreachListing listing(const QString& url, const QString& title, double price, const QString& why)
{
    OutreachListing l;
    l.listingUrl = url;
    l.title = title;
    l.price = price;
    l.location = QStringLiteral("Oakland");
    l.posted = QStringLiteral("2 days ago");
    l.why = why;
    return l;
}

OutreachRecord outreach(const QString& status, const QString& platform, const QString& blocker = {},
                        const QString& listingUrl = {})
{
    OutreachRecord r;
    r.outreachId = status;
    r.platform = platform;
    r.query = QStringLiteral("standing desk");
    r.priceCap = 150;
    r.status = status;
    r.blocker = blocker;
    r.listingUrl = listingUrl;
    r.createdAtMs = kNowMs - 3 * kHourMs;
    return r;
}

QList<std::pair<QString, OutreachRecord>> outreachStates()
{
    OutreachRecord ranked = outreach(QStringLiteral("ranked"), QStringLiteral("craigslist"));
    ranked.listings = {listing("https://a/1", "Uplift V2 standing desk, walnut top", 149.5, "Closest to your size and under your cap"),
                       listing("https://a/2", "IKEA Bekant sit/stand", 120, "")};
    OutreachRecord drafted = outreach(QStringLiteral("drafted"), QStringLiteral("facebook"), {}, "https://a/1");
    drafted.title = QStringLiteral("Uplift V2 standing desk");
    drafted.watchUntilMs = kNowMs + kHourMs;
    drafted.listings = ranked.listings;
    OutreachRecord replied = outreach(QStringLiteral("replied"), QStringLiteral("craigslist"), {}, "https://a/1");
    replied.replyExcerpt = QStringLiteral("Yes it's still available, can you pick up Saturday?");
    return {
        {QStringLiteral("searching"), outreach(QStringLiteral("searching"), QStringLiteral("facebook"))},
        {QStringLiteral("captcha"), outreach(QStringLiteral("needs_user"), QStringLiteral("facebook"), "captcha")},
        {QStringLiteral("ranked"), ranked},
        {QStringLiteral("drafted-watching"), drafted},
        {QStringLiteral("replied"), replied},
        {QStringLiteral("failed"), outreach(QStringLiteral("failed"), QStringLiteral("craigslist"), "no_listings")},
    };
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

    QList<Screen> screens{
        {QStringLiteral("history-loading"), 380, [] { return new PurchaseHistorySection(PurchaseHistoryLoad::idle()); }},
        {QStringLiteral("history-failed"), 380, [] { return new PurchaseHistorySection(PurchaseHistoryLoad::failed()); }},
        {QStringLiteral("history-show-all-11"), 380,
         [] { return new PurchaseHistorySection(PurchaseHistoryLoad::loaded(purchases(11), 243)); }},
    };
    for (const auto& [name, record] : outreachStates()) {
        for (const bool hovered : {false, true}) {
            screens.append({QStringLiteral("outreach-") + name + (hovered ? QStringLiteral("-hover") : QString()), 380,
                            [&engine, record, hovered] {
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
