/*
 * Converts a pick's reason between JSON and its struct through one field table that decode() and
 * encode() share, so a key changed in the table changes what is read and what is written together.
 */
#include "commerce/CommerceBuyerPickReason.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Only `claim` is required: a reason without its sentence is malformed, while one that lacks
// source, time or fact key still decodes.
const auto kReasonFields = json::fields<CommerceBuyerPickReason>(
    json::required("claim", &CommerceBuyerPickReason::claim),
    json::optional("detail", &CommerceBuyerPickReason::detail),
    json::optional("source_kind", &CommerceBuyerPickReason::sourceKind),
    json::optional("source_label", &CommerceBuyerPickReason::sourceLabel),
    json::optional("observed_at_ms", &CommerceBuyerPickReason::observedAtMs),
    json::optional("fact_key", &CommerceBuyerPickReason::factKey));

} // namespace

json::Decoded<CommerceBuyerPickReason> CommerceBuyerPickReason::decode(const QJsonValue& value)
{
    return kReasonFields.decode(value);
}

QJsonObject CommerceBuyerPickReason::encode() const
{
    return kReasonFields.encode(*this);
}

} // namespace orvane
