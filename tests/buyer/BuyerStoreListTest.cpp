/*
 * Tests where a pick can be bought: first the plain functions that turn a pick and its optional
 * loaded detail into store rows, price text and a checked-at line, then the widget and the link
 * opening on a live model. Offers come from the detail if it has any and otherwise from the pick,
 * and a row's missing store name or link falls back to the pick's product. A FakeWorkspace takes
 * the place of the desktop, so tests can read which links were handed over and decide whether
 * opening succeeds.
 */
#include "buyer/BuyerStoreList.h"
#include "buyer/BuyerOutlineButton.h"
#include "uikit/OVLabel.h"

#include "BuyerSurfaceTurns.h"
#include "FakeWorkspace.h"
#include "commerce/BuyerPickDetail.h"

#include <QTest>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace testing;

// The trailing Z in the text is what makes the result UTC; without it Qt would read the text as
// local time.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Fields left out stay absent, which is not the same as empty: offer(QString()) has a store with
// an empty name, offer(std::nullopt) has none.
CommerceBuyingOption offer(std::optional<QString> store, std::optional<double> price = std::nullopt,
                           std::optional<double> total = std::nullopt, std::optional<QString> url = std::nullopt)
{
    CommerceBuyingOption o;
    o.store = std::move(store);
    o.price = price;
    o.total = total;
    o.url = std::move(url);
    return o;
}

// A pick sold at two stores, its prices checked at 9:30 on the test's day.
CommerceBuyerPick twoStorePick()
{
    CommerceBuyerPick pick;
    pick.candidateId = QStringLiteral("cand-kettle-hearth");
    CommerceBuyerPickProduct product;
    product.title = QStringLiteral("Hearth Gooseneck Kettle");
    product.merchantName = QStringLiteral("Hearth Home");
    product.merchantDomain = QStringLiteral("hearth.example");
    product.currency = QStringLiteral("USD");
    product.url = QStringLiteral("https://hearth.example/kettle");
    product.offerWhy = QStringLiteral("Cheapest delivered");
    product.checkedAt = utc("2026-01-01T09:30:00Z").toMSecsSinceEpoch();
    // The first offer has a total and the second a price alone, so one pick covers both forms of
    // the price cell: $129 and $119 + shipping.
    product.offers = QList<CommerceBuyingOption>{
        offer(QStringLiteral("Hearth"), 120, 129, QStringLiteral("https://hearth.example/buy")),
        offer(QStringLiteral("Kitchen Depot"), 119, std::nullopt, QStringLiteral("https://depot.example/k"))};
    pick.product = product;
    return pick;
}

QStringList storesOf(const QList<BuyerStoreRow>& rows)
{
    QStringList out;
    for (const BuyerStoreRow& row : rows)
        out << row.store;
    return out;
}

TEST(BuyerStoreRules, OffersAndTheCheckedLineComeFromOneSource)
{
    const QDateTime now = utc("2026-01-01T15:00:00Z");
    const CommerceBuyerPick pick = twoStorePick();

    BuyerPickDetail empty;
    empty.offers = QList<CommerceBuyingOption>{};
    empty.offersCheckedAt = QStringLiteral("2026-01-01T12:05:00Z"); // about no offers: not used
    EXPECT_EQ(storesOf(storeRows(pick, empty)), (QStringList{"Hearth", "Kitchen Depot"}));
    EXPECT_EQ(storePricesCheckedLine(pick, empty, now), QStringLiteral("Prices checked 9:30 AM"));

    BuyerPickDetail own = empty;
    // One offer in the detail is enough to replace both of the pick's, and the time shown moves
    // with it from 9:30 to 12:05.
    own.offers = QList<CommerceBuyingOption>{offer(QStringLiteral("Brew Supply"), 115)};
    EXPECT_EQ(storesOf(storeRows(pick, own)), QStringList{"Brew Supply"});
    EXPECT_EQ(storePricesCheckedLine(pick, own, now), QStringLiteral("Prices checked 12:05 PM"));

    EXPECT_EQ(storesOf(storeRows(pick, std::nullopt)), (QStringList{"Hearth", "Kitchen Depot"}));
    EXPECT_TRUE(storeListShown(pick, std::nullopt));
    const CommerceBuyerPick bare;
    EXPECT_FALSE(storeListShown(bare, std::nullopt));
    EXPECT_FALSE(storeListShown(bare, empty));
    EXPECT_TRUE(storeListShown(bare, own));
    // The detail has a time but neither source has an offer, so there is no line to show.
    EXPECT_FALSE(storePricesCheckedLine(bare, empty, now));
}

TEST(BuyerStoreRules, PriceCellInTheProductsCurrency)
{
    const struct {
        std::optional<QString> currency;
        CommerceBuyingOption offer;
        std::optional<QString> expected;
    } rows[] = {
        {"USD",
         [] {
             // A known total is shown without a suffix: 20 plus 5 shipping reads $25, while a bare
             // price of 20 reads $20 + shipping.
             auto o = offer(QString(), 20, 25);
             o.shipping = 5;
             return o;
         }(),
         "$25"},
        {"USD", offer(QString(), 20), "$20 + shipping"},
        {"EUR", offer(QString(), 20), "EUR 20 + shipping"},
        {std::nullopt, offer(QString(), 1299.5), "$1,299.50 + shipping"},
        {"USD", offer(QString()), std::nullopt},
    };
    // USD and an absent currency both give a dollar sign, EUR puts its code in front, and an offer
    // with no price gives no text at all.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expected.value_or("-").toStdString());
        EXPECT_EQ(storeOfferPriceText(row.offer, row.currency), row.expected);
    }

    // A row reads the product's currency, never one of its own.
    CommerceBuyerPick pick = twoStorePick();
    pick.product->currency = QStringLiteral("EUR");
    EXPECT_EQ(storeRows(pick, std::nullopt).at(1).price, QStringLiteral("EUR 119 + shipping"));
    // Without a product there is no currency to read, so the detail's offer is priced in dollars.
    pick.product.reset();
    BuyerPickDetail detail;
    detail.offers = QList<CommerceBuyingOption>{offer(QString(), 20)};
    EXPECT_EQ(storeRows(pick, detail).at(0).price, QStringLiteral("$20 + shipping"));
}

TEST(BuyerStoreRules, NamesNoteAndTargets)
{
    CommerceBuyerPick pick = twoStorePick();
    pick.product->offers = QList<CommerceBuyingOption>{offer(QString()), offer(std::nullopt)};
    QList<BuyerStoreRow> rows = storeRows(pick, std::nullopt);
    // An empty store stays empty; only an absent one falls back to the pick's store.
    EXPECT_EQ(storesOf(rows), (QStringList{"", "hearth.example"}));
    // The pick's one reason goes on the first row and not on the second.
    EXPECT_EQ(rows.at(0).note, QStringLiteral("Cheapest delivered"));
    EXPECT_EQ(rows.at(1).note, QString());
    // Neither offer has a link: both open the product's own, named by its store.
    const BuyerOpenTarget product{QStringLiteral("Hearth Home"), QStringLiteral("https://hearth.example/kettle"),
                                  QString()};
    EXPECT_EQ(rows.at(0).target, product);
    EXPECT_EQ(rows.at(1).target, product);

    pick.product->offers->removeLast();
    EXPECT_EQ(storeRows(pick, std::nullopt).at(0).note, QString()); // no choice, no note
    // With neither an offer link nor a product link left, the row has no target.
    pick.product->url.reset();
    EXPECT_EQ(storeRows(pick, std::nullopt).at(0).target, std::nullopt);

    pick.product->offers = QList<CommerceBuyingOption>{offer(QString("A")), offer(QString("B"))};
    pick.product->offerWhy = QStringLiteral("  ");
    EXPECT_EQ(storeRows(pick, std::nullopt).at(0).note, QStringLiteral("  ")); // shown as sent
    pick.product->offerWhy.reset();
    EXPECT_EQ(storeRows(pick, std::nullopt).at(0).note, QString());
}

// --- Widgets on a live model ---

class BuyerStoreListTest : public BuyerSurfaceTurnsFixture {
protected:
    void SetUp() override
    {
        BuyerSurfaceTurnsFixture::SetUp();
        ready();
    }

    // Filters by role, so lines of other roles in the chat do not affect the comparison.
    QStringList logLines() const
    {
        QStringList out;
        for (const BuyerSurfaceModel::ChatMessage& line : surface->chat()) {
            if (line.role == BuyerSurfaceModel::ChatMessage::Role::log)
                out << line.text;
        }
        return out;
    }
};

TEST_F(BuyerStoreListTest, OpenStoreLinkOpensOnlyHttpsStorePages)
{
    const QString failed = QStringLiteral("That store link wouldn’t open.");
    const struct {
        QString link;
        // What the fake workspace reports when it is asked to open a link.
        bool workspaceOpens;
        bool handedOver;
    } rows[] = {
        {"https://hearth.example/kettle?ref=a", true, true},
        {"HTTPS://hearth.example/kettle", true, true},
        {"http://hearth.example/kettle", true, false},
        // The opener takes mail links, but one scraped from a store page must not start the mail client.
        {"mailto:orders@hearth.example", true, false},
        {"not a url", true, false},
        {"https://", true, false},
        {"", true, false},
        {"https://hearth.example/kettle", false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.link.toStdString());
        // Starts the chat over; otherwise the failure line of an earlier row would be counted
        // again.
        ready();
        FakeWorkspace::Installed workspace;
        workspace.fake->succeeds = row.workspaceOpens;
        openStoreLink(surface.get(), row.link);
        EXPECT_EQ(workspace.fake->opened().size(), row.handedOver ? 1 : 0);
        // A link that was turned away and one the workspace failed to open end the same way, with
        // one log line that carries a time.
        const bool opened = row.workspaceOpens && row.handedOver;
        EXPECT_EQ(logLines(), opened ? QStringList{} : QStringList{failed});
        if (!opened) {
            EXPECT_FALSE(surface->chat().last().time.isEmpty());
        }
    }
    FakeWorkspace::Installed workspace;
    workspace.fake->succeeds = false;
    openStoreLink(nullptr, QStringLiteral("https://hearth.example")); // no model left to tell: nothing breaks
}

TEST_F(BuyerStoreListTest, RowsButtonsAndTheCheckedLine)
{
    FakeWorkspace::Installed workspace;
    CommerceBuyerPick pick = twoStorePick();
    // This offer has no link, and with the product's own link removed below there is nothing to
    // fall back on, so its row gets no button.
    pick.product->offers->append(offer(QStringLiteral("No Link Goods"), 99));
    pick.product->url.reset();
    pick.product->offers->first().affiliateDisclosure = QStringLiteral("We may earn a commission.");

    BuyerStoreList list(surface.get(), pick);
    // The list is shown and its events are processed before the button height is read, so that the
    // layout has been applied.
    list.resize(640, 400);
    list.show();
    QApplication::processEvents();
    EXPECT_EQ(list.objectName(), QStringLiteral("purchase"));
    ASSERT_EQ(list.openButtons().size(), 3);
    ASSERT_NE(list.openButtons().at(0), nullptr);
    EXPECT_EQ(list.openButtons().at(0)->accessibleName(), QStringLiteral("Open Hearth’s page"));
    EXPECT_EQ(list.openButtons().at(1)->accessibleName(), QStringLiteral("Open Kitchen Depot’s page"));
    // A row without a button still holds a null place, which keeps button indexes equal to row
    // indexes; callers must check for null.
    EXPECT_EQ(list.openButtons().at(2), nullptr);
    EXPECT_EQ(list.openButtons().at(0)->text(), QStringLiteral("Open ↗"));
    EXPECT_EQ(list.openButtons().at(0)->height(), 28);

    QStringList texts;
    for (OVLabel* label : list.findChildren<OVLabel*>())
        texts << label->text();
    // Hearth's cell shows its total of 129, not its price of 120.
    for (const char* shown :
         {"WHERE TO BUY IT", "Hearth", "$129", "Kitchen Depot", "$119 + shipping", "No Link Goods", "$99 + shipping"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(shown))) << shown;
    ASSERT_NE(list.checkedLine(), nullptr);
    // The fixture's clock stands at midnight of the day the prices were checked.
    EXPECT_EQ(qobject_cast<OVLabel*>(list.checkedLine())->text(), QStringLiteral("Prices checked 9:30 AM"));

    QTest::mouseClick(list.openButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(workspace.fake->opened(), QList<QUrl>{QUrl("https://depot.example/k")});
    EXPECT_TRUE(logLines().isEmpty());

    QWidget host; // a child is hidden only when it hides itself
    BuyerStoreList nothing(surface.get(), CommerceBuyerPick{}, &host);
    EXPECT_TRUE(nothing.isHidden());
    EXPECT_EQ(nothing.checkedLine(), nullptr);
}

TEST_F(BuyerStoreListTest, TheLoadedDetailsOffersReplaceThePicksOnTheNextBuild)
{
    surface->loadDetails();
    CommerceBuyerPick hearth = *surface->pick(kHearth);
    hearth.product->offers = twoStorePick().product->offers;
    // No detail has been answered yet, so the pick's own two offers are listed.
    EXPECT_EQ(BuyerStoreList(surface.get(), hearth).rows().size(), 2);

    BuyerPickDetail detail;
    detail.offers = QList<CommerceBuyingOption>{
        offer(QStringLiteral("Brew Supply"), 115, std::nullopt, QStringLiteral("https://brew.example/k"))};
    ASSERT_TRUE(answerDetail(kHearth, detail.encode()));
    // The same pick now gives one row: the difference comes from the detail the model received in
    // between.
    BuyerStoreList list(surface.get(), hearth);
    ASSERT_EQ(list.rows().size(), 1);
    EXPECT_EQ(list.rows().at(0).store, QStringLiteral("Brew Supply"));
    EXPECT_EQ(list.rows().at(0).price, QStringLiteral("$115 + shipping"));
}

} // namespace
} // namespace orvane
