/*
 * Checks three small buyer views: the points and drawing of the price sparkline, and the texts and
 * wrapping of the purchase label. Drawing is tested by rendering the widget into a transparent
 * image and measuring where the ink lies in a single column. Texts are tested with picks built to
 * have or lack a route, a domain and a merchant name, since those choose the wording.
 */
#include "buyer/BuyerPriceText.h"
#include "buyer/BuyerPurchaseLabel.h"
#include "buyer/BuyerSparkline.h"

#include <QImage>
#include <QLayout>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

QList<BuyerPricePoint> history(std::initializer_list<double> prices)
{
    QList<BuyerPricePoint> points;
    for (double price : prices)
        points.append(BuyerPricePoint{QString(), price, std::nullopt});
    return points;
}

QImage render(QWidget& widget, int width, int height)
{
    widget.resize(width, height);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so pixels nobody painted stay
    // transparent and their alpha counts as no ink.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The coverage-weighted centre (in y) of what is drawn in column `x` between rows `from` and `to`; -1 if nothing.
double inkCentre(const QImage& image, int x, int from, int to)
{
    // Each row counts at its middle, y + 0.5, weighted by alpha: full ink in rows 45 and 46 alone
    // gives (45.5 + 46.5) / 2 = 46.
    double weight = 0, sum = 0;
    for (int y = from; y < to; ++y) {
        const double a = qAlpha(image.pixel(x, y));
        weight += a;
        sum += a * (y + 0.5);
    }
    return weight == 0 ? -1 : sum / weight;
}

TEST(BuyerSparkline, PointsAndDrawingAtTheProductPageSize)
{
    // One price makes no line. Otherwise x spreads evenly over the width and y stays 6 inside the
    // 44 high area, the highest price on top: 200 lands at 6, 100 at 44 - 6 = 38. Equal prices
    // have no range to scale by and sit in the middle, at 22.
    EXPECT_TRUE(sparklinePoints(history({5}), 360, 44, 6).isEmpty());
    EXPECT_EQ(sparklinePoints(history({5, 5, 5}), 360, 44, 6), (QList<QPointF>{{0, 22}, {180, 22}, {360, 22}}));
    EXPECT_EQ(sparklinePoints(history({100, 200}), 360, 44, 6), (QList<QPointF>{{0, 38}, {360, 6}}));

    const struct {
        const char* name;
        QList<BuyerPricePoint> points;
        double leftY, rightY; // -1: no line
    } rows[] = {
        {"rising", history({100, 200}), 38, 6},
        {"flat", history({7, 7, 7}), 22, 22},
        {"one point", history({7}), -1, -1},
        {"none", {}, -1, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BuyerSparkline sparkline(row.points);
        const QImage image = render(sparkline, 360, 54);
        // Rows 42 to 54 hold ink centred on 46 in every case, even without prices, so the line
        // itself is looked for only above row 42.
        EXPECT_NEAR(inkCentre(image, 180, 42, 54), 46, 0.25);
        if (row.leftY < 0) {
            EXPECT_EQ(inkCentre(image, 180, 0, 42), -1);
            continue;
        }
        // Sampled just inside the edges, where the slope has barely moved: for the rising line, x
        // = 2 expects 38 - 32 * 2 / 360, about 37.8, well within the tolerance.
        EXPECT_NEAR(inkCentre(image, 2, 0, 42), row.leftY, 1.5);
        EXPECT_NEAR(inkCentre(image, 357, 0, 42), row.rightY, 1.5);
    }
    EXPECT_EQ(BuyerSparkline({}).accessibleName(), "Price history");
}

TEST(BuyerPurchaseLabel, ThePillNamesTheDomainAndTheExplanationTheMerchant)
{
    const auto pickFor = [](std::optional<QString> mechanism, std::optional<QString> domain,
                            std::optional<QString> name) {
        CommerceBuyerPick pick;
        CommerceBuyerPickProduct product;
        // An empty domain differs from an unset one here; the "no store" rows pass "" and expect
        // the same wording as a pick with no product.
        product.merchantDomain = domain;
        product.merchantName = name;
        pick.product = product;
        if (mechanism) {
            CommerceBuyerPickRoute route;
            route.mechanism = mechanism;
            pick.route = route;
        }
        return pick;
    };
    const struct {
        const char* name;
        CommerceBuyerPick pick;
        const char* pill;
        const char* explanation;
    } rows[] = {
        {"local executor", pickFor("local_executor", "shop.example", "Shop"), "Buy with Link",
         "The shopping agent checks out from this computer. Nembry places the order once you approve in Link."},
        {"no route", pickFor(std::nullopt, "shop.example", std::nullopt), "Open at shop.example ↗",
         "Opens the product page."},
        {"ready cart", pickFor("checkout_link", "shop.example", "Shop Inc"), "Open ready cart ↗",
         "Opens Shop Inc’s checkout with this item in the cart. You pay there."},
        {"no store", pickFor(std::nullopt, "", std::nullopt), "Open the store ↗", "Opens the product page."},
        {"ready cart, no store", pickFor("checkout_link", "", std::nullopt), "Open ready cart ↗",
         "Opens the store’s checkout with this item in the cart. You pay there."},
        {"no product", CommerceBuyerPick(), "Open the store ↗", "Opens the product page."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(BuyerPurchaseLabel::pillText(row.pick), QString::fromUtf8(row.pill));
        EXPECT_EQ(BuyerPurchaseLabel::explanationText(row.pick), QString::fromUtf8(row.explanation));
    }

    // The explanation wraps at its full height when the label narrows.
    BuyerPurchaseLabel label(rows[0].pick);
    const int wide = label.layout()->totalHeightForWidth(600);
    const int narrow = label.layout()->totalHeightForWidth(160);
    EXPECT_GT(narrow, wide);
}

} // namespace
