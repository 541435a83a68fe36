/*
 * Checks that a price history reply decodes strictly and encodes back without loss. A table of
 * small replies settles which ones are accepted, and then an empty, a partial and a full reply are
 * compared field by field and against their own JSON.
 */
#include "commerce/BuyerPriceHistory.h"

#include "JsonText.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(BuyerPriceHistory, TheReplyDecodesWholeOrNotAtAll)
{
    struct Row {
        const char* input;
        bool decodes;
    };
    // A point needs both a date and a numeric price, and one bad point refuses the whole reply,
    // even beside a good one. Null is fine for optional fields such as currency and summary, but
    // not for price.
    const Row rows[] = {
        {R"({})", true},
        {R"({"points":[{"date":"2026-12-01","price":9.99},{"price":8.5}]})", false},
        {R"({"points":[{"date":"2026-12-01","price":"9.99"}]})", false},
        {R"({"points":[{"date":"2026-12-01","price":null}]})", false},
        {R"({"points":[{"date":3,"price":1}]})", false},
        {R"({"points":[{"date":"2026-12-01","price":9,"currency":null}]})", true},
        {R"({"band":{"position":"within"}})", true},
        {R"({"band":{"p25":"5"}})", false},
        {R"({"days_observed":1.5})", false},
        {R"({"days_observed":90,"summary":null,"other":true})", true},
        {R"({"summary":["low"]})", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        EXPECT_EQ(BuyerPriceHistory::decode(jsonObject(row.input)).has_value(), row.decodes);
    }

    const auto empty = BuyerPriceHistory::decode(jsonObject("{}"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, BuyerPriceHistory{});
    EXPECT_EQ(empty->encode(), QJsonObject{});

    const auto within = BuyerPriceHistory::decode(jsonObject(R"({"band":{"position":"within"}})"));
    ASSERT_TRUE(within && within->band);
    // A band may carry its position alone; the other fields then stay absent and do not turn into
    // zeros.
    EXPECT_EQ(*within->band, (BuyerPriceBand{std::nullopt, std::nullopt, std::nullopt, QString("within")}));
    EXPECT_EQ(within->band->position, BuyerPricePosition::kWithin);
}

TEST(BuyerPriceHistory, AFullReplyComesBackWhole)
{
    const QJsonObject full = jsonObject(R"({"points":[{"date":"2026-11-01","price":10.5,"currency":"USD"},
        {"date":"2026-12-01","price":9}],"summary":"Lowest in 90 days.",
        "band":{"currency":"USD","p25":9.5,"p75":12,"position":"below"},"days_observed":90})");
    const auto history = BuyerPriceHistory::decode(full);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->encode(), full);
    // The second point was sent without a currency and does not inherit "USD" from the first.
    EXPECT_EQ(history->points->at(1), (BuyerPricePoint{"2026-12-01", 9, std::nullopt}));
    EXPECT_EQ(history->daysObserved, 90);

    BuyerPriceHistory reordered = *history;
    // The swap works on a copy and changes nothing but the order, so the inequality shows that the
    // order of points counts.
    std::swap((*reordered.points)[0], (*reordered.points)[1]);
    EXPECT_NE(reordered, *history);
    EXPECT_EQ(QStringList({BuyerPricePosition::kBelow, BuyerPricePosition::kWithin, BuyerPricePosition::kAbove}),
              QStringList({"below", "within", "above"}));
}

} // namespace
