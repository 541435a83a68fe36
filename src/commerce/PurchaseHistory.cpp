#include "commerce/PurchaseHistory.h"

#include "foundation/strict/Strict.h"

namespace orvane {

json::Decoded<PurchaseHistoryItem> PurchaseHistoryItem::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    PurchaseHistoryItem item;
    std::optional<QString> id;
    r.read(QStringLiteral("id"), id);
    r.readOr(QStringLiteral("product_name"), item.productName);
    r.readOr(QStringLiteral("merchant"), item.merchant);
    r.read(QStringLiteral("price"), item.price);
    r.readOr(QStringLiteral("currency"), item.currency);
    r.readOr(QStringLiteral("quantity"), item.quantity);
    r.read(QStringLiteral("purchased_at_ms"), item.purchasedAtMs);
    if (!r.ok())
        return r.finish(std::move(item));
    item.id = id ? *id : strict::newUuidString();
    return item;
}

json::Decoded<PurchaseHistoryResponse> PurchaseHistoryResponse::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    PurchaseHistoryResponse response;
    r.readOr(QStringLiteral("purchases"), response.purchases);
    std::optional<qint64> total;
    r.read(QStringLiteral("total_purchases"), total);
    response.totalPurchases = total.value_or(response.purchases.size());
    return r.finish(std::move(response));
}

} // namespace orvane
