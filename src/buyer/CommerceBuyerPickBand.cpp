/*
 * Converts a band to and from JSON through one table used both ways: an object without `low` or
 * `high` fails to decode, while `currency` and `receipt_count` may be missing.
 */
#include "buyer/CommerceBuyerPickBand.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kBandFields = json::fields<CommerceBuyerPickBand>(
    json::required("low", &CommerceBuyerPickBand::low),
    json::required("high", &CommerceBuyerPickBand::high),
    json::optional("currency", &CommerceBuyerPickBand::currency),
    json::optional("receipt_count", &CommerceBuyerPickBand::receiptCount));

} // namespace

json::Decoded<CommerceBuyerPickBand> CommerceBuyerPickBand::decode(const QJsonValue& value)
{
    return kBandFields.decode(value);
}

QJsonObject CommerceBuyerPickBand::encode() const
{
    return kBandFields.encode(*this);
}

} // namespace orvane
