/*
 * Converts a purchase from and to JSON through one field table and hashes it for use in Qt's
 * hashed containers.
 */
#include "flags/BoughtItem.h"

#include "foundation/json/Fields.h"

#include "graph/RecordHash.h"

namespace orvane {

namespace {

const auto kBoughtItemFields = json::fields<BoughtItem>(
    json::optional("product", &BoughtItem::product),
    json::optional("brand", &BoughtItem::brand),
    json::optional("price", &BoughtItem::price),
    json::optional("currency", &BoughtItem::currency),
    json::optional("when", &BoughtItem::when));

} // namespace

json::Decoded<BoughtItem> BoughtItem::decode(const QJsonValue& value)
{
    return kBoughtItemFields.decode(value);
}

QJsonObject BoughtItem::encode() const
{
    return kBoughtItemFields.encode(*this);
}

// Covers the same five fields that operator== compares. A field dropped from the comparison must
// go from here too, or equal items could hash differently.
size_t qHash(const BoughtItem& b, size_t seed) noexcept
{
    return RecordHash(seed).add(b.product).add(b.brand).add(b.price).add(b.currency).add(b.when).value();
}

} // namespace orvane
