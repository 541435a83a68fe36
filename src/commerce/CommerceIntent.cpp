/*
 * Converts a purchase intent, and the reply that wraps it, between JSON and structs, with one
 * field table per type used in both directions.
 */
#include "commerce/CommerceIntent.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Only `suggestion_id` may be missing, so code that links an intent to a suggestion must handle
// its absence. Without any of the other keys the intent is malformed.
const auto kCommerceIntentFields = json::fields<CommerceIntent>(
    json::required("id", &CommerceIntent::id), json::optional("suggestion_id", &CommerceIntent::suggestionId),
    json::required("source_platform", &CommerceIntent::sourcePlatform),
    json::required("product_query", &CommerceIntent::productQuery),
    json::required("quantity", &CommerceIntent::quantity), json::required("status", &CommerceIntent::status),
    json::required("confidence", &CommerceIntent::confidence),
    json::required("source_excerpt", &CommerceIntent::sourceExcerpt));

// The intent sits one level down, under `intent`; a bare intent object lacks that key and does not
// decode as a reply.
const auto kCommerceIntentResponseFields = json::fields<CommerceIntentResponse>(
    json::required("intent", &CommerceIntentResponse::intent));

} // namespace

json::Decoded<CommerceIntent> CommerceIntent::decode(const QJsonValue& value)
{
    return kCommerceIntentFields.decode(value);
}

QJsonObject CommerceIntent::encode() const
{
    return kCommerceIntentFields.encode(*this);
}

json::Decoded<CommerceIntentResponse> CommerceIntentResponse::decode(const QJsonValue& value)
{
    return kCommerceIntentResponseFields.decode(value);
}

QJsonObject CommerceIntentResponse::encode() const
{
    return kCommerceIntentResponseFields.encode(*this);
}

} // namespace orvane
