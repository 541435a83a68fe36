#include "mandate/SignedPurchaseMandate.h"


namespace orvane {

json::Decoded<SignedPurchaseMandate> SignedPurchaseMandate::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    SignedPurchaseMandate s;
    r.read(QStringLiteral("signed_payload"), s.signedPayload);
    r.read(QStringLiteral("signature"), s.signature);
    return r.finish(std::move(s));
}

QJsonObject SignedPurchaseMandate::encode() const
{
    QJsonObject o;
    o.insert(QStringLiteral("signed_payload"), signedPayload);
    o.insert(QStringLiteral("signature"), signature);
    return o;
}

} // namespace orvane
