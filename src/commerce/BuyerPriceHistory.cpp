/*
 * Converts a product's observed prices and its usual price band between JSON and structs. The
 * history is the outer object and holds the points as a list and the band as a single member, and
 * decode and encode of a struct share one key table.
 */
#include "commerce/BuyerPriceHistory.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// The price member starts at 0, so the key is required: otherwise a point without a price would
// look like one observed at 0.
const auto kPointFields = json::fields<BuyerPricePoint>(json::required("date", &BuyerPricePoint::date),
                                                        json::required("price", &BuyerPricePoint::price),
                                                        json::optional("currency", &BuyerPricePoint::currency));

// "position" is carried as plain text, so a word outside BuyerPricePosition still decodes. Either
// percentile may be missing without the other.
const auto kPriceBandFields = json::fields<BuyerPriceBand>(json::optional("currency", &BuyerPriceBand::currency),
                                                           json::optional("p25", &BuyerPriceBand::p25),
                                                           json::optional("p75", &BuyerPriceBand::p75),
                                                           json::optional("position", &BuyerPriceBand::position));

// Unset "points" and an empty list are different states, and equality tells them apart.
const auto kHistoryFields = json::fields<BuyerPriceHistory>(
    json::optional("points", &BuyerPriceHistory::points), json::optional("summary", &BuyerPriceHistory::summary),
    json::optional("band", &BuyerPriceHistory::band),
    json::optional("days_observed", &BuyerPriceHistory::daysObserved));

} // namespace

json::Decoded<BuyerPricePoint> BuyerPricePoint::decode(const QJsonValue& value)
{
    return kPointFields.decode(value);
}

QJsonObject BuyerPricePoint::encode() const
{
    return kPointFields.encode(*this);
}

json::Decoded<BuyerPriceBand> BuyerPriceBand::decode(const QJsonValue& value)
{
    return kPriceBandFields.decode(value);
}

QJsonObject BuyerPriceBand::encode() const
{
    return kPriceBandFields.encode(*this);
}

json::Decoded<BuyerPriceHistory> BuyerPriceHistory::decode(const QJsonValue& value)
{
    return kHistoryFields.decode(value);
}

QJsonObject BuyerPriceHistory::encode() const
{
    return kHistoryFields.encode(*this);
}

} // namespace orvane
