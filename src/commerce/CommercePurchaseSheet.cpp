/*
 * Reads and writes the purchase sheet, the candidates it offers and the metadata of each
 * candidate. The types nest: a sheet holds lists of options, and an option may hold metadata.
 * Sheet and option are strict, so one bad value fails everything around it, while metadata is
 * lenient and drops only the key at fault. One table per type serves both directions.
 */
#include "commerce/CommercePurchaseSheet.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// The keys are optional so that a missing one is no error; that a wrongly typed one is none either
// comes from decodeEach, not from this table.
const auto kCommerceCandidateMetadataFields = json::fields<CommerceCandidateMetadata>(
    json::optional("kind", &CommerceCandidateMetadata::kind),
    json::optional("search_url", &CommerceCandidateMetadata::searchUrl),
    json::optional("fallback_reason", &CommerceCandidateMetadata::fallbackReason),
    json::optional("merchant_domain", &CommerceCandidateMetadata::merchantDomain),
    json::optional("product_query", &CommerceCandidateMetadata::productQuery),
    json::optional("peer_display_name", &CommerceCandidateMetadata::peerDisplayName),
    json::optional("purchased_ago", &CommerceCandidateMetadata::purchasedAgo),
    json::optional("sentiment_label", &CommerceCandidateMetadata::sentimentLabel),
    json::optional("nudge_reason", &CommerceCandidateMetadata::nudgeReason),
    json::optional("evidence_kind", &CommerceCandidateMetadata::evidenceKind),
    json::optional("brand", &CommerceCandidateMetadata::brand),
    json::optional("category", &CommerceCandidateMetadata::category),
    json::optional("price", &CommerceCandidateMetadata::price),
    json::optional("currency", &CommerceCandidateMetadata::currency),
    json::optional("product_url", &CommerceCandidateMetadata::productUrl),
    json::optional("price_key", &CommerceCandidateMetadata::priceKey));

// Metadata may be left out, but a value there that is no object, such as a number, still fails the
// option and so the sheet.
const auto kCommerceCandidateOptionFields = json::fields<CommerceCandidateOption>(
    json::required("id", &CommerceCandidateOption::id), json::required("label", &CommerceCandidateOption::label),
    json::required("subtitle", &CommerceCandidateOption::subtitle),
    json::required("confidence", &CommerceCandidateOption::confidence),
    json::optional("metadata", &CommerceCandidateOption::metadata));

// Each price and its currency are optional independently, so a price can arrive without a currency
// and readers must cope with that. The selected ids are not checked against the candidate lists.
// The prepare tracker falls back on selected_product_candidate_id when no prepared pick gives an
// id.
const auto kCommercePurchaseSheetFields = json::fields<CommercePurchaseSheet>(
    json::optional("mode", &CommercePurchaseSheet::mode),
    json::optional("checkout_link_type", &CommercePurchaseSheet::checkoutLinkType),
    json::required("product_name", &CommercePurchaseSheet::productName),
    json::required("merchant_name", &CommercePurchaseSheet::merchantName),
    json::required("merchant_domain", &CommercePurchaseSheet::merchantDomain),
    json::optional("last_price", &CommercePurchaseSheet::lastPrice),
    json::optional("current_price", &CommercePurchaseSheet::currentPrice),
    json::optional("last_price_currency", &CommercePurchaseSheet::lastPriceCurrency),
    json::optional("current_price_currency", &CommercePurchaseSheet::currentPriceCurrency),
    json::optional("delivery_estimate", &CommercePurchaseSheet::deliveryEstimate),
    json::optional("last_order_date", &CommercePurchaseSheet::lastOrderDate),
    json::optional("last_order_at_ms", &CommercePurchaseSheet::lastOrderAtMs),
    json::required("quantity", &CommercePurchaseSheet::quantity),
    json::required("confidence", &CommercePurchaseSheet::confidence),
    json::required("reason", &CommercePurchaseSheet::reason),
    json::required("requires_revalidation", &CommercePurchaseSheet::requiresRevalidation),
    json::optional("primary_action_label", &CommercePurchaseSheet::primaryActionLabel),
    json::optional("open_search_url", &CommercePurchaseSheet::openSearchUrl),
    json::required("checkout_plan", &CommercePurchaseSheet::checkoutPlan),
    json::optional("clarification_question", &CommercePurchaseSheet::clarificationQuestion),
    json::optional("product_candidates", &CommercePurchaseSheet::productCandidates),
    json::optional("merchant_candidates", &CommercePurchaseSheet::merchantCandidates),
    json::optional("selected_product_candidate_id", &CommercePurchaseSheet::selectedProductCandidateId),
    json::optional("selected_merchant_domain", &CommercePurchaseSheet::selectedMerchantDomain),
    json::optional("needs_confirmation", &CommercePurchaseSheet::needsConfirmation),
    json::optional("price_key", &CommercePurchaseSheet::priceKey));

} // namespace

json::Decoded<CommerceCandidateMetadata> CommerceCandidateMetadata::decode(const QJsonValue& value)
{
    // decodeEach judges each key by itself: metadata with a valid brand and a price sent as text
    // keeps the brand and has no price. Plain decode would let that price fail the metadata, then
    // the option, the sheet and the whole prepare reply. A network nudge is lenient in another
    // way, since there one bad key empties everything.
    return kCommerceCandidateMetadataFields.decodeEach(value);
}

QJsonObject CommerceCandidateMetadata::encode() const
{
    return kCommerceCandidateMetadataFields.encode(*this);
}

json::Decoded<CommerceCandidateOption> CommerceCandidateOption::decode(const QJsonValue& value)
{
    return kCommerceCandidateOptionFields.decode(value);
}

QJsonObject CommerceCandidateOption::encode() const
{
    return kCommerceCandidateOptionFields.encode(*this);
}

json::Decoded<CommercePurchaseSheet> CommercePurchaseSheet::decode(const QJsonValue& value)
{
    // Strict on purpose of the required keys: the struct's defaults, such as a quantity of 0,
    // never stand in for a key the server left out.
    return kCommercePurchaseSheetFields.decode(value);
}

QJsonObject CommercePurchaseSheet::encode() const
{
    return kCommercePurchaseSheetFields.encode(*this);
}

} // namespace orvane
