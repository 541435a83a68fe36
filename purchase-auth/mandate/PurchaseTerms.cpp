#include "mandate/PurchaseTerms.h"

namespace orvane {

json::Decoded<PurchaseTerms> PurchaseTerms::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    PurchaseTerms t;
    r.read(QStringLiteral("run_id"), t.runID);
    r.read(QStringLiteral("merchant_origin"), t.merchantOrigin);
    r.read(QStringLiteral("product_id"), t.productID);
    r.read(QStringLiteral("variant_id"), t.variantID);
    r.read(QStringLiteral("title"), t.title);
    r.read(QStringLiteral("options"), t.options);
    r.read(QStringLiteral("quantity"), t.quantity);
    r.read(QStringLiteral("confirmed_total"), t.confirmedTotal);
    r.read(QStringLiteral("confirmed_grand_total"), t.confirmedGrandTotal);
    r.read(QStringLiteral("unit_price"), t.unitPrice);
    r.read(QStringLiteral("currency"), t.currency);
    return r.finish(std::move(t));
}

QJsonObject PurchaseTerms::encode() const
{
    QJsonObject o;
    json::put(o, QStringLiteral("run_id"), runID);
    json::put(o, QStringLiteral("merchant_origin"), merchantOrigin);
    json::put(o, QStringLiteral("product_id"), productID);
    json::put(o, QStringLiteral("variant_id"), variantID);
    json::put(o, QStringLiteral("title"), title);
    json::put(o, QStringLiteral("options"), options);
    json::put(o, QStringLiteral("quantity"), quantity);
    json::put(o, QStringLiteral("confirmed_total"), confirmedTotal);
    json::put(o, QStringLiteral("confirmed_grand_total"), confirmedGrandTotal);
    json::put(o, QStringLiteral("unit_price"), unitPrice);
    json::put(o, QStringLiteral("currency"), currency);
    return o;
}

} // namespace orvane
