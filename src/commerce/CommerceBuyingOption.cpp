/*
 * Converts one store's offer between JSON and its struct, with a single field table behind both
 * decode() and encode() so that the keys of the two directions cannot drift apart.
 */
#include "commerce/CommerceBuyingOption.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// Each key is optional, so an offer with just `store` and `price` still decodes. Absence stays
// distinct from zero or false: a `return_days` of 0 is a stated value, and readers must test for
// presence before they use the number.
const auto kBuyingOptionFields = json::fields<CommerceBuyingOption>(
    json::optional("store", &CommerceBuyingOption::store), json::optional("url", &CommerceBuyingOption::url),
    json::optional("price", &CommerceBuyingOption::price), json::optional("shipping", &CommerceBuyingOption::shipping),
    json::optional("total", &CommerceBuyingOption::total), json::optional("delivery", &CommerceBuyingOption::delivery),
    json::optional("delivery_by", &CommerceBuyingOption::deliveryBy),
    json::optional("returns", &CommerceBuyingOption::returns),
    json::optional("return_days", &CommerceBuyingOption::returnDays),
    json::optional("free_returns", &CommerceBuyingOption::freeReturns),
    json::optional("in_stock", &CommerceBuyingOption::inStock),
    json::optional("was_price", &CommerceBuyingOption::wasPrice),
    json::optional("open_url", &CommerceBuyingOption::openUrl),
    json::optional("affiliate_disclosure", &CommerceBuyingOption::affiliateDisclosure));

} // namespace

json::Decoded<CommerceBuyingOption> CommerceBuyingOption::decode(const QJsonValue& value)
{
    return kBuyingOptionFields.decode(value);
}

QJsonObject CommerceBuyingOption::encode() const
{
    return kBuyingOptionFields.encode(*this);
}

} // namespace orvane
