/*
 * Decodes a purchase-history reply with field tables for the plain members and a separate read for
 * the one value in each object that has its own fallback. Both reads of an object go through the
 * same ObjectReader, so its result covers them together.
 */
#include "commerce/PurchaseHistory.h"

#include "foundation/json/Fields.h"
#include "foundation/strict/Strict.h"

namespace orvane {

namespace {

// The id and the total have rules of their own, read beside these.
const auto kPurchaseHistoryItemFields = json::fields<PurchaseHistoryItem>(
    json::defaulted("product_name", &PurchaseHistoryItem::productName),
    json::defaulted("merchant", &PurchaseHistoryItem::merchant), json::optional("price", &PurchaseHistoryItem::price),
    json::defaulted("currency", &PurchaseHistoryItem::currency),
    json::defaulted("quantity", &PurchaseHistoryItem::quantity),
    json::optional("purchased_at_ms", &PurchaseHistoryItem::purchasedAtMs),
    json::defaulted("source", &PurchaseHistoryItem::source), json::optional("order_id", &PurchaseHistoryItem::orderId),
    json::optional("run_id", &PurchaseHistoryItem::runId));

const auto kPurchaseHistoryResponseFields = json::fields<PurchaseHistoryResponse>(
    json::defaulted("purchases", &PurchaseHistoryResponse::purchases));

} // namespace

json::Decoded<PurchaseHistoryItem> PurchaseHistoryItem::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    PurchaseHistoryItem item;
    std::optional<QString> id;
    r.read(QStringLiteral("id"), id);
    r.readFields(kPurchaseHistoryItemFields, item);
    // Leaves before an id is made up, as a failed read yields no item to name.
    if (!r.ok())
        return r.finish(std::move(item));
    // The made-up id is new on each decode, so the same id-less item decoded twice compares
    // unequal.
    item.id = id ? *id : strict::newUuidString();
    return item;
}

json::Decoded<PurchaseHistoryResponse> PurchaseHistoryResponse::decode(const QJsonValue& value)
{
    json::ObjectReader r(value);
    PurchaseHistoryResponse response;
    r.readFields(kPurchaseHistoryResponseFields, response);
    std::optional<qint64> total;
    r.read(QStringLiteral("total_purchases"), total);
    // Needs the purchases read first, as the fallback counts them: three items without a total
    // give 3, while a sent 40 stays 40.
    response.totalPurchases = total.value_or(response.purchases.size());
    return r.finish(std::move(response));
}

} // namespace orvane
