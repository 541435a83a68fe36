/*
 * Pins the exact wording that plain functions produce for prices, fact cells, dates, links and
 * checkout labels. Tables of inputs are run against expected strings, and an empty optional stands
 * for a text that is not to be shown. Picks and offers are built by pickWith() and offer(), whose
 * callbacks set just the fields a case needs and leave the rest at their defaults. Time zone and
 * locale are changed through scope objects, so the change lasts to the end of the enclosing block.
 */
#include "buyer/BuyerDateText.h"
#include "buyer/BuyerFact.h"
#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerRouteText.h"
#include "buyer/BuyerURL.h"
#include "foundation/time/AppTimeZone.h"

#include "DecimalCommaLocale.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// An empty std::function is allowed and tested before the call, so offer() gives an option with
// its defaults.
CommerceBuyingOption offer(std::function<void(CommerceBuyingOption&)> fill = {})
{
    CommerceBuyingOption o;
    if (fill)
        fill(o);
    return o;
}

// The offers go in before `fill` runs, so the callback may still change them. An empty list leaves
// product.offers as it was constructed.
CommerceBuyerPick pickWith(std::function<void(CommerceBuyerPickProduct&)> fill, QList<CommerceBuyingOption> offers = {})
{
    CommerceBuyerPick pick;
    CommerceBuyerPickProduct product;
    if (!offers.isEmpty())
        product.offers = offers;
    if (fill)
        fill(product);
    pick.product = product;
    return pick;
}

// Sets the app's effective zone for one scope.
class EffectiveZone {
public:
    // The destructor sets the zone to nullopt rather than to the value found here, so these scopes
    // are not to be nested: the inner one would clear the outer one's zone as well.
    explicit EffectiveZone(const char* id) { setAppTimeZone(QTimeZone(QByteArray(id))); }
    ~EffectiveZone() { setAppTimeZone(std::nullopt); }
};

QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// Whole amounts print no decimals and others print two, decided before rounding: 999.999 is not
// whole, so it gives $1,000.00. USD, an empty code and a missing one give the dollar sign; other
// codes are put in upper case before the amount.
TEST(BuyerPriceText, FormatsAmountsAndCurrenciesTheSameInEveryLocale)
{
    const struct {
        double amount;
        std::optional<QString> currency;
        const char* expected;
    } rows[] = {
        {1299, QStringLiteral("USD"), "$1,299"},
        {12.5, std::nullopt, "$12.50"},
        {40, QStringLiteral("eur"), "EUR 40"},
        {1234.5, std::nullopt, "$1,234.50"},
        {1000000, QStringLiteral("gbp"), "GBP 1,000,000"},
        {0, QStringLiteral(""), "$0"},
        {-123, std::nullopt, "$-123"},
        {-123456, QStringLiteral("usd"), "$-123,456"},
        {999.999, std::nullopt, "$1,000.00"},
    };
    auto check = [&] {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.expected);
            EXPECT_EQ(buyerPriceText(row.amount, row.currency), QString::fromUtf8(row.expected));
        }
    };
    check();
    // The same table runs again under a locale with a decimal comma, so a formatter that followed
    // the default locale would fail here. The check on active() keeps the second pass from running
    // without that locale.
    DecimalCommaLocale german;
    ASSERT_TRUE(german.active());
    check();
}

// The minus is not counted as a digit: -123 stays as it is and -123456 becomes -123,456. Decimals
// are kept as written, while a bare point at the end is dropped.
TEST(BuyerPriceText, GroupsDigitsOfTheWholePartOnly)
{
    const std::pair<const char*, const char*> rows[] = {
        {"123", "123"},   {"1234567", "1,234,567"}, {"1234.50", "1,234.50"},
        {"-123", "-123"}, {"-123456", "-123,456"},  {"5.", "5"},
        {"", ""},
    };
    for (const auto& [in, out] : rows)
        EXPECT_EQ(groupedDigits(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(BuyerFacts, PickTextsFollowTheirRules)
{
    const CommerceBuyerPick bare;
    EXPECT_EQ(shownTitle(bare), QString());
    EXPECT_EQ(shownStore(bare), QString());
    EXPECT_FALSE(headlinePrice(bare));
    EXPECT_FALSE(ratingText(bare));
    EXPECT_FALSE(offerNote(bare));
    EXPECT_TRUE(facts(bare).isEmpty());

    const auto freeTotal = pickWith({}, {offer([](auto& o) {
                                        o.total = 0;
                                        o.price = 10;
                                    })});
    EXPECT_FALSE(headlinePrice(freeTotal)) << "a total of nothing is no price to show";
    // With no total, the offer's price stands in and carries the note that shipping and tax are
    // still to come. The product's own price, used when there is no offer, carries no note.
    const auto priceOnly = pickWith([](auto& p) { p.currency = "eur"; }, {offer([](auto& o) { o.price = 10; })});
    EXPECT_EQ(headlinePrice(priceOnly), (BuyerHeadlinePrice{"EUR 10", "before shipping and tax"}));
    EXPECT_EQ(headlinePrice(pickWith([](auto& p) { p.price = 7.25; })), (BuyerHeadlinePrice{"$7.25", ""}));

    const auto titled = pickWith([](auto& p) {
        p.title = "";
        p.brand = "Acme";
        p.merchantDomain = "";
        p.merchantName = "Acme Store";
    });
    EXPECT_EQ(shownTitle(titled), "Acme");
    EXPECT_EQ(shownStore(titled), "Acme Store");

    // 4.46 is rounded to one decimal. Zero reviews read the same as an unknown count, and a count
    // of 1 takes the singular.
    for (const auto& [reviews, expected] : std::initializer_list<std::pair<std::optional<qint64>, const char*>>{
             {std::nullopt, "4.5★"}, {0, "4.5★"}, {1, "4.5★ · 1 rating"}, {1234, "4.5★ · 1,234 ratings"}}) {
        const auto rated = pickWith([reviews](auto& p) {
            p.rating = 4.46;
            p.reviews = reviews;
        });
        EXPECT_EQ(ratingText(rated), QString::fromUtf8(expected));
    }
}

TEST(BuyerFacts, FactCellsTable)
{
    using Tone = BuyerFact::Tone;
    const QString day = "2025-03-14T09:30:00Z";
    const struct {
        const char* name;
        CommerceBuyerPick pick;
        QList<BuyerFact> expected;
    } rows[] = {
        {"shipping absent",
         pickWith({}, {offer([&](auto& o) { o.deliveryBy = day; })}),
         {{"Arrives", "Fri, Mar 14", "+ shipping", Tone::plain}}},
        {"shipping free",
         pickWith({}, {offer([&](auto& o) {
                      o.deliveryBy = day;
                      // A shipping of 0 differs from an absent one: free shipping leaves the
                      // detail empty, an unknown cost gives "+ shipping".
                      o.shipping = 0;
                  })}),
         {{"Arrives", "Fri, Mar 14", "", Tone::plain}}},
        {"shipping charged",
         pickWith({}, {offer([&](auto& o) {
                      o.deliveryBy = day;
                      o.shipping = 5.99;
                  })}),
         {{"Arrives", "Fri, Mar 14", "+$5.99", Tone::plain}}},
        {"in time",
         pickWith([](auto& p) { p.offerWhy = "Arrives IN TIME for the party"; }, {offer([&](auto& o) {
                      o.deliveryBy = day;
                      // The words "in time" in offerWhy, matched without regard to case, win over
                      // the shipping cost, so the detail is not +$5.99.
                      o.shipping = 5.99;
                  })}),
         {{"Arrives", "Fri, Mar 14", "in time", Tone::good}}},
        {"unreadable day falls back to delivery text",
         pickWith([](auto& p) { p.delivery = " 3–5 days "; }, {offer([](auto& o) { o.deliveryBy = "soon"; })}),
         {{"Arrives", "3–5 days", "", Tone::plain}}},
        {"final sale even with free returns",
         pickWith({}, {offer([](auto& o) {
                      // Zero return days decides the cell, so freeReturns adds nothing here.
                      o.returnDays = 0;
                      o.freeReturns = true;
                  })}),
         {{"Returns", "Final sale", "", Tone::warning}}},
        {"free 30-day returns, one store",
         pickWith({}, {offer([](auto& o) {
                      o.store = "Shop";
                      o.returnDays = 30;
                      o.freeReturns = true;
                  })}),
         {{"From", "Shop", "", Tone::plain}, {"Returns", "30 days", "free", Tone::plain}}},
        {"two stores",
         pickWith({}, {offer([](auto& o) { o.store = "A"; }), offer([](auto& o) { o.store = "B"; })}),
         {{"From", "A", "of 2 stores", Tone::plain}}},
        {"store from the product, returns text",
         pickWith([](auto& p) {
             p.merchantDomain = "shop.example";
             p.returns = "  30 days  ";
         }),
         {{"From", "shop.example", "", Tone::plain}, {"Returns", "30 days", "", Tone::plain}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(facts(row.pick), row.expected);
    }
    const auto free30 = offer([](auto& o) {
        o.returnDays = 30;
        o.freeReturns = true;
    });
    EXPECT_EQ(summaryLine(free30), "free 30-day returns");
    // The parts are joined by a middle dot. Stock is named when inStock is false; the next case,
    // with true, says nothing of it.
    EXPECT_EQ(summaryLine(offer([&](auto& o) {
                  o.deliveryBy = day;
                  o.returnDays = 0;
                  o.inStock = false;
              })),
              "Fri, Mar 14 · final sale · out of stock");
    EXPECT_EQ(summaryLine(offer([](auto& o) {
                  o.returnDays = 14;
                  o.inStock = true;
              })),
              "14-day returns");
    EXPECT_EQ(summaryLine(offer()), "");
}

TEST(BuyerFacts, OfferNoteTradeOffAndOpenTarget)
{
    const auto three = QList<CommerceBuyingOption>{offer(), offer(), offer()};
    // "cheapest of three" is shown beside three offers, while "cheapest" is dropped when there is
    // one. Notes that stay are trimmed and start with a capital.
    EXPECT_FALSE(offerNote(pickWith([](auto& p) { p.offerWhy = "Lowest price delivered"; }, three)));
    EXPECT_EQ(offerNote(pickWith([](auto& p) { p.offerWhy = "cheapest of three"; }, three)), "Cheapest of three");
    EXPECT_FALSE(offerNote(pickWith([](auto& p) { p.offerWhy = "cheapest"; }, {offer()})));
    EXPECT_EQ(offerNote(pickWith([](auto& p) { p.offerWhy = " arrives friday "; }, {offer()})), "Arrives friday");

    auto pick = pickWith({});
    // The trade-off is written against the candidate named in versusOf. When the other pick is not
    // that one, or there is none, the pick's reason takes its place, since the comparison would
    // point at the wrong product.
    pick.tradeOff = "  heavier but cheaper ";
    pick.versusOf = "c2";
    pick.reasons = QList<CommerceBuyerPickReason>{{"  Your usual brand ", {}, {}, {}, {}, {}}};
    CommerceBuyerPick other;
    other.candidateId = "c2";
    EXPECT_EQ(tradeOffLine(pick, other), "Heavier but cheaper");
    other.candidateId = "c3";
    EXPECT_EQ(tradeOffLine(pick, other), "Your usual brand");
    EXPECT_EQ(tradeOffLine(pick, std::nullopt), "Your usual brand");

    auto shop = pickWith(
        [](auto& p) {
            p.merchantDomain = "maker.example";
            p.url = "https://maker.example/p";
            p.affiliateDisclosure = " paid link ";
        },
        {offer([](auto& o) {
            o.url = "  ";
            o.store = "First";
        })});
    // The first offer has no link, so the product's own link and disclosure are used.
    EXPECT_EQ(openTarget(shop, std::nullopt),
              (BuyerOpenTarget{"maker.example", "https://maker.example/p", "paid link"}));
    // An offer passed in goes before those in the pick, and its openUrl before its url. The
    // product's disclosure is not carried over to a link that came from the offer.
    const auto other2 = offer([](auto& o) {
        o.openUrl = " https://b.example/go ";
        o.url = "https://b.example";
    });
    EXPECT_EQ(openTarget(shop, other2), (BuyerOpenTarget{"maker.example", "https://b.example/go", ""}));
    EXPECT_FALSE(openTarget(CommerceBuyerPick(), std::nullopt));
}

TEST(BuyerFacts, SmallRuleTables)
{
    // The upper end belongs to the band: 60 is inside, 39.99 is under, and 65 is 65 - 60 = $5
    // over. The dollar sign is written once for the range, while EUR is repeated at both ends.
    const CommerceBuyerPickBand dollars{40, 60, std::nullopt, std::nullopt};
    EXPECT_EQ(usualBandText(60, dollars), "Inside your usual $40–60.");
    EXPECT_EQ(usualBandText(39.99, dollars), "Under your usual $40–60.");
    EXPECT_EQ(usualBandText(65, dollars), "$5 over your usual $40–60.");
    EXPECT_EQ(usualBandText(50, CommerceBuyerPickBand{40, 60, QStringLiteral("eur"), std::nullopt}),
              "Inside your usual EUR 40–EUR 60.");
    EXPECT_FALSE(usualBandText(std::nullopt, dollars));
    EXPECT_FALSE(usualBandText(50, std::nullopt));

    BuyerPriceBand band;
    for (const auto& [position, expected] : std::initializer_list<std::pair<const char*, std::optional<QString>>>{
             {"below", "Below what you usually pay."},
             {"within", "Within what you usually pay."},
             {"above", "Above what you usually pay."},
             {"Below", std::nullopt}}) {
        band.position = QString::fromLatin1(position);
        EXPECT_EQ(positionText(band), expected) << position;
    }
    EXPECT_FALSE(positionText(std::nullopt));

    // 12.5 percent is rounded up to 13. Zero gives no text, the same as a missing share.
    EXPECT_EQ(percentText(0.125), "13%");
    EXPECT_FALSE(percentText(0));
    EXPECT_FALSE(percentText(std::nullopt));

    const QList<BuyerPickFigure> figures{{"weight_kg", "Weight (kg)", std::nullopt, "1.2", 1.2}};
    // Without a matching figure the label is made from the key: "weight_kg" loses its unit and
    // gains a capital. A key of underscores leaves nothing to show, so it is returned unchanged.
    EXPECT_EQ(figureLabel("weight_kg", std::nullopt), "Weight");
    EXPECT_EQ(figureLabel("weight_kg", figures), "Weight (kg)");
    EXPECT_EQ(figureLabel("price", figures), "Price");
    EXPECT_EQ(figureLabel("__", std::nullopt), "__");

    BuyerPickDetail detail;
    detail.figures = QList<BuyerPickFigure>{
        {"a", "A", {}, "1", 1}, {"b", "B", {}, "2", std::nullopt}, {"c", "C", {}, "3", 3}, {"d", "D", {}, "4", 4}};
    // The limit counts the lines written, not the figures read: B has no number and is skipped, so
    // C fills the second place and D is left off.
    EXPECT_EQ(figureLines(detail, 2), (QStringList{"A 1", "C 3"}));

    CommerceBuyerPickProduct product;
    product.variant = "Blue";
    product.variants = QList<CommerceBuyerPickVariant>{
        {"Blue", {}, {}, {}}, {"Red", {}, {}, {}}, {"", {}, {}, {}}, {"Green", {}, {}, {}}};
    // The chosen variant leads and is not repeated among the others; the empty name is skipped.
    EXPECT_EQ(variantLine(product), "Blue · also Red, Green");
    EXPECT_FALSE(variantLine(CommerceBuyerPickProduct()));

    BuyerOwners owners;
    owners.count = 1234;
    owners.sources = QStringList{"", "Reddit", "Forums", "Reviews", "Blogs"};
    // The empty source is skipped before the limit of three applies, so Reviews still fits and
    // Blogs does not.
    EXPECT_EQ(summaryLine(std::optional(owners)), "1,234 reviews · Reddit, Forums, Reviews");
    owners.count = 1;
    owners.sources.reset();
    EXPECT_EQ(summaryLine(std::optional(owners)), "1 review");
    EXPECT_FALSE(summaryLine(std::optional<BuyerOwners>()));

    EXPECT_EQ(tag(BuyerAgainstRow{"x", "this", {}, {}, {}, {}, {}}), "THIS ONE");
    EXPECT_EQ(tag(BuyerAgainstRow{"Old kettle", "returned", {}, {}, {}, {}, {}}), "OLD KETTLE · RETURNED");
    EXPECT_EQ(tag(BuyerAgainstRow{"Old kettle", "kept", {}, {}, {}, {}, {}}), "OLD KETTLE · KEPT");
}

TEST(BuyerDateText, DaysStayPutAndMomentsFollowTheEffectiveZone)
{
    const QString moment = "2025-03-14T09:30:00Z";
    for (const char* zone : {"America/Los_Angeles", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        EffectiveZone effective(zone);
        EXPECT_EQ(arrivalDayText(moment), "Fri, Mar 14");
        // A full timestamp is refused here: this text takes a plain date, which names a day
        // without a zone.
        EXPECT_FALSE(untilDayText(moment));
        EXPECT_EQ(untilDayText(QStringLiteral("2025-03-14")), "Until Mar 14");
    }
    EXPECT_FALSE(untilDayText(std::nullopt));
    EXPECT_FALSE(untilDayText(QString()));
    EXPECT_FALSE(arrivalDayText("soon"));

    {
        // 23:30 UTC on Mar 14 is already Mar 15 in Tokyo.
        EffectiveZone effective("Asia/Tokyo");
        // Now is 11:00 on Mar 15 in Tokyo. 23:30 UTC on Mar 14 is 8:30 AM that same day, so the
        // time is enough; a day earlier it falls on Mar 14 and the date is added. The milliseconds
        // are used when the text is missing or unreadable: 05:00 UTC becomes 2:00 PM.
        const QDateTime now = utc("2025-03-15T02:00:00Z");
        const struct {
            std::optional<QString> text;
            std::optional<qint64> millis;
            std::optional<QString> expected;
        } rows[] = {
            {"2025-03-14T23:30:00Z", std::nullopt, "Prices checked 8:30 AM"},
            {"2025-03-14T23:30:00.250Z", std::nullopt, "Prices checked 8:30 AM"},
            {"2025-03-13T23:30:00Z", std::nullopt, "Prices checked Mar 14, 8:30 AM"},
            {std::nullopt, utc("2025-03-14T05:00:00Z").toMSecsSinceEpoch(), "Prices checked Mar 14, 2:00 PM"},
            {"not a date", utc("2025-03-14T05:00:00Z").toMSecsSinceEpoch(), "Prices checked Mar 14, 2:00 PM"},
            {"", std::nullopt, std::nullopt},
            {std::nullopt, std::nullopt, std::nullopt},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.text.value_or("-").toStdString());
            EXPECT_EQ(pricesCheckedText(row.text, row.millis, now), row.expected);
        }
    }
    {
        // New Year's Eve in UTC is already New Year in Tokyo: the year is judged where the text is written.
        EffectiveZone effective("Asia/Tokyo");
        // 20:00 UTC plus nine hours is 05:00 on Jan 1, 2026. Seen from January 2026 the year is
        // the same and the day is shown; seen from June 2025 the year differs, so month and year
        // are shown instead.
        const qint64 eve = utc("2025-12-31T20:00:00Z").toMSecsSinceEpoch();
        EXPECT_EQ(shortDateText(eve, utc("2026-01-05T00:00:00Z")), "Jan 1");
        EXPECT_EQ(shortDateText(eve, utc("2025-06-01T00:00:00Z")), "Jan 2026");
        CommerceBuyerPickReason reason{"claim", {}, {}, "Gmail", eve, {}};
        EXPECT_EQ(sourceLine(reason, utc("2026-01-05T00:00:00Z")), "Gmail · Jan 1");
        reason.sourceLabel = "";
        reason.observedAtMs.reset();
        EXPECT_FALSE(sourceLine(reason, utc("2026-01-05T00:00:00Z")));
    }
}

TEST(BuyerURL, OnlyHttpsAddressesWithAHostPass)
{
    // nullptr marks an address that must be refused. Scheme-relative and http addresses are raised
    // to https, and outer whitespace is dropped; an address with no scheme or no host gives
    // nothing.
    const std::pair<const char*, const char*> rows[] = {
        {"//cdn.example/a.jpg", "https://cdn.example/a.jpg"},
        {"http://x.example", "https://x.example"},
        {"HTTP://x.example", "https://x.example"},
        {"HTTPS://x.example", nullptr},
        {"ftp://x.example", nullptr},
        {"x.example/a", nullptr},
        {"https://", nullptr},
        {"\t https://x.example/p \t", "https://x.example/p"},
    };
    for (const auto& [in, out] : rows) {
        const auto url = buyerHTTPSURL(QString::fromLatin1(in));
        if (out)
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromLatin1(out)) << in;
        else
            EXPECT_FALSE(url) << in;
    }
    EXPECT_FALSE(buyerHTTPSURL(std::nullopt));

    // Store links are stricter: http is refused here where buyerHTTPSURL would turn it into https.
    // An accepted address keeps its path and query.
    EXPECT_FALSE(storeLinkURL("mailto:a@b.example"));
    EXPECT_FALSE(storeLinkURL("http://x.example"));
    EXPECT_FALSE(storeLinkURL("https:///nohost"));
    EXPECT_EQ(storeLinkURL("https://shop.example/cart?id=1").value_or(QUrl()).toString(),
              "https://shop.example/cart?id=1");
}

TEST(BuyerRouteText, EveryMechanismWithAndWithoutAStore)
{
    // The mechanism must match exactly. "checkout", "Checkout_Link" and a missing value take the
    // product-page wording, so an unknown route promises no more than opening the page. An empty
    // store name becomes "the store" in the explanations that name one.
    const struct {
        std::optional<QString> mechanism;
        QString store;
        const char* button;
        const char* alternative;
        const char* explanation;
    } rows[] = {
        {"protocol_checkout", "Shop", "Buy here", "Buy here",
         "Placed through Shop’s own checkout system after you confirm."},
        {"protocol_checkout", "", "Buy here", "Buy here",
         "Placed through the store’s own checkout system after you confirm."},
        {"local_executor", "", "Buy with Link", "Buy with Link",
         "The shopping agent checks out from this computer. Nembry places the order once you approve in Link."},
        {"cloud_executor", "Shop", "Prepare checkout", "Prepare in a cloud browser",
         "Prepared in a secure cloud browser. It stops at payment for you."},
        {"checkout_link", "Shop", "Open ready cart ↗", "Open a ready cart",
         "Opens Shop’s checkout with this item in the cart. You pay there."},
        {"checkout_link", "", "Open ready cart ↗", "Open a ready cart",
         "Opens the store’s checkout with this item in the cart. You pay there."},
        {"checkout", "Shop", "Open at Shop ↗", "Open the product page at Shop", "Opens the product page."},
        {"Checkout_Link", "", "Open the store ↗", "Open the product page", "Opens the product page."},
        {std::nullopt, "Shop", "Open at Shop ↗", "Open the product page at Shop", "Opens the product page."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.mechanism.value_or("none").toStdString() + "/" + row.store.toStdString());
        EXPECT_EQ(routeButtonLabel(row.mechanism, row.store), QString::fromUtf8(row.button));
        EXPECT_EQ(routeAlternativeLabel(row.mechanism, row.store), QString::fromUtf8(row.alternative));
        EXPECT_EQ(routeExplanation(row.mechanism, row.store), QString::fromUtf8(row.explanation));
    }
    // The last argument says whether an address is at hand: with true the note says it is filled
    // in, with false that the user adds it. With no mechanism the user is told to pick the item as
    // well.
    EXPECT_EQ(routePayNote(QStringLiteral("checkout_link"), "Shop", true),
              "Your saved address is filled in. You pay on Shop’s page.");
    EXPECT_EQ(routePayNote(QStringLiteral("checkout_link"), "", false),
              "The item is in the cart. You add your address and pay on the store’s page.");
    EXPECT_EQ(routePayNote(std::nullopt, "Shop", true), "Pick the exact item and pay on Shop’s page.");
    EXPECT_EQ(routeOpenNote("checkout_link", "Shop"),
              "Opens Shop’s checkout with this item, here or on your iPhone. You pay there.");
    EXPECT_EQ(routeOpenNote("product_link", ""), "Opens the product page at the store. You pay there.");

    // The contact is trimmed and masked: mail keeps its first letter and its domain, a phone
    // number its last four digits. An empty contact gives the label alone.
    EXPECT_EQ(textItLabel(""), "Text it to me");
    EXPECT_EQ(textItLabel(" anna@home.example "), "Text it to me (a•••@home.example)");
    EXPECT_EQ(textItLabel("+1 555 123 4567"), "Text it to me (••4567)");
}

} // namespace
