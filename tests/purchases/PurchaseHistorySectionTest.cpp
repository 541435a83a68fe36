/*
 * Covers how past purchases are refreshed, turned into a view model and drawn. The refresh tests
 * count requests on a fake network and move a fake clock, so staleness depends on nothing but the
 * steps of the test. The section is checked in two layers: a static function maps a load and an
 * expansion flag to a model, then a real widget is fed loads through setLoad and read back through
 * its texts and rows. Row tests call static text helpers and build a widget only where layout or
 * the time zone matters.
 */
#include "purchases/PurchaseHistorySection.h"

#include "engine/EngineClient.h"
#include "foundation/time/AppTimeZone.h"
#include "session/HookedClientFixture.h"
#include "uikit/OVButtonStyles.h"

#include "FakeClock.h"
#include "FakePipeline.h"
#include "QtPrinters.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace orvane::testing;
using namespace std::chrono_literals;
using Body = PurchaseHistoryViewModel::Body;

// Both the request count and the fake answers are looked up by this string, so a change to the
// client's path or limit has to be repeated here.
const QString kHistory = QStringLiteral("/api/v1/commerce/history?limit=100");

// Fields other than id and name keep their defaults, and later tests lean on them: an unset
// quantity adds no part to the detail line and an unset currency prints as dollars.
PurchaseHistoryItem item(const QString& id)
{
    PurchaseHistoryItem i;
    i.id = id;
    i.productName = QStringLiteral("Item ") + id;
    return i;
}

// Ids run from 0 to count - 1, so a shorter list equals the start of a longer one; the check on
// the first ten rows depends on that.
QList<PurchaseHistoryItem> items(int count)
{
    QList<PurchaseHistoryItem> list;
    for (int i = 0; i < count; ++i)
        list.append(item(QString::number(i)));
    return list;
}

// A signed-in, connected client whose requests wait on a fake network, and a fresh process-wide refresh moment.
class PurchaseHistoryRefreshTest : public HookedClientFixture {
protected:
    // Bound to the base fixture's client, so it is made in SetUp once the base has run.
    std::unique_ptr<FakePipeline> net;

    void SetUp() override
    {
        HookedClientFixture::SetUp();
        // The moment is static and outlives a test, so a value left by an earlier one could
        // satisfy or spoil a lastRefresh() check here.
        PurchaseHistorySection::resetLastRefresh();
        net = std::make_unique<FakePipeline>(*client);
        ASSERT_TRUE(client->isAuthenticated());
    }
    void TearDown() override { PurchaseHistorySection::resetLastRefresh(); }

    // A running total for the whole test, counting requests whether or not they were answered.
    int requests() const { return int(net->calls("GET", kHistory).size()); }
    void refresh() { PurchaseHistorySection::refreshIfStale(*client, *clock); }
};

// The clock stands still throughout, so what lets each request through is the state of the list
// and not its age.
TEST_F(PurchaseHistoryRefreshTest, AbsentIdleOrFailedAlwaysAsksAgain)
{
    refresh();
    EXPECT_EQ(requests(), 1) << "no request yet";
    EXPECT_EQ(PurchaseHistorySection::lastRefresh(), clock->now());

    refresh();
    EXPECT_EQ(requests(), 2) << "still idle";

    client->setPurchaseHistory(PurchaseHistoryLoad::failed());
    refresh();
    EXPECT_EQ(requests(), 3) << "failed";
}

// The limit is strict: after a refresh at 0 ms, a look at 60,000 ms sends nothing and one at
// 60,001 ms sends a request.
TEST_F(PurchaseHistoryRefreshTest, ALoadedListWaitsMoreThanAMinute)
{
    refresh();
    ASSERT_TRUE(net->answer("GET", kHistory, 200,
                            QJsonObject{{"purchases", QJsonArray{QJsonObject{{"id", "a"}}}}, {"total_purchases", 1}}));
    FakePipeline::settle();
    // Without a loaded value a refresh asks whatever the age, and the steps below would say
    // nothing about the minute.
    ASSERT_NE(client->purchaseHistory().loadedValue(), nullptr);

    clock->advance(60s);
    refresh();
    EXPECT_EQ(requests(), 1) << "60 s is not stale";
    // The skipped look must not have restarted the minute; if it had, this one would count as 1 ms
    // old and send nothing.
    clock->advance(1ms);
    refresh();
    EXPECT_EQ(requests(), 2) << "just after 60 s";
    EXPECT_EQ(PurchaseHistorySection::lastRefresh(), clock->now());
}

TEST_F(PurchaseHistoryRefreshTest, SignedOutSendsNothingAndKeepsLoading)
{
    signOut();
    client->loadAuthState();
    ASSERT_FALSE(client->isAuthenticated());

    refresh();
    // The moment is recorded even though no request goes out, and the load stays idle, which the
    // section shows as loading.
    EXPECT_EQ(PurchaseHistorySection::lastRefresh(), clock->now());
    EXPECT_TRUE(net->calls().isEmpty());
    EXPECT_TRUE(client->purchaseHistory().isIdle());
    PurchaseHistorySection section(client->purchaseHistory());
    EXPECT_EQ(section.texts(), (QStringList{"PAST PURCHASES", "Loading…"}));
}

// A collapsed list shows at most ten rows. Eleven items give ten rows and a button for 11;
// expanded, they give eleven rows and no button.
TEST(PurchaseHistorySection, StatesTable)
{
    const struct {
        const char* name;
        PurchaseHistoryLoad load;
        bool expanded;
        Body body;
        qsizetype rows;
        // Counts the loaded items, not the server's total: 100 loaded of 243 offers 100.
        std::optional<qint64> showAll;
        // Present when a list is shown and the total exceeds what was loaded. A total of 1 for
        // three items gives none, and neither does an empty list with a total of 4.
        std::optional<QString> footer;
    } cases[] = {
        {"idle", PurchaseHistoryLoad::idle(), false, Body::loading, 0, {}, {}},
        {"failed", PurchaseHistoryLoad::failed(), false, Body::failed, 0, {}, {}},
        {"loaded empty", PurchaseHistoryLoad::loaded({}, 4), false, Body::nothing, 0, {}, {}},
        {"ten", PurchaseHistoryLoad::loaded(items(10), 10), false, Body::list, 10, {}, {}},
        {"eleven", PurchaseHistoryLoad::loaded(items(11), 11), false, Body::list, 10, 11, {}},
        {"eleven expanded", PurchaseHistoryLoad::loaded(items(11), 11), true, Body::list, 11, {}, {}},
        {"all of 100", PurchaseHistoryLoad::loaded(items(100), 100), true, Body::list, 100, {}, {}},
        {"100 of 243", PurchaseHistoryLoad::loaded(items(100), 243), false, Body::list, 10, 100,
         QStringLiteral("Newest 100 of 243")},
        {"total below the count", PurchaseHistoryLoad::loaded(items(3), 1), false, Body::list, 3, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PurchaseHistoryViewModel model = PurchaseHistorySection::viewModel(c.load, c.expanded);
        EXPECT_EQ(model.body, c.body);
        EXPECT_EQ(model.rows.size(), c.rows);
        EXPECT_EQ(model.showAllCount, c.showAll);
        EXPECT_EQ(model.footer, c.footer);
    }
    const auto shown = PurchaseHistorySection::viewModel(PurchaseHistoryLoad::loaded(items(12), 12), false).rows;
    EXPECT_EQ(shown, items(10)) << "the first ten, in the server's order";
}

// Orders Nembry placed say so, in the subtitle and on their row, beside the purchases read from receipts.
TEST(PurchaseHistorySection, OrdersNembryPlacedAreNotCalledReceipts)
{
    PurchaseHistoryItem ordered = item("n");
    ordered.source = PurchaseHistoryItem::kPlacedByNembry;
    ordered.merchant = QStringLiteral("amazon.com");
    ordered.price = 43.19;
    // The subtitle follows the mix of sources in the list: one wording for receipts alone, one for
    // orders alone, and a joined one as soon as both occur.
    const struct {
        const char* name;
        QList<PurchaseHistoryItem> items;
        QString subtitle;
    } cases[] = {
        {"receipts only", items(2), QStringLiteral("From your Gmail receipts")},
        {"both", items(2) + QList{ordered}, QStringLiteral("From your Gmail receipts and orders Nembry placed")},
        {"orders only", {ordered}, QStringLiteral("Orders Nembry placed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            PurchaseHistorySection::viewModel(PurchaseHistoryLoad::loaded(c.items, c.items.size()), false).subtitle,
            c.subtitle);
    }
    EXPECT_EQ(PurchaseHistoryRow::detailLine(ordered), QStringLiteral("amazon.com · $43.19 · ordered by Nembry"));
    EXPECT_EQ(PurchaseHistoryRow::detailLine(items(1).first()).contains(QStringLiteral("Nembry")), false);
}

// A row as narrow as the drawer's shows the whole detail line, wrapped, rather than cutting its end off.
TEST(PurchaseHistorySection, ANarrowRowShowsItsWholeDetailLine)
{
    PurchaseHistoryItem ordered = item("n");
    ordered.productName = QStringLiteral("Voltra Nano 65W USB-C GaN Charger");
    ordered.source = PurchaseHistoryItem::kPlacedByNembry;
    ordered.merchant = QStringLiteral("amazon.com");
    ordered.price = 43.19;
    ordered.purchasedAtMs = 1'797'000'000'000;
    // Stacked in a column as the drawer stacks its rows.
    QWidget drawer;
    auto* column = new QVBoxLayout(&drawer);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new PurchaseHistoryRow(ordered);
    column->addWidget(row);
    // The stretch takes the spare height. Without it the row could grow to fill the 400 pixels,
    // and the height check below would pass without the label asking for enough room.
    column->addStretch();
    drawer.resize(200, 400);
    drawer.show();
    // The layout gives the labels their final sizes while events are handled, so geometry is read
    // only after this.
    QApplication::processEvents();
    const QLabel* detail = nullptr;
    // The label is found by its full text, so a label holding a shortened line would not match and
    // the assertion below would stop the test.
    for (const QLabel* label : row->findChildren<QLabel*>()) {
        if (label->text() == row->detailText())
            detail = label;
    }
    ASSERT_NE(detail, nullptr);
    const QFontMetrics metrics(detail->font());
    // Guards the premise: if the line fitted unwrapped, the checks below would pass without any
    // wrapping.
    ASSERT_GT(metrics.horizontalAdvance(detail->text()), detail->width()) << "the line fits on one line anyway";
    // The 1000 is just ample height; the result is the space the text takes when wrapped at the
    // label's real width.
    const QRect needed = metrics.boundingRect(QRect(0, 0, detail->width(), 1000), Qt::TextWordWrap, detail->text());
    // Word wrap does not break inside a word, so one word wider than the label would show up here.
    EXPECT_LE(needed.width(), detail->width());
    EXPECT_LE(needed.height(), detail->height());
    EXPECT_LE(detail->geometry().right(), row->contentsRect().right());
}

// One section is taken through a series of loads, because the expansion belongs to the widget and
// has to survive a new load.
TEST(PurchaseHistorySection, WidgetShowsEachStateAndExpandsOnce)
{
    PurchaseHistorySection section(PurchaseHistoryLoad::failed());
    EXPECT_EQ(section.texts(), (QStringList{"PAST PURCHASES", "Couldn't load past purchases."}));

    section.setLoad(PurchaseHistoryLoad::loaded({}, 0));
    EXPECT_TRUE(section.isHidden());
    EXPECT_TRUE(section.rows().isEmpty());

    section.setLoad(PurchaseHistoryLoad::loaded(items(11), 11));
    // A widget without a parent stays hidden until it is shown.
    section.show();
    EXPECT_FALSE(section.isHidden());
    EXPECT_EQ(section.rows().size(), 10);
    ASSERT_NE(section.showAllButton(), nullptr);
    EXPECT_EQ(section.showAllButton()->text(), QStringLiteral("Show all 11"));
    EXPECT_TRUE(section.texts().contains(QStringLiteral("From your Gmail receipts")));

    // The button is gone after the click, so it is asked for again below instead of being kept in
    // a variable.
    QTest::mouseClick(section.showAllButton(), Qt::LeftButton);
    EXPECT_TRUE(section.isExpanded());
    EXPECT_EQ(section.rows().size(), 11);
    EXPECT_EQ(section.showAllButton(), nullptr);

    // A new value keeps the expansion; the footer counts the loaded items against the total.
    section.setLoad(PurchaseHistoryLoad::loaded(items(12), 40));
    // Twelve rows, above the collapsed limit of ten, prove that the section is still expanded.
    EXPECT_EQ(section.rows().size(), 12);
    EXPECT_TRUE(section.texts().contains(QStringLiteral("Newest 12 of 40")));
}

// A receipt's title and sender read as they are held: a direction override must not turn "Invoice gpj.exe" into
// "Invoice exe.jpg".
TEST(PurchaseHistorySection, TitlesAndSendersReadAsHeld)
{
    PurchaseHistoryItem receipt = item("x");
    receipt.productName = QStringLiteral("Invoice \u202Egpj.exe");
    // U+2067 opens a right-to-left isolate and U+2069 closes it. With both dropped the sender is
    // an ordinary address, which shortens to "shop".
    receipt.merchant = QStringLiteral("orders@\u2067shop\u2069.com");
    PurchaseHistorySection section(PurchaseHistoryLoad::loaded({receipt}, 1));
    const QStringList texts = section.texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Invoice gpj.exe"))) << texts.join(u'|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("shop"))) << texts.join(u'|').toStdString();
    for (const QString& text : texts)
        EXPECT_FALSE(text.contains(QChar(0x202E)) || text.contains(QChar(0x2067))) << text.toStdString();
}

// A plain address is cut to the domain's name without its ending, a bare domain stays whole, and
// with two at signs the text after the last one is kept. Text with nothing around its at signs
// comes back unchanged.
TEST(PurchaseHistoryRow, MerchantPriceQuantityAndTitle)
{
    const struct {
        const char* merchant;
        const char* shown;
    } merchants[] = {
        {"orders@shop.com", "shop"},
        {"shop.com", "shop.com"},
        {"a@b@c.org", "c.org"},
        {"@", "@"},
        {"@@", "@@"},
        {"", ""},
    };
    for (const auto& m : merchants) {
        PurchaseHistoryItem i = item("m");
        i.merchant = QString::fromUtf8(m.merchant);
        EXPECT_EQ(PurchaseHistoryRow::merchantName(i), QString::fromUtf8(m.shown)) << m.merchant;
    }

    // Only the exact code "USD" becomes a dollar sign; other codes are put in front as written, so
    // "usd" stays lower case. Amounts round to two decimals, 12.499 to 12.50, and a missing price
    // gives no text even with a currency.
    const struct {
        std::optional<double> price;
        const char* currency;
        std::optional<QString> text;
    } prices[] = {
        {5, "USD", QStringLiteral("$5.00")}, {5, "GBP", QStringLiteral("GBP 5.00")},
        {5, "", QStringLiteral("5.00")},     {12.499, "usd", QStringLiteral("usd 12.50")},
        {std::nullopt, "USD", std::nullopt},
    };
    for (const auto& p : prices) {
        PurchaseHistoryItem i = item("p");
        i.price = p.price;
        i.currency = QString::fromUtf8(p.currency);
        EXPECT_EQ(PurchaseHistoryRow::priceText(i), p.text) << p.currency;
    }

    PurchaseHistoryItem i = item("q");
    i.merchant = QStringLiteral("orders@shop.com");
    i.price = 5;
    EXPECT_EQ(PurchaseHistoryRow::detailLine(i), QStringLiteral("shop · $5.00")) << "quantity 1 has no part";
    i.quantity = 2;
    EXPECT_EQ(PurchaseHistoryRow::detailLine(i), QStringLiteral("shop · $5.00 · ×2"));
    // Missing parts take their separators with them, so only the quantity is left.
    i.merchant.clear();
    i.price.reset();
    EXPECT_EQ(PurchaseHistoryRow::detailLine(i), QStringLiteral("×2"));

    i.productName = QStringLiteral("   ");
    EXPECT_EQ(PurchaseHistoryRow::displayTitle(i), QStringLiteral("Untitled item"));
    i.productName = QStringLiteral("\n Kettle \t");
    EXPECT_EQ(PurchaseHistoryRow::displayTitle(i), QStringLiteral("Kettle"));
}

TEST(PurchaseHistoryRow, DateFollowsTheAppZoneAndRedraws)
{
    // The zone is fixed before the row is built, so the first date does not depend on the
    // machine's own zone.
    setAppTimeZone(QTimeZone(QByteArrayLiteral("UTC")));
    PurchaseHistoryItem i = item("d");
    // 2025-03-04 23:30 UTC.
    i.purchasedAtMs = QDateTime(QDate(2025, 3, 4), QTime(23, 30), QTimeZone::utc()).toMSecsSinceEpoch();
    PurchaseHistoryRow row(i);
    EXPECT_EQ(row.detailText(), QStringLiteral("Mar 4, 2025"));

    // Two hours east turns 23:30 into 01:30 of the next day, so the printed day has to change.
    setAppTimeZone(QTimeZone(2 * 3600));
    QCoreApplication::processEvents();
    EXPECT_EQ(row.detailText(), QStringLiteral("Mar 5, 2025")) << "the row redrew in the new zone";
    // The zone is shared by the whole process; clearing it keeps this choice from leaking into
    // later tests.
    setAppTimeZone(std::nullopt);
    QCoreApplication::processEvents();
}

} // namespace
} // namespace orvane
