/*
 * Converts a pick to and from JSON through one table of optional fields, so decoding and encoding
 * share the same keys, and an empty object still decodes.
 */
#include "buyer/CommerceBuyerPick.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kCommerceBuyerPickFields = json::fields<CommerceBuyerPick>(
    json::optional("candidate_id", &CommerceBuyerPick::candidateId),
    json::optional("prepared", &CommerceBuyerPick::prepared));

} // namespace

json::Decoded<CommerceBuyerPick> CommerceBuyerPick::decode(const QJsonValue& value)
{
    return kCommerceBuyerPickFields.decode(value);
}

QJsonObject CommerceBuyerPick::encode() const
{
    return kCommerceBuyerPickFields.encode(*this);
}

} // namespace orvane
