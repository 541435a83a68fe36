/*
 * Converts a price band from and to JSON through a single field table.
 */
#include "commerce/CommerceBuyerPickBand.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Both ends are required, so the zero defaults never stand in for a missing price; currency and
// receipt count may stay empty.
const auto kPickBandFields = json::fields<CommerceBuyerPickBand>(
    json::required("low", &CommerceBuyerPickBand::low), json::required("high", &CommerceBuyerPickBand::high),
    json::optional("currency", &CommerceBuyerPickBand::currency),
    json::optional("receipt_count", &CommerceBuyerPickBand::receiptCount));

} // namespace

json::Decoded<CommerceBuyerPickBand> CommerceBuyerPickBand::decode(const QJsonValue& value)
{
    return kPickBandFields.decode(value);
}

QJsonObject CommerceBuyerPickBand::encode() const
{
    return kPickBandFields.encode(*this);
}

} // namespace orvane
