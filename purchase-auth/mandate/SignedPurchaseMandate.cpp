/*
 * Reads and writes the signed envelope through one field table; signed_payload is carried as a
 * string and not as a nested object, so the text the signature covers keeps its exact characters.
 */
#include "mandate/SignedPurchaseMandate.h"

#include "foundation/json/Fields.h"

namespace orvane {

namespace {

const auto kSignedPurchaseMandateFields = json::fields<SignedPurchaseMandate>(
    json::required("signed_payload", &SignedPurchaseMandate::signedPayload),
    json::required("signature", &SignedPurchaseMandate::signature));

} // namespace

json::Decoded<SignedPurchaseMandate> SignedPurchaseMandate::decode(const QJsonValue& value)
{
    return kSignedPurchaseMandateFields.decode(value);
}

QJsonObject SignedPurchaseMandate::encode() const
{
    return kSignedPurchaseMandateFields.encode(*this);
}

} // namespace orvane
