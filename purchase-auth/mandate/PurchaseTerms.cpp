/*
 * Maps the eleven purchase terms to and from JSON through one shared field table, so decode and
 * encode agree on the key names and on which values may be absent.
 */
#include "mandate/PurchaseTerms.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

// The two std::optional members are registered as optional, so terms without product_id or
// variant_id still decode; the other nine keys are required.
const auto kPurchaseTermsFields = json::fields<PurchaseTerms>(
    json::required("run_id", &PurchaseTerms::runID), json::required("merchant_origin", &PurchaseTerms::merchantOrigin),
    json::optional("product_id", &PurchaseTerms::productID), json::optional("variant_id", &PurchaseTerms::variantID),
    json::required("title", &PurchaseTerms::title), json::required("options", &PurchaseTerms::options),
    json::required("quantity", &PurchaseTerms::quantity),
    json::required("confirmed_total", &PurchaseTerms::confirmedTotal),
    json::required("confirmed_grand_total", &PurchaseTerms::confirmedGrandTotal),
    json::required("unit_price", &PurchaseTerms::unitPrice), json::required("currency", &PurchaseTerms::currency));

} // namespace

json::Decoded<PurchaseTerms> PurchaseTerms::decode(const QJsonValue& value)
{
    return kPurchaseTermsFields.decode(value);
}

QJsonObject PurchaseTerms::encode() const
{
    return kPurchaseTermsFields.encode(*this);
}

} // namespace orvane
