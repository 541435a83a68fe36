/*
 * Converts a pick's product and its variants from and to JSON, and limits the length of the
 * product's shown texts on the way in. The limits are applied once, after a successful decode, so
 * later readers and encode work with the bounded texts. A product filled in by other code does not
 * pass through them.
 */
#include "commerce/CommerceBuyerPickProduct.h"

#include "foundation/json/Fields.h"
#include "foundation/text/BoundedText.h"

namespace orvane {

namespace {

// Every key is optional, so a variant may arrive without a title, an id or a price.
const auto kVariantFields = json::fields<CommerceBuyerPickVariant>(
    json::optional("title", &CommerceBuyerPickVariant::title),
    json::optional("variant_id", &CommerceBuyerPickVariant::variantId),
    json::optional("price", &CommerceBuyerPickVariant::price),
    json::optional("availability", &CommerceBuyerPickVariant::availability));

// `variant` and `variants` are separate keys: the first is a single text, bounded below like a
// name, the second has a member of its own.
const auto kProductFields = json::fields<CommerceBuyerPickProduct>(
    json::optional("title", &CommerceBuyerPickProduct::title),
    json::optional("brand", &CommerceBuyerPickProduct::brand),
    json::optional("merchant_domain", &CommerceBuyerPickProduct::merchantDomain),
    json::optional("merchant_name", &CommerceBuyerPickProduct::merchantName),
    json::optional("price", &CommerceBuyerPickProduct::price),
    json::optional("currency", &CommerceBuyerPickProduct::currency),
    json::optional("url", &CommerceBuyerPickProduct::url),
    json::optional("image_url", &CommerceBuyerPickProduct::imageUrl),
    json::optional("variant", &CommerceBuyerPickProduct::variant),
    json::optional("variants", &CommerceBuyerPickProduct::variants),
    json::optional("open_url", &CommerceBuyerPickProduct::openUrl),
    json::optional("affiliate_disclosure", &CommerceBuyerPickProduct::affiliateDisclosure),
    json::optional("was_price", &CommerceBuyerPickProduct::wasPrice),
    json::optional("rating", &CommerceBuyerPickProduct::rating),
    json::optional("reviews", &CommerceBuyerPickProduct::reviews),
    json::optional("bought", &CommerceBuyerPickProduct::bought),
    json::optional("badges", &CommerceBuyerPickProduct::badges),
    json::optional("stock", &CommerceBuyerPickProduct::stock),
    json::optional("coupon", &CommerceBuyerPickProduct::coupon),
    json::optional("delivery", &CommerceBuyerPickProduct::delivery),
    json::optional("returns", &CommerceBuyerPickProduct::returns),
    json::optional("offers", &CommerceBuyerPickProduct::offers),
    json::optional("offer_why", &CommerceBuyerPickProduct::offerWhy),
    json::optional("checked_at", &CommerceBuyerPickProduct::checkedAt),
    json::optional("facts_line", &CommerceBuyerPickProduct::factsLine),
    json::optional("offer_line", &CommerceBuyerPickProduct::offerLine),
    json::optional("also_line", &CommerceBuyerPickProduct::alsoLine));

} // namespace

json::Decoded<CommerceBuyerPickVariant> CommerceBuyerPickVariant::decode(const QJsonValue& value)
{
    return kVariantFields.decode(value);
}

QJsonObject CommerceBuyerPickVariant::encode() const
{
    return kVariantFields.encode(*this);
}

json::Decoded<CommerceBuyerPickProduct> CommerceBuyerPickProduct::decode(const QJsonValue& value)
{
    auto product = kProductFields.decode(value);
    // A failed decode holds no product to shorten, so it is returned as it is, before any member
    // is reached.
    if (!product)
        return product;
    // Names are kept as a window can show them: a store's megabyte title never reaches a layout or a record.
    for (std::optional<QString>* name :
         {&product->title, &product->brand, &product->merchantDomain, &product->merchantName, &product->variant})
        *name = boundedText(*name, kMaxNameUnits);
    // Longer sentences get their own limit, apart from the one for names. Both loops go through
    // pointers and so change the product in place. Addresses are in neither list, since a
    // shortened address would no longer lead to the same page or image. A new text member stays
    // unbounded until it is added to one of the lists.
    for (std::optional<QString>* text : {&product->offerWhy, &product->factsLine, &product->offerLine,
                                         &product->alsoLine, &product->affiliateDisclosure})
        *text = boundedText(*text, kMaxShownTextUnits);
    return product;
}

// Writes the members as they stand, so a decoded product whose texts were shortened is written
// with the shortened ones.
QJsonObject CommerceBuyerPickProduct::encode() const
{
    return kProductFields.encode(*this);
}

} // namespace orvane
