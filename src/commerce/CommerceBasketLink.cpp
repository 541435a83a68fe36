/*
 * Converts a basket's store links, the reply that wraps them, and the result of a ready-to-pay
 * push from JSON. The links and their wrapper can also be written back through the same key
 * tables, while the push is only read.
 */
#include "commerce/CommerceBasketLink.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// "merged" has a default of false in the struct, but the key is required, so a decoded false was
// really sent.
const auto kCommerceBasketLinkFields = json::fields<CommerceBasketLink>(
    json::required("merchant_domain", &CommerceBasketLink::merchantDomain),
    json::required("merchant_name", &CommerceBasketLink::merchantName),
    json::required("link_type", &CommerceBasketLink::linkType), json::required("merged", &CommerceBasketLink::merged),
    json::required("run_ids", &CommerceBasketLink::runIds), json::optional("open_url", &CommerceBasketLink::openUrl),
    json::optional("go_link", &CommerceBasketLink::goLink), json::required("blockers", &CommerceBasketLink::blockers),
    json::optional("affiliate_disclosure", &CommerceBasketLink::affiliateDisclosure));

// "links" is required, which keeps a basket with no links, sent as an empty list, apart from a
// malformed reply.
const auto kCommerceBasketLinksResponseFields = json::fields<CommerceBasketLinksResponse>(
    json::required("links", &CommerceBasketLinksResponse::links));

// Required because 0 is a real answer: a missing count must not pass for a push that reached no
// device.
const auto kCommerceReadyToPayPushFields = json::fields<CommerceReadyToPayPush>(
    json::required("sent", &CommerceReadyToPayPush::sent));

} // namespace

json::Decoded<CommerceBasketLink> CommerceBasketLink::decode(const QJsonValue& value)
{
    return kCommerceBasketLinkFields.decode(value);
}

QJsonObject CommerceBasketLink::encode() const
{
    return kCommerceBasketLinkFields.encode(*this);
}

json::Decoded<CommerceBasketLinksResponse> CommerceBasketLinksResponse::decode(const QJsonValue& value)
{
    return kCommerceBasketLinksResponseFields.decode(value);
}

QJsonObject CommerceBasketLinksResponse::encode() const
{
    return kCommerceBasketLinksResponseFields.encode(*this);
}

json::Decoded<CommerceReadyToPayPush> CommerceReadyToPayPush::decode(const QJsonValue& value)
{
    return kCommerceReadyToPayPushFields.decode(value);
}

} // namespace orvane
